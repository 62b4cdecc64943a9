// StructuredFieldReceiver: the receiver of a lexed RFC 822 structured field value:
// specials, atoms, quoted strings, domain literals and comments. The DataReceivers it
// returns belong to it. extraSpecial borrows a set of further bytes that this receiver
// wants as specials; it must outlive the receiver.
#pragma once

#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

class StructuredFieldReceiver {
public:
  explicit StructuredFieldReceiver(const ByteSet* extraSpecial = nullptr);
  virtual ~StructuredFieldReceiver() = default;

  virtual void Start();
  virtual void ReceiveSpecialCharacter(unsigned char special);
  virtual DataReceiver& StartAtom();
  // The text without the quotes and with backslash escapes removed; by default a
  // quoted string counts as an atom.
  virtual DataReceiver& StartQuotedString();
  virtual DataReceiver& StartDomainLiteral();
  // The text between the outermost parentheses.
  virtual DataReceiver& StartComment();
  virtual void ReceiveEnd();

  const ByteSet* extraSpecial;
};
