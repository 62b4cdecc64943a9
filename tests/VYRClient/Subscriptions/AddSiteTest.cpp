// Subscribing sites from signed mastheads, and the administrators the settings name;
// Python's struct module reads the site data files the subscriptions write.
#include "VYRClient/Subscriptions/AddSite.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/Masthead.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/OpenSSL/VantirCertificate.h"
#include "Site/Site.h"
#include "VYRClient/Subscriptions/AdministratorSettingsList.h"
#include "VYRClient/Subscriptions/BuildOperatorGatherURL.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using peer_process::RunPythonWithArguments;
using peer_process::ShellQuote;
using peer_process::SplitLines;

// Prints the first five fields of a site data file: four framed strings and a u32.
const char* cHeadReader = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
p = 0
for i in range(4):
    assert b[p:p+1] == b'[' and b[p+5:p+6] == b']'
    n = struct.unpack('>I', b[p+1:p+5])[0]
    print(b[p+6:p+5+n].decode('latin-1'))
    p += 6 + n
print(struct.unpack('>I', b[p:p+4])[0])
)";

// The fragment is kept in the text, so an expected address without one also shows that the site
// has none.
std::string Text(const URL& url) { return MakeString(url.TextWithFragment()); }

class AddSiteTest : public client_test::ClientFixture {
protected:
  // A skip here leaves out the test body, but GoogleTest still runs TearDown, so the base SetUp
  // has to come before the check and the releases below may be missed without harm to TearDown.
  void SetUp() override {
    client_test::ClientFixture::SetUp();
    if (!FixturesChainToTheAnchor()) GTEST_SKIP() << "the build's trust anchor is configured";
    // Sites are kept for the whole process. One left by another test would make a first
    // subscription look like a repeat and upset the exact values expected of Site::Count().
    Site::ReleaseAll();
    SiteMapHolder::ReleaseAll();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the sites and their maps go before the base fixture is taken down.
    Site::ReleaseAll();
    SiteMapHolder::ReleaseAll();
    client_test::ClientFixture::TearDown();
  }
  // Compares root.der byte for byte with the anchor built into the program. An unreadable file
  // counts as a mismatch, so the tests are then skipped rather than failed.
  static bool FixturesChainToTheAnchor() {
    std::string root;
    if (!test_support::ReadWholeFile(std::string(VYR_MASTHEAD_KEYS_DIR) + "/root.der", root)) return false;
    return ConstData(root.data(), root.size()) == VantirCertificateDER();
  }
  static void Load(Masthead& masthead, const std::string& path) {
    GuardReceiverBase guard;
    masthead.Load(FileLocation(path.c_str()), FileLocation(path.c_str()), guard);
  }
  std::vector<std::string> DataFileHead(const Site& site) const {
    const std::string file = storage + "/__VYRData/" + site.name.GetText() + "/__Local/SiteData";
    return SplitLines(RunPythonWithArguments(cHeadReader, ShellQuote(file)));
  }

  const std::string siteMastheads = VYR_SITE_MASTHEADS_DIR;
  const std::string mastheads = VYR_MASTHEAD_KEYS_DIR;
};

TEST_F(AddSiteTest, SubscribesAMastheadOnceAndWritesTheDataFileAtOnce) {
  Masthead masthead;
  Load(masthead, siteMastheads + "/relevant.mh");
  AddSite first(masthead);
  Site* site = first.GetSite();
  ASSERT_NE(site, nullptr);
  // Asking the same object again gives the site it already made; it is not taken for a repeated
  // subscription.
  EXPECT_EQ(first.GetSite(), site);
  EXPECT_EQ(Text(site->gatherURL), "http://127.0.0.1/a");
  EXPECT_EQ(MakeString(site->organizationDisplay), "Org Unit");  // no common name: up to the comma
  EXPECT_EQ(site->mastheadType, cSiteMasthead);
  // No save is requested between GetSite and this read, so the file must come from the
  // subscription itself.
  const std::vector<std::string> head = DataFileHead(*site);
  ASSERT_EQ(head.size(), 5u);
  EXPECT_EQ(head[0], ">MarvenClient Site Data File");
  EXPECT_EQ(head[3], "http://127.0.0.1/a");
  EXPECT_EQ(head[4], "0");  // the order key

  // A new object for the same masthead finds the site already subscribed and gives null, and the
  // count stays at 1.
  AddSite second(masthead);
  EXPECT_EQ(second.GetSite(), nullptr);
  EXPECT_EQ(Site::Count(), 1u);
}

