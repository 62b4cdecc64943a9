/*
 * Sorts a masthead's header fields into typed storage as they stream in, and later puts the
 * relevance clauses to the guard. StartField looks the lowered name up in the table and returns
 * the receiver for that kind of value: a slice of one shared text store, a list, a number, a
 * period, a version or a clause. Reset brings back the defaults before another entity is read, and
 * the constructor ends with it. Clauses are merely kept during reading; TestRelevance replays them
 * when the caller asks.
 */
#include "Platform/Masthead/MastheadHeaderSet.h"

#include "Platform/Universe/Basics/Ascii.h"
#include "TokenTable.h"

namespace {

using Header = MastheadHeaderSet::Header;

// Sorted by name for the halving search; the closing row stands for every other name.
const TokenTableAssociation<Header> cHeaders[] = {
    {"date", MastheadHeaderSet::cDate},
    {"from", MastheadHeaderSet::cFrom},
    {"organization", MastheadHeaderSet::cOrganization},
    {"subject", MastheadHeaderSet::cSubject},
    {"x-organization-common-name", MastheadHeaderSet::cOrganizationCommonName},
    {"x-property", MastheadHeaderSet::cProperty},
    {"x-relevant-when", MastheadHeaderSet::cRelevantWhen},
    {"x-site-location-absolute-directory", MastheadHeaderSet::cAbsoluteDirectory},
    {"x-sorvel-site-bbs", MastheadHeaderSet::cBulletinBoard},
    {"x-sorvel-site-codicil", MastheadHeaderSet::cCodicil},
    {"x-sorvel-site-gather-url", MastheadHeaderSet::cGatherURL},
    {"x-sorvel-site-location", MastheadHeaderSet::cSiteLocation},
    {"x-sorvel-site-masthead-version", MastheadHeaderSet::cMastheadVersion},
    {"x-sorvel-site-name", MastheadHeaderSet::cSiteName},
    {"x-sorvel-site-registration-url", MastheadHeaderSet::cRegistrationURL},
    {"x-sorvel-site-report-url", MastheadHeaderSet::cReportURL},
    {"x-sorvel-site-serial-number", MastheadHeaderSet::cSiteSerialNumber},
    {"x-sorvel-site-update-frequency", MastheadHeaderSet::cUpdateFrequency},
    {"x-vyr-action-lock-controller", MastheadHeaderSet::cActionLockController},
    {"x-vyr-action-lock-initial", MastheadHeaderSet::cActionLockInitial},
    {"x-vyr-action-lock-omit-site", MastheadHeaderSet::cActionLockOmitSite},
    {"x-vyr-mirror-download-url", MastheadHeaderSet::cMirrorDownloadURL},
    {"x-vyr-mirror-gather-url", MastheadHeaderSet::cMirrorGatherURL},
    {"x-web-page", MastheadHeaderSet::cWebPage},
    {nullptr, MastheadHeaderSet::cUnlistedHeader},
};

// Built at the first call and shared by all header sets after that.
const TokenTable<Header>& Headers() {
  static const TokenTable<Header> table(cHeaders);
  return table;
}

// Longer than any header name, so a longer name cannot match once cut.
constexpr size_t cNameCapacity = 40;  // bytes

}  // namespace

// The length test also bounds the copy into lowered, which holds 40 bytes; the longest listed name
// has 34. Lowering lets "Subject" and "SUBJECT" find the same row.
MastheadHeaderSet::Header MastheadHeaderSet::HeaderOfName(ConstData name) {
  if (name.Length() >= cNameCapacity) return cUnlistedHeader;
  unsigned char lowered[cNameCapacity];
  for (size_t i = 0; i < name.Length(); ++i) lowered[i] = Ascii::lowercaseTable[name[i]];
  return Headers()[ConstData(lowered, name.Length())];
}

// Zero means that the value is kept elsewhere or not at all. The cases must agree with StartField:
// a header that reaches the default branch there writes into its slice and needs room from here.
size_t MastheadHeaderSet::TextCapacity(Header header) {
  switch (header) {
    case cCodicil:
      return cCodicilCapacity;
    case cActionLockController:
    case cActionLockInitial:
      return cActionLockCapacity;
    case cProperty:
    case cRelevantWhen:
    case cMastheadVersion:
    case cSiteSerialNumber:
    case cUpdateFrequency:
    case cActionLockOmitSite:
    case cUnlistedHeader:
      return 0;
    default:
      return cTextCapacity;
  }
}

// Checks the order the halving search relies on, then that row i carries value i. A header placed
// differently in the table and in the enumeration makes this false.
bool MastheadHeaderSet::TableIsSorted() {
  if (!Headers().Sorted()) return false;
  // The rows stand in the order of the enumeration.
  for (uint32_t i = 0; i < cHeaderCount; ++i) {
    if (cHeaders[i].value != static_cast<Header>(i)) return false;
  }
  return true;
}

