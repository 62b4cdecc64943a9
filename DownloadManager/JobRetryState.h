// JobRetryState: the retry file "retry" of one job folder: how many retryable failures
// the job has had and the minute of the last one, and the wait they call for before the
// next try. It borrows the folder's location. The file is three unsigned 32-bit words,
// most significant byte first: version (written as 16, not checked when read), failures,
// last failure in minutes since 1970 UTC (low 32 bits). It is written whole, so a crash
// leaves the old state or the new one.
#pragma once

#include <cstdint>

#include "Platform/Universe/Files/FileLocation.h"

constexpr char cRetryFileName[] = "retry";
constexpr uint32_t cRetryFileVersion = 16;
constexpr size_t cRetryFileBytes = 12;
constexpr uint32_t cMaxRetryWaitMinutes = 480;  // the doubling of the wait stops here

class JobRetryState {
public:
  explicit JobRetryState(const FileLocation& jobFolder) : folder(jobFolder) {}

  // True when all twelve bytes were read; a missing or short file reads as version 16,
  // 0 failures, last failure 0, and false.
  bool ReadRetryData();
  // Writes the three words whole (version 16); the file layer's errors when it cannot.
  void WriteRetryData();
  void DeleteRetryState();
  // Whether the wait after the recorded failures has run out (a clock set back by the
  // wait or more counts as run out); the wait in minutes goes to waitMinutes. A folder
  // without a whole retry file is ready.
  bool TimeToRetry(unsigned long intervalMinutes, unsigned long& waitMinutes);
  bool TimeToRetry(unsigned long intervalMinutes, unsigned long& waitMinutes, uint32_t nowMinutes);

  // The wait after `failures` failures: interval x 2^(failures-1), the interval itself for
  // none, never above cMaxRetryWaitMinutes.
  static uint32_t RetryWaitMinutes(uint32_t intervalMinutes, uint32_t failures);
  // The current time in whole minutes since 1970 UTC, low 32 bits.
  static uint32_t NowMinutes();

  uint32_t version = cRetryFileVersion;
  uint32_t failures = 0;
  uint32_t lastFailure = 0;

private:
  FileLocation RetryFile() const { return FileLocation(folder, cRetryFileName); }

  const FileLocation& folder;
};
