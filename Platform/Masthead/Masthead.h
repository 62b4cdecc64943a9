// Masthead: the parsed and authorised description of one site, filled from a masthead
// file by Load. Its fields are read directly by the agent core, the subscription code and
// the site records. Texts are Stringy values (percent-decoded where the field says so),
// URLs are URL values kept as received and null when absent. The object owns everything
// it holds; the masthead file is named again for the operations that read its parts.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadOperatorSet.h"
#include "Platform/Masthead/MastheadPartSet.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Masthead/VersionComparisonMaker.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/TimeInterval.h"
#include "Platform/Universe/URLs/URL.h"

class Masthead {
public:
  // The load state of a masthead that Load filled completely.
  static constexpr uint32_t cLoaded = 2;
  // The owner certificate's start date is read into a buffer of this size.
  static constexpr size_t cStartDateCapacity = 32;  // bytes
  // The width at which DiffMastheads breaks a changed description.
  static constexpr long cDescriptionWidth = 80;  // characters

  // Everything Load stores through Set, in the order of the fields.
  struct Values {
    Stringy organizationCommonName;
    Stringy organization;
    Stringy from;
    Stringy signerCommonName;
    Stringy subject;
    Stringy webPage;
    Stringy bulletinBoard;
    URL siteLocation;
    URL gatherURL;
    Stringy siteName;
    TimeInterval updateFrequency;
    URL absoluteDirectory;
    Stringy codicil;
    Stringy date;
    VersionComparison versionComparison = cNoMastheadVersion;
    bool relevant = true;
    MastheadType type = cNoMastheadType;
    Stringy ownerStartDate;
    URL reportURL;
    URL mirrorGatherURL;
    URL mirrorDownloadURL;
    URL registrationURL;
    Stringy actionLockController;
    Stringy actionLockInitial;
    uint32_t siteSerialNumber = 0;
    uint32_t registrarSerialNumber = 0;
  };

  // Empty texts, null URLs, a zero update frequency, relevant, type 0, load state 0.
  Masthead() = default;

  // Reads the masthead file, authorises its signers against the trust anchor (time
  // errors accepted) and stores it; `base` is the file relative URLs resolve against
  // (callers pass the masthead file itself). `guard` judges the relevance clauses, and
  // only those of a masthead whose signers were authorised. NoAuthorizedSignature when
  // no signer is accepted, InvalidMastheadError for any other failure (the load state
  // is then 0 and the fields as far as they were stored).
  void Load(const FileLocation& base, const FileLocation& file, GuardReceiverBase& guard);
  void Set(const Values& values);
  // Empties the texts, nulls the URLs and the lists, and restores the defaults; the
  // organization common name, signer common name, start date, both serial numbers and
  // the part positions stay.
  void Reset();
  // Replaces the gather URL by a copy of the URL's text.
  void SetURL(const URL& url);
  void AddActionLockOmitSite(const Stringy& site);
  void AddCertRetiredURL(const URL& url);
  void AddSigner(const char* signer);

  // Parses the operator list of the masthead file into the set (values decoded); false,
  // and the set untouched, without an operator list. The file layer's errors pass.
  bool OperatorSet(const FileLocation& file, MastheadOperatorSet& set) const;
  // The description part's body bytes as stored; empty without a description. The file
  // layer's errors pass (EndOfFileError for a file shorter than the part).
  Stringy ReadDescription(const FileLocation& file) const;
  // Writes the Base64-decoded body of the image part to `target`, replacing it only once
  // the image is complete; false, and `target` as it was, without an image or on any
  // failure.
  bool DecodeImage(const FileLocation& source, const FileLocation& target, FileType type) const;

  // Appends the change entry of one field to `out` when the values differ: the label and
  // the new value, broken into lines of at most `width` characters when label and value
  // do not fit in `width` (negative or 0: never broken). Every line ends with CR LF.
  static void DiffString(const char* label, const Stringy& oldValue, const Stringy& newValue, Stringy& out, long width);
  // Sets `out` to the readable changes from the old masthead to the new one, showing the
  // new values; the descriptions are read from the two files.
  static void DiffMastheads(const Masthead& oldMasthead, const FileLocation& oldFile, const Masthead& newMasthead,
                            const FileLocation& newFile, Stringy& out);

  Stringy organizationCommonName;  // percent-decoded, like every text below unless said
  Stringy organization;
  Stringy from;
  Stringy signerCommonName;  // the owner certificate's first common name
  Stringy subject;
  Stringy webPage;
  Stringy bulletinBoard;
  URL siteLocation;
  URL gatherURL;
  Stringy siteName;
  TimeInterval updateFrequency;
  Stringy codicil;
  URL absoluteDirectory;
  Stringy date;
  VersionComparison versionComparison = cNoMastheadVersion;
  bool relevant = true;
  Stringy actionLockController;  // as received
  Stringy actionLockInitial;     // as received
  MastheadType type = cNoMastheadType;
  Stringy ownerStartDate;  // the owner certificate's notBefore as text
  URL reportURL;
  URL mirrorGatherURL;
  URL mirrorDownloadURL;
  URL registrationURL;
  uint32_t siteSerialNumber = 0;
  uint32_t registrarSerialNumber = 0;
  MastheadPartSet parts;
  uint32_t loadState = 0;
  std::vector<URL> retiredURLs;
  std::vector<Stringy> omitSites;  // as received
  std::vector<Stringy> signers;    // certificate names written as "/" components
};
