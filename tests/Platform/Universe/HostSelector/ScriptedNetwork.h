// A scripted network for HostSelector: hosts at a number of hops behind numbered
// routers answer echo requests as the system's hosts and routers do, and a test may add
// packets of its own after each request. The packets are built here, with their own
// checksum, from what the selector sent; nothing of the code under test builds them.
// The socket it hands out forwards to the network, which the test keeps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Universe/HostSelector/ICMPSocketLayer.h"
#include "Platform/Universe/IP/IPAddress.h"

namespace scripted_network {

const IPAddress cAgent(10, 9, 9, 9);
constexpr uint8_t cReplyTimeToLive = 64;

// The router k hops out (k from 1).
inline IPAddress Router(unsigned hop) { return IPAddress(10, 0, 0, static_cast<unsigned char>(hop)); }

inline uint16_t InternetChecksum(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 2)
    sum += (uint32_t(uint8_t(bytes[i])) << 8) | (i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

inline void Put16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value);
}

inline std::string Bytes32(uint32_t value) {
  std::string bytes(4, '\0');
  Put16(bytes, 0, static_cast<uint16_t>(value >> 16));
  Put16(bytes, 2, static_cast<uint16_t>(value));
  return bytes;
}

// An IPv4 datagram with a correct header checksum.
inline std::string Datagram(IPAddress source, IPAddress destination, uint8_t ttl, const std::string& payload,
                            uint8_t protocol = 1) {
  std::string header(20, '\0');
  header[0] = 0x45;
  Put16(header, 2, static_cast<uint16_t>(20 + payload.size()));
  header[8] = static_cast<char>(ttl);
  header[9] = static_cast<char>(protocol);
  header.replace(12, 4, Bytes32(source.Value()));
  header.replace(16, 4, Bytes32(destination.Value()));
  Put16(header, 10, InternetChecksum(header));
  return header + payload;
}

// An ICMP message with a correct checksum.
inline std::string Message(uint8_t type, uint8_t code, const std::string& body) {
  std::string message = std::string(1, char(type)) + char(code) + std::string(2, '\0') + body;
  Put16(message, 2, InternetChecksum(message));
  return message;
}

inline std::string EchoBody(uint16_t identifier, uint16_t sequence, const std::string& data) {
  std::string body(4, '\0');
  Put16(body, 0, identifier);
  Put16(body, 2, sequence);
  return body + data;
}

// One echo request as it left the selector.
struct Ping {
  IPAddress to;
  uint8_t ttl;
  std::string message;  // the ICMP bytes

  uint16_t Identifier() const { return uint16_t((uint8_t(message[4]) << 8) | uint8_t(message[5])); }
  uint16_t Sequence() const { return uint16_t((uint8_t(message[6]) << 8) | uint8_t(message[7])); }
  std::string Data() const { return message.substr(8); }
  // The request as a datagram from the agent, with the time-to-live left when it died.
  std::string Quoted(uint8_t ttlLeft = 1) const { return Datagram(cAgent, to, ttlLeft, message); }
};

// An error message from `from` about a quoted datagram.
inline std::string ErrorFrom(IPAddress from, uint8_t type, uint8_t code, const std::string& quoted) {
  return Datagram(from, cAgent, cReplyTimeToLive, Message(type, code, std::string(4, '\0') + quoted));
}

inline std::string EchoReplyFrom(IPAddress from, uint8_t ttl, uint16_t identifier, uint16_t sequence,
                                 const std::string& data) {
  return Datagram(from, cAgent, ttl, Message(0, 0, EchoBody(identifier, sequence, data)));
}

class Network {
public:
  enum class Behaviour {
    answers,      // replies from a fresh time-to-live
    silent,       // never answers; the routers on the way do
    unreachable,  // the first router reports it unreachable
  };
  struct Host {
    unsigned hops;  // routers between the agent and the host
    Behaviour behaviour;
  };

  void Add(IPAddress address, unsigned hops, Behaviour behaviour = Behaviour::answers) {
    hosts[address.Value()] = Host{hops, behaviour};
  }

  // Called after each ping with the queue of packets to arrive, to add to it.
  std::function<void(const Ping&, std::deque<std::string>&)> afterPing;
  // Every ping sent, in order.
  std::vector<Ping> pings;
  std::vector<TimeInterval> timeouts;

  std::unique_ptr<ICMPSocketLayer> Socket() { return std::make_unique<ScriptedSocket>(*this); }

  // The pings sent to one address.
  std::vector<Ping> PingsTo(IPAddress address) const {
    std::vector<Ping> found;
    for (const Ping& ping : pings)
      if (ping.to == address) found.push_back(ping);
    return found;
  }

private:
  class ScriptedSocket : public ICMPSocketLayer {
  public:
    explicit ScriptedSocket(Network& network) : network(network) {}
    void SetOutgoingTimeToLive(unsigned char value) override { network.ttl = value; }
    void SetReceiveTimeout(TimeInterval timeout) override { network.timeouts.push_back(timeout); }
    void Send(IPAddress to, ConstData bytes) override { network.Answer(to, MakeString(bytes)); }
    void Receive(Buffer& buffer) override {
      if (network.arriving.empty()) return;
      const std::string packet = network.arriving.front();
      network.arriving.pop_front();
      const size_t length = packet.size() < buffer.Room() ? packet.size() : buffer.Room();
      Data(buffer.Current(), length) << ConstData(packet.data(), length);
      buffer.Advance(length);
    }

  private:
    Network& network;
  };

  void Answer(IPAddress to, const std::string& message) {
    const Ping ping{to, ttl, message};
    pings.push_back(ping);
    const auto found = hosts.find(to.Value());
    if (found != hosts.end()) {
      const Host& host = found->second;
      if (host.behaviour == Behaviour::unreachable) {
        arriving.push_back(ErrorFrom(Router(1), 3, 1, ping.Quoted()));
      } else if (ttl <= host.hops) {
        arriving.push_back(ErrorFrom(Router(ttl), 11, 0, ping.Quoted()));
      } else if (host.behaviour == Behaviour::answers) {
        arriving.push_back(EchoReplyFrom(to, static_cast<uint8_t>(cReplyTimeToLive - host.hops), ping.Identifier(),
                                         ping.Sequence(), ping.Data()));
      }
    }
    if (afterPing) afterPing(ping, arriving);
  }

  std::map<uint32_t, Host> hosts;
  std::deque<std::string> arriving;
  uint8_t ttl = 64;
};

}  // namespace scripted_network
