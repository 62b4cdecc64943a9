// Evaluation scheduling over the real pool and the stand-in engine: when a slice runs,
// the sleep after it, pass starts, refreshes, pauses for high-priority programs, the
// trickle, and the restarts with their trace lines. The control manager's sleeps are
// recorded (and slept only where a test says so); background time is moved on by the
// tests, never waited for.
#include "VYRClient/ServiceLoop/EvaluationManager.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <functional>

#include "Platform/Universe/Basics/MilliSecondSleep.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

constexpr const char* cConflictProgram = "/usr/sbin/defrag.exe";
constexpr const char* cTrickleProgram = "/opt/av/rtvscan.exe";

class EvaluationManagerTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    EvaluationManager::ResetForTests();
    WriteSettingsWithTraceLevel({}, {}, EMsg::cVerboseLevel);
    pool = &AdvicePool::TheAdvicePool();  // once the engine is loaded
  }
  void TearDown() override {
    EvaluationManager::ResetForTests();
    EvaluationFixture::TearDown();
  }

  // A site with one content file of a digest whose leaf has the clause.
  Site* SiteWithClause(const char* name, const std::string& clause) {
    Site* site = MakeSite(name);
    const std::string path = std::string(site->siteFolder.FullPathName()) + "/content.adv";
    std::ofstream(path, std::ios::binary) << "Content-Type: multipart/digest; boundary=\"b\"\r\n\r\n--b\r\n\r\n"
                                             "X-Sorvel-Id: 1\r\nX-Relevant-When: "
                                          << clause << "\r\n\r\nbody\r\n--b--\r\n";
    site->AddMessageFile(FileLocation(path.c_str()));
    EXPECT_TRUE(site->NewAdviceFilesToAdviceList());
    return site;
  }
  // A site with one content file of `count` leaves with the clause, each longer than a
  // read chunk, indexed by a first read.
  Site* SiteWithLongMessages(const char* name, const std::string& clause, int count) {
    Site* site = MakeSite(name);
    const std::string path = std::string(site->siteFolder.FullPathName()) + "/content.adv";
    std::string text = "Content-Type: multipart/digest; boundary=\"b\"\r\n\r\n";
    for (int i = 1; i <= count; ++i)
      text += "--b\r\n\r\nX-Sorvel-Id: " + std::to_string(i) + "\r\nX-Relevant-When: " + clause + "\r\n\r\n" +
              std::string(1100, 'x') + "\r\n";
    std::ofstream(path, std::ios::binary) << text << "--b--\r\n";
    site->AddMessageFile(FileLocation(path.c_str()));
    EXPECT_TRUE(site->NewAdviceFilesToAdviceList());
    return site;
  }
  // PendingWork until it answers true; a pass start may only complete the cycle or sleep.
  bool Pending() {
    for (int i = 0; i < 3; ++i)
      if (evaluation.PendingWork()) return true;
    return false;
  }
  // The engine's yields (10 ms) are slept; the scheduler's sleeps only recorded.
  static void SleepsForReal(int milliseconds, bool interruptible) {
    RecordSleep(milliseconds, interruptible);
    if (milliseconds <= 10) MilliSecondSleep(static_cast<unsigned>(milliseconds));
  }

  EvaluationManager& evaluation = EvaluationManager::The();
  AdvicePool* pool = nullptr;
  VantirContext& port = VantirContext::The();
  OptionsManager& options = OptionsManager::The();
};

TEST_F(EvaluationManagerTest, AnIdleSleepScalesWithTheSliceUpToTheClamp) {
  const struct {
    uint64_t elapsed;
    uint32_t work, sleep, expected;
  } rows[] = {
      {9, 10, 480, 480},
      {40, 10, 480, 1000},  // 1968 before the clamp
      {0, 10, 480, 48},
      {19, 10, 480, 960},
      {0, 500, 1, 1},                         // 0 becomes 1
      {uint64_t(1) << 40, 1, 3600000, 1000},  // no overflow on the way
  };
  for (const auto& row : rows)
    EXPECT_EQ(EvaluationManager::ScaledSleep(row.elapsed, row.work, row.sleep, 1000), row.expected) << row.elapsed;
  EXPECT_EQ(options.GetMaxSleepAdjust(), 1000u);
}

