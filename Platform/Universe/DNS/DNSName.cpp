/*
 * Walks a domain name inside a message without copying it. A DNSName is a position in the message;
 * the constructor checks it and resolves a compression pointer, and TailComponents builds the next
 * position through that same constructor. Comparison and printing repeat these steps, and stop
 * with an exception past cMaxLabels, since pointers can form a loop.
 */
#include "Platform/Universe/DNS/DNSName.h"

#include "Platform/Universe/Basics/Ascii.h"

// Only the start address of the name is used, so it must be a range of this same message, not a
// copy.
DNSName::DNSName(const DNSCompressedName& name, ConstData message) : DNSName(message, name.Start()) {}

DNSName::DNSName(ConstData message, const unsigned char* at) : message(message), position(nullptr) {
  const unsigned char* const start = message.Start();
  const unsigned char* const end = message.End();
  if (at == nullptr || at < start || at >= end) throw BadDNSName();
  if (*at >= DNSCompressedName::cPointerMark) {
    if (end - at < 2) throw BadDNSName();
    // The offset counts from the start of the message: bytes C1 02 give 1 * 256 + 2 = 258.
    const size_t offset = size_t(*at & 0x3F) * 256 + at[1];
    if (offset >= message.Length()) throw BadDNSName();
    at = start + offset;
  }
  // So a pointer cannot lead to another pointer, and reserved label types are refused.
  if (*at > DNSCompressedName::cMaxLabelLength) throw BadDNSName();
  // The label with its length byte ends inside the message; the tail checks its own start.
  if (size_t(*at) + 1 > size_t(end - at)) throw BadDNSName();
  position = at;
}

ConstData DNSName::HeadComponent() const {
  if (IsRoot()) return ConstData();
  return ConstData(position + 1, size_t(*position));
}

DNSName DNSName::TailComponents() const {
  if (IsRoot()) return *this;
  return DNSName(message, position + 1 + *position);
}

bool Identical(const DNSName& a, const DNSName& b) { return a.Position() == b.Position(); }

bool operator<(const DNSName& a, const DNSName& b) {
  DNSName left = a;
  DNSName right = b;
  for (int labels = 0; !left.IsRoot() && !right.IsRoot(); ++labels) {
    if (labels == DNSName::cMaxLabels) throw BadDNSName();
    // Both walks have reached the same bytes, so the rest is equal and neither name is less.
    if (Identical(left, right)) return false;
    const int order = Ascii::CompareLowercase(left.HeadComponent(), right.HeadComponent());
    if (order != 0) return order < 0;
    left = left.TailComponents();
    right = right.TailComponents();
  }
  // When one name runs out first, the shorter comes first: "a" before "a.b".
  return left.IsRoot() && !right.IsRoot();
}

bool operator==(const DNSName& name, ConstData text) {
  // The text may end with or without a final dot, so "a.b" and "a.b." both match; the root matches
  // "" and ".".
  const auto isRest = [](ConstData rest) { return rest.IsEmpty() || (rest.Length() == 1 && rest[0] == '.'); };
  DNSName at = name;
  ConstData rest = text;
  for (int labels = 0; !at.IsRoot(); ++labels) {
    if (labels == DNSName::cMaxLabels) throw BadDNSName();
    const ConstData head = at.HeadComponent();
    if (rest.Length() < head.Length() || !Ascii::EqualIgnoringCase(head, ConstData(rest.Start(), head.Length())))
      return false;
    rest = ConstData(rest.Start() + head.Length(), rest.End());
    at = at.TailComponents();
    if (at.IsRoot()) return isRest(rest);
    if (rest.IsEmpty() || rest[0] != '.') return false;
    rest = ConstData(rest.Start() + 1, rest.End());
  }
  return isRest(rest);
}

std::string MakeString(const DNSName& name) {
  if (name.IsRoot()) return ".";
  std::string text;
  DNSName at = name;
  for (int labels = 0; !at.IsRoot(); ++labels) {
    if (labels == DNSName::cMaxLabels) throw BadDNSName();
    const ConstData head = at.HeadComponent();
    text.append(reinterpret_cast<const char*>(head.Start()), head.Length());
    text += '.';
    at = at.TailComponents();
  }
  return text;
}
