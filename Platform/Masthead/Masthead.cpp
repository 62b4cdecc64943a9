/*
 * Fills a Masthead from a signed file, hands out parts of that file and writes the differences
 * between two mastheads as text. In Load the reader fills a header set, the part positions and the
 * signatures together; then the signer is checked, relevance is tested, the values are gathered in
 * a Values record and stored by Set, and the site address is checked last. OperatorSet,
 * ReadDescription and DecodeImage read the file again at the positions kept in parts, so they need
 * the file that was loaded. DiffMastheads builds on DiffString and ReadDescription.
 */
#include "Platform/Masthead/Masthead.h"

#include <cstring>
#include <string>

#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/MastheadPartLocator.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Files/FileDataReceiver.h"
#include "Platform/Universe/Files/FileLineReceiver.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/MIME/Base64Decoder.h"
#include "Platform/Universe/OpenSSL/CertificateFields.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "Platform/Universe/Signatures/SignatureSet.h"
#include "Platform/Universe/URLs/URLDecoder.h"
#include "Platform/Universe/URLs/URLInfo.h"

namespace {

constexpr char cLineEnd[] = "\r\n";
// The indent of each component of a changed signer.
constexpr char cComponentIndent[] = "          ";
// The image part is read in blocks of this size, so no line piece decodes to more than a
// file line receiver holds.
constexpr size_t cImageBlockBytes = 256;

Stringy Decoded(const MastheadHeaderSet& headers, MastheadHeaderSet::Header header) {
  return URLToStringy(headers.Text(header));
}

URL AsURL(const MastheadHeaderSet& headers, MastheadHeaderSet::Header header) { return URL(headers.Text(header)); }

// The bytes [begin, end) of the file, in one read.
Stringy ReadRange(const FileLocation& file, uint32_t begin, uint32_t end) {
  // An empty or reversed range ends here, because the difference below is unsigned: begin 10 and
  // end 4 would ask for 4294967290 bytes.
  if (end <= begin) return Stringy();
  std::string bytes(end - begin, '\0');
  FileReadingPath path(file);
  FileReader reader(path, begin);
  reader >> Data(&bytes[0], bytes.size());
  return Stringy(bytes.data(), static_cast<unsigned long>(bytes.size()));
}

bool IsFileScheme(const URL& url) {
  const URLInfo info(url);
  return info.HasScheme() && Ascii::EqualIgnoringCase(info.Scheme(), "file");
}

// The site address must be a remote URL once resolved against the masthead file.
void CheckSiteAddress(const Masthead& masthead, const FileLocation& base) {
  // The gather URL wins; the site location is used only when the gather URL is empty, and with
  // neither the masthead is refused.
  const URL* address = masthead.gatherURL.Length() > 0      ? &masthead.gatherURL
                       : masthead.siteLocation.Length() > 0 ? &masthead.siteLocation
                                                            : nullptr;
  if (address == nullptr) throw InvalidMastheadError();
  // Resolved on a copy, so the masthead keeps the address as received.
  URL resolved(*address);
  try {
    // The base is a file URL, so an address without a scheme of its own turns into a file URL here
    // and is refused below.
    resolved += MakeFileURL(base);
  } catch (...) {
    throw InvalidMastheadError();
  }
  // No "file" URL is a place to gather from, with an authority (a local file) or without.
  if (IsFileScheme(resolved)) throw InvalidMastheadError();
}

// The signer text's components: each begins where the previous one ended, at the last
// "/" before the second "=" from its start; a value may so hold "/" but no "=" that is
// not followed by a "/" before the next "=".
std::vector<ConstData> SignerComponents(ConstData text) {
  // For "/C=US/O=a/b/CN=x" the second "=" leads back to the slash before "O", which gives "/C=US".
  // From there the next "=" leads back to the slash before "CN", which gives "/O=a/b" with its
  // inner slash kept. No "=" follows the one in "/CN=x", so that is the last component.
  std::vector<ConstData> components;
  const unsigned char* start = text.Start();
  const unsigned char* end = text.End();
  while (start != end) {
    const unsigned char* first = static_cast<const unsigned char*>(std::memchr(start, '=', end - start));
    const unsigned char* next = nullptr;
    if (first != nullptr) {
      // The first later "=" with a "/" after this component's start before it.
      for (const unsigned char* equals = first + 1; equals != end && next == nullptr; ++equals) {
        if (*equals != '=') continue;
        // The search stops short of start, so a component's own opening slash is not taken for a
        // boundary and every round moves start forward.
        for (const unsigned char* slash = equals - 1; slash > start; --slash) {
          if (*slash == '/') {
            next = slash;
            break;
          }
        }
      }
    }
    // Without a further boundary the rest is one component, even when it holds no "=" at all.
    if (next == nullptr) {
      components.emplace_back(start, end);
      break;
    }
    components.emplace_back(start, next);
    start = next;
  }
  return components;
}

struct ComponentLabel {
  const char* prefix;
  const char* label;
};

// The "=" or the colon belongs to each prefix, so "/C=" does not match "/CN=...". No prefix here
// begins another, which keeps the order of the rows free; a new row should preserve that, since
// the first match wins.
const ComponentLabel cComponentLabels[] = {
    {"/CN=", "Common Name: "},
    {"/C=", "Country: "},
    {"/O=", "Organization: "},
    {"/L=", "Locality: "},
    {"/OU=", "Organizational Unit: "},
    {"/ST=", "State: "},
    {"/Email=", "Email: "},
    {"/name=GatherURL:", "Gather URL: "},
    {"/name=RetiredURL:", "Retired URL: "},
    {"/name=Sitename:", "Site Name: "},
    {"/name=Hash:", "Hash Algorithm: "},
    {"/name=X-Sorvel-Site-Location:", "Old Version Gather URL: "},
};

// Swaps a known prefix for its label, so "/C=US" becomes "Country: US". A component that matches
// no row is written unchanged, slash included.
void AppendComponent(ConstData component, Stringy& out) {
  for (const ComponentLabel& row : cComponentLabels) {
    const ConstData prefix(row.prefix);
    if (component.StartsWith(prefix)) {
      out += row.label;
      out += ConstData(component.Start() + prefix.Length(), component.End());
      return;
    }
  }
  out += component;
}

// Position counts: the same URLs in another order are a difference.
bool SameURLs(const std::vector<URL>& a, const std::vector<URL>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool SameTexts(const std::vector<Stringy>& a, const std::vector<Stringy>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ConstData(a[i]) != ConstData(b[i])) return false;
  }
  return true;
}

}  // namespace