// The sleep after a slice by priority: idle scales with the slice (48 ms per ms begun),
// lowest and normal sleep their option.
TEST_F(EvaluationManagerTest, EachPrioritySleepsItsShareAfterItsSlice) {
  WriteSettingsWithTraceLevel(
      {}, {{"_VYRClient_Resource_SleepLowest", "70", ""}, {"_VYRClient_Resource_SleepNormal", "3", ""}},
      EMsg::cVerboseLevel);
  options.RefreshRealtimeControls();
  for (int priority : {OptionsManager::idle, OptionsManager::normal, OptionsManager::lowest}) {
    SCOPED_TRACE(priority);
    options.SetPriority(priority);
    Sleeps().clear();
    ASSERT_TRUE(Pending());
    EXPECT_TRUE(port.ThrottleOn());
    EXPECT_FALSE(port.TrickleOn());
    Sleeps().clear();
    evaluation.Evaluate();
    ASSERT_EQ(Sleeps().size(), 1u);
    const int sleep = Sleeps()[0];
    if (priority == OptionsManager::idle) {
      EXPECT_GE(sleep, 48);
      EXPECT_TRUE(sleep % 48 == 0 || sleep == 1000) << sleep;
    } else {
      EXPECT_EQ(sleep, priority == OptionsManager::normal ? 3 : 70);
    }
  }
}

// Three yields of 10 ms each make the slice last at least 30 ms: 1488 ms and more before
// the clamp, which gives 1000 less what the engine slept.
TEST_F(EvaluationManagerTest, ASlowIdleSliceSleepsTheClampLessWhatTheEngineSlept) {
  ControlManager::SetSleepHookForTests(SleepsForReal);
  SiteWithClause("slow", "yield and yield and yield");
  evaluation.UpdateProcessingAction();  // off: every site takes part
  evaluation.RestartSlow();
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());  // every message due
  ASSERT_TRUE(evaluation.PendingWork());
  evaluation.Evaluate();  // the walk takes its place at the file
  ASSERT_FALSE(pool->BackGroundAdviceEvaluationAtFirstSite());
  ASSERT_TRUE(evaluation.PendingWork());
  Sleeps().clear();
  evaluation.Evaluate();
  ASSERT_GE(Sleeps().size(), 3u);
  EXPECT_EQ(std::vector<int>(Sleeps().begin(), Sleeps().begin() + 3), (std::vector<int>{10, 10, 10}));
  if (Sleeps().size() > 3) {  // none when the engine slept 1000 ms already
    ASSERT_EQ(Sleeps().size(), 4u);
    EXPECT_LE(Sleeps()[3], 1000 - 30);
    EXPECT_GE(Sleeps()[3], 1);
  }
}

