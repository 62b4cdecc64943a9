/*
 * Computes the dates that name log files and converts between a date and its file location.
 * StoragePath does the naming in both directions; this code adds the local day, the printed form
 * and the range check on what a name yields.
 */
#include "VYRClient/Log/LogDate.h"

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"

namespace {

constexpr const char* cMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

}  // namespace

LogDate::LogDate(uint32_t daysAgo) {
  // Only the DateRecord part is assigned, from the local time zone, so log days change at local
  // midnight.
  static_cast<DateRecord&>(*this) = TimeObject(Instant::Now(), TimeZone::Local()).date;
  *this -= daysAgo;
}

LogDate::LogDate(uint8_t day, Month month, uint32_t year) {
  this->day = day;
  this->month = month;
  this->year = year;
}

Stringy LogDate::PrettyName() const {
  Stringy name(month >= january && month <= december ? cMonthNames[month - january] : "");
  name += " ";
  name += Stringy(static_cast<unsigned>(day));
  name += ", ";
  name += Stringy(static_cast<unsigned long>(year));
  return name;
}

FileLocation LogDate::PathLocation() const { return StoragePath::GetLogFileLocation(*this); }

FileLocation LogDate::BackupPathLocation() const { return StoragePath::GetBackupLogFileLocation(*this); }

bool LogDate::ConvertFileLocationToLogDate(const FileLocation& location, LogDate& out) {
  uint32_t year = 0, month = 0, day = 0;
  StoragePath::GetDateFromNameInFileLocation(location, year, month, day);
  // The zeros set above fail this check too. It also makes the narrowing casts below lossless. Day
  // 31 passes for any month, so February 31 gets through; Log::CleanUp asks Valid() as well. On
  // false, out is left untouched.
  if (year < cFirstYear || year > cLastYear || month < 1 || month > 12 || day < 1 || day > 31) return false;
  out = LogDate(static_cast<uint8_t>(day), static_cast<Month>(month), year);
  return true;
}
