// The service loop's evaluation steps, run in the test process with the stand-in engine
// loaded: ClientMain starts up on a storage root with the engine installed and an
// action-site masthead configured, and runs its passes until the sleep hook asks for a
// stop after a number of sleeps. Start-up loads the sites from disk, so a test's own
// site is saved there first.
#include "VYRClient/ClientMain.h"

#include <stdlib.h>

#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Files/FileUtilities.h"
#include "VYRClient/ActionSite.h"
#include "VYRClient/EvaluationManager.h"
#include "VYRClient/Startup.h"
#include "tests/TestSupport/AgentRoot.h"
#include "tests/VYRClient/Datagrams.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

constexpr size_t cSleepsBeforeStop = 12;

class ServiceLoopTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    EvaluationManager::ResetForTests();
    MastheadOperatorSetManager::ResetForTests();
    ASSERT_TRUE(test_support::InstallEngine(storage));
    ASSERT_TRUE(test_support::InstallActionMasthead(masthead));
    setenv(test_support::cActionMastheadVariable, masthead.c_str(), 1);
    const uint16_t port = client_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    client_test::Pairs options = test_support::AgentRootOptions(storage);
    options.push_back({"ListenPort", std::to_string(port)});
    WriteSettingsWithTraceLevel(options, {}, EMsg::cVerboseLevel);
    ControlManager::SetSleepHookForTests(StopAfterSomeSleeps);
  }
  void TearDown() override {
    std::set_new_handler(nullptr);
    Site::problemTrace = nullptr;
    unsetenv(test_support::cActionMastheadVariable);
    ResetStartupForTests();
    MastheadOperatorSetManager::ResetForTests();
    EvaluationManager::ResetForTests();
    EvaluationFixture::TearDown();
  }
  static void StopAfterSomeSleeps(int milliseconds, bool interruptible) {
    RecordSleep(milliseconds, interruptible);
    if (Sleeps().size() >= cSleepsBeforeStop) ControlManager::SetStopRequest();
  }

  const std::string masthead = scratch / "action.mh";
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
  // A site of the masthead's gather URL, with its content file, saved and then
  // forgotten: start-up loads it back.
  Site* site = MakeSite("a");
  const std::string path = std::string(site->siteFolder.FullPathName()) + "/content.adv";
  ASSERT_FALSE(test_support::MakeContentFile("nested", path).empty());
  FileUtilities::ForceCopyFile(FileLocation(VYR_SITE_MASTHEADS_DIR "/relevant.mh"),
                               StoragePath::SiteMastheadLocation(site->siteFolder));
  site->AddMessageFile(FileLocation(path.c_str()));
  ASSERT_TRUE(site->NewAdviceFilesToAdviceList());
  const uint32_t walked = site->statistics.evaluationCount;
  site->Save(0);
  test_support::ResetContentStore();
  AdviceListReceiver::context = &VantirContext::The();
  ControlManager::SetSleepHookForTests(StopAfterSomeSleeps);
  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_GE(TraceCount("VerboseMessage (EvaluationManager::Restart Slow All)"), 1u);
  // Shut-down saved what the walk counted.
  StoragePath::SetStorageLocation(FileLocation(storage.c_str()));
  ASSERT_TRUE(SiteMapHolder::FindAll(false, nullptr, nullptr));
  Site* loaded = Site::Load("a", nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_GT(loaded->statistics.evaluationCount, walked);
}

}  // namespace