TEST_F(EvaluationManagerTest, ARefreshCompletesTheCycleWithoutAWalk) {
  Site* site = SiteWithClause("refreshed", "true");
  const uint32_t evaluations = site->statistics.evaluationCount;
  evaluation.RestartSlow();
  EXPECT_FALSE(evaluation.EvaluationComplete());
  evaluation.ProcessRefresh();
  EXPECT_FALSE(evaluation.PendingWork());
  EXPECT_TRUE(evaluation.EvaluationComplete());
  EXPECT_TRUE(Sleeps().empty());
  EXPECT_TRUE(pool->BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_EQ(site->statistics.evaluationCount, evaluations);
  // Once only: the next look goes on as usual, and the next restart begins a new cycle.
  EXPECT_TRUE(evaluation.PendingWork());
  EXPECT_TRUE(evaluation.EvaluationComplete());
  evaluation.RestartSlow();
  EXPECT_FALSE(evaluation.EvaluationComplete());
}

TEST_F(EvaluationManagerTest, APassCompletesWhenTheWalkIsBackAtItsFirstSite) {
  Site* site = SiteWithClause("walked", "true");
  const uint32_t evaluations = site->statistics.evaluationCount;
  evaluation.UpdateProcessingAction();
  evaluation.RestartSlow();
  int slices = 0;
  while (!evaluation.EvaluationComplete() && slices < 100) {
    if (evaluation.PendingWork()) {
      evaluation.Evaluate();
      ++slices;
    }
  }
  EXPECT_TRUE(evaluation.EvaluationComplete());
  EXPECT_GE(slices, 2);
  EXPECT_EQ(site->statistics.evaluationCount, evaluations + 1);
  EXPECT_TRUE(pool->BackGroundAdviceEvaluationAtFirstSite());
}

// Without a change, only every second pass start evaluates; the others sleep SleepIdle.
// A forced change is never undone.
TEST_F(EvaluationManagerTest, EverySecondPassStartOnlySleepsUntilAChangeIsForced) {
  evaluation.RestartSlow();
  std::vector<bool> answers;
  for (int i = 0; i < 6; ++i) answers.push_back(evaluation.PendingWork());
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_EQ(Sleeps(), (std::vector<int>{480, 480, 480}));
  evaluation.ForceChange();
  Sleeps().clear();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(evaluation.PendingWork()) << i;
  EXPECT_TRUE(Sleeps().empty());
}

TEST_F(EvaluationManagerTest, AHighPriorityProgramPausesEvaluationOnceAndItsEndResumesIt) {
  ProcessTable& table = ProcessTable::TheProcessTable();
  for (int i = 0; i < 4; ++i) {
    table.AddEntry(77, cConflictProgram);  // still running at each look
    EXPECT_FALSE(evaluation.PendingWork()) << i;
    EXPECT_TRUE(options.GetHighPriorityActive());
  }
  EXPECT_EQ(Sleeps(), (std::vector<int>{480, 480, 480, 480}));
  EXPECT_FALSE(pool->BackGroundAdviceEvaluationStopped());
  EXPECT_TRUE(evaluation.PendingWork());  // not reported again: it has ended
  EXPECT_FALSE(options.GetHighPriorityActive());
  EXPECT_TRUE(evaluation.PendingWork());
  EXPECT_EQ(TraceCount("Pausing"), 1u);
  EXPECT_EQ(TraceCount("Resuming"), 1u);
  const std::vector<std::string> texts = TraceTexts();
  EXPECT_LT(std::find(texts.begin(), texts.end(), "Pausing"), std::find(texts.begin(), texts.end(), "Resuming"));
}

// A program seen in the middle of a pass (by Evaluate's look every 4 s of background
// time) pauses evaluation. The pause stops the walk, which puts it back at a pass start
// (the stop point kept for resuming), so the cycle counts as complete and every later
// look at the table is a pass start's; the pause ends with the program. Each slice ends
// after one message here: its yield sleeps 10 ms, past the 10 ms budget.
TEST_F(EvaluationManagerTest, APauseBegunInThePassEndsWhenTheProgramHasGone) {
  SiteWithLongMessages("long", "yield", 20);
  ControlManager::SetSleepHookForTests(SleepsForReal);
  evaluation.UpdateProcessingAction();
  evaluation.RestartSlow();
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());  // every message due
  ASSERT_TRUE(Pending());
  evaluation.Evaluate();  // the walk takes its place at the file
  ASSERT_TRUE(evaluation.PendingWork());
  evaluation.Evaluate();
  ASSERT_FALSE(pool->BackGroundAdviceEvaluationAtFirstSite());

  ProcessTable& table = ProcessTable::TheProcessTable();
  table.AddEntry(77, cConflictProgram);
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Second() * 5);
  evaluation.Evaluate();  // looks at the processes before its slice
  ASSERT_TRUE(options.GetHighPriorityActive());
  ASSERT_FALSE(pool->BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_FALSE(evaluation.PendingWork());
  EXPECT_TRUE(pool->BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_FALSE(evaluation.PendingWork());
  EXPECT_TRUE(evaluation.EvaluationComplete());
  table.AddEntry(77, cConflictProgram);
  EXPECT_FALSE(evaluation.PendingWork());  // still there
  EXPECT_TRUE(evaluation.PendingWork());   // gone
  EXPECT_FALSE(options.GetHighPriorityActive());
  EXPECT_EQ(TraceCount("Pausing"), 1u);
  EXPECT_EQ(TraceCount("Resuming"), 1u);
}

// A trickle program turns the port's trickle on with the current trickle sleep, and an
// unchanged computer is then evaluated only at every second pass start. The program is
// reported before every look, and was seen before the first, so no look finds a change.
TEST_F(EvaluationManagerTest, ATrickleProgramTurnsTheTrickleOnAndSkipsEverySecondUnchangedPass) {
  ProcessTable& table = ProcessTable::TheProcessTable();
  auto running = [&] { table.AddEntry(12, cTrickleProgram); };
  running();
  table.RefreshTable();
  running();
  evaluation.RestartSlow();
  ASSERT_TRUE(evaluation.PendingWork());
  EXPECT_TRUE(port.TrickleOn());
  EXPECT_TRUE(port.ThrottleOn());
  EXPECT_EQ(port.TrickleTime(), 125u);
  EXPECT_EQ(Sleeps(), std::vector<int>{480});

  // A pass start: evaluated, the change time renewed; the empty walk wraps at once.
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());
  running();
  evaluation.Evaluate();
  EXPECT_GE(EasyBackgroundReceiver::change, TimeInterval::Hour());
  running();
  ASSERT_TRUE(evaluation.PendingWork());
  running();
  evaluation.Evaluate();
  ASSERT_TRUE(pool->BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_FALSE(evaluation.PendingWork());  // the pass is complete
  evaluation.RestartSlow();

  // The next pass start without a change: skipped, nothing evaluated or slept.
  running();
  ASSERT_TRUE(Pending());
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());
  Sleeps().clear();
  running();
  evaluation.Evaluate();
  EXPECT_TRUE(Sleeps().empty());
  EXPECT_LT(EasyBackgroundReceiver::change, TimeInterval::Hour() * 2);
  EXPECT_TRUE(pool->BackGroundAdviceEvaluationAtFirstSite());
  // With a change, every pass start is evaluated.
  evaluation.ForceChange();
  running();
  evaluation.Evaluate();
  EXPECT_GE(EasyBackgroundReceiver::change, TimeInterval::Hour() * 2);
  EXPECT_EQ(Sleeps().size(), 1u);
}

