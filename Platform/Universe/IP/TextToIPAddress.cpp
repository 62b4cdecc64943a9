#include "Platform/Universe/IP/TextToIPAddress.h"

#include "Platform/Universe/Basics/AsciiNumeral.h"

namespace {

constexpr unsigned cOctetLimit = 256;

unsigned ReadOctet(const unsigned char* start, const unsigned char* end) {
  // The numeral reader's own errors (an empty part, a non-digit, a value beyond 32 bits)
  // all mean the same thing here, so callers catch one class.
  uint32_t value;
  try {
    value = ReadAsciiDecimalNumeral(ConstData(start, end));
  } catch (const NotANumeral&) {
    throw NotAnIPAddress();
  } catch (const NumeralTooLarge&) {
    throw NotAnIPAddress();
  }
  if (value >= cOctetLimit) throw NotAnIPAddress();
  return value;
}

}  // namespace

IPAddress TextToIPAddress(ConstData text) {
  if (text.Length() > cMaxIPAddressText) throw NotAnIPAddress();
  uint32_t result = 0;
  const unsigned char* part = text.Start();
  for (int dots = 0; dots < 3; ++dots) {
    const unsigned char* dot = part;
    while (dot != text.End() && *dot != '.') ++dot;
    if (dot == text.End()) throw NotAnIPAddress();
    result = (result << 8) + ReadOctet(part, dot);
    part = dot + 1;
  }
  result = (result << 8) + ReadOctet(part, text.End());
  return IPAddress(result);
}
