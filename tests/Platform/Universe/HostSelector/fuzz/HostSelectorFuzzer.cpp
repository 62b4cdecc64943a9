// Fuzzes what HostSelector makes of the packets its raw socket receives
// (ProcessIncomingPacket and the steps below it), with answers built from the input
// after each echo request it sends: echo replies, time exceeded and destination
// unreachable messages with chosen sources, identifiers, sequences, data and quotes,
// correct checksums or mutated bytes, and raw bytes. It checks that:
// - every candidate is handed out at most once, in priority order, and NoMoreHosts
//   follows within one call per candidate;
// - no candidate handed out was reported unreachable;
// - a candidate handed out with a measured distance had an echo reply come from its own
//   address with its address as the data;
// - a candidate never handed out had a destination unreachable quoting a datagram to
//   its address;
// - a second selector given a previous host hands out one of the candidates.
//
// Input: one byte of candidate layout, then per echo request sent a count byte and that
// many answer descriptions (see Answer below).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "Platform/Universe/HostSelector/HostSelector.h"
#include "tests/Platform/Universe/HostSelector/ScriptedNetwork.h"

namespace {

using namespace scripted_network;

constexpr unsigned cMaxCandidates = 6;
constexpr unsigned cMaxAnswersPerPing = 3;
constexpr size_t cMaxRawAnswer = 64;  // bytes

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

class Input {
public:
  Input(const uint8_t* data, size_t size) : at(data), end(data + size) {}
  bool Empty() const { return at == end; }
  uint8_t Byte() { return at == end ? 0 : *at++; }
  uint16_t Word() { return static_cast<uint16_t>((Byte() << 8) | Byte()); }
  std::string Bytes(size_t count) {
    std::string bytes;
    while (count-- > 0 && at != end) bytes += static_cast<char>(*at++);
    return bytes;
  }

private:
  const uint8_t* at;
  const uint8_t* end;
};

IPAddress CandidateAddress(unsigned index) { return IPAddress(198, 18, 0, static_cast<unsigned char>(1 + index)); }

// What the selector can know of the packets it was given, read from the bytes apart from
// the code under test.
struct Evidence {
  std::set<uint32_t> provenBySelf;       // echo replies from the address in their data
  std::set<uint32_t> quotedUnreachable;  // destinations quoted in unreachables

  void Note(const std::string& packet) {
    if (packet.size() < 20 || (uint8_t(packet[0]) >> 4) != 4) return;
    const size_t ihl = size_t(uint8_t(packet[0]) & 15) * 4;
    if (ihl < 20 || packet.size() < ihl + 8) return;
    const uint8_t type = uint8_t(packet[ihl]);
    if (type == 0 && packet.size() >= ihl + 12 && packet.compare(12, 4, packet, ihl + 8, 4) == 0)
      provenBySelf.insert(Read32(packet, 12));
    if (type == 3 && packet.size() >= ihl + 8 + 20) quotedUnreachable.insert(Read32(packet, ihl + 8 + 16));
  }
  static uint32_t Read32(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
  }
};

class FuzzSocket : public ICMPSocketLayer {
public:
  FuzzSocket(Input& input, Evidence& evidence, unsigned candidateCount)
      : input(input), evidence(evidence), candidateCount(candidateCount) {}

  void SetOutgoingTimeToLive(unsigned char value) override { ttl = value; }
  void SetReceiveTimeout(TimeInterval) override {}
  void Send(IPAddress to, ConstData bytes) override {
    const Ping ping{to, ttl, MakeString(bytes)};
    const unsigned count = input.Byte() % (cMaxAnswersPerPing + 1);
    for (unsigned i = 0; i < count; ++i) arriving.push_back(Answer(ping));
  }
  void Receive(Buffer& buffer) override {
    if (arriving.empty()) return;
    std::string packet = arriving.front();
    arriving.pop_front();
    if (packet.size() > buffer.Room()) packet.resize(buffer.Room());
    evidence.Note(packet);
    Data(buffer.Current(), packet.size()) << ConstData(packet.data(), packet.size());
    buffer.Advance(packet.size());
  }

private:
  IPAddress ChooseAddress(const Ping& ping) {
    const uint8_t choice = input.Byte();
    switch (choice % 4) {
      case 0:
        return ping.to;
      case 1:
        return CandidateAddress(choice / 4 % candidateCount);
      case 2:
        return Router(1 + choice / 4 % 4);
      default:
        return IPAddress(10, 66, 66, choice);
    }
  }

