// DNSName: a domain name read from a message, as a reference: the whole message and the
// position of the length byte of the name's first label inside it (null, or a zero
// byte, for the root). Compression pointers are followed one at a time as the name is
// walked, each checked when it is reached. Copying a DNSName copies the reference; the
// message must outlive it.
#pragma once

#include <string>

#include "ConstData.h"
#include "Platform/Universe/DNS/DNSCompressedName.h"

class DNSName {
public:
  // Every walk over a name's labels gives up after this many with BadDNSName: more than
  // any real name has (at most 127), and the end of every pointer loop.
  static constexpr int cMaxLabels = 256;

  // The root, in no message.
  DNSName() : position(nullptr) {}
  // The name whose bytes are `name`, inside `message`; a pointer is followed. A name
  // outside the message, a pointer beyond it or to another pointer, a reserved label
  // type or a label that does not end inside the message throw BadDNSName.
  DNSName(const DNSCompressedName& name, ConstData message);

  ConstData Message() const { return message; }
  const unsigned char* Position() const { return position; }

  bool IsRoot() const { return position == nullptr || *position == 0; }
  // The first label's bytes; empty for the root.
  ConstData HeadComponent() const;
  // The name after the first label, checked as the constructor checks; the root for
  // the root.
  DNSName TailComponents() const;

private:
  DNSName(ConstData message, const unsigned char* at);

  ConstData message;
  const unsigned char* position;
};

// The same position in the same message.
bool Identical(const DNSName& a, const DNSName& b);
// An order for sets and sorting: labels from the leftmost one, compared ignoring ASCII
// case; a name that is a leading part of another is less. Not the canonical DNS order.
bool operator<(const DNSName& a, const DNSName& b);
// The name spelt as dotted text, ignoring ASCII case, with or without the final ".".
bool operator==(const DNSName& name, ConstData text);
// "." for the root; otherwise every label followed by ".".
std::string MakeString(const DNSName& name);
