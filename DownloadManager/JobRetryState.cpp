/*
 * Keeps a job's failure count and last failure time in a small file and works out from them when
 * the job may be tried again. TimeToRetry reads the file itself; to record a failure, a caller
 * reads the state, changes the public fields and writes them back.
 */
#include "DownloadManager/JobRetryState.h"

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeInterval.h"

bool JobRetryState::ReadRetryData() {
  unsigned char bytes[cRetryFileBytes];
  Buffer buffer(bytes, sizeof bytes);
  try {
    FileReadingPath path(RetryFile());
    FileReader(path, 0).ReadUntilFull(buffer);
  } catch (...) {
    // A missing or unreadable file is no retry state.
  }
  // The fields are reset on failure, so a caller can count up from 0 without looking at the
  // result.
  if (!buffer.IsFull()) {
    version = cRetryFileVersion;
    failures = 0;
    lastFailure = 0;
    return false;
  }
  version = ReadBigEndian32(bytes);
  failures = ReadBigEndian32(bytes + 4);
  lastFailure = ReadBigEndian32(bytes + 8);
  return true;
}

void JobRetryState::WriteRetryData() {
  version = cRetryFileVersion;
  unsigned char bytes[cRetryFileBytes];
  WriteBigEndian32(bytes, version);
  WriteBigEndian32(bytes + 4, failures);
  WriteBigEndian32(bytes + 8, lastFailure);
  WriteFileWhole(RetryFile(), [&](FileWritingPath& path) { FileWriter(path, 0) << ConstData(bytes, sizeof bytes); });
}

void JobRetryState::DeleteRetryState() { FileUtilities::ForceNonexistence(RetryFile()); }

uint32_t JobRetryState::RetryWaitMinutes(uint32_t intervalMinutes, uint32_t failures) {
  uint64_t wait = intervalMinutes;
  // Stopping at the limit keeps wait from overflowing. Interval 1 with 6 failures gives 32;
  // interval 100 with 4 goes through 200 and 400 to 800 and is cut to 480.
  for (uint32_t k = 1; k < failures && wait < cMaxRetryWaitMinutes; ++k) wait *= 2;
  return wait > cMaxRetryWaitMinutes ? cMaxRetryWaitMinutes : static_cast<uint32_t>(wait);
}

uint32_t JobRetryState::NowMinutes() {
  return static_cast<uint32_t>(Instant::Now().Microseconds() / TimeInterval::Minute().Microseconds());
}

bool JobRetryState::TimeToRetry(unsigned long intervalMinutes, unsigned long& waitMinutes) {
  return TimeToRetry(intervalMinutes, waitMinutes, NowMinutes());
}

bool JobRetryState::TimeToRetry(unsigned long intervalMinutes, unsigned long& waitMinutes, uint32_t nowMinutes) {
  // waitMinutes is left unchanged here.
  if (!ReadRetryData()) return true;
  // Limited before the cast, so a value too large for 32 bits does not turn into a small one.
  const uint32_t interval =
      intervalMinutes > cMaxRetryWaitMinutes ? cMaxRetryWaitMinutes : static_cast<uint32_t>(intervalMinutes);
  const uint64_t wait = RetryWaitMinutes(interval, failures);
  waitMinutes = static_cast<unsigned long>(wait);
  // In 64 bits, so neither sum wraps.
  const uint64_t last = lastFailure, now = nowMinutes;
  // With last 1,000 and wait 32, the job is ready from 1,032 on, or when the clock shows 968 or
  // less.
  return last + wait <= now || last >= now + wait;
}
