#include "VYRClient/Process/ControlManager.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "VYRClient/Process/AgentProcess.h"
#include "VYRClient/Process/ControlAction.h"
#include "VYRClient/Process/ThreadKiller.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"
#include "tests/VYRClient/Datagrams.h"

namespace {

using Clock = std::chrono::steady_clock;
using client_test::FreeUdpPort;
using client_test::SendDatagrams;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// SIGALRM runs the agent's stop handler once, `milliseconds` from now, for as long as
// the object lives.
class StopSignalLater {
public:
  explicit StopSignalLater(int milliseconds) {
    struct sigaction action {};
    action.sa_handler = StopSignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous);
    itimerval once{};
    once.it_value.tv_sec = milliseconds / 1000;
    once.it_value.tv_usec = (milliseconds % 1000) * 1000;
    setitimer(ITIMER_REAL, &once, nullptr);
  }
  ~StopSignalLater() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
  }

private:
  struct sigaction previous {};
};

class ControlManagerTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    port = FreeUdpPort();
    ASSERT_NE(port, 0);
    Listen(true);
  }
  void Listen(bool enable) {
    WriteSettingsWithTrace({{"ListenPort", std::to_string(port)}},
                           {{"_VYRClient_Comm_ListenEnable", enable ? "1" : "0", ""}});
    control.ListenForCommands();
  }
  // Sends the datagrams and waits until the first is waiting in the listener.
  void SendAndAwait(const std::string& datagrams) {
    ASSERT_TRUE(SendDatagrams(port, datagrams));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!ITListener::The().GetPendingMessage(nullptr) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(ITListener::The().GetPendingMessage(nullptr));
  }

  ControlManager& control = ControlManager::The();
  uint16_t port = 0;
};

TEST_F(ControlManagerTest, SleepsItsFullTimeWhenNothingEndsIt) {
  for (int milliseconds : {0, 150, 450}) {
    const auto start = Clock::now();
    control.Sleep(milliseconds, true);
    EXPECT_GE(MillisecondsSince(start), milliseconds) << milliseconds;
  }
}

// A sleep that nothing but the stop could end; were the stop not seen, the test would
// run into its time-out.
TEST_F(ControlManagerTest, TheStopSignalEndsASleepAndSetsTheKillByte) {
  EXPECT_TRUE(control.ServiceMessageLoop());
  EXPECT_EQ(ThreadKiller::m_kill.load(), 0);
  const auto start = Clock::now();
  {
    StopSignalLater stop(300);
    control.Sleep(3600 * 1000, false);
  }
  EXPECT_GE(MillisecondsSince(start), 300);
  EXPECT_TRUE(control.GetStopRequest());
  EXPECT_FALSE(control.ServiceMessageLoop());
  EXPECT_EQ(ThreadKiller::m_kill.load(), 1);
  EXPECT_THROW(control.ThrowIfMessage(), ControlAction);
  // The engine sees it as one of its own interruptions.
  EXPECT_THROW(control.ThrowIfMessage(), DeferredAction);
}

TEST_F(ControlManagerTest, AWaitingCommandEndsOnlyAnInterruptibleSleep) {
  SendAndAwait("[form1(1, 6, 42)]");
  auto start = Clock::now();
  control.Sleep(300, false);
  EXPECT_GE(MillisecondsSince(start), 300);
  control.Sleep(3600 * 1000, true);  // returns at once: the command waits
  try {
    control.ThrowIfMessage();
    ADD_FAILURE() << "no ControlAction";
  } catch (const ControlAction& action) {
    EXPECT_EQ(action.code, 10u);
  }
  const ControlCommand command = control.GetPendingCommand();
  EXPECT_EQ(command.type, 6u);
  EXPECT_EQ(command.arg1, 42u);
  EXPECT_NO_THROW(control.ThrowIfMessage());
  EXPECT_EQ(control.GetPendingCommand().type, 0u);
}

// A command that arrives while the loop waits ends the wait; a datagram that is no
// command before it does not. Were the socket not waited on, the hour would run out.
TEST_F(ControlManagerTest, ACommandArrivingDuringASleepEndsIt) {
  bool sent = false;
  std::thread sender([&] { sent = SendDatagrams(port, "[b'not a command', form1(5, 4, 9)]"); });
  control.Sleep(3600 * 1000, true);
  sender.join();
  ASSERT_TRUE(sent);
  const ControlCommand command = control.GetPendingCommand();
  EXPECT_EQ(command.type, 4u);
  EXPECT_EQ(command.arg1, 9u);
}

// A stop requested on another thread, where no signal interrupts the wait, ends it too.
TEST_F(ControlManagerTest, AStopRequestedOnAnotherThreadEndsASleep) {
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ControlManager::SetStopRequest();
  });
  control.Sleep(3600 * 1000, false);
  stopper.join();
  EXPECT_TRUE(control.GetStopRequest());
}

