// The raw ICMP socket: the UnixPlatform operations on its descriptor, the owner of the
// descriptor, and the process's ICMP identifier. Opening the socket needs the
// privilege the system asks for raw sockets.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/IP/IPAddress.h"
#include "Platform/Universe/Time/TimeInterval.h"

// A socket call failed; errorNumber is its errno.
class __attribute__((visibility("default"))) SocketError {
public:
  explicit SocketError(int errorNumber) : errorNumber(errorNumber) {}
  int ErrorNumber() const { return errorNumber; }

private:
  int errorNumber;
};

namespace UnixPlatform {

// Every failing call throws SocketError with its errno; calls interrupted by a signal
// are repeated.

// A raw IPv4 socket for ICMP, close-on-exec. Each datagram it receives starts with its
// IPv4 header.
int OpenICMPSocket();
void CloseICMPSocket(int socket);
// One datagram to the address (port 0).
void Send(int socket, IPAddress to, ConstData bytes);
// One datagram into the buffer's free part, the cursor moved past it (a longer datagram
// is cut to the room). When the receive time-out passes first, the buffer is left as it
// was and nothing is thrown.
void Receive(int socket, Buffer& buffer);
// The time-to-live of the datagrams sent from now on.
void SetOutgoingTimeToLive(int socket, unsigned char ttl);
// How long Receive waits. Where the system has no receive time-out the socket turns
// non-blocking and Receive polls every millisecond for as long instead.
void SetReceiveTimeout(int socket, TimeInterval timeout);
// The process id cut to 16 bits, read once per process: the identifier of this
// process's echo requests.
uint16_t ICMPProcessIdentifier();

}  // namespace UnixPlatform

// Owns a raw ICMP socket descriptor (-1 when none) and closes it when destroyed,
// swallowing any error of the close. Moved, never copied.
class AutoICMPSocket {
public:
  AutoICMPSocket() = default;
  explicit AutoICMPSocket(int socket) : socket(socket) {}
  AutoICMPSocket(AutoICMPSocket&& other) noexcept : socket(other.Release()) {}
  AutoICMPSocket& operator=(AutoICMPSocket&& other) noexcept;
  AutoICMPSocket(const AutoICMPSocket&) = delete;
  AutoICMPSocket& operator=(const AutoICMPSocket&) = delete;
  ~AutoICMPSocket() { Close(); }

  int Get() const { return socket; }
  // The descriptor, no longer owned; -1 stays behind.
  int Release();

private:
  void Close() noexcept;

  int socket = -1;
};
