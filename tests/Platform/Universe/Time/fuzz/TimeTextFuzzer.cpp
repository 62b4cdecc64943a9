// Fuzzes the date-time and interval parsers with outside text (server dates, content
// intervals). Besides surviving, a date that parses must read back from its own text
// to the same instant, and an interval must read back from its own text.
#include <cstddef>
#include <cstdint>

#include "Parser.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Time/TextToInterval.h"
#include "Platform/Universe/Time/TextToTime.h"

namespace {

void CheckTime(ConstData text) {
  TimeObject time;
  try {
    time = TextToTime(text, TimeZone(3600));
  } catch (const ParsingFailure&) {
    return;
  } catch (const StackFull&) {
    return;
  } catch (const NoSuchDate&) {
    return;
  } catch (const NoSuchTimeOfDay&) {
    return;
  } catch (const WrongDayOfWeek&) {
    return;
  }
  // Converted forwards, 31 Dec 9999 can become year 10000, whose five digits dates do
  // not carry.
  if (time.date.year > 9999) return;
  unsigned char bytes[64];
  Buffer out(bytes, sizeof bytes);
  out << time;
  if (Instant(TextToTime(out.Written())) != Instant(time)) __builtin_trap();
}

void CheckInterval(ConstData text) {
  TimeInterval interval;
  try {
    interval = TextToInterval(text);
  } catch (const ParsingFailure&) {
    return;
  } catch (const StackFull&) {
    return;
  }
  if (interval < TimeInterval::Zero()) __builtin_trap();
  unsigned char bytes[64];
  Buffer out(bytes, sizeof bytes);
  out << interval;
  if (TextToInterval(out.Written()) != interval) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConstData text(data, size);
  CheckTime(text);
  CheckInterval(text);
  return 0;
}
