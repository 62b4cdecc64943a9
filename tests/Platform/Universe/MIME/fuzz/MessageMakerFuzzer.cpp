// Fuzzes the whole message chain (lines, header fields, Content-Type lexing, nested
// multipart splitting, transfer decoding) and checks that cutting the input in two
// changes nothing: the first byte chooses the cut.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../MessageDump.h"
#include "Platform/Universe/Basics/Exceptions.h"

namespace {

// The dump of the message pushed in two pieces; "overflow" when a digest name is too long.
std::string Dump(ConstData message, size_t cut) {
  MessageDump dump(message);
  DataReceiver& input = dump.Input();
  try {
    input.Start();
    if (cut > 0) input.Receive(ConstData(message.Start(), cut));
    if (cut < message.Length()) input.Receive(ConstData(message.Start() + cut, message.Length() - cut));
    input.ReceiveEnd();
  } catch (const DataOverflow&) {
    return "overflow";
  }
  if (dump.BreakOutsideSource()) __builtin_trap();
  return dump.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ConstData message(data + 1, size - 1);
  const size_t cut = message.Length() == 0 ? 0 : data[0] % (message.Length() + 1);
  const std::string whole = Dump(message, 0);
  if (Dump(message, cut) != whole) __builtin_trap();
  return 0;
}
