/*
 * Wraps the system calls on a raw ICMP socket and turns their failures into SocketError.
 * SetReceiveTimeout decides how Receive waits: normally the system's time-out ends the recv,
 * otherwise the socket turns non-blocking and Receive counts down sleeps of a millisecond. That
 * count is one value for the whole process, not one per socket. AutoICMPSocket closes through the
 * same operations but keeps the error to itself.
 */
#include "Platform/Universe/ICMP/ICMPSocket.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

#include "Platform/Universe/Basics/MilliSecondSleep.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"

namespace {

constexpr int64_t cLargestTimeoutSeconds = INT32_MAX;
constexpr int64_t cMicrosecondsPerSecond = 1000000;

// Where the system has no receive time-out, how many milliseconds Receive polls a
// non-blocking socket before it gives up; 0 while the system's own time-out serves.
// Each Receive spends it afresh.
std::atomic<int64_t> pollingMilliseconds{0};

// To be called straight after the failing call, before another call can change errno.
[[noreturn]] void ThrowSocketError() { throw SocketError(errno); }

}  // namespace

namespace UnixPlatform {

int OpenICMPSocket() {
  int socket = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (socket < 0) ThrowSocketError();
  return socket;
}

void CloseICMPSocket(int socket) {
  if (RETRY_close(socket) != 0) ThrowSocketError();
}

void Send(int socket, IPAddress to, ConstData bytes) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  to.WriteTo(&address.sin_addr.s_addr);
  ssize_t sent;
  do {
    sent =
        ::sendto(socket, bytes.Start(), bytes.Length(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) ThrowSocketError();
}

void Receive(int socket, Buffer& buffer) {
  int64_t pollsLeft = pollingMilliseconds.load();
  for (;;) {
    ssize_t received = ::recv(socket, buffer.Current(), buffer.Room(), 0);
    if (received >= 0) {
      buffer.Advance(static_cast<size_t>(received));
      return;
    }
    // A signal costs no poll: the read is repeated with the count unchanged.
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowSocketError();
    // With the system's time-out in use the count is 0, so the first EAGAIN already means that the
    // time has passed. With a count of 30 there are up to 30 sleeps and 31 reads.
    if (pollsLeft <= 0) return;
    --pollsLeft;
    MilliSecondSleep(1);
  }
}

void SetOutgoingTimeToLive(int socket, unsigned char ttl) {
  int value = ttl;
  if (::setsockopt(socket, IPPROTO_IP, IP_TTL, &value, sizeof value) != 0) ThrowSocketError();
}

void SetReceiveTimeout(int socket, TimeInterval timeout) {
  timeval value{};
  const int64_t microseconds = timeout.Microseconds();
  // Longer intervals are capped so that the seconds fit even a 32-bit time_t.
  if (microseconds / cMicrosecondsPerSecond >= cLargestTimeoutSeconds) {
    value.tv_sec = static_cast<time_t>(cLargestTimeoutSeconds);
    value.tv_usec = cMicrosecondsPerSecond - 1;
  } else {
    // Truncating division: a negative interval gives both parts negative.
    value.tv_sec = static_cast<time_t>(microseconds / cMicrosecondsPerSecond);
    value.tv_usec = static_cast<suseconds_t>(microseconds % cMicrosecondsPerSecond);
  }
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0) return;
  // ENOPROTOOPT means the system lacks this option, which is the one failure that leads to
  // polling.
  if (errno != ENOPROTOOPT) ThrowSocketError();
  int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) ThrowSocketError();
  // An interval of 30 ms is 0 s and 30000 microseconds, which makes 30 polls; a remainder below
  // one millisecond is dropped.
  pollingMilliseconds.store(int64_t(value.tv_sec) * 1000 + value.tv_usec / 1000);
}

uint16_t ICMPProcessIdentifier() {
  static const uint16_t identifier = static_cast<uint16_t>(::getpid());
  return identifier;
}

}  // namespace UnixPlatform

AutoICMPSocket& AutoICMPSocket::operator=(AutoICMPSocket&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak. The test for self-assignment
    // keeps an object from closing the descriptor it is to keep.
    Close();
    socket = other.Release();
  }
  return *this;
}

int AutoICMPSocket::Release() {
  int held = socket;
  socket = -1;
  return held;
}

void AutoICMPSocket::Close() noexcept {
  if (socket < 0) return;
  try {
    // This runs in the destructor and is noexcept, so a SocketError that escaped would end the
    // program.
    UnixPlatform::CloseICMPSocket(socket);
  } catch (const SocketError&) {
  }
  socket = -1;
}