MastheadHeaderSet::MastheadHeaderSet(GuardReceiverBase& guard)
    : guard(guard), omitValue(omitBytes, sizeof omitBytes), propertyValue(propertyBytes, sizeof propertyBytes) {
  // All sizes are summed before any buffer is made, so the store is resized once. A resize after
  // the loop below could move the bytes and leave the buffers pointing at freed memory.
  size_t total = 0;
  for (uint32_t i = 0; i < cHeaderCount; ++i) total += TextCapacity(static_cast<Header>(i));
  textStorage.resize(total);
  size_t offset = 0;
  for (uint32_t i = 0; i < cHeaderCount; ++i) {
    const size_t capacity = TextCapacity(static_cast<Header>(i));
    texts[i] = Buffer(textStorage.data() + offset, capacity);
    offset += capacity;
  }
  Reset();
}

MastheadHeaderReceiver& MastheadHeaderSet::operator()(unsigned long expected) {
  expectedVersion = expected;
  return *this;
}

void MastheadHeaderSet::Reset() {
  for (Buffer& text : texts) text.Reset();
  // The day is what remains when no update frequency field arrives.
  updateFrequency = TimeInterval::Day();
  versionComparison = cNoMastheadVersion;
  siteSerialNumber = 0;
  omitSites.clear();
  properties.clear();
  clauses.clear();
  clauseBytes = 0;
  clausesCut = false;
  guard.Reset();
}

DataReceiver& MastheadHeaderSet::StartField(unsigned long, ConstData name) {
  const Header header = HeaderOfName(name);
  switch (header) {
    case cUnlistedHeader:
      return DataReceiver::ignore;
    case cProperty:
      // Both list headers share one collector, which is told here where to write. A value must
      // therefore end before the next list field starts.
      return listValue(propertyValue, properties);
    case cActionLockOmitSite:
      return listValue(omitValue, omitSites);
    case cUpdateFrequency:
      return period(updateFrequency);
    case cMastheadVersion:
      return version(expectedVersion, versionComparison);
    case cSiteSerialNumber:
      // Stored only when the value is a valid number of at most 32 bits.
      return serialNumber(siteSerialNumber);
    case cRelevantWhen:
      return clause;
    default:
      return filler(texts[header]);
  }
}

bool MastheadHeaderSet::TestRelevance() {
  // With clauses dropped, the rest could hold where the whole would not, so the answer is no and
  // the guard is not asked.
  if (clausesCut) return false;
  guard.Reset();
  for (const std::string& text : clauses) {
    guard.Start();
    // An empty clause sends no bytes but is still opened and closed, so the guard sees it as a
    // clause.
    if (!text.empty()) guard.Receive(ConstData(text.data(), text.size()));
    guard.ReceiveEnd();
  }
  guard.Test();
  return guard.Relevant();
}

ConstData MastheadHeaderSet::Text(Header header) const {
  return header < cHeaderCount ? texts[header].Written() : ConstData();
}

DataReceiver& MastheadHeaderSet::ListValueCollector::operator()(Buffer& target, std::vector<Stringy>& values) {
  value = &target;
  list = &values;
  return *this;
}

void MastheadHeaderSet::ListValueCollector::Start() {
  if (value) value->Reset();
}

void MastheadHeaderSet::ListValueCollector::Receive(ConstData data) {
  if (value == nullptr || data.IsEmpty()) return;
  ConstBuffer in(data);
  *value << in;
}

void MastheadHeaderSet::ListValueCollector::ReceiveEnd() {
  // An empty value adds no entry. Clearing both pointers afterwards makes late bytes go nowhere
  // until a new target is set.
  if (value && list && value->WrittenLength() > 0) list->emplace_back(value->Written());
  value = nullptr;
  list = nullptr;
}

void MastheadHeaderSet::ClauseCollector::Start() {
  // Each field opens a clause of its own, so the texts of two fields never run together.
  if (!set.clausesCut) set.clauses.emplace_back();
}

void MastheadHeaderSet::ClauseCollector::Receive(ConstData data) {
  if (set.clausesCut || set.clauses.empty()) return;
  // The limit covers all clauses together. The bytes counted so far never exceed it, so the
  // subtraction cannot wrap. With 10 bytes left, a piece of 10 is kept, while a piece of 11 drops
  // every clause and blocks further ones until Reset.
  if (data.Length() > cRelevanceCapacity - set.clauseBytes) {
    set.clausesCut = true;
    set.clauses.clear();
    return;
  }
  set.clauseBytes += data.Length();
  set.clauses.back().append(reinterpret_cast<const char*>(data.Start()), data.Length());
}
