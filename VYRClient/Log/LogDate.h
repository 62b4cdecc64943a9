// LogDate: the calendar date that names a daily client log file (yyyymmdd.log and its
// backup yyyymmdd.bkg in the storage layout's log folder). A plain value.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/DateRecord.h"

class LogDate : public DateRecord {
public:
  // The years a log file's name may give.
  static constexpr uint32_t cFirstYear = 1971;
  static constexpr uint32_t cLastYear = 9998;

  // Today's local date minus that many days.
  explicit LogDate(uint32_t daysAgo = 0);
  LogDate(uint8_t day, Month month, uint32_t year);

  // "December 5, 2026"; an invalid month gives an empty month name.
  Stringy PrettyName() const;
  FileLocation PathLocation() const;
  FileLocation BackupPathLocation() const;

  // The date a log file's name gives; false unless the year is cFirstYear to cLastYear,
  // the month 1 to 12 and the day 1 to 31.
  static bool ConvertFileLocationToLogDate(const FileLocation& location, LogDate& out);

  bool operator==(const LogDate& other) const { return DateRecord::operator==(other); }
  bool operator!=(const LogDate& other) const { return !(*this == other); }
};