  // kind, then the fields the kind takes.
  std::string Answer(const Ping& ping) {
    const uint8_t kind = input.Byte();
    const IPAddress source = ChooseAddress(ping);
    const uint8_t replyTtl = input.Byte();
    const uint8_t flags = input.Byte();
    const uint16_t identifier = flags & 1 ? input.Word() : ping.Identifier();
    const uint16_t sequence = flags & 2 ? input.Word() : ping.Sequence();
    std::string packet;
    switch (kind % 5) {
      case 0: {
        const std::string data = flags & 4 ? Bytes32(ChooseAddress(ping).Value()) : ping.Data();
        packet = Datagram(source, cAgent, replyTtl, Message(0, 0, EchoBody(identifier, sequence, data)));
        break;
      }
      case 1:
      case 2: {
        const IPAddress destination = flags & 4 ? ChooseAddress(ping) : ping.to;
        const uint8_t protocol = flags & 8 ? input.Byte() : 1;
        std::string quoted =
            Datagram(cAgent, destination, 1,
                     Message(flags & 16 ? 0 : 8, 0, EchoBody(identifier, sequence, ping.Data())), protocol);
        if (flags & 32) quoted.resize(input.Byte() % (quoted.size() + 1));
        packet = ErrorFrom(source, kind % 5 == 1 ? 11 : 3, input.Byte() % 16, quoted);
        break;
      }
      case 3:
        return input.Bytes(input.Byte() % (cMaxRawAnswer + 1));
      default:
        packet = Datagram(source, cAgent, replyTtl, Message(0, 0, EchoBody(identifier, sequence, ping.Data())));
        break;
    }
    // Some bytes changed after the checksums were made.
    if (flags & 64) {
      const uint8_t position = input.Byte();
      packet[position % packet.size()] = static_cast<char>(input.Byte());
    }
    if (flags & 128) packet.resize(input.Byte() % (packet.size() + 1));
    return packet;
  }

  Input& input;
  Evidence& evidence;
  unsigned candidateCount;
  uint8_t ttl = 64;
  std::deque<std::string> arriving;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const uint8_t layout = input.Byte();
  const unsigned count = 1 + layout % cMaxCandidates;
  std::vector<HostSelectorEntry> candidates;
  for (unsigned i = 0; i < count; ++i) {
    HostSelectorEntry entry;
    entry.name = std::to_string(i);
    // Some candidates share an address on another port.
    entry.address = CandidateAddress((layout >> 4) & (1u << (i % 4)) ? 0 : i);
    entry.port = static_cast<uint16_t>(80 + i);
    entry.priority = (layout >> 3) & 1 ? int(i % 2) : 0;
    entry.weight = static_cast<uint16_t>(((layout >> 5) & 1) ? i : 0);
    candidates.push_back(entry);
  }

  Evidence evidence;
  HostSelector selector(candidates, std::make_unique<FuzzSocket>(input, evidence, count));
  std::vector<bool> handedOut(count, false);
  int lastPriority = INT32_MIN;
  HostSelectorEntry previous;
  bool any = false;
  for (unsigned calls = 0;; ++calls) {
    Check(calls <= count);
    HostSelectorEntry entry;
    try {
      entry = selector.SelectHost();
    } catch (const NoMoreHosts&) {
      break;
    }
    const unsigned index = static_cast<unsigned>(std::stoul(entry.name));
    Check(index < count && !handedOut[index]);
    handedOut[index] = true;
    Check(entry.address == candidates[index].address && entry.port == candidates[index].port);
    Check(entry.priority >= lastPriority);
    lastPriority = entry.priority;
    Check(entry.minimumDistance != HostSelectorEntry::cUnreachable);
    Check(entry.maximumDistance == HostSelectorEntry::cUnknownDistance ||
          evidence.provenBySelf.count(entry.address.Value()) == 1);
    Check(entry.groupSize >= 1);
    if (!any) previous = entry;
    any = true;
  }
  for (unsigned i = 0; i < count; ++i)
    Check(handedOut[i] || evidence.quotedUnreachable.count(candidates[i].address.Value()) == 1);

  if (any && !input.Empty()) {
    HostSelector again(candidates, std::make_unique<FuzzSocket>(input, evidence, count));
    try {
      const HostSelectorEntry entry = again.SelectHost(previous);
      Check(std::stoul(entry.name) < count);
    } catch (const NoMoreHosts&) {
    }
  }
  return 0;
}
