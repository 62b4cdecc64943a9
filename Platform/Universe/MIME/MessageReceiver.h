// MessageReceiver: the receiver of a parsed RFC 822 style message. A maker announces each
// header field by its lower-cased name and streams its value into the DataReceiver the
// receiver returns; after the empty line it streams the body's lines into the returned
// LineReceiver. The receiver owns the receivers it returns; the names and bytes it is
// handed are borrowed for the length of the call.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class MessageReceiver {
public:
  virtual ~MessageReceiver() = default;

  virtual void Start(unsigned long position);
  // position is the offset of the field's first line; name lives only during the call.
  virtual DataReceiver& StartField(unsigned long position, ConstData name);
  // position is where the field's last line ends (start of its break, or end of stream).
  virtual void EndField(unsigned long position);
  virtual LineReceiver& StartBody(unsigned long position);
  virtual void ReceiveEnd(unsigned long position);

  // Accepts and drops a whole message.
  static MessageReceiver ignore;
};
