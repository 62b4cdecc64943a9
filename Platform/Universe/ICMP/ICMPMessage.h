// ICMPMessage: one ICMP message, its type, code and body. The checksum is not kept: the
// checking reader tests it and the writer computes it. The body is a borrowed range of
// the bytes read (or to be written), valid while they are.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/Basics/Exceptions.h"

// Fewer than 4 bytes, or a checksum that does not hold.
VYR_EXCEPTION_CLASS(BadICMPMessage);
// The message does not fit in the room given.
VYR_EXCEPTION_CLASS(ICMPMessageTooLong);

class ICMPMessage {
public:
  static constexpr unsigned cHeaderLength = 4;  // bytes: type, code, checksum
  static constexpr uint8_t cEchoReply = 0;
  static constexpr uint8_t cDestinationUnreachable = 3;
  static constexpr uint8_t cEchoRequest = 8;
  static constexpr uint8_t cTimeExceeded = 11;

  ICMPMessage() = default;
  ICMPMessage(uint8_t type, uint8_t code, ConstData body) : type(type), code(code), body(body) {}
  // Reads the bytes with the checksum test, as operator>> does.
  explicit ICMPMessage(ConstData bytes);

  uint8_t type = 0;
  uint8_t code = 0;
  ConstData body;
};

// Selects the reader that skips the checksum test, for the quoted start of a datagram,
// which may be cut short.
struct ICMPMessageIgnoringChecksum {
  ICMPMessage& message;
};

// The whole range is the message; nothing is left over.
ConstData operator>>(ConstData in, ICMPMessage& message);
ConstData operator>>(ConstData in, ICMPMessageIgnoringChecksum reading);
// Writes the message with its checksum.
Data operator<<(Data out, const ICMPMessage& message);
