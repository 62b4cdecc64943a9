/*
 * Tests the ICMP socket calls against the running system. Error numbers, the receive time-out and
 * descriptor ownership are tested with invalid descriptors, pipes and a datagram socket, which
 * need no privilege. The last two tests open a raw socket through TryOpenICMPSocket and depend on
 * the process being allowed to. The final one sends an echo request over loopback and picks its
 * own request and reply out of whatever ICMP traffic the socket receives.
 */
#include "Platform/Universe/ICMP/ICMPSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "Platform/Universe/ICMP/ICMPEcho.h"
#include "Platform/Universe/ICMP/ICMPMessage.h"
#include "Platform/Universe/IP/IP4Packet.h"
#include "Platform/Universe/Time/TimeMark.h"
#include "tests/TestSupport/IPAddressText.h"
#include "tests/TestSupport/Privilege.h"

namespace {

const IPAddress cLoopback(127, 0, 0, 1);
// Bounds the search for the request and its reply, so steady ICMP traffic from elsewhere cannot
// keep the test running.
constexpr int cMaxDatagramsLookedAt = 50;

// Gives 0 when the call succeeds, so a call that wrongly succeeds shows up as a mismatch with the
// expected error number.
int ErrorOf(const std::function<void()>& call) {
  try {
    call();
    return 0;
  } catch (const SocketError& error) {
    return error.ErrorNumber();
  }
}

// A raw ICMP socket, or -1 when this process may not open one.
int TryOpenICMPSocket() {
  try {
    return UnixPlatform::OpenICMPSocket();
  } catch (const SocketError& error) {
    // Only a lack of permission is an acceptable reason to have no socket; another error number
    // fails the test, though -1 is still returned.
    EXPECT_TRUE(error.ErrorNumber() == EPERM || error.ErrorNumber() == EACCES) << error.ErrorNumber();
    return -1;
  }
}

// Asking for the descriptor flags changes nothing and fails once the descriptor is closed.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(ICMPSocket, TheProcessIdentifierIsTheProcessIdCutTo16Bits) {
  // Process ids can exceed 16 bits: 70000 would give 70000 - 65536 = 4464.
  EXPECT_EQ(UnixPlatform::ICMPProcessIdentifier(), static_cast<uint16_t>(getpid() & 0xFFFF));
  EXPECT_EQ(UnixPlatform::ICMPProcessIdentifier(), UnixPlatform::ICMPProcessIdentifier());
}

TEST(ICMPSocket, FailingCallsCarryTheSystemErrorNumber) {
  const unsigned char byte = 0;
  EXPECT_EQ(ErrorOf([&] { UnixPlatform::Send(-1, cLoopback, ConstData(&byte, 1)); }), EBADF);
  unsigned char room[8];
  Buffer buffer(room, sizeof room);
  EXPECT_EQ(ErrorOf([&] { UnixPlatform::Receive(-1, buffer); }), EBADF);
  // A failed receive must leave the buffer's written length as it was.
  EXPECT_EQ(buffer.WrittenLength(), 0u);
  EXPECT_EQ(ErrorOf([] { UnixPlatform::SetOutgoingTimeToLive(-1, 1); }), EBADF);
  EXPECT_EQ(ErrorOf([] { UnixPlatform::SetReceiveTimeout(-1, TimeInterval::Second()); }), EBADF);
  EXPECT_EQ(ErrorOf([] { UnixPlatform::CloseICMPSocket(-1); }), EBADF);
  // A pipe end is a valid descriptor but no socket, which tells ENOTSOCK apart from the EBADF
  // cases above.
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  EXPECT_EQ(ErrorOf([&] { UnixPlatform::SetReceiveTimeout(pipeEnds[0], TimeInterval::Second()); }), ENOTSOCK);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(ICMPSocket, SetsTheReceiveTimeOutAndCapsItAtTheLargestTheSystemTakes) {
  // The option is the same for every socket kind, so a datagram socket needs no privilege.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // The system keeps the time-out in clock ticks (10 ms at the coarsest), rounded up.
  const int64_t tick = 10000;
  // The cap in microseconds: 2147483647 whole seconds, the largest signed 32-bit count, plus
  // 999999 microseconds. The third case below, at exactly that many seconds, already expects the
  // full cap.
  const int64_t largest = 2147483647LL * 1000000 + 999999;
  struct Case {
    TimeInterval interval;
    int64_t microseconds;
  } cases[] = {
      {TimeInterval::Millisecond() * 30, 30000},
      {TimeInterval::Second() * 3 + TimeInterval(7), 3000007},
      {TimeInterval::Second() * 2147483647LL, largest},
      {TimeInterval::Largest(), largest},
  };
  for (const Case& c : cases) {
    UnixPlatform::SetReceiveTimeout(fd, c.interval);
    timeval read{};
    socklen_t length = sizeof read;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read, &length), 0);
    const int64_t kept = int64_t(read.tv_sec) * 1000000 + read.tv_usec;
    // The time-out may be lengthened by rounding but never shortened. With 10 ms ticks, 3000007
    // microseconds becomes 3010000, still below the limit of 3010007.
    EXPECT_GE(kept, c.microseconds) << c.interval.Microseconds();
    EXPECT_LT(kept, c.microseconds + tick) << c.interval.Microseconds();
  }
  close(fd);
}

