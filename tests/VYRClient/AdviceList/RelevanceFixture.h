// The fixture of the single-message relevance and analysis tests: the content-store
// fixture with a settings file of its own and an engine context through which clauses
// read client settings (flipping one flips their result), see the current site, and are
// interrupted by a clause that spins.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Settings/SettingsManager.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/WholeFiles.h"

namespace relevance_test {

class TestContext : public InspectorContext,
                    public InspectorSettingCallbacks,
                    public InspectorSiteCallbacks,
                    public InspectorInterrupter {
public:
  TestContext() {
    GetSettingData = SettingsManager::GetSettingData;
    GetCurrentSiteMap = SiteMapHolder::GetCurrentSiteMap;
  }
  bool TooSoon() override { return false; }
  void ThrowInterruptingEvent() override { throw DeferredAction(); }
};

constexpr const char* cClientKey = "Software\\Vantir\\MarvenClient\\Settings\\Client\\_Relevance_Test_";

// A clause that holds while the client setting `name` has the value.
inline std::string SettingIs(const std::string& name, const std::string& value) {
  return "setting \"HKEY_LOCAL_MACHINE%5cSoftware%5cVantir%5cMarvenClient%5cSettings%5cClient%5c_Relevance_Test_" +
         name + "\" = \"" + value + "\"";
}

class RelevanceFixture : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    setenv(cConfigPathVariable, settingsPath.c_str(), 1);
    ASSERT_TRUE(test_support::WriteWholeFile(settingsPath, ""));
    ReparseConfigFile();
    ActionManager::The().SetActionSite(nullptr);
    AdviceListReceiver::context = &context;
  }
  void TearDown() override {
    ActionManager::The().SetActionSite(nullptr);
    ContentStoreTest::TearDown();
    unsetenv(cConfigPathVariable);
  }

  static void SetFlag(const std::string& name, const std::string& value) {
    ASSERT_TRUE(SettingsManager::The().SetSetting((cClientKey + name).c_str(), value.c_str(), "undated"));
  }

  // A content file of these bytes in the site's folder, added to the site as new.
  MessageFile* AddFile(Site* site, const std::string& name, const std::string& bytes) {
    std::string path = SiteFolder(site) + "/" + name;
    EXPECT_TRUE(test_support::WriteWholeFile(path, bytes));
    return site->AddMessageFile(FileLocation(path.c_str()));
  }
  // The same, read into the advice list.
  MessageFile* IndexFile(Site* site, const std::string& name, const std::string& bytes) {
    MessageFile* file = AddFile(site, name, bytes);
    EXPECT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    return file;
  }
  Site* MakeActionSite(const char* name) {
    std::string url = std::string("http://127.0.0.1/") + name;
    return Site::CreateSite(SiteType(true, false, 0, ""), URL(ConstData(url.c_str())), name, "from");
  }

  TestContext context;
  const std::string settingsPath = root + "/VYRClient.config";
};

}  // namespace relevance_test
