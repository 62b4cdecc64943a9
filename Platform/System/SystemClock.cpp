/*
 * Reads the environment on each call to choose between settimeofday and a record file, and reduces
 * either outcome to a bool.
 */
#include "Platform/System/SystemClock.h"

#include <cstdlib>
#include <string>

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"

bool SetSystemClock(const timeval& time) {
  const char* record = std::getenv(cClockRecordPathVariable);
  if (record == nullptr || *record == 0) return settimeofday(&time, nullptr) == 0;
  // Microseconds are not zero-padded: 100 s and 5 us give "100 5".
  const std::string line = std::to_string(static_cast<long long>(time.tv_sec)) + " " +
                           std::to_string(static_cast<long long>(time.tv_usec)) + "\n";
  try {
    WriteFileWhole(MakeFileLocation(record), [&line](FileWritingPath& path) {
      FileWriter writer(path, 0);
      writer << ConstData(line.data(), line.size());
    });
    return true;
  } catch (...) {
    // An exception from the file code becomes the same false as a failed settimeofday.
    return false;
  }
}
