/*
 * Works out list positions by counting: Start takes the index after the messages started so far,
 * StartBody makes a container the parent of what follows, and ReceiveEnd steps back to the message
 * that ends, using the parent distances in the entries. The derived receiver must therefore have
 * added a message's entry before that step reads it. StartFile must come before Reset, which asks
 * the list for the file's first index.
 */
#include "VYRClient/AdviceList/AdviceListReceiver.h"

#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"

InspectorContext* AdviceListReceiver::context = nullptr;
Stopwatch AdviceListReceiver::backgroundTimer;
bool AdviceListReceiver::gotStart = false;

namespace {
TimeInterval backgroundTimeAdvance;
}  // namespace

TimeInterval AdviceListReceiver::BackgroundTime() { return backgroundTimer.ElapsedTime() + backgroundTimeAdvance; }

void AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval interval) { backgroundTimeAdvance += interval; }

AdviceListReceiver::AdviceListReceiver(AdviceList& list) : value(valueBytes, sizeof valueBytes), list(list) {}

void AdviceListReceiver::ResetForTests() {
  gotStart = false;
  backgroundTimer.Reset();
  backgroundTimeAdvance = TimeInterval::Zero();
}

void AdviceListReceiver::StartFile(MessageFile& newFile) {
  file = &newFile;
  resetCount = 0;
}

void AdviceListReceiver::Reset() {
  DigestReceiver::Reset();
  ++resetCount;
  firstIndex = list.StartFile(*file);
  containerDepth = started = ended = 0;
  currentIndex = parentIndex = nextParentIndex = firstIndex;
  gotStart = false;
}

void AdviceListReceiver::Start(unsigned long offset) {
  DigestReceiver::Start(offset);
  currentIndex = firstIndex + started;
  parentIndex = nextParentIndex;
  ++started;
  gotStart = true;
}

LineReceiver& AdviceListReceiver::StartBody(unsigned long offset) {
  LineReceiver& body = DigestReceiver::StartBody(offset);
  if (!leaf) {
    ++containerDepth;
    nextParentIndex = currentIndex;
  }
  return body;
}

void AdviceListReceiver::ReceiveEnd(unsigned long offset) {
  ++ended;
  DigestReceiver::ReceiveEnd(offset);
  if (leaf) {
    currentIndex = firstIndex + started - 1;
    gotStart = false;
    return;
  }
  if (containerDepth > 0) --containerDepth;
  // With gotStart still set, no message has ended since this one started, so currentIndex is
  // already right and must not step back.
  if (gotStart && currentIndex == firstIndex + started - 1) {
    // The container held no message: it is the one that ends.
    nextParentIndex = parentIndex;
    gotStart = false;
    return;
  }
  // The last child has ended, so its parent distance leads back to the container. Take containers
  // 10 and 11 and leaf 12: when 11 ends, 12 minus 1 gives 11, and parentIndex 11 minus 1 gives 10,
  // the parent for the next message.
  currentIndex -= list[currentIndex].parentDistance;
  parentIndex -= list[currentIndex].parentDistance;
  nextParentIndex = parentIndex;
  gotStart = false;
}

void AdviceListReceiver::FollowFileEntries() {
  unsigned long first = file->firstIndex;
  // Entries only leave the list, so this file's can only have moved down.
  if (first > firstIndex || first >= list.Count() || list[first].file != file || list[first].sequence != 0)
    throw MessageFileError(file);
  // If the file began at 40 and now begins at 37, each index drops by 3.
  unsigned long shift = firstIndex - first;
  firstIndex -= shift;
  currentIndex -= shift;
  parentIndex -= shift;
  nextParentIndex -= shift;
}

bool AdviceListReceiver::ParentIsRelevant() const {
  // The outermost message is its own parent, with nothing above it to rule it out.
  if (parentIndex == currentIndex) return true;
  return list[parentIndex].flags.Relevant();
}

uint32_t AdviceListReceiver::ConstDataToUint32(ConstData text) {
  uint64_t number = 0;
  bool digits = false;
  for (size_t i = 0; i < text.Length(); ++i) {
    unsigned char c = text[i];
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') return 0;
    digits = true;
    number = number * 10 + (c - '0');
    // Checked after each digit, which also keeps the 64-bit number from overflowing on long text;
    // 4294967294 is the largest value returned.
    if (number >= 0xFFFFFFFFull) return 0;
  }
  return digits ? static_cast<uint32_t>(number) : 0;
}

uint8_t AdviceListReceiver::ConstDataToUint8(ConstData text) {
  unsigned number = 0;
  for (size_t i = 0; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + (text[i] - '0');
    if (number > 255) return 0;
  }
  return static_cast<uint8_t>(number);
}

uint32_t AdviceListReceiver::KeyOf(const Buffer& idText, ChecksumReceiver& checksum) {
  uint32_t key = ConstDataToUint32(idText.Written());
  // A written id of 0 also falls through to the checksum.
  return key != 0 ? key : checksum.GetSum();
}

uint32_t AdviceListReceiver::EndingKey(const Buffer& idText, ChecksumReceiver& checksum) const {
  // Nested messages reuse the value buffers and the checksum: a container's key was put
  // in its entry when its header ended.
  if (!leaf) return list[currentIndex].id;
  return KeyOf(idText, checksum);
}