void Masthead::Load(const FileLocation& base, const FileLocation& file, GuardReceiverBase& guard) {
  // Cleared before anything can throw, so a failed Load over a loaded masthead does not leave it
  // marked as loaded.
  loadState = 0;
  MastheadHeaderSet headers(guard);
  // The expected version has to be set before reading, because the header set hands it on at the
  // moment the version field starts.
  headers(cExpectedMastheadVersion);
  VYRMastheadSignaturePolicy policy(headers);
  policy.IgnoreTimeErrors();
  SignatureSet signatures;
  MastheadPartLocator locator;
  try {
    ReadMasthead(file, headers, locator(parts), signatures, policy);
  } catch (const NoVerifiedSignature&) {
    // Caught before its base: only a refused signer passes as NoAuthorizedSignature.
    throw InvalidMastheadError();
  } catch (const NoAuthorizedSignature&) {
    throw;
  } catch (const InvalidMastheadError&) {
    throw;
  } catch (...) {
    throw InvalidMastheadError();
  }

  // Gathered apart from the members, so a throw before Set leaves the earlier texts and URLs in
  // place.
  Values values;
  // Reading may end without an exception and still have authorised nobody; there would then be no
  // last chain to take below.
  if (signatures.AuthorizedCount() == 0) throw NoAuthorizedSignature();
  if (!GetMastheadType(signatures, values.type)) throw InvalidMastheadError();
  // The last authorised chain speaks for the masthead: the owner's name and start date and the
  // registrar's serial number come from it.
  STACK_OF(X509)* chain = signatures.Authorized(signatures.AuthorizedCount() - 1);
  X509* owner = OwnerCertificate(chain);
  values.registrarSerialNumber = SerialNumber(RegistrarCertificate(chain));
  unsigned char startDate[cStartDateCapacity];
  values.ownerStartDate = URLToStringy(CertificateStartDate(owner, Data(startDate, sizeof startDate)));
  values.signerCommonName = URLToStringy(FirstCommonName(owner));

  // A false answer is stored, not thrown, so a masthead that is not relevant still loads.
  values.relevant = headers.TestRelevance();

  using H = MastheadHeaderSet;
  values.organizationCommonName = Decoded(headers, H::cOrganizationCommonName);
  values.organization = Decoded(headers, H::cOrganization);
  values.from = Decoded(headers, H::cFrom);
  values.subject = Decoded(headers, H::cSubject);
  values.webPage = Decoded(headers, H::cWebPage);
  values.bulletinBoard = Decoded(headers, H::cBulletinBoard);
  values.siteLocation = AsURL(headers, H::cSiteLocation);
  values.gatherURL = AsURL(headers, H::cGatherURL);
  values.siteName = Decoded(headers, H::cSiteName);
  // This is a day when the file has no such field, since the header set starts from that value.
  values.updateFrequency = headers.UpdateFrequency();
  values.absoluteDirectory = AsURL(headers, H::cAbsoluteDirectory);
  values.codicil = Decoded(headers, H::cCodicil);
  values.date = Decoded(headers, H::cDate);
  values.versionComparison = headers.GetVersionComparison();
  values.reportURL = AsURL(headers, H::cReportURL);
  values.mirrorGatherURL = AsURL(headers, H::cMirrorGatherURL);
  values.mirrorDownloadURL = AsURL(headers, H::cMirrorDownloadURL);
  values.registrationURL = AsURL(headers, H::cRegistrationURL);
  values.actionLockController = Stringy(headers.Text(H::cActionLockController));
  values.actionLockInitial = Stringy(headers.Text(H::cActionLockInitial));
  values.siteSerialNumber = headers.SiteSerialNumber();
  // The address check below reads the members, so they must be stored first. A refused address
  // therefore leaves the new values in place with load state 0.
  Set(values);

  // Emptied before filling, so a second Load does not add to the sites of the first. The retired
  // URLs and the signers are not touched by Load.
  omitSites.clear();
  for (unsigned long i = 0; i < headers.GetOmitCount(); ++i) AddActionLockOmitSite(headers.GetOmit(i));

  // Checked before the state says loaded, so a masthead refused here never reads as one.
  CheckSiteAddress(*this, base);
  loadState = cLoaded;
}

