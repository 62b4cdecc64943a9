/*
 * Finds the local offset by breaking one moment down both as UTC and as local time and subtracting
 * the two, and writes offsets as sign, hours and minutes.
 */
#include "Platform/Universe/Time/TimeZone.h"

#include <time.h>

#include <cstdlib>

#include "Platform/Universe/Time/DateRecord.h"
#include "Platform/Universe/Time/TextWriting.h"

namespace {

int64_t SecondsSinceYearZero(const tm& fields) {
  uint32_t year = static_cast<uint32_t>(fields.tm_year + 1900);
  // Whole years are counted in, so the difference stays right when the local date is already in
  // the next year.
  int64_t days = static_cast<int64_t>(DateRecord::DaysBefore(year)) + fields.tm_yday;
  return ((days * 24 + fields.tm_hour) * 60 + fields.tm_min) * 60 + fields.tm_sec;
}

}  // namespace

TimeZone TimeZone::Local() {
  time_t now = time(nullptr);
  tm utc{};
  tm local{};
  gmtime_r(&now, &utc);
  localtime_r(&now, &local);
  return TimeZone(static_cast<int32_t>(SecondsSinceYearZero(local) - SecondsSinceYearZero(utc)));
}

void RefreshTimeZoneInfo() {
  // localtime_r need not look at TZ again; tzset always does.
  tzset();
}

Buffer& operator<<(Buffer& out, const TimeZone& zone) {
  PutText(out, zone.offset >= 0 ? "+" : "-");
  // An offset of -19,800 gives 330 minutes, written "-0530".
  uint32_t minutes = static_cast<uint32_t>(std::llabs(static_cast<int64_t>(zone.offset)) / 60);
  PutDecimal(out, minutes / 60, 2);
  PutDecimal(out, minutes % 60, 2);
  return out;
}
