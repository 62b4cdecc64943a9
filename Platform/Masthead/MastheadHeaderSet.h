// MastheadHeaderSet: the masthead header collector every reader uses. It keeps the value
// of each of the masthead's 24 header fields as received, in fixed buffers inside the
// set (bytes beyond a buffer are dropped; for a single field the last occurrence wins),
// the repeatable omit-site and property values as lists in arrival order, and the
// update frequency, version comparison and site serial number read from their fields.
//
// The relevance clauses ("x-relevant-when", one clause per field) are kept here too and
// reach the guard receiver only in TestRelevance. Until then the masthead's signature has
// not been judged, so nothing of an unauthorised masthead ever reaches the engine. The
// guard receiver is borrowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadHeaderReceiver.h"
#include "Platform/Masthead/MastheadPeriodMaker.h"
#include "Platform/Masthead/VersionComparisonMaker.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Receivers/BufferFiller.h"
#include "Platform/Universe/Receivers/IntegerMaker.h"
#include "Platform/Universe/Time/TimeInterval.h"

class MastheadHeaderSet : public MastheadHeaderReceiver {
public:
  // The masthead header fields, in the order of their names.
  enum Header : uint32_t {
    cDate,
    cFrom,
    cOrganization,
    cSubject,
    cOrganizationCommonName,
    cProperty,
    cRelevantWhen,
    cAbsoluteDirectory,
    cBulletinBoard,
    cCodicil,
    cGatherURL,
    cSiteLocation,
    cMastheadVersion,
    cSiteName,
    cRegistrationURL,
    cReportURL,
    cSiteSerialNumber,
    cUpdateFrequency,
    cActionLockController,
    cActionLockInitial,
    cActionLockOmitSite,
    cMirrorDownloadURL,
    cMirrorGatherURL,
    cWebPage,
    cUnlistedHeader,  // a name that is not a masthead header
  };
  static constexpr uint32_t cHeaderCount = cUnlistedHeader;

  static constexpr size_t cTextCapacity = 256;           // bytes of most text fields
  static constexpr size_t cCodicilCapacity = 512;        // bytes
  static constexpr size_t cActionLockCapacity = 32;      // bytes of each action-lock field
  static constexpr size_t cOmitSiteCapacity = 256;       // bytes of each omit-site value
  static constexpr size_t cPropertyCapacity = 1024;      // bytes of each property value
  static constexpr size_t cRelevanceCapacity = 1 << 20;  // bytes of all clauses together

  // The field of a lower-case name; cUnlistedHeader for any other name.
  static Header HeaderOfName(ConstData name);
  // The buffer size of a text field; 0 for the fields that are not kept as text.
  static size_t TextCapacity(Header header);
  static bool TableIsSorted();

  explicit MastheadHeaderSet(GuardReceiverBase& guard);
  MastheadHeaderSet(const MastheadHeaderSet&) = delete;
  MastheadHeaderSet& operator=(const MastheadHeaderSet&) = delete;

  // Sets the version the masthead is expected to have and returns the collector.
  MastheadHeaderReceiver& operator()(unsigned long expectedVersion);

  // Empties every field and list, forgets the clauses and resets the guard receiver.
  void Reset() override;
  // Names are matched without regard to case; unlisted names are ignored.
  DataReceiver& StartField(unsigned long position, ConstData name) override;

  // Hands each clause to the guard receiver as one stream, then has it test them;
  // answers its verdict. Call only once the masthead's signers are authorised. Clauses
  // beyond cRelevanceCapacity could only be tested cut, so they make the masthead not
  // relevant without a test.
  bool TestRelevance();

  // The bytes collected of a text field; empty for the other fields.
  ConstData Text(Header header) const;
  TimeInterval UpdateFrequency() const { return updateFrequency; }
  VersionComparison GetVersionComparison() const { return versionComparison; }
  uint32_t SiteSerialNumber() const { return static_cast<uint32_t>(siteSerialNumber); }
  unsigned long GetOmitCount() const { return omitSites.size(); }
  const Stringy& GetOmit(unsigned long index) const { return omitSites[index]; }
  unsigned long GetPropertyCount() const { return properties.size(); }
  const Stringy& GetProperty(unsigned long index) const { return properties[index]; }
  unsigned long GetClauseCount() const { return clauses.size(); }

private:
  // Collects one value of a repeatable field and appends it to its list at the end of
  // the field, unless it is empty.
  class ListValueCollector : public DataReceiver {
  public:
    DataReceiver& operator()(Buffer& value, std::vector<Stringy>& list);
    void Start() override;
    void Receive(ConstData data) override;
    void ReceiveEnd() override;

  private:
    Buffer* value = nullptr;
    std::vector<Stringy>* list = nullptr;
  };

  // Keeps one relevance clause, as long as the clauses together stay within their
  // capacity.
  class ClauseCollector : public DataReceiver {
  public:
    explicit ClauseCollector(MastheadHeaderSet& set) : set(set) {}
    void Start() override;
    void Receive(ConstData data) override;

  private:
    MastheadHeaderSet& set;
  };

  GuardReceiverBase& guard;
  unsigned long expectedVersion = cExpectedMastheadVersion;
  TimeInterval updateFrequency = TimeInterval::Day();
  VersionComparison versionComparison = cNoMastheadVersion;
  unsigned long siteSerialNumber = 0;
  std::vector<Stringy> omitSites;
  std::vector<Stringy> properties;
  std::vector<std::string> clauses;
  size_t clauseBytes = 0;
  bool clausesCut = false;

  Buffer texts[cHeaderCount];
  unsigned char omitBytes[cOmitSiteCapacity];
  unsigned char propertyBytes[cPropertyCapacity];
  Buffer omitValue;
  Buffer propertyValue;
  BufferFiller filler;
  ListValueCollector listValue;
  ClauseCollector clause{*this};
  MastheadPeriodMaker period;
  VersionComparisonMaker version;
  IntegerMaker serialNumber;
  std::vector<unsigned char> textStorage;  // every text buffer, allocated once
};
