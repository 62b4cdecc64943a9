// The fixture of the tests of the agent's evaluation side (its engine context, the
// action-site holder, evaluation scheduling): a settings file and a storage root of
// their own, the stand-in engine loaded, the content store, the process table, the
// change watcher and the agent's context put back as at start before and after each
// test, the agent's context installed as every evaluation's, and the control manager's
// sleeps recorded instead of slept.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/System/ProcessTable.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Foundation/ChangeWatcher.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServiceLoop/VantirContext.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/ContentStoreReset.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/StandInEngine.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"

namespace client_test {

class EvaluationFixture : public ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    ASSERT_NE(test_support::StandInEngine(), nullptr) << "the stand-in engine did not load";
    ResetEvaluationState();
    StoragePath::SetStorageLocation(FileLocation(storage.c_str()));
    ASSERT_EQ(mkdir((storage + "/__VYRData").c_str(), 0777), 0);
    ControlManager::SetSleepHookForTests(RecordSleep);
  }
  void TearDown() override {
    ResetEvaluationState();
    ClientFixture::TearDown();
  }

  static void ResetEvaluationState() {
    test_support::ResetContentStore();
    AdviceListReceiver::context = &VantirContext::The();
    Site::guardContext = &VantirContext::The();
    VantirContext::The().ResetPortForTests();
    ProcessTable::ReleaseAll();
    ActionManager::ResetForTests();
    ChangeWatcher::The().ResetForTests();
    Sleeps().clear();
  }

  // The control manager's sleeps since the test began, in milliseconds.
  static std::vector<int>& Sleeps() {
    static std::vector<int> sleeps;
    return sleeps;
  }
  static void RecordSleep(int milliseconds, bool) { Sleeps().push_back(milliseconds); }

  // Writes the settings with the debug trace on into `trace` at the level.
  void WriteSettingsWithTraceLevel(const Pairs& global, std::vector<ClientSetting> client, uint32_t level) {
    client.push_back({"_VYRClient_EMsg_Detail", std::to_string(level), ""});
    client.push_back({"_VYRClient_EMsg_File", trace, ""});
    WriteSettings(SettingsText(global, client));
    EMsg::SetLogDetail();
  }
  // The texts of the trace's lines, without their times.
  std::vector<std::string> TraceTexts() const {
    std::vector<std::string> texts;
    for (const std::string& line : peer_process::SplitLines(test_support::ReadWholeFile(trace))) {
      const size_t colon = line.find(": ");
      texts.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return texts;
  }
  size_t TraceCount(const std::string& text) const {
    const std::vector<std::string> texts = TraceTexts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }

  // A new site of that name, its folders made; an action site when asked.
  static Site* MakeSite(const char* name, bool action = false) {
    const std::string url = std::string("http://127.0.0.1/") + name;
    return Site::CreateSite(action ? SiteType(true, false, 0, nullptr) : SiteType(), URL(ConstData(url.c_str())), name,
                            "from");
  }
};

}  // namespace client_test
