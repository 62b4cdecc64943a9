/*
 * Exercises the UDP command listener from raw bytes to delivered command. Datagrams are written as
 * Python expressions and either handed straight to the parsing and accepting functions or sent to
 * a port the listener has bound. In the socket tests ListenTo comes before sending, and
 * GetPendingMessage does the reading: with a null pointer it only probes, with a command it also
 * takes. The tests share one listener object, and several compare its trace output as a second
 * record of what it did.
 */
#include "VYRClient/Process/ITListener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"
#include "tests/VYRClient/Datagrams.h"

namespace {

using client_test::FreeUdpPort;
using client_test::MakeDatagrams;
using client_test::SendDatagrams;

// An upper bound, not a delay: the polling loops stop as soon as a command is there, so only a
// failing test waits this long.
constexpr auto cArrivalTimeout = std::chrono::seconds(20);

bool SameCommand(const ControlCommand& a, const ControlCommand& b) {
  return a.type == b.type && a.arg1 == b.arg1 && a.arg2 == b.arg2;
}

// Gives failure messages the same three fields that SameCommand compares, as in "{6, 42, 0}".
std::string Show(const ControlCommand& c) {
  return "{" + std::to_string(c.type) + ", " + std::to_string(c.arg1) + ", " + std::to_string(c.arg2) + "}";
}

// Gives each test a free port of its own and trace output to read back. The listener is not bound
// here, so tests that need a socket call ListenTo themselves.
class ITListenerTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    WriteSettingsWithTrace({});
    port = FreeUdpPort();
    ASSERT_NE(port, 0);
  }

  // Polls the listener until a command is waiting (probe) or the time is up.
  bool AwaitPending() {
    // The steady clock keeps the deadline unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + cArrivalTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (listener.GetPendingMessage(nullptr)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Takes the next command that arrives, waiting for it.
  ControlCommand Take() {
    ControlCommand command;
    if (!AwaitPending()) {
      ADD_FAILURE() << "no command arrived";
      return command;
    }
    // The probe in AwaitPending left the command waiting, so this second call is the one that
    // removes it.
    EXPECT_TRUE(listener.GetPendingMessage(&command));
    return command;
  }
  std::vector<std::string> TraceLines() const {
    std::vector<std::string> texts;
    for (const std::string& line : peer_process::SplitLines(test_support::ReadWholeFile(trace))) {
      // The search starts at offset 26 to pass over the front of the line, and only the first ": "
      // from there is cut. A later one stays in the text, as in "DebugMessage (ListenerState:
      // BindFailed)". A line shorter than that has no match and is kept whole.
      size_t colon = line.find(": ", 26);
      texts.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return texts;
  }
  bool Traced(const std::string& text) const {
    for (const std::string& line : TraceLines())
      if (line == text) return true;
    return false;
  }

  ITListener& listener = ITListener::The();
  uint16_t port = 0;
};

// Length, magic and terminator must all agree: 21 bytes for the short form, 25 for the long one.
// Each bad row spoils one of these, for instance 21 + 179 = 200 bytes. The id and command columns
// are compared only where a row is expected to be read.
TEST_F(ITListenerTest, ReadsBothFormsAndNothingElse) {
  const struct {
    const char* python;
    bool read;
    uint32_t id;
    ControlCommand command;
  } rows[] = {
      {"[form1(7, 6, 42)]", true, 7, {6, 42, 0}},
      {"[form2(0xFFFFFFFF, 12, 1, 0x89ABCDEF)]", true, 0xFFFFFFFF, {12, 1, 0x89ABCDEF}},
      {"[form1(1, 0, 0)]", true, 1, {0, 0, 0}},
      {"[form1(1, 13, 5)]", true, 1, {13, 5, 0}},
      {"[b'VYR10' + form2(1, 2, 3, 4)[5:]]", false, 0, {}},  // 25 bytes with the short magic
      {"[b'VYR11' + form1(1, 2, 3)[5:]]", false, 0, {}},     // 21 bytes with the long magic
      {"[form1(1, 2, 3)[:-4] + b'done']", false, 0, {}},     // terminator in lower case
      {"[b'vyr10' + form1(1, 2, 3)[5:]]", false, 0, {}},     // magic in lower case
      {"[form1(1, 2, 3) + b'\\0']", false, 0, {}},           // one byte too many
      {"[form1(1, 2, 3)[:-1]]", false, 0, {}},               // one byte short
      {"[form1(1, 2, 3) + bytes(179)]", false, 0, {}},       // 200 bytes
      {"[b'']", false, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.python);
    const std::vector<std::string> datagrams = MakeDatagrams(row.python);
    ASSERT_EQ(datagrams.size(), 1u);
    uint32_t id = 0;
    ControlCommand command;
    EXPECT_EQ(ITListener::ReadCommandDatagram(ConstData(datagrams[0].data(), datagrams[0].size()), id, command),
              row.read);
    if (row.read) {
      EXPECT_EQ(id, row.id);
      EXPECT_TRUE(SameCommand(command, row.command)) << Show(command);
    }
  }
}

TEST_F(ITListenerTest, KeepsOneCommandUntilTakenAndDropsItsRepeat) {
  ASSERT_TRUE(listener.ListenTo(port));
  ASSERT_TRUE(SendDatagrams(port, "[form1(7, 6, 42)]"));
  ASSERT_TRUE(AwaitPending());
  EXPECT_TRUE(listener.GetPendingMessage(nullptr));  // a probe leaves it waiting
  ControlCommand command;
  ASSERT_TRUE(listener.GetPendingMessage(&command));
  EXPECT_TRUE(SameCommand(command, {6, 42, 0})) << Show(command);
  EXPECT_FALSE(listener.GetPendingMessage(nullptr));

  // The same bytes again are a repeat; the marker behind them shows they were read.
  ASSERT_TRUE(SendDatagrams(port, "[form1(7, 6, 42), form2(8, 3, 1, 2)]"));
  command = Take();
  EXPECT_TRUE(SameCommand(command, {3, 1, 2})) << Show(command);

  // Taken at once: read by the call that takes it.
  ASSERT_TRUE(SendDatagrams(port, "[form1(9, 1, 5)]"));
  const auto deadline = std::chrono::steady_clock::now() + cArrivalTimeout;
  command = ControlCommand();
  // Polls with the command itself instead of probing first, so arrival and taking happen in one
  // call. The trace then holds a single "(used)" line, where a probed command leaves an "(not
  // used)" line followed by "NewCommandUsed".
  while (!listener.GetPendingMessage(&command) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(SameCommand(command, {1, 5, 0})) << Show(command);

  const std::vector<std::string> lines = TraceLines();
  const std::vector<std::string> expected = {"NewCommandArrived 6 42 0 (not used)", "NewCommandUsed 6 42 0",
                                             "NewCommandArrived 3 1 2 (not used)", "NewCommandUsed 3 1 2",
                                             "NewCommandArrived 1 5 0 (used)"};
  std::vector<std::string> commands;
  // Keeps only lines that begin with "NewCommand", so that other trace output cannot upset the
  // exact comparison. The repeated datagram must add no such line.
  for (const std::string& line : lines)
    if (line.rfind("NewCommand", 0) == 0) commands.push_back(line);
  EXPECT_EQ(commands, expected);
}

TEST_F(ITListenerTest, RemembersTheLastFiveIds) {
  // After ids 1 to 6 the five remembered are 2 to 6, so 1 counts as new again. Accepting it pushes
  // out 2 and leaves 3, 4, 5, 6, 1, so 3 and 6 are repeats. Their changed arguments show that the
  // id alone decides.
  const std::vector<std::string> datagrams = MakeDatagrams(
      "[form1(i, 1, i) for i in (1, 2, 3, 4, 5, 6)] + [form1(1, 1, 101), form1(3, 1, 103), form1(6, 1, 106)]");
  ASSERT_EQ(datagrams.size(), 9u);
  const bool expected[] = {true, true, true, true, true, true, true, false, false};
  for (size_t i = 0; i < datagrams.size(); ++i) {
    EXPECT_EQ(listener.AcceptDatagram(ConstData(datagrams[i].data(), datagrams[i].size())), expected[i]) << i;
    ControlCommand command;
    // Empties the listener before the next datagram; the result is ignored because a rejected
    // repeat leaves nothing to take.
    listener.GetPendingMessage(&command);
  }
}

TEST_F(ITListenerTest, LaterDatagramsWaitInTheSocketWhileOneIsPending) {
  ASSERT_TRUE(listener.ListenTo(port));
  // The 200 zero bytes are no command, so they must be skipped on the way to the second one
  // without ending the reading.
  ASSERT_TRUE(SendDatagrams(port, "[form1(21, 1, 1), bytes(200), form1(22, 2, 2), form2(23, 3, 3, 3)]"));
  ASSERT_TRUE(AwaitPending());
  // All four are in the socket by now; only the first has been read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (uint32_t expected : {1u, 2u, 3u}) {
    ControlCommand command = Take();
    EXPECT_EQ(command.type, expected);
    EXPECT_EQ(command.arg1, expected);
  }
  EXPECT_FALSE(listener.GetPendingMessage(nullptr));
}

TEST_F(ITListenerTest, ListeningAgainOnTheSamePortKeepsWhatWaits) {
  ASSERT_TRUE(listener.ListenTo(port));
  ASSERT_TRUE(SendDatagrams(port, "[form1(31, 4, 1), form1(32, 5, 2)]"));
  ASSERT_TRUE(AwaitPending());
  ASSERT_TRUE(listener.ListenTo(port));
  ControlCommand command;
  ASSERT_TRUE(listener.GetPendingMessage(&command));
  EXPECT_EQ(command.type, 4u);
  // This command was still in the socket during the second ListenTo, so receiving it shows that
  // the socket was kept as well as the pending command.
  EXPECT_EQ(Take().type, 5u);

  // Another port: a new socket, the pending command dropped, the ids still remembered.
  ASSERT_TRUE(SendDatagrams(port, "[form1(33, 6, 3)]"));
  ASSERT_TRUE(AwaitPending());
  const uint16_t other = FreeUdpPort();
  ASSERT_TRUE(listener.ListenTo(other));
  EXPECT_FALSE(listener.GetPendingMessage(nullptr));
  ASSERT_TRUE(SendDatagrams(other, "[form1(33, 6, 3), form1(34, 7, 4)]"));
  // Id 33 was remembered when it was read on the old port, although nobody took its command. Its
  // copy on the new port is therefore dropped and type 7 comes first.
  EXPECT_EQ(Take().type, 7u);
  EXPECT_TRUE(Traced("DebugMessage (SetupListener)"));
  EXPECT_TRUE(Traced("DebugMessage (ShutdownListener close socket)"));
}

TEST_F(ITListenerTest, APortHeldElsewhereLeavesNoSocket) {
  // A plain socket occupies the port on all addresses, which makes the listener's own bind fail.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_FALSE(listener.ListenTo(port));
  close(holder);
  EXPECT_FALSE(listener.HasSocket());
  EXPECT_EQ(listener.GetState(), ITListener::BindFailed);
  EXPECT_FALSE(listener.GetPendingMessage(nullptr));
  EXPECT_TRUE(Traced("DebugMessage (ListenerState: BindFailed)"));
  // Shutting down without a socket does nothing but say so.
  listener.Shutdown();
  EXPECT_TRUE(Traced("DebugMessage (ShutdownListener nop)"));
  // The port is free again now: listening works.
  EXPECT_TRUE(listener.ListenTo(port));
}

TEST_F(ITListenerTest, ShutdownDropsTheWaitingCommand) {
  ASSERT_TRUE(listener.ListenTo(port));
  ASSERT_TRUE(SendDatagrams(port, "[form1(41, 9, 9)]"));
  // Waiting here ensures the command has left the socket and is held by the listener, so Shutdown
  // has to discard it and not merely close the socket.
  ASSERT_TRUE(AwaitPending());
  listener.Shutdown();
  EXPECT_FALSE(listener.HasSocket());
  EXPECT_FALSE(listener.GetPendingMessage(nullptr));
}

TEST_F(ITListenerTest, NamesEveryState) {
  const char* names[] = {"NotListening", "StartupFailed", "InvalidSocket", "SocketError",
                         "BindFailed",   "IoctlFailed",   "RecvFailed",    "ConnectionClosed"};
  // The code is the index into the table, so the order of the names matters. The checks below
  // cover the first code past the end and the largest 32-bit value.
  for (uint32_t code = 0; code < 8; ++code) EXPECT_STREQ(ITListener::StateName(code), names[code]);
  EXPECT_STREQ(ITListener::StateName(8), "Unknown");
  EXPECT_STREQ(ITListener::StateName(0xFFFFFFFF), "Unknown");
}

}  // namespace
