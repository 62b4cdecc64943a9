/*
 * Finds where a name ends by stepping over its labels, then hands back the rest of the range; a
 * pointer ends the name and is not followed here.
 */
#include "Platform/Universe/DNS/DNSCompressedName.h"

ConstData operator>>(ConstData in, DNSCompressedName& name) {
  const unsigned char* p = in.Start();
  const unsigned char* const end = in.End();
  if (p >= end) throw BadDNSCompressedName();
  // A length byte of 3 needs 5 bytes left: itself, the label and the next length byte.
  while (*p != 0 && *p <= DNSCompressedName::cMaxLabelLength) {
    // The label and at least one byte after it, where the next length byte stands.
    if (size_t(*p) + 1 >= size_t(end - p)) throw BadDNSCompressedName();
    p += 1 + *p;
  }
  const unsigned char* stop;
  if (*p < DNSCompressedName::cPointerMark) {
    if (*p != 0) throw BadDNSCompressedName();
    stop = p + 1;
  } else {
    if (end - p < 2) throw BadDNSCompressedName();
    stop = p + DNSCompressedName::cPointerLength;
  }
  name = DNSCompressedName(ConstData(in.Start(), stop));
  return ConstData(stop, end);
}

Data operator<<(Data out, const DNSCompressedName& name) {
  if (out.Length() < name.Length()) throw DNSCompressedNameTooLong();
  return out << static_cast<const ConstData&>(name);
}