TEST_F(ControlManagerTest, WithListeningOffNoCommandIsTakenOrWaitedFor) {
  SendAndAwait("[form1(2, 3, 0)]");
  Listen(false);
  EXPECT_FALSE(control.IsListening());
  EXPECT_FALSE(ITListener::The().HasSocket());
  const auto start = Clock::now();
  control.Sleep(300, true);
  EXPECT_GE(MillisecondsSince(start), 300);
  EXPECT_NO_THROW(control.ThrowIfMessage());
  EXPECT_EQ(control.GetPendingCommand().type, 0u);
  EXPECT_NE(test_support::ReadWholeFile(trace).find("DebugMessage (ShutdownListener close socket)"), std::string::npos);
}

TEST_F(ControlManagerTest, AKnownCommandWhileUnregisteredAsksForARegistration) {
  control.InitIPAddressList();  // so that the addresses count as seen
  control.RunUnregistered();    // the retry timer now waits a minute at least
  EXPECT_TRUE(control.IsUnregistered());
  EXPECT_TRUE(control.IsListening());
  EXPECT_FALSE(control.NeedToRegister());
  for (uint32_t type : {0u, 13u}) {
    SendAndAwait("[form1(" + std::to_string(10 + type) + ", " + std::to_string(type) + ", 0)]");
    EXPECT_EQ(control.GetPendingCommand().type, type);  // taken, and ignored
    EXPECT_FALSE(control.NeedToRegister()) << type;
  }
  SendAndAwait("[form1(20, 4, 0)]");
  EXPECT_EQ(control.GetPendingCommand().type, 4u);
  EXPECT_TRUE(control.NeedToRegister());
  EXPECT_TRUE(control.NeedToRegister());  // latched

  control.Registered();
  EXPECT_FALSE(control.IsUnregistered());
  EXPECT_FALSE(control.NeedToRegister());
  SendAndAwait("[form1(21, 4, 0)]");
  control.GetPendingCommand();
  EXPECT_FALSE(control.NeedToRegister());  // registered: a command alone does not
  control.ForceRegister();
  EXPECT_TRUE(control.NeedToRegister());
}

TEST_F(ControlManagerTest, AFreshAgentRegistersAtOnce) {
  EXPECT_TRUE(control.NeedToRegister());  // no addresses seen yet, and the timer is due
}

TEST_F(ControlManagerTest, LooksAtTheLocalAddressesAtMostEveryTwentySeconds) {
  const Instant now = Instant::Now();
  EXPECT_TRUE(control.IPChanged(now));
  uint32_t count = 0;
  const uint32_t* addresses = nullptr;
  control.GetIPAddressList(count, &addresses);
  std::vector<std::string> ours;
  for (uint32_t i = 0; i < count; ++i) {
    in_addr address{htonl(addresses[i])};
    ours.push_back(inet_ntoa(address));
  }
  // The system's own list, as iproute2 shows it.
  std::vector<std::string> system = peer_process::SplitLines(
      peer_process::RunCapture("ip -4 -o addr show | awk '{ split($4, a, \"/\"); print a[1] }'"));
  std::sort(ours.begin(), ours.end());
  std::sort(system.begin(), system.end());
  EXPECT_EQ(ours, system);
  EXPECT_NE(std::find(ours.begin(), ours.end(), "127.0.0.1"), ours.end());

  EXPECT_FALSE(control.IPChanged(now + TimeInterval::Second() * 19));
  EXPECT_FALSE(control.IPChanged(now + TimeInterval::Second() * 21));  // looked: nothing changed
}

TEST_F(ControlManagerTest, AskingForAClientResetIsTraced) {
  control.SetClientResetPending(false);
  EXPECT_FALSE(control.GetClientResetPending());
  control.SetClientResetPending(true);
  EXPECT_TRUE(control.GetClientResetPending());
  EXPECT_NE(test_support::ReadWholeFile(trace).find(": DebugMessage (Client resetting.)\n"), std::string::npos);
}

}  // namespace

namespace {

std::vector<std::pair<int, bool>> hookedSleeps;

// Were the hook not honoured, the hour's sleep would run into the test's time-out.
TEST_F(ControlManagerTest, WithATestHookSleepsAreHandedToItInsteadOfSlept) {
  hookedSleeps.clear();
  ControlManager::SetSleepHookForTests(
      [](int milliseconds, bool interruptible) { hookedSleeps.emplace_back(milliseconds, interruptible); });
  control.Sleep(3600 * 1000, false);
  control.Sleep(-5, true);
  EXPECT_EQ(hookedSleeps, (std::vector<std::pair<int, bool>>{{3600 * 1000, false}, {0, true}}));
  ControlManager::ResetForTests();  // clears the hook
  const auto start = Clock::now();
  control.Sleep(50, false);
  EXPECT_GE(MillisecondsSince(start), 50);
  EXPECT_EQ(hookedSleeps.size(), 2u);
}

}  // namespace
