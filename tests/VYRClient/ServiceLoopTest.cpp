// The service loop's evaluation steps, run in the test process with the stand-in engine
// loaded: ClientMain runs its passes until the sleep hook asks for a stop after a number
// of sleeps.
#include "VYRClient/ClientMain.h"

#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VYRClient/EvaluationManager.h"
#include "tests/VYRClient/Datagrams.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

constexpr size_t cSleepsBeforeStop = 12;

class ServiceLoopTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    EvaluationManager::ResetForTests();
    const uint16_t port = client_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    WriteSettingsWithTraceLevel({{"StoragePath", storage}, {"ListenPort", std::to_string(port)}}, {},
                                EMsg::cVerboseLevel);
    ControlManager::SetSleepHookForTests(StopAfterSomeSleeps);
  }
  void TearDown() override {
    std::set_new_handler(nullptr);
    Site::problemTrace = nullptr;
    EvaluationManager::ResetForTests();
    EvaluationFixture::TearDown();
  }
  static void StopAfterSomeSleeps(int milliseconds, bool interruptible) {
    RecordSleep(milliseconds, interruptible);
    if (Sleeps().size() >= cSleepsBeforeStop) ControlManager::SetStopRequest();
  }
};

// With nothing to evaluate every pass ends an evaluation cycle: the first restarts slowly
// for action sites only and, no action having been made, turns that off; the later ones
// restart slowly for every site.
TEST_F(ServiceLoopTest, EachPassWithNothingToEvaluateStartsTheNextCycleSlowly) {
  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_GE(Sleeps().size(), cSleepsBeforeStop);
  std::vector<std::string> lines;
  for (const std::string& text : TraceTexts())
    if (text.find("EvaluationManager::") != std::string::npos) lines.push_back(text);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"VerboseMessage (EvaluationManager::Restart Slow Action Only)",
                                      "DebugMessage (EvaluationManager::UpdateProcessingAction (off))",
                                      "VerboseMessage (EvaluationManager::Restart Slow All)",
                                      "VerboseMessage (EvaluationManager::Restart Slow All)"}));
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], lines[2]) << i;
  EXPECT_EQ(OptionsManager::The().GetPriority(), OptionsManager::idle);
}

// A pass evaluates when there is work: with a site to walk the slices run until the
// walk is back at its first site, and only that completes the cycle.
TEST_F(ServiceLoopTest, APassGivesEvaluationASliceWhileItHasWork) {
  Site* site = MakeSite("walked");
  const std::string path = std::string(site->siteFolder.FullPathName()) + "/content.adv";
  ASSERT_FALSE(test_support::MakeContentFile("nested", path).empty());
  site->AddMessageFile(FileLocation(path.c_str()));
  ASSERT_TRUE(site->NewAdviceFilesToAdviceList());
  const uint32_t walked = site->statistics.evaluationCount;
  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_GT(site->statistics.evaluationCount, walked);
  EXPECT_GE(TraceCount("VerboseMessage (EvaluationManager::Restart Slow All)"), 1u);
}

}  // namespace
