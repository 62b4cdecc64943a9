// Helpers of the service-reply tests: interruptors, bytes and dnspython runs.
#pragma once

#include <string>

#include "ConstData.h"
#include "Platform/Universe/ServiceURLs/Interruptor.h"
#include "tests/TestSupport/PeerProcess.h"

namespace service_test {

class NoInterruption : public Interruptor {
public:
  void Check() const override {}
};

// Counts its checks.
class CountingInterruptor : public Interruptor {
public:
  void Check() const override { ++checks; }
  mutable int checks = 0;
};

struct Stopped {};

class StoppingInterruptor : public Interruptor {
public:
  void Check() const override { throw Stopped(); }
};

inline ConstData Bytes(const std::string& bytes) { return ConstData(bytes.data(), bytes.size()); }

inline std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The wire form of the message a dnspython script builds as `r` (after "import dns.*").
inline std::string DnspythonMessage(const std::string& build) {
  const std::string script =
      "import dns.message, dns.rrset, dns.flags, dns.rcode, dns.name\n" + build + "\nprint(r.to_wire().hex())\n";
  const std::string hex = peer_process::RunPython(script, "");
  return FromHex(hex.substr(0, hex.find('\n')));
}

}  // namespace service_test
