// Command datagrams for the listener tests, made and sent by Python (struct.pack and a
// UDP socket to 127.0.0.1), so their bytes do not come from the code under test.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/TestSupport/PeerProcess.h"

namespace client_test {

// A UDP port on every local address that was free a moment ago (0 when none was found).
inline uint16_t FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// The Python helpers: form1(id, type, arg1) and form2(id, type, arg1, arg2).
constexpr const char* cPythonForms =
    "import socket, struct, sys\n"
    "def form1(i, t, a): return b'VYR10' + struct.pack('>III', i, t, a) + b'DONE'\n"
    "def form2(i, t, a, b): return b'VYR11' + struct.pack('>IIII', i, t, a, b) + b'DONE'\n";

// The bytes of each datagram of a Python list expression over form1 and form2.
inline std::vector<std::string> MakeDatagrams(const std::string& listExpression) {
  const std::string hex =
      peer_process::RunPython(std::string(cPythonForms) + "for d in " + listExpression + ":\n    print(d.hex())\n");
  std::vector<std::string> datagrams;
  for (const std::string& line : peer_process::SplitLines(hex)) {
    std::string bytes;
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    datagrams.push_back(bytes);
  }
  return datagrams;
}

// Sends each datagram of the list expression, in order, to 127.0.0.1:port; true when
// Python sent them all.
inline bool SendDatagrams(uint16_t port, const std::string& listExpression) {
  return peer_process::RunPythonWithArguments(std::string(cPythonForms) +
                                                  "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                                  "for d in " +
                                                  listExpression +
                                                  ":\n    s.sendto(d, ('127.0.0.1', int(sys.argv[1])))\n"
                                                  "print('sent')\n",
                                              std::to_string(port)) == "sent\n";
}

}  // namespace client_test
