// The agent's engine context: the groups it offers the engine, the analysis date of the
// message under evaluation, and the interrupter through which it throttles and stops the
// engine (over the stand-in engine, with the control manager's sleeps recorded).
#include "VYRClient/ServiceLoop/VantirContext.h"

#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/GuardReceiver/GuardReceiver.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "Platform/Universe/Time/TimeMark.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/ServerExchange/AnalysisManager.h"
#include "VYRClient/Process/ControlAction.h"
#include "VYRClient/Process/ITListener.h"
#include "VYRClient/Notation/NotationCache.h"
#include "tests/VYRClient/Actions/ActionSiteContent.h"
#include "tests/VYRClient/Datagrams.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

using R = RawInspectorEvaluator;

void SleepMilliseconds(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

// The values of an expression evaluated under the context, coerced to strings.
std::vector<std::string> Evaluate(InspectorContext* context, const std::string& text) {
  InspectorExpression* expression = R::Create_New_Inspector_Expression(context);
  std::vector<std::string> values;
  try {
    R::Add_Text_To_Inspector_Expression(expression, text.data(), text.size());
    R::End_Text_Of_Inspector_Expression(expression);
    R::Coerce_Inspector_Expression(expression, "string", "string");
    for (const InspectorValue* v = R::First_Value_Of_Inspector_Expression(expression); v;
         v = R::Next_Value_Of_Inspector_Expression(expression))
      values.emplace_back(v->data, v->length);
  } catch (...) {
    values = {"(failed)"};
  }
  R::Delete_Inspector_Expression(expression);
  return values;
}

class VantirContextTest : public client_test::EvaluationFixture {
protected:
  VantirContext& context = VantirContext::The();
};

TEST_F(VantirContextTest, IsEveryEvaluationsContextAndOffersTheGroupsThatHaveProviders) {
  EXPECT_EQ(AdviceListReceiver::context, &context);
  EXPECT_NE(dynamic_cast<InspectorInterrupterPort*>(AdviceListReceiver::context), nullptr);
  // Relay selection keeps the chosen relay, so the engine finds the relay group.
  EXPECT_NE(dynamic_cast<InspectorRelayCallbacks*>(static_cast<InspectorContext*>(&context)), nullptr);

  WriteSettings(client_test::SettingsText({}, {{"_VYRClient_Test_Colour", "blue", ""}}));
  ASSERT_NE(MakeSite("alpha"), nullptr);
  char* host = nullptr;
  const bool hasHost = GetDnsDomainName(&host, [](size_t bytes) { return std::malloc(bytes); });
  const std::string hostName = hasHost && host ? host : "";
  std::free(host);

  struct Case {
    const char* text;
    std::vector<std::string> values;
  } cases[] = {
      {"settings prefix", {"HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\"}},
      {"setting \"HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Test_Colour\"",
       {"blue"}},
      {"sites", {"alpha"}},
      {"process changes", {"0"}},
      {"library 0", {InspectorLibraryList::The()[0].name.GetText()}},
      {"analysis date", {}},  // between evaluations
      {"yield", {"True"}},
      {"trickle", {"True"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Evaluate(&context, c.text), c.values) << c.text;
  if (hasHost) {
    EXPECT_EQ(Evaluate(&context, "domain"), std::vector<std::string>{hostName});
  }
  EXPECT_EQ(Sleeps(), std::vector<int>{10});  // the yield; the trickle switch is off

  // No action runs and none is under evaluation: they answer false.
  EXPECT_FALSE(context.GetActiveActionData(nullptr));
  EXPECT_FALSE(context.GetCurrentActionData(nullptr));
  EXPECT_FALSE(context.GetActionDataById(1, nullptr, nullptr));
  // The system facts: none for null; no restart is pending and nobody holds the lock.
  // A restart counts as pending until start-up has compared the stored boot time.
  ActionManager::The().InitPendingRestart();
  EXPECT_FALSE(context.GetInspectorSystemData(nullptr));
  InspectorSystemData facts;
  facts.pendingRestart = true;
  facts.actionLockController = InspectorSystemData::client;
  ASSERT_TRUE(context.GetInspectorSystemData(&facts));
  EXPECT_FALSE(facts.pendingRestart);
  EXPECT_EQ(facts.actionLockController, InspectorSystemData::nobody);
}

TEST_F(VantirContextTest, TheAnalysisDateIsThatOfTheMessageUnderEvaluation) {
  Site* site = MakeSite("alpha");
  ASSERT_NE(site, nullptr);
  const std::string path = std::string(site->siteFolder.FullPathName()) + "/content.adv";
  ASSERT_FALSE(test_support::MakeContentFile("nested", path).empty());
  MessageFile* file = site->AddMessageFile(FileLocation(path.c_str()));
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_TRUE(list.NewAdviceFile(*file, 0));
  ASSERT_GE(list.Count(), 2u);

  const int64_t analysed = 1700000000ll * 1000000;  // 2023-11-14 22:13:20 UTC
  NotationReference(list[1]).Set()->SetDateAnalyzed(Instant(analysed));

  for (uint32_t index : {AdviceList::cNoIndex, static_cast<uint32_t>(list.Count())}) {
    list.currentIndex = index;
    InspectorAnalysisData data = {77};
    EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(&data)) << index;
    EXPECT_EQ(data.dateAnalyzed, 77) << "left alone";
  }
  list.currentIndex = 0;
  InspectorAnalysisData data = {77};
  EXPECT_TRUE(AnalysisManager::GetCurrentAnalysisData(&data));
  EXPECT_EQ(data.dateAnalyzed, 0);  // never analysed
  list.currentIndex = 1;
  EXPECT_TRUE(AnalysisManager::GetCurrentAnalysisData(&data));
  EXPECT_EQ(data.dateAnalyzed, analysed);
  EXPECT_EQ(Evaluate(&context, "analysis date"), std::vector<std::string>{std::to_string(analysed)});
  EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(nullptr));
  list.currentIndex = AdviceList::cNoIndex;
}

TEST_F(VantirContextTest, TooSoonAnswersFalseAtOnceOnAStopRequest) {
  context.StartTooSoonTimer();  // a fresh interval
  ControlManager::SetStopRequest();
  EXPECT_FALSE(context.TooSoon());
  EXPECT_THROW(context.ThrowInterruptingEvent(), ControlAction);
  // A guard that spins in the engine ends with the interruption.
  GuardReceiver guard(&context);
  guard.Start();
  guard.Receive("spin");
  guard.ReceiveEnd();
  EXPECT_THROW(guard.Test(), ControlAction);
}

// Every false answer comes at least the interval after the interruption point, and one
// comes; nothing is slept while the throttle is off.
TEST_F(VantirContextTest, TooSoonHoldsForTheIntervalAfterAnInterruptionPoint) {
  ASSERT_EQ(context.InterruptionInterval(), 5000u);
  const TimeInterval interval = TimeInterval::Millisecond() * 5000;
  const TimeMark before = TimeMark::Now();
  context.ThrowInterruptingEvent();  // nothing waits: no throw
  bool soon = true;
  while (soon) {
    soon = context.TooSoon();
    const TimeInterval since = TimeMark::Now() - before;
    if (soon) {
      SleepMilliseconds(20);
    } else {
      EXPECT_GE(since, interval);
    }
  }
  EXPECT_TRUE(Sleeps().empty());
  // The next interruption point starts the interval over.
  const TimeMark again = TimeMark::Now();
  context.ThrowInterruptingEvent();
  EXPECT_TRUE(context.TooSoon() || TimeMark::Now() - again >= interval);
}

TEST_F(VantirContextTest, TheThrottleSleepsAfterEachWorkPeriodOnlyWhileItsSwitchIsOn) {
  for (bool throttle : {false, true}) {
    Sleeps().clear();
    context.SetThrottle(throttle);
    context.StartTooSoonTimer();
    SleepMilliseconds(15);  // past the 10 ms work period
    context.TooSoon();
    EXPECT_EQ(Sleeps(), throttle ? std::vector<int>{480} : std::vector<int>{}) << throttle;
  }
}

TEST_F(VantirContextTest, ItsSleepIsTheControlManagersAndCountsTheTimeSlept) {
  context.ResetInterruptionTimer();
  context.Sleep(25);
  EXPECT_EQ(Sleeps(), std::vector<int>{25});
  ControlManager::SetSleepHookForTests(nullptr);
  context.Sleep(30);
  EXPECT_GE(context.SleepTime(), TimeInterval::Millisecond() * 30);
  context.ResetInterruptionTimer();
  EXPECT_EQ(context.SleepTime(), TimeInterval::Zero());
}

// The hooks sleep the agent's times through its port; a context without a port makes
// them do nothing.
TEST_F(VantirContextTest, TheHooksSleepThroughThePortAndDoNothingWithoutOne) {
  InspectorSleepCallback(&context);
  InspectorTrickleCallback(&context);  // switch off
  context.SetTrickle(true);
  InspectorTrickleCallback(&context);  // no trickle program
  ProcessTable& table = ProcessTable::TheProcessTable();
  table.AddEntry(9, "/opt/av/rtvscan.exe");
  table.RefreshTable();
  ASSERT_NE(table.TrickleProcessActive(), nullptr);
  InspectorTrickleCallback(&context);
  EXPECT_EQ(Sleeps(), (std::vector<int>{10, 125}));

  class HooksOnly : public InspectorContext, public InspectorHookCallbacks {
  } withoutPort;
  withoutPort.InspectorSleepCallback = ::InspectorSleepCallback;
  withoutPort.InspectorTrickleCallback = ::InspectorTrickleCallback;
  withoutPort.InspectorSleepCallback(&withoutPort);
  withoutPort.InspectorTrickleCallback(&withoutPort);
  EXPECT_EQ(Evaluate(&withoutPort, "yield"), std::vector<std::string>{"True"});
  EXPECT_EQ(Sleeps().size(), 2u);
}

class VantirContextCommandTest : public VantirContextTest {
protected:
  void SetUp() override {
    VantirContextTest::SetUp();
    port = client_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    WriteSettings(client_test::SettingsText({{"ListenPort", std::to_string(port)}}));
    ControlManager::The().ListenForCommands();
    ASSERT_TRUE(ITListener::The().HasSocket());
  }
  // Sends one command and polls until the listener has taken it in.
  void SendCommand(uint32_t id) {
    ASSERT_TRUE(client_test::SendDatagrams(port, "[form1(" + std::to_string(id) + ", 3, 0)]"));
    ControlManager::SetSleepHookForTests(nullptr);
    for (int i = 0; i < 1000 && !ITListener::The().GetPendingMessage(nullptr); ++i) SleepMilliseconds(10);
    ControlManager::SetSleepHookForTests(RecordSleep);
    ASSERT_TRUE(ITListener::The().GetPendingMessage(nullptr));
  }
  uint16_t port = 0;
};

TEST_F(VantirContextCommandTest, AnInterruptionPointThrowsControlActionWhileACommandWaits) {
  EXPECT_NO_THROW(context.ThrowInterruptingEvent());
  SendCommand(1);
  try {
    context.ThrowInterruptingEvent();
    ADD_FAILURE() << "no ControlAction";
  } catch (const ControlAction& action) {
    EXPECT_EQ(action.code, 10u);
  }
  EXPECT_EQ(ControlManager::The().GetPendingCommand().type, 3u);
  EXPECT_NO_THROW(context.ThrowInterruptingEvent());
}

// With a short interval: once it has run out, an arriving command starts it over.
TEST_F(VantirContextCommandTest, AnArrivingCommandStartsARunningIntervalOver) {
  const TimeInterval interval = TimeInterval::Millisecond() * 200;
  context.SetThrottling(480, 10, 200);
  context.StartTooSoonTimer();
  while (context.TooSoon()) SleepMilliseconds(10);

  TimeMark before = TimeMark::Now();
  ControlManager::The().NewMessageArrived();
  EXPECT_TRUE(context.TooSoon() || TimeMark::Now() - before >= interval);
  while (context.TooSoon()) SleepMilliseconds(10);

  before = TimeMark::Now();
  SendCommand(2);  // the listener accepts it and tells the control manager
  EXPECT_TRUE(context.TooSoon() || TimeMark::Now() - before >= interval);
  EXPECT_EQ(ControlManager::The().GetPendingCommand().type, 3u);

  // Without a port in the receivers' context nothing is told.
  AdviceListReceiver::context = nullptr;
  ControlManager::The().NewMessageArrived();
  InspectorContext bare;
  AdviceListReceiver::context = &bare;
  ControlManager::The().NewMessageArrived();
}

class VantirContextActionTest : public VantirContextTest {
protected:
  void TearDown() override {
    ActionManager::ResetForTests();
    VantirContextTest::TearDown();
  }
};

// The stand-in's action words read the records the action group fills: the running
// action's, by id any action's, and the parameter lookup that comes with the running
// action's record. Without a running action the words give nothing and the lookup is
// not reached.
TEST_F(VantirContextActionTest, TheEnginesActionWordsReadTheActionGroup) {
  Site* site = MakeSite("actionsite", true);
  ASSERT_NE(site, nullptr);
  ActionManager& actions = ActionManager::The();
  actions.SetActionSite(site);
  const std::string fields = "Activate-When: true\r\n" + action_test::ContextOf("http://127.0.0.1/actionsite");
  ASSERT_NE(
      action_test::AddActions(*site, scratch.Root(), "actions.adv",
                              {{501, fields + "Action-Parameter: \"target\" = \"a%20b\"\r\n", "// one\r\n// two\r\n"},
                               {502, fields, "// x"}}),
      nullptr);
  using Values = std::vector<std::string>;
  EXPECT_EQ(Evaluate(&context, "active action id"), Values{});
  EXPECT_EQ(Evaluate(&context, "parameter \"target\""), Values{});
  EXPECT_EQ(Evaluate(&context, "action 502 isactive"), Values{"0"});

  TimeInterval budget = TimeInterval::Second() * 30;
  actions.DoWork(501, budget);
  ASSERT_TRUE(actions.IsActiveAction());
  const struct {
    const char* text;
    Values values;
  } cases[] = {
      {"active action id", {"501"}},     {"active action isactive", {"1"}},
      {"active action origin", {"5"}},   {"active action downloadpending", {"0"}},
      {"active action relevant", {"1"}}, {"action 501 id", {"501"}},
      {"action 502 isactive", {"0"}},    {"action 999 id", {}},
      {"parameter \"target\"", {"a b"}}, {"parameter \"targe\"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Evaluate(&context, c.text), c.values) << c.text;
  {
    NotationReference notation(AdviceList::TheAdviceList()[action_test::IndexOf(501)]);
    EXPECT_EQ(Evaluate(&context, "active action status"), Values{std::to_string(notation->state.status)});
    EXPECT_EQ(Evaluate(&context, "active action scriptline"), Values{std::to_string(notation->state.scriptLine)});
  }
  actions.StopActiveAction();
  EXPECT_EQ(Evaluate(&context, "parameter \"target\""), Values{});
}

}  // namespace
