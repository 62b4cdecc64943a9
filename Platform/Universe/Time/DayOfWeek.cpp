#include "Platform/Universe/Time/DayOfWeek.h"

#include "Platform/Universe/Time/TextWriting.h"

namespace {

const char* const cDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

Buffer& operator<<(Buffer& out, DayOfWeek day) {
  PutText(out, day <= saturday ? cDayNames[day] : "???");
  return out;
}