// Copies the values and nothing else: the part positions, the load state and the three lists stay
// as they are. A field added to Values needs a line here too, or what Load gathers for it is lost.
void Masthead::Set(const Values& values) {
  organizationCommonName = values.organizationCommonName;
  organization = values.organization;
  from = values.from;
  signerCommonName = values.signerCommonName;
  subject = values.subject;
  webPage = values.webPage;
  bulletinBoard = values.bulletinBoard;
  siteLocation = values.siteLocation;
  gatherURL = values.gatherURL;
  siteName = values.siteName;
  updateFrequency = values.updateFrequency;
  absoluteDirectory = values.absoluteDirectory;
  codicil = values.codicil;
  date = values.date;
  versionComparison = values.versionComparison;
  relevant = values.relevant;
  type = values.type;
  ownerStartDate = values.ownerStartDate;
  reportURL = values.reportURL;
  mirrorGatherURL = values.mirrorGatherURL;
  mirrorDownloadURL = values.mirrorDownloadURL;
  registrationURL = values.registrationURL;
  actionLockController = values.actionLockController;
  actionLockInitial = values.actionLockInitial;
  siteSerialNumber = values.siteSerialNumber;
  registrarSerialNumber = values.registrarSerialNumber;
}

// The update frequency goes back to a day, not to the zero of a newly made object. The load state
// drops to 0 with the texts, so an emptied masthead does not pass for a loaded one.
void Masthead::Reset() {
  organization = Stringy();
  from = Stringy();
  subject = Stringy();
  webPage = Stringy();
  bulletinBoard = Stringy();
  siteName = Stringy();
  codicil = Stringy();
  date = Stringy();
  actionLockController = Stringy();
  actionLockInitial = Stringy();
  siteLocation = URL();
  gatherURL = URL();
  absoluteDirectory = URL();
  reportURL = URL();
  mirrorGatherURL = URL();
  mirrorDownloadURL = URL();
  registrationURL = URL();
  updateFrequency = TimeInterval::Day();
  versionComparison = cNoMastheadVersion;
  relevant = true;
  type = cNoMastheadType;
  loadState = 0;
  retiredURLs.clear();
  omitSites.clear();
  signers.clear();
}