TEST_F(EvaluationManagerTest, RestartsChooseTheSitesThePriorityAndTheTrickleSleep) {
  WriteSettingsWithTraceLevel({}, {{"_VYRClient_Resource_SlowTrickleSleep", "200", ""}}, EMsg::cVerboseLevel);
  options.RefreshRealtimeControls();
  Site* action = MakeSite("actionsite", true);
  Site* content = MakeSite("content");
  ASSERT_NE(action, nullptr);
  ASSERT_NE(content, nullptr);
  auto marked = [&] { return std::vector<bool>{action->markedForEvaluation, content->markedForEvaluation}; };
  const std::vector<bool> actionOnly = {true, false}, all = {true, true};

  ASSERT_TRUE(evaluation.GetProcessingAction());
  evaluation.SetProcessingAction();
  EXPECT_EQ(marked(), actionOnly);
  EXPECT_TRUE(content->changed);  // to be saved
  EXPECT_FALSE(action->changed);

  const struct Step {
    std::function<void()> restart;
    std::vector<bool> sites;
    int priority;
    uint32_t trickle;
  } steps[] = {
      {[this] { evaluation.RestartSlow(); }, actionOnly, OptionsManager::idle, 200},
      {[this] { evaluation.RestartFast(); }, all, OptionsManager::normal, 1},
      {[this] { evaluation.ProcessActionSiteFast(); }, actionOnly, OptionsManager::normal, 1},
  };
  for (const Step& step : steps) {
    evaluation.ProcessRefresh();
    evaluation.PendingWork();
    ASSERT_TRUE(evaluation.EvaluationComplete());
    step.restart();
    EXPECT_EQ(marked(), step.sites);
    EXPECT_EQ(options.GetPriority(), step.priority);
    EXPECT_EQ(port.TrickleTime(), step.trickle);
    EXPECT_FALSE(evaluation.EvaluationComplete());
    EXPECT_FALSE(pool->BackGroundAdviceEvaluationStopped());  // started again
  }
  evaluation.UpdateProcessingAction();  // no actions: off
  EXPECT_FALSE(evaluation.GetProcessingAction());
  evaluation.UpdateProcessingAction();  // no change, no line
  evaluation.RestartSlow();
  EXPECT_EQ(marked(), all);
  EXPECT_EQ(options.GetPriority(), OptionsManager::idle);

  std::vector<std::string> lines;
  for (const std::string& text : TraceTexts())
    if (text.find("EvaluationManager::") != std::string::npos || text == "Evaluation resume state reset")
      lines.push_back(text);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "DebugMessage (EvaluationManager::SetProcessingAction (on))",
                       "VerboseMessage (EvaluationManager::Restart Slow Action Only)",
                       "DebugMessage (EvaluationManager::Restart Fast ALL)",
                       "Evaluation resume state reset",
                       "DebugMessage (EvaluationManager::UpdateProcessingAction (off))",
                       "VerboseMessage (EvaluationManager::Restart Slow All)",
                   }));
}

TEST_F(EvaluationManagerTest, WhileTheWalkIsStoppedItOnlySleeps) {
  pool->StopIdle();
  EXPECT_FALSE(evaluation.PendingWork());
  EXPECT_EQ(Sleeps(), std::vector<int>{480});
  pool->StartIdle();
  EXPECT_TRUE(evaluation.PendingWork());
}

}  // namespace
