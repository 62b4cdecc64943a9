// The UI connection's site list and random numbers; Python's integers judge the generator.
#include "VYRClient/ServiceLoop/UIConnect.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Site/Site.h"
#include "VYRClient/Subscriptions/BuildOperatorGatherURL.h"
#include "VYRClient/Process/ControlManager.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"

namespace {

// Checks the numbers, site list, stop flag and gather URLs behind the UI connection. The sites,
// storage path, random state and stop request are process-wide, so the fixture clears them around
// each test and one test cannot see what another left. Tests that need sites make them through
// MakeSite and do not delete them; TearDown releases them.
class UIConnectTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    Site::ReleaseAll();
    SiteMapHolder::ReleaseAll();
    StoragePath::ResetForTests();
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    UIConnect::ResetRandomForTests();
  }
  void TearDown() override {
    Site::ReleaseAll();
    SiteMapHolder::ReleaseAll();
    StoragePath::ResetForTests();
    UIConnect::ResetRandomForTests();
    // Drops the stop request that ReportsAStopRequest sets, which would otherwise outlast that
    // test.
    ControlManager::ResetForTests();
  }
  static Site* MakeSite(const char* name) {
    std::string url = std::string("http://127.0.0.1/") + name;
    return Site::CreateSite(SiteType(), URL(ConstData(url.c_str())), name, "");
  }
};

TEST_F(UIConnectTest, StepsTheMinimalStandardGenerator) {
  EXPECT_EQ(UIConnect::NextRandom(1), 16807u);
  // The largest state is -1 modulo 2147483647, so the step gives 2147483647 - 16807 = 2147466840.
  // The product needs more than 32 bits, so a step that overflowed would fail here.
  EXPECT_EQ(UIConnect::NextRandom(2147483646u), 2147466840u);
  std::string ours;
  uint32_t x = 1;
  // Each value is fed back as the next state, so one wrong step spoils the rest of the sequence.
  for (int i = 0; i < 100000; ++i) ours += std::to_string(x = UIConnect::NextRandom(x)) + "\n";
  std::string python =
      peer_process::RunPython("x = 1\nfor i in range(100000):\n    x = x * 16807 % 2147483647\n    print(x)\n");
  EXPECT_EQ(ours, python);
}

TEST_F(UIConnectTest, ASeedThatWouldStickBecomesOne) {
  Site* site = MakeSite("a");
  // Both seeds are 0 modulo 2147483647, and multiplying would give 0 forever. With 1 in their
  // place the first draw is 16807.
  for (uint32_t seed : {0u, 2147483647u}) {
    UIConnect::SeedRandomForTests(seed);
    EXPECT_EQ(UIConnect::GetRandomNumber(*site), 16807u) << seed;
  }
}

TEST_F(UIConnectTest, SomeBitsInThirtyTwoBits) {
  Site* site = MakeSite("a");
  site->statistics.processingTime = TimeInterval(0x123456789LL);
  site->statistics.evaluationCount = 13;
  for (uint32_t microseconds : {0u, 999999u, 65535u}) {
    // The fields take 16, 12 and 3 bits. For 0 microseconds that is 0x789 * 8 + 5 = 15437; 999999
    // is cut to 16959.
    std::string expected = peer_process::RunPython("print((((" + std::to_string(microseconds) +
                                                   " & 0xFFFF) * 4096 + (0x123456789 & 0xFFF)) * 8 + (13 & 7)) "
                                                   "& 0xFFFFFFFF)\n");
    EXPECT_EQ(std::to_string(UIConnect::GetSomeBits(*site, microseconds)) + "\n", expected) << microseconds;
  }
}

TEST_F(UIConnectTest, GivesTheSiteListByPosition) {
  EXPECT_EQ(UIConnect::GetSite(0), nullptr);
  Site* b = MakeSite("b");
  Site* a = MakeSite("a");
  EXPECT_EQ(UIConnect::GetSiteCount(), 2u);
  // The site made last comes first here, so position does not follow creation order.
  EXPECT_EQ(UIConnect::GetSite(0), a);
  EXPECT_EQ(UIConnect::GetSite(1), b);
  EXPECT_EQ(UIConnect::GetSite(UIConnect::GetSiteCount()), nullptr);
}

TEST_F(UIConnectTest, ReportsAStopRequest) {
  ControlManager::ResetForTests();
  EXPECT_FALSE(UIConnect::ProgressGetStopped());
  ControlManager::SetStopRequest();
  EXPECT_TRUE(UIConnect::ProgressGetStopped());
}

TEST_F(UIConnectTest, BuildsOperatorGatherURLs) {
  URL built = BuildOperatorGatherURL(URL(ConstData("http://127.0.0.1:52311/cgi-bin/x/ActionSite")), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(built.TextWithFragment().Start()), built.Length()),
            "http://127.0.0.1:52311/cgi-bin/x/opsite3");
  // The last path segment must match whole: a longer name or a trailing slash throws.
  EXPECT_THROW(BuildOperatorGatherURL(URL(ConstData("http://127.0.0.1/xactionsite")), 3), BadActionsiteURL);
  EXPECT_THROW(BuildOperatorGatherURL(URL(ConstData("http://127.0.0.1/actionsite/")), 3), BadActionsiteURL);
}

}  // namespace