// The fragment is part of the copied text, so the stored URL keeps what follows a "#".
void Masthead::SetURL(const URL& url) { gatherURL = URL(url.TextWithFragment()); }

void Masthead::AddActionLockOmitSite(const Stringy& site) { omitSites.push_back(site); }

void Masthead::AddCertRetiredURL(const URL& url) { retiredURLs.emplace_back(url.TextWithFragment()); }

void Masthead::AddSigner(const char* signer) { signers.emplace_back(signer); }

bool Masthead::OperatorSet(const FileLocation& file, MastheadOperatorSet& set) const {
  if (!parts.HasOperatorList()) return false;
  const Stringy text = ReadRange(file, parts.operatorListBegin, parts.operatorListEnd);
  return set.LoadMastheadOperatorSet(text.GetText(), text.GetLength(), true);
}

Stringy Masthead::ReadDescription(const FileLocation& file) const {
  if (!parts.HasDescription()) return Stringy();
  return ReadRange(file, parts.descriptionBegin, parts.descriptionEnd);
}

bool Masthead::DecodeImage(const FileLocation& source, const FileLocation& target, FileType) const {
  // An end before the begin is treated like a missing image; equal positions pass as an empty
  // body.
  if (!parts.HasImage() || parts.imageEnd < parts.imageBegin) return false;
  try {
    // The chain is built from its far end: blocks enter lines, go on to decodedLines, which works
    // with decoder, and from there through file and writer into the staged file. Receivers refer
    // to objects declared above them, so the order of these declarations must stay.
    StagedFile staged(target);
    FileWriter writer(staged.Path(), 0);
    FileDataReceiver file(writer);
    Base64Decoder decoder;
    FileLineReceiver decodedLines(file, decoder);
    LineMaker lines(decodedLines);
    FileReadingPath path(source);
    unsigned char block[cImageBlockBytes];
    lines.Start();
    for (FileReadingLoop loop(Data(block, sizeof block), path, parts.imageBegin, parts.imageEnd); loop.Unfinished();
         ++loop)
      lines.Receive(loop.Current());
    // The end goes down the chain before Commit, so the target is not replaced until the last
    // piece has been passed on.
    lines.ReceiveEnd();
    staged.Commit();
    return true;
  } catch (...) {
    // The staging file goes with the object; the target keeps what it held.
    return false;
  }
}