TEST(ICMPSocket, TheOwnerClosesWhatItHoldsAndSwallowsAFailedClose) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  {
    AutoICMPSocket owner(pipeEnds[0]);
    EXPECT_EQ(owner.Get(), pipeEnds[0]);
    AutoICMPSocket moved(std::move(owner));
    // The moved-from owner must give the descriptor up, or both owners would close the same number
    // at the end of the block.
    EXPECT_EQ(owner.Get(), -1);
    EXPECT_TRUE(IsOpen(pipeEnds[0]));
  }
  EXPECT_FALSE(IsOpen(pipeEnds[0]));
  {
    AutoICMPSocket released(pipeEnds[1]);
    EXPECT_EQ(released.Release(), pipeEnds[1]);
  }
  // Release hands the descriptor back to the caller, so the end of the block leaves it open and
  // the test has to close it itself.
  EXPECT_TRUE(IsOpen(pipeEnds[1]));
  close(pipeEnds[1]);
  // A descriptor that is already closed: the owner's close fails, and says nothing.
  { AutoICMPSocket stale(pipeEnds[1]); }
}

TEST(ICMPSocket, ReceiveGivesNothingOnceTheTimeOutHasPassed) {
  const int fd = TryOpenICMPSocket();
  VYR_REQUIRE_OR_SKIP(fd >= 0, "opening a raw ICMP socket needs root or CAP_NET_RAW");
  AutoICMPSocket owner(fd);
  // Every ICMP type filtered out, so nothing from elsewhere on the machine arrives.
  icmp_filter filter{~0u};
  // A set bit in the filter blocks the ICMP type of that number. A packet that got through would
  // end the wait early and put bytes in the buffer.
  ASSERT_EQ(setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter), 0);
  const TimeInterval timeout = TimeInterval::Millisecond() * 30;
  UnixPlatform::SetReceiveTimeout(fd, timeout);
  unsigned char room[64];
  Buffer buffer(room, sizeof room);
  const TimeMark start = TimeMark::Now();
  UnixPlatform::Receive(fd, buffer);
  // Allows one millisecond for differences between the system's timer and the clock read here. A
  // time-out is reported by an empty buffer, not by an exception.
  EXPECT_GE(TimeMark::Now() - start, timeout - TimeInterval::Millisecond());
  EXPECT_EQ(buffer.WrittenLength(), 0u);
}

TEST(ICMPSocket, TheSystemAnswersAnEchoRequestSentWithTheTimeToLiveSet) {
  const int fd = TryOpenICMPSocket();
  VYR_REQUIRE_OR_SKIP(fd >= 0, "opening a raw ICMP socket needs root or CAP_NET_RAW");
  AutoICMPSocket owner(fd);
  // Limits each wait in the loop below, so a lost reply ends the test instead of blocking it.
  UnixPlatform::SetReceiveTimeout(fd, TimeInterval::Millisecond() * 200);
  UnixPlatform::SetOutgoingTimeToLive(fd, 5);

  const unsigned char data[] = {'p', 'r', 'o', 'b', 'e'};
  const uint16_t identifier = UnixPlatform::ICMPProcessIdentifier();
  const uint16_t sequence = 0x0700;
  ICMPEcho echo;
  echo.identifier = identifier;
  echo.sequence = sequence;
  echo.data = ConstData(data, sizeof data);
  // The sizes nest: the body is the echo header plus five data bytes, and the request is the
  // message header plus that whole body.
  unsigned char body[ICMPEcho::cHeaderLength + sizeof data];
  Data(body, sizeof body) << echo;
  unsigned char request[ICMPMessage::cHeaderLength + sizeof body];
  Data(request, sizeof request) << ICMPMessage(ICMPMessage::cEchoRequest, 0, ConstData(body, sizeof body));
  UnixPlatform::Send(fd, cLoopback, ConstData(request, sizeof request));

  // The socket sees the request come in on the loopback interface, then the reply; other
  // ICMP traffic of the machine may come between.
  bool sawRequest = false, sawReply = false;
  for (int looked = 0; looked < cMaxDatagramsLookedAt && !(sawRequest && sawReply); ++looked) {
    unsigned char room[1000];
    Buffer buffer(room, sizeof room);
    UnixPlatform::Receive(fd, buffer);
    // Nothing written means the time-out passed, so no more is expected; the flags checked after
    // the loop then tell what was missing.
    if (buffer.WrittenLength() == 0) break;
    IP4Packet packet;
    // The system's header checksum and total length hold, and so does the ICMP checksum.
    buffer.Written() >> packet;
    ASSERT_EQ(packet.header.protocol, IP4Header::cProtocolICMP);
    const ICMPMessage message(packet.payload);
    ICMPEcho answer;
    // Other message types are passed over before the body is read as an echo.
    if (message.type != ICMPMessage::cEchoRequest && message.type != ICMPMessage::cEchoReply) continue;
    message.body >> answer;
    // Identifier and sequence together pick out this test's exchange; another program's pings pass
    // through the same raw socket.
    if (answer.identifier != identifier || answer.sequence != sequence) continue;
    EXPECT_EQ(MakeString(answer.data), "probe");
    // Holds for both directions, since request and reply travel from loopback to loopback.
    EXPECT_EQ(packet.header.source, cLoopback);
    if (message.type == ICMPMessage::cEchoRequest) {
      sawRequest = true;
      // Loopback delivery crosses no router, so the value set on the socket arrives undiminished.
      // The reply is sent by the system with a time-to-live of its own choosing, so it is not
      // compared.
      EXPECT_EQ(packet.header.timeToLive, 5);
    } else {
      sawReply = true;
    }
  }
  EXPECT_TRUE(sawRequest);
  EXPECT_TRUE(sawReply);
}

}  // namespace
