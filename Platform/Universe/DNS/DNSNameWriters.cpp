/*
 * Each label is checked for length and room before it is stored, and each writer returns the space
 * left so that calls chain; dotted text is split at its dots and closed with the root's zero byte.
 */
#include "Platform/Universe/DNS/DNSNameWriters.h"

#include "Platform/Universe/DNS/DNSCompressedName.h"

Data WriteDNSRootName(Data out) {
  if (out.IsEmpty()) throw DNSNameTooLong();
  out[0] = 0;
  return Data(out.Start() + 1, out.End());
}

Data WriteDNSNameComponent(Data out, ConstData label) {
  if (label.IsEmpty() || label.Length() > DNSCompressedName::cMaxLabelLength) throw BadDNSName();
  if (out.Length() < label.Length() + 1) throw DNSNameTooLong();
  out[0] = static_cast<unsigned char>(label.Length());
  return Data(out.Start() + 1, out.End()) << label;
}

Data WriteAbsoluteDNSName(Data out, ConstData text) {
  const unsigned char* p = text.Start();
  const unsigned char* const end = text.End();
  if (text.Length() == 1 && *p == '.') p = end;
  while (p != end) {
    const unsigned char* dot = p;
    while (dot != end && *dot != '.') ++dot;
    if (dot == p) throw BadDNSName();
    out = WriteDNSNameComponent(out, ConstData(p, dot));
    // For "a.b." the final dot leaves p at end, so the loop stops without meeting an empty label.
    p = dot == end ? end : dot + 1;
  }
  return WriteDNSRootName(out);
}