void Masthead::DiffString(const char* label, const Stringy& oldValue, const Stringy& newValue, Stringy& out,
                          long width) {
  const ConstData value = newValue;
  if (ConstData(oldValue) == value) return;
  out += label;
  const size_t labelLength = std::strlen(label);
  // The sum must stay below the width. The description label has 14 bytes with its line end, so at
  // width 80 a description of up to 65 bytes is written in one piece and one of 66 goes through
  // the loop below.
  if (width <= 0 || labelLength + value.Length() < static_cast<size_t>(width)) {
    out += value;
    out += cLineEnd;
    return;
  }
  // The label is not counted in the first line's width. With width 10, label "L: " and value "aaaa
  // bbbb cccc", the first ten characters end just after the second blank, so the line is cut there
  // as "aaaa bbbb"; the second line is " cccc", and an empty line closes the entry.
  const size_t limit = static_cast<size_t>(width);
  const unsigned char* text = value.Start();
  const size_t length = value.Length();
  size_t start = 0;
  while (start < length) {
    size_t at = start;
    size_t counted = 0;
    size_t lastBlank = start;  // none yet: a break must lie after the line's first character
    bool lineFeed = false;
    while (counted < limit && at < length) {
      const unsigned char c = text[at];
      if (c == '\n') {
        // The text's own line end closes the line as it stands.
        out += ConstData(text + start, at + 1 - start);
        start = at + 1;
        lineFeed = true;
        break;
      }
      if (c == ' ' || c == '\t') lastBlank = at;
      ++counted;
      ++at;
    }
    // The piece just written carries its own line end, so none is added.
    if (lineFeed) continue;
    // Requiring a blank after start also keeps the loop moving. A line that opens with a
    // carried-over blank and has no other is cut at the width; breaking at that first blank would
    // leave start where it was for ever.
    if (counted == limit && lastBlank > start) {
      out += ConstData(text + start, lastBlank - start);
      start = lastBlank;  // the blank opens the next line
    } else {
      out += ConstData(text + start, at - start);
      start = at;
    }
    out += cLineEnd;
  }
  // A value that went through the loop is closed by an empty line, which the short form above does
  // not write.
  out += cLineEnd;
}

void Masthead::DiffMastheads(const Masthead& oldMasthead, const FileLocation& oldFile, const Masthead& newMasthead,
                             const FileLocation& newFile, Stringy& out) {
  // Emptied first because everything below appends; what the caller had in it is gone.
  out = Stringy();
  const Masthead& a = oldMasthead;
  const Masthead& b = newMasthead;
  DiffString("Organization: ", a.organization, b.organization, out, -1);
  DiffString("From: ", a.from, b.from, out, -1);
  DiffString("Subject: ", a.subject, b.subject, out, -1);
  DiffString("Website: ", a.webPage, b.webPage, out, -1);
  DiffString("Organization Common Name: ", a.organizationCommonName, b.organizationCommonName, out, -1);
  DiffString("BBS: ", a.bulletinBoard, b.bulletinBoard, out, -1);
  DiffString("GatherURL: ", Stringy(a.gatherURL.TextWithFragment()), Stringy(b.gatherURL.TextWithFragment()), out, -1);
  if (a.updateFrequency != b.updateFrequency) {
    // Only the fact of a change is reported here, not the new interval.
    out += "Update Frequency: ";
    out += "New interval";
    out += cLineEnd;
  }
  DiffString("Date: ", a.date, b.date, out, -1);
  // One changed URL brings out the whole new list, unchanged entries included. When the new list
  // is empty, nothing is written although the lists differ.
  if (!SameURLs(a.retiredURLs, b.retiredURLs)) {
    for (const URL& url : b.retiredURLs) {
      out += "Retired URL: ";
      out += url.TextWithFragment();
      out += cLineEnd;
    }
  }
  if (!SameTexts(a.signers, b.signers)) {
    for (size_t i = 0; i < b.signers.size(); ++i) {
      // The place in the list decides the wording: the first name is the signer, every later one
      // an authority.
      out += i == 0 ? "Signed by: " : "Authorized by: ";
      for (ConstData component : SignerComponents(b.signers[i])) {
        out += cLineEnd;
        out += cComponentIndent;
        AppendComponent(component, out);
      }
      out += cLineEnd;
    }
  }
  // Both files are opened only here, so an error of the file layer reaches the caller with the
  // earlier entries already in out.
  DiffString("Description:\r\n", a.ReadDescription(oldFile), b.ReadDescription(newFile), out, cDescriptionWidth);
}
