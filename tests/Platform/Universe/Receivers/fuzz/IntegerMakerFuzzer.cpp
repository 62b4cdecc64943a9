// Fuzzes IntegerMaker with outside header values (Content-Length and the like). It
// checks the target against a reference reading (blanks and tabs dropped anywhere, then
// one or more decimal digits of a value below 2^32, else the target unchanged), the same
// outcome when the value arrives in pieces, that a maker without a target changes
// nothing, and that a maker reused after any outcome reads a plain value right.
//
// Input: the value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Platform/Universe/Receivers/IntegerMaker.h"

namespace {

constexpr unsigned long cUntouched = 0xDEADBEEFCAFEul;  // no 32-bit value reads as this

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

unsigned long Reference(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') return cUntouched;
    digits += c;
  }
  if (digits.empty()) return cUntouched;
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return cUntouched;
  }
  return static_cast<unsigned long>(value);
}

void Push(DataReceiver& input, const std::string& text, size_t piece) {
  input.Start();
  for (size_t from = 0; from < text.size(); from += piece)
    input.Receive(ConstData(text.data() + from, std::min(piece, text.size() - from)));
  input.ReceiveEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const unsigned long expected = Reference(text);
  IntegerMaker maker;
  for (size_t piece : {text.size() + 1, size_t{1}, size_t{3}}) {
    unsigned long target = cUntouched;
    Push(maker(target), text, piece);
    Check(target == expected);
    unsigned long again = cUntouched;
    Push(maker(again), " 4 2\t", 2);
    Check(again == 42);
  }
  unsigned long bound = cUntouched;
  maker(bound);
  Push(maker(), text, text.size() + 1);
  Check(bound == cUntouched);
  return 0;
}