TEST_F(AddSiteTest, MakesOperatorSitesFromTheActionSitesGatherURL) {
  Masthead masthead;
  Load(masthead, siteMastheads + "/action-site.mh");
  ASSERT_EQ(masthead.type, cActionSiteMasthead);
  Site* action = AddSite(masthead).GetSite();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(Text(action->gatherURL), "http://127.0.0.1:52311/cgi-bin/x/ActionSite");
  // The number 3 makes the name "opsite3", which takes the place of "ActionSite" at the end of the
  // gather URL; host, port and the rest of the path stay as they are.
  Site* operatorSite = AddSite(masthead, "Jane Doe", 3).GetSite();
  ASSERT_NE(operatorSite, nullptr);
  EXPECT_EQ(MakeString(operatorSite->name), "opsite3");
  EXPECT_EQ(Text(operatorSite->gatherURL), "http://127.0.0.1:52311/cgi-bin/x/opsite3");
  const std::vector<std::string> head = DataFileHead(*operatorSite);
  ASSERT_EQ(head.size(), 5u);
  EXPECT_EQ(head[2], ">Operator Action Site:3:Jane Doe");
  EXPECT_EQ(head[3], "http://127.0.0.1:52311/cgi-bin/x/opsite3");
  EXPECT_EQ(head[4], "0");
  // The same operator name and number again add nothing: the two sites counted are the action site
  // and opsite3.
  EXPECT_EQ(AddSite(masthead, "Jane Doe", 3).GetSite(), nullptr);
  EXPECT_EQ(Site::Count(), 2u);
}

TEST_F(AddSiteTest, AnActionGatherURLWithoutActionsiteMakesNoOperatorSite) {
  Masthead masthead;
  Load(masthead, mastheads + "/action.mh");
  ASSERT_EQ(masthead.type, cActionSiteMasthead);
  // Constructed outside EXPECT_THROW, because the URL is only worked out in GetSite; an exception
  // from the constructor would fail the test.
  AddSite operatorSite(masthead, "Jane Doe", 3);
  EXPECT_THROW(operatorSite.GetSite(), BadActionsiteURL);
  // The exception must leave no half-made site behind.
  EXPECT_EQ(Site::Count(), 0u);
}

TEST_F(AddSiteTest, ListsOnlyAdministratorSettingsWithAValue) {
  // Only alice and dave qualify: bob has an effective date but no value, and carol has a value but
  // stands under Client, not Administrators.
  WriteSettings(
      "[Software\\Vantir\\MarvenClient\\Settings\\Administrators\\alice]\nvalue = 1\n"
      "[Software\\Vantir\\MarvenClient\\Settings\\Administrators\\bob]\neffective date = "
      "Tue, 05 Mar 2024 13:07:09 +0000\n"
      "[Software\\Vantir\\MarvenClient\\Settings\\Administrators\\dave]\nvalue = 1\n"
      "[Software\\Vantir\\MarvenClient\\Settings\\Client\\carol]\nvalue = 1\n");
  AdministratorSettingsList administrators;
  ASSERT_EQ(administrators.GetAdministratorCount(), 2u);
  EXPECT_EQ(MakeString(administrators.GetAdministrator(0)), "alice");
  EXPECT_EQ(MakeString(administrators.GetAdministrator(1)), "dave");
  // Valid indexes are 0 and 1, so 2, equal to the count, is the first one refused.
  EXPECT_THROW(administrators.GetAdministrator(2), BadAdministratorIndex);
  EXPECT_TRUE(administrators.FindAdministrator(Stringy("dave")));
  // Names are compared with regard to case.
  EXPECT_FALSE(administrators.FindAdministrator(Stringy("Dave")));
  EXPECT_FALSE(administrators.FindAdministrator(Stringy("bob")));
  EXPECT_FALSE(administrators.FindAdministrator(Stringy("carol")));
}

}  // namespace
