// Feeds the UDP command listener a run of datagrams, each a length byte (taken modulo
// cLongest + 1) and that many bytes, and checks every answer against a model written
// here from the datagram layout: which datagrams are commands, their fields, and which
// ids the window of the last five drops as repeats.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "VYRClient/Process/ITListener.h"

namespace {

constexpr size_t cLongest = ITListener::cReceiveBufferBytes;

uint32_t Field(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[2]) << 8 |
         static_cast<uint32_t>(at[3]);
}

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ITListener::ResetForTests();
  ITListener& listener = ITListener::The();
  std::deque<uint32_t> recent;
  size_t at = 0;
  while (at < size) {
    const size_t length = data[at++] % (cLongest + 1);
    const size_t take = length < size - at ? length : size - at;
    const uint8_t* bytes = data + at;
    at += take;

    const bool shortForm = take == 21 && memcmp(bytes, "VYR10", 5) == 0;
    const bool longForm = take == 25 && memcmp(bytes, "VYR11", 5) == 0;
    const bool command = (shortForm || longForm) && memcmp(bytes + take - 4, "DONE", 4) == 0;
    uint32_t id = 0;
    ControlCommand read;
    Check(ITListener::ReadCommandDatagram(ConstData(bytes, take), id, read) == command);
    bool repeat = false;
    if (command) {
      Check(id == Field(bytes + 5) && read.type == Field(bytes + 9) && read.arg1 == Field(bytes + 13));
      Check(read.arg2 == (longForm ? Field(bytes + 17) : 0));
      for (uint32_t seen : recent) repeat = repeat || seen == id;
    }

    Check(listener.AcceptDatagram(ConstData(bytes, take)) == (command && !repeat));
    ControlCommand taken;
    const bool waiting = listener.GetPendingMessage(&taken);
    Check(waiting == (command && !repeat));
    if (waiting) {
      Check(taken.type == read.type && taken.arg1 == read.arg1 && taken.arg2 == read.arg2);
      recent.push_back(id);
      if (recent.size() > ITListener::cRecentIdCount) recent.pop_front();
    }
    Check(!listener.GetPendingMessage(nullptr));
  }
  return 0;
}
