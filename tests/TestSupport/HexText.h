// Bytes as hex text, the form tests hand bytes to Python in and compare its answers with
// (bytes.hex(), bytes.fromhex()): two digits a byte, no separators.
#pragma once

#include <string>

namespace test_support {

enum class HexCase { Lower, Upper };

// Appends the byte's two hex digits to the text.
inline void AppendHexByte(std::string& text, unsigned char byte, HexCase letters = HexCase::Lower) {
  const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  text += digits[byte >> 4];
  text += digits[byte & 15];
}

// The bytes in lower-case hex, as Python's bytes.hex() prints them.
inline std::string Hex(const std::string& bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) AppendHexByte(hex, byte);
  return hex;
}

}  // namespace test_support
