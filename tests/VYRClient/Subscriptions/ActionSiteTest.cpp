// The master action site from its signed masthead, operator sites, the client reset and
// the lookup of a site by the CRC-32 of its URL, over mastheads signed with openssl at
// build time and the stand-in engine. The cmp command compares stored mastheads with
// their sources, Python's configparser reads the settings file and its bz2 module gives
// the CRC-32 of a URL text.
#include "VYRClient/Subscriptions/ActionSite.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/OpenSSL/VantirCertificate.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/Subscriptions/BuildOperatorGatherURL.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

using peer_process::RunCaptureWithStatus;
using peer_process::RunPythonWithArguments;
using peer_process::ShellQuote;

// Comparing the text with its fragment makes two URLs that differ just after the # count as
// different.
std::string Text(const URL& url) { return MakeString(url.TextWithFragment()); }

// MastheadEventCount sums over this list. An event name left out of it goes uncounted, so a check
// for zero events would still pass when that event was traced.
const char* const cMastheadEvents[] = {"MastheadIncompatible", "MastheadInvalidSignature", "MastheadNotRelevant",
                                       "MastheadLoadFailure", "ReplaceMastheadFailed"};

// Each test starts from an empty operator set and its own writable copy of the action site's
// masthead, which the environment variable names as the configured one. Tests overwrite that copy
// to play a masthead that changes on disk.
class ActionSiteTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    client_test::EvaluationFixture::SetUp();
    // The mastheads are signed under the build's test root, so with another trust anchor the
    // signature checks would refuse them. GTEST_SKIP leaves SetUp at once and the test body does
    // not run, but TearDown still does, so it has to cope with the steps below not having
    // happened.
    if (!FixturesChainToTheAnchor()) GTEST_SKIP() << "the build's trust anchor is configured";
    // The manager is a single object that outlives a test. UpdateSet answers by comparing with the
    // set already held, so a set left by an earlier test would change the first answer.
    MastheadOperatorSetManager::ResetForTests();
    std::filesystem::copy_file(Fixture("action-site.mh"), configured);
    setenv(OptionsManager::cActionMastheadVariable, configured.c_str(), 1);
    WriteSettingsWithTraceLevel({}, {}, 10);
  }
  void TearDown() override {
    MastheadOperatorSetManager::ResetForTests();
    unsetenv(OptionsManager::cActionMastheadVariable);
    client_test::EvaluationFixture::TearDown();
  }
  // The root certificate from the key folder must equal the compiled-in one byte for byte. A root
  // file that cannot be read gives false too, and so a skip rather than a failure.
  static bool FixturesChainToTheAnchor() {
    std::string root;
    if (!test_support::ReadWholeFile(std::string(VYR_MASTHEAD_KEYS_DIR) + "/root.der", root)) return false;
    return ConstData(root.data(), root.size()) == VantirCertificateDER();
  }
  static std::string Fixture(const std::string& name) {
    return std::string(VYR_ACTION_SITE_MASTHEADS_DIR) + "/" + name;
  }
  static FileLocation Location(const std::string& path) { return FileLocation(path.c_str()); }

  // Settings: the trace at level 10 and an administrator setting for each name.
  void WriteSettingsWithAdministrators(const std::vector<std::string>& names, const std::string& extra = "") {
    // The text holds the trace settings first, then one section per name, so "jdoe" gives a
    // section ending in \Administrators\jdoe with value = allow. The extra text comes last and
    // must open with its own section header, or its keys would fall into the section before it.
    std::string text =
        client_test::SettingsText({}, {{"_VYRClient_EMsg_Detail", "10", ""}, {"_VYRClient_EMsg_File", trace, ""}});
    for (const std::string& name : names)
      text += "[Software\\Vantir\\MarvenClient\\Settings\\Administrators\\" + name + "]\nvalue = allow\n";
    WriteSettings(text + extra);
    EMsg::SetLogDetail();
  }
  // Used beside a count of one named event: when both are 1, the expected event was traced once
  // and no other event of the list was.
  size_t MastheadEventCount() const {
    size_t count = 0;
    for (const char* event : cMastheadEvents) count += TraceCount(event);
    return count;
  }
  // cmp -s exits with 0 for equal files, 1 for different ones and 2 for trouble such as a missing
  // file. A true result therefore also proves that both files exist, while false does not tell a
  // difference from a missing file.
  static bool SameBytes(const std::string& a, const std::string& b) {
    return RunCaptureWithStatus("cmp -s " + ShellQuote(a) + " " + ShellQuote(b)).status == 0;
  }
  std::string SiteFolder(const char* name) const { return storage + "/__VYRData/" + name; }
  // The entry is matched with its indent and its line end, so a longer entry that merely begins
  // with the same words is not counted. The count covers the whole log text so far, which is why a
  // second addition of the same site is expected as 2.
  static size_t LogCount(const std::string& entry) {
    const std::string text = test_support::ClientLogText();
    const std::string line = std::string(Log::cEntryIndent) + entry + Log::cLineEnd;
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  }
  static Site* FindByName(const char* name) {
    for (Site* site = Site::list; site != nullptr; site = site->next)
      if (MakeString(site->name) == name) return site;
    return nullptr;
  }
  // The configured masthead becomes the master action site, as start-up makes it.
  Site* MakeActionSite() {
    // Operator sites of the administrators are expected to exist once this returns, so a test that
    // needs them must write its administrator settings before calling it.
    Site* site = AddSiteFromMasthead(Location(configured), true);
    if (site == nullptr) return nullptr;
    site->SetMasterActionType();
    // The type is set before the site is handed to the manager, so the manager receives a site
    // already marked as the master. ResolveOperatorSites does nothing while no action site has
    // been made this way.
    ActionManager::The().SetActionSite(site);
    return site;
  }

  // Base class members are built before this one, so scratch already has its value here. The file
  // itself appears in SetUp.
  const std::string configured = scratch / "__action.slm";
};

struct LoadCase {
  std::string file;
  bool accepted;
  const char* event;  // the one masthead event traced, or null
};

TEST_F(ActionSiteTest, LoadActionSiteMastheadRefusesAtTheFirstFailingTestWithOneEvent) {
  const std::string site = VYR_SITE_MASTHEADS_DIR;
  // Each refused file has its own reason: not relevant here, an unsuitable version, the wrong kind
  // of masthead, altered content, or no file at all. The last two share one event.
  const LoadCase cases[] = {
      {Fixture("action-site.mh"), true, nullptr},
      {Fixture("not-relevant.mh"), false, "MastheadNotRelevant"},
      {Fixture("version-3.mh"), false, "MastheadIncompatible"},
      {site + "/relevant.mh", false, "MastheadIncompatible"},  // a content site's masthead
      {Fixture("changed-byte.mh"), false, "MastheadLoadFailure"},
      {scratch / "missing.mh", false, "MastheadLoadFailure"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.file);
    // The trace is removed before each case, so the counts below belong to this file alone and not
    // to the cases before it.
    std::filesystem::remove(trace);
    Masthead masthead;
    EXPECT_EQ(LoadActionSiteMasthead(masthead, Location(c.file)), c.accepted);
    if (c.event == nullptr) {
      EXPECT_EQ(MastheadEventCount(), 0u);
      EXPECT_EQ(masthead.type, cActionSiteMasthead);
    } else {
      EXPECT_EQ(TraceCount(c.event), 1u);
      EXPECT_EQ(MastheadEventCount(), 1u);
    }
  }
  // Loading fills in a Masthead and adds no site, even for the accepted file.
  EXPECT_EQ(Site::Count(), 0u);
}

TEST_F(ActionSiteTest, AnOperatorSiteSkipsTheRelevanceTheActionSiteFails) {
  // The same file is used for both calls, so the relevance test is what separates the refusal as
  // an action site from the acceptance as an operator site.
  const FileLocation file = Location(Fixture("not-relevant.mh"));
  EXPECT_EQ(AddSiteFromMasthead(file, true), nullptr);
  EXPECT_EQ(TraceCount("MastheadNotRelevant"), 1u);
  EXPECT_EQ(Site::Count(), 0u);

  Site* operatorSite = AddOperatorSiteFromMasthead(file, "jdoe", 3);
  ASSERT_NE(operatorSite, nullptr);
  EXPECT_EQ(MakeString(operatorSite->name), "opsite3");
  // The operator site's URL is the action site's with the last part exchanged: .../x/actionsite
  // and sequence number 3 give .../x/opsite3.
  EXPECT_EQ(Text(operatorSite->gatherURL), "http://127.0.0.1:52311/cgi-bin/x/opsite3");
  EXPECT_TRUE(operatorSite->IsOperatorSite());
  EXPECT_EQ(MakeString(operatorSite->GetOperatorName()), "jdoe");
  EXPECT_EQ(operatorSite->GetOperatorSequenceNumber(), 3u);
  // The repeat is held in seconds: 12 hours * 3600 = 43200.
  EXPECT_EQ(operatorSite->schedule.publisherRepeat, 43200u);  // "Half Day"
  EXPECT_TRUE(std::filesystem::is_directory(SiteFolder("opsite3")));
  EXPECT_TRUE(AdvicePool::TheAdvicePool().siteAdded);
  EXPECT_EQ(AddOperatorSiteFromMasthead(file, "jdoe", 3), operatorSite);  // it exists
  // Number 5 has no site yet, so the null result comes from the changed masthead and not from a
  // site that was found. The site count below stays at 1.
  EXPECT_EQ(AddOperatorSiteFromMasthead(Location(Fixture("changed-byte.mh")), "jdoe", 5), nullptr);
  EXPECT_EQ(TraceCount("MastheadLoadFailure"), 1u);
  EXPECT_EQ(Site::Count(), 1u);
}

TEST_F(ActionSiteTest, AddsTheConfiguredActionSiteWithBothStoredMastheadsAndItsOptions) {
  Site* site = AddSiteFromMasthead(Location(configured), true);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(Text(site->gatherURL), "http://127.0.0.1:52311/cgi-bin/x/actionsite");
  EXPECT_TRUE(site->IsAnyActionSite());
  EXPECT_EQ(site->schedule.publisherRepeat, 43200u);
  // The masthead is stored under two names that differ just in case, and both copies must match
  // the source byte for byte.
  EXPECT_TRUE(SameBytes(configured, site->siteFolder.FullPathName() + std::string("/Masthead")));
  EXPECT_TRUE(SameBytes(configured, site->siteFolder.FullPathName() + std::string("/masthead")));
  EXPECT_TRUE(AdvicePool::TheAdvicePool().siteAdded);

  OptionsManager& options = OptionsManager::The();
  EXPECT_EQ(MakeString(options.MirrorDownloadUrl()), "http://127.0.0.1:52311/cgi-bin/mirror-download");
  EXPECT_EQ(options.GetActionLockController(), OptionsManager::console);
  EXPECT_TRUE(options.GetActionLockOmitSite("http://127.0.0.1/omit1"));
  EXPECT_TRUE(options.GetActionLockOmitSite("http://127.0.0.1/omit2"));
  // The masthead names two operators, jdoe and max. Both are counted although no administrator
  // setting exists, since the set comes from the masthead alone.
  EXPECT_EQ(MastheadOperatorSetManager::The().GetMastheadOperatorSet().Count(), 2u);
  EXPECT_EQ(MastheadEventCount(), 0u);

  // Added again: the same site, nothing new.
  EXPECT_EQ(AddSiteFromMasthead(Location(configured), true), site);
  EXPECT_EQ(Site::Count(), 1u);
}

TEST_F(ActionSiteTest, AnActionReplacesTheMasterActionSitesMastheadButAddsNoSecondActionSite) {
  Site* action = MakeActionSite();
  ASSERT_NE(action, nullptr);

  // Another action site's masthead, added through an action.
  EXPECT_EQ(AddSiteFromMasthead(Location(Fixture("other-action-site.mh")), false), nullptr);
  // The masthead is refused because its site is not the master action site already present; the
  // second argument, false, marks an addition through an action.
  EXPECT_EQ(TraceCount("ReplaceMastheadFailed"), 1u);
  EXPECT_EQ(Site::Count(), 1u);

  // The master action site's own masthead, signed again: it becomes the configured one.
  const std::string resigned = scratch / "resigned.mh";
  std::filesystem::copy_file(Fixture("resigned.mh"), resigned);
  // A wrong value is planted first, so the later check shows that the replacement applied the
  // masthead's options again and did not just leave the old ones standing.
  OptionsManager::The().SetMirrorDownloadUrl(Stringy("http://127.0.0.1/stale"));
  EXPECT_EQ(AddSiteFromMasthead(Location(resigned), false), action);
  EXPECT_TRUE(SameBytes(Fixture("resigned.mh"), configured));
  EXPECT_TRUE(SameBytes(Fixture("resigned.mh"), action->siteFolder.FullPathName() + std::string("/Masthead")));
  EXPECT_TRUE(SameBytes(Fixture("resigned.mh"), action->siteFolder.FullPathName() + std::string("/masthead")));
  EXPECT_EQ(MakeString(OptionsManager::The().MirrorDownloadUrl()), "http://127.0.0.1:52311/cgi-bin/mirror-download");
  // The first masthead gives jdoe the number 3 and the one signed again gives 4, so a 4 here
  // proves that the operator set was read from the new file.
  EXPECT_EQ(MastheadOperatorSetManager::The().GetMastheadOperatorSet().FindOperator(Stringy("jdoe"))->sequenceNumber,
            4u);
  EXPECT_EQ(Site::Count(), 1u);
}

TEST_F(ActionSiteTest, AContentSiteIsAddedThroughAnActionAndUpdatedWhenAddedAgain) {
  const std::string file = std::string(VYR_SITE_MASTHEADS_DIR) + "/relevant.mh";
  Site* site = AddSiteFromMasthead(Location(file), false);
  ASSERT_NE(site, nullptr);
  EXPECT_FALSE(site->IsAnyActionSite());
  EXPECT_TRUE(SameBytes(file, site->siteFolder.FullPathName() + std::string("/Masthead")));
  // The text is altered and the flag cleared by hand, because adding the same file again would
  // otherwise leave nothing to see. Both must be restored by the second call, which returns the
  // same site.
  site->fromText = Stringy("someone else");
  AdvicePool::TheAdvicePool().siteAdded = false;
  EXPECT_EQ(AddSiteFromMasthead(Location(file), false), site);
  EXPECT_EQ(MakeString(site->fromText), "owner@127.0.0.1");
  EXPECT_TRUE(AdvicePool::TheAdvicePool().siteAdded);
  // Not the action site's: the configured masthead stays.
  EXPECT_TRUE(SameBytes(Fixture("action-site.mh"), configured));
  // A content site added through an action must still pass the relevance test, unlike an operator
  // site.
  EXPECT_EQ(AddSiteFromMasthead(Location(std::string(VYR_SITE_MASTHEADS_DIR) + "/not-relevant.mh"), false), nullptr);
  EXPECT_EQ(TraceCount("MastheadNotRelevant"), 1u);
}

TEST_F(ActionSiteTest, AFailingMastheadCopyLeavesTheStoredMastheadsAsTheyWere) {
  Site* site = AddSiteFromMasthead(Location(configured), true);
  ASSERT_NE(site, nullptr);
  const std::string folder = site->siteFolder.FullPathName();
  const std::string resigned = Fixture("resigned.mh");
  // If the two mastheads were equal, the comparisons after the failed copy would hold whichever
  // one was stored.
  ASSERT_FALSE(SameBytes(configured, resigned));

  // Writes stop after a few bytes, so the copy fails half way through.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Just the soft limit is lowered to 100 bytes. The hard limit keeps its value, so the process
  // may raise the soft one again afterwards without privileges.
  small.rlim_cur = 100;
  // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal ignored
  // the write fails with an error instead, and the copy can report it.
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    CopyMastheadIntoSite(Location(resigned), *site);
  } catch (...) {
    threw = true;
  }
  // The limit holds for every file this process writes, so it is lifted before the expectations
  // run. Catching the exception above is what lets control reach this line.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_TRUE(threw);
  EXPECT_TRUE(SameBytes(configured, folder + "/Masthead"));
  EXPECT_TRUE(SameBytes(configured, folder + "/masthead"));
  // The failed copy must also clear away its intermediate files, whose names contain ".staged-".
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".staged-"), std::string::npos) << entry.path();

  // The same copy succeeds once the limit is gone, which shows that the limit caused the failure
  // and that the failed attempt does not block a later one.
  CopyMastheadIntoSite(Location(resigned), *site);
  EXPECT_TRUE(SameBytes(resigned, folder + "/Masthead"));
  EXPECT_TRUE(SameBytes(resigned, folder + "/masthead"));
}

TEST_F(ActionSiteTest, AClientResetLeavesTheActionSiteAloneMarkedForGatherAndTheDatesReset) {
  // One date line is shared by four sections, so that what happens to it depends on the section
  // alone.
  const std::string dated = "effective date = Tue, 05 Mar 2024 13:07:09 +0000\n";
  WriteSettingsWithAdministrators(
      {}, "[Software\\Vantir\\MarvenClient\\Settings\\Client\\Dated]\nvalue = 1\n" + dated +
              "[Software\\Vantir\\MarvenClient\\Settings\\Sites\\other\\Dated]\nvalue = 2\n" + dated +
              "[Software\\Vantir\\MarvenClient\\Settings\\Administrators\\ann]\nvalue = allow\n" + dated +
              "[Software\\Vantir\\MarvenClient\\Settings\\Elsewhere\\Dated]\nvalue = 3\n" + dated);
  ASSERT_NE(MakeActionSite(), nullptr);
  ASSERT_NE(MakeSite("other"), nullptr);
  // The number is moved away from 1, the value the reset is expected to write back to the settings
  // file.
  OptionsManager::The().SetReportSequenceNumber(7);
  AdvicePool::TheAdvicePool().siteAdded = false;

  ASSERT_TRUE(PerformClientReset());
  ASSERT_EQ(Site::Count(), 1u);
  // The site is taken from the list again rather than from MakeActionSite's result, since the
  // reset may have replaced the object.
  Site* site = Site::list;
  EXPECT_EQ(ActionManager::The().GetActionSite(), site);
  EXPECT_TRUE(site->IsMasterActionSite());
  EXPECT_TRUE(site->MarkedForAutomaticGather());
  EXPECT_FALSE(std::filesystem::exists(SiteFolder("other")));
  EXPECT_TRUE(AdvicePool::TheAdvicePool().siteAdded);
  EXPECT_FALSE(ControlManager::The().GetClientResetPending());
  EXPECT_FALSE(AdvicePool::TheAdvicePool().BackGroundAdviceEvaluationStopped());
  EXPECT_EQ(LogCount("Client resetting"), 1u);

  // RawConfigParser leaves % signs in values alone, and setting optionxform to str keeps option
  // names in their own case, which configparser would otherwise turn to lower case.
  const char* reader = R"(
import configparser, sys
c = configparser.RawConfigParser()
c.optionxform = str
c.read(sys.argv[1])
print(c.get('Software\\Vantir\\MarvenClient\\GlobalOptions', 'ReportSequenceNumber'))
for s in ['Client\\Dated', 'Sites\\other\\Dated', 'Administrators\\ann', 'Elsewhere\\Dated']:
    k = 'Software\\Vantir\\MarvenClient\\Settings\\' + s
    print(c.get(k, 'value'), c.has_option(k, 'effective date'))
)";
  // The first 1 is the report sequence number. The dates are gone under Client, Sites and
  // Administrators while their values stay, and the section under Elsewhere keeps its date.
  EXPECT_EQ(RunPythonWithArguments(reader, ShellQuote(path)), "1\n1 False\n2 False\nallow False\n3 True\n");
}

TEST_F(ActionSiteTest, AClientResetWithoutAnActionSiteMastheadFails) {
  ASSERT_NE(MakeActionSite(), nullptr);
  // The configured file now holds a masthead that fails the relevance test, so the reset has
  // nothing to make the action site from. The failed reset leaves no site at all, yet evaluation
  // must not stay stopped.
  std::filesystem::copy_file(Fixture("not-relevant.mh"), configured, std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(PerformClientReset());
  EXPECT_EQ(Site::Count(), 0u);
  EXPECT_EQ(ActionManager::The().GetActionSite(), nullptr);
  EXPECT_EQ(TraceCount("FailedToLoadActionSite"), 1u);
  EXPECT_FALSE(AdvicePool::TheAdvicePool().BackGroundAdviceEvaluationStopped());
}

TEST_F(ActionSiteTest, OperatorSitesFollowTheAdministratorsAndTheOperatorList) {
  WriteSettingsWithAdministrators({"jdoe", "nobody"});
  Site* action = MakeActionSite();
  ASSERT_NE(action, nullptr);
  // jdoe is an administrator and operator 3; max is no administrator, nobody no operator.
  ASSERT_EQ(Site::Count(), 2u);
  Site* operatorSite = FindByName("opsite3");
  ASSERT_NE(operatorSite, nullptr);
  EXPECT_EQ(Text(operatorSite->gatherURL), "http://127.0.0.1:52311/cgi-bin/x/opsite3");
  EXPECT_TRUE(std::filesystem::is_directory(SiteFolder("opsite3")));
  EXPECT_EQ(LogCount("Adding operator site (jdoe)"), 1u);

  // The masthead, signed again with jdoe as operator 4, comes in as the configured one.
  std::filesystem::copy_file(Fixture("resigned.mh"), configured, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(AddSiteFromMasthead(Location(configured), true), action);
  // The number is part of what makes an operator site valid: site 3 no longer fits once jdoe is
  // operator 4, so it is removed with its folder and opsite4 is added. The log counts run on,
  // hence 2 additions in total.
  EXPECT_EQ(LogCount("Removing operator site (operator no longer valid)"), 1u);
  EXPECT_EQ(LogCount("Adding operator site (jdoe)"), 2u);
  EXPECT_EQ(FindByName("opsite3"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(SiteFolder("opsite3")));
  Site* renumbered = FindByName("opsite4");
  ASSERT_NE(renumbered, nullptr);
  EXPECT_EQ(renumbered->GetOperatorSequenceNumber(), 4u);
  EXPECT_EQ(Site::Count(), 2u);

  // No longer an administrator.
  WriteSettingsWithAdministrators({"nobody"});
  // Writing the settings does not by itself change the sites, so the resolve is called here. It
  // removes opsite4, the second removal in the log, and leaves the action site.
  ResolveOperatorSites();
  EXPECT_EQ(LogCount("Removing operator site (operator no longer valid)"), 2u);
  EXPECT_EQ(Site::Count(), 1u);
}

TEST_F(ActionSiteTest, ARemovedOperatorSiteTakesTheAnswerFilesOfItsMessages) {
  WriteSettingsWithAdministrators({"jdoe"});
  Site* action = MakeActionSite();
  ASSERT_NE(action, nullptr);
  Site* operatorSite = FindByName("opsite3");
  ASSERT_NE(operatorSite, nullptr);
  const std::string message = SiteFolder("opsite3") + "/actions.fxf";
  // The header gives the message the number 11, which is what ties it to the answer files named
  // __11 below.
  ASSERT_TRUE(test_support::WriteWholeFile(message, "X-Sorvel-Id: 11\r\n\r\nbody\r\n"));
  MessageFile* file = operatorSite->AddMessageFile(FileLocation(message.c_str()));
  ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
  // The answer files lie in the action site's data folder, not in the operator site's own, so
  // removing the operator site's folder would not take them along.
  const std::string local = action->dataFolder.FullPathName();
  // Number 12 belongs to no message of the operator site. Its file must survive, which shows that
  // the removal goes by message number and does not empty the folder.
  for (const char* name : {"/__11.qtp", "/__11.qid", "/__12.qid"})
    ASSERT_TRUE(test_support::WriteWholeFile(local + name, "1: x\r\n"));

  WriteSettingsWithAdministrators({"nobody"});
  ResolveOperatorSites();
  EXPECT_EQ(FindByName("opsite3"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(local + "/__11.qtp"));
  EXPECT_FALSE(std::filesystem::exists(local + "/__11.qid"));
  EXPECT_TRUE(std::filesystem::exists(local + "/__12.qid"));
}

TEST_F(ActionSiteTest, AnOperatorSiteAtAnotherURLIsMadeAgain) {
  WriteSettingsWithAdministrators({"jdoe"});
  // An operator site of jdoe, number 3, whose URL the action site's does not give.
  ASSERT_NE(Site::CreateSite(SiteType(true, true, 3, "jdoe"), URL(ConstData("http://127.0.0.1/elsewhere/opsite3")),
                             "opsite3", "from"),
            nullptr);
  ASSERT_NE(MakeActionSite(), nullptr);
  // Name, operator and number all fit and the URL alone differs: /elsewhere/opsite3 against
  // /cgi-bin/x/opsite3. The reason in the log tells this removal from that of an operator no
  // longer valid.
  EXPECT_EQ(LogCount("Removing operator site (url mismatch)"), 1u);
  EXPECT_EQ(LogCount("Adding operator site (jdoe)"), 1u);
  Site* operatorSite = FindByName("opsite3");
  ASSERT_NE(operatorSite, nullptr);
  EXPECT_EQ(Text(operatorSite->gatherURL), "http://127.0.0.1:52311/cgi-bin/x/opsite3");
}

TEST_F(ActionSiteTest, ResolvingWithoutAnActionSiteDoesNothing) {
  WriteSettingsWithAdministrators({"jdoe"});
  Masthead masthead;
  ASSERT_TRUE(LoadActionSiteMasthead(masthead, Location(configured)));
  // With an administrator setting and a loaded operator set, the action site is the one thing
  // lacking, so the empty site list below is due to its absence.
  ASSERT_TRUE(MastheadOperatorSetManager::The().UpdateSet(Location(configured), masthead));
  ResolveOperatorSites();
  EXPECT_EQ(Site::Count(), 0u);
}

TEST_F(ActionSiteTest, ExistsMatchingSiteComparesTheCRCOfTheWholeURLText) {
  const std::string url = "http://127.0.0.1/sites/alpha#fragment";
  ASSERT_NE(Site::CreateSite(SiteType(), URL(ConstData(url.c_str())), "alpha", "from"), nullptr);
  // A bzip2 stream starts with a 4-byte header and a 6-byte block mark, so bytes 10 to 13 hold the
  // CRC-32 of the first block, high byte first. That CRC takes the bits in the opposite order to
  // zlib's, so zlib.crc32 would give other numbers.
  const char* crcs = R"(
import bz2, sys
for text in sys.argv[1:]:
    print(int.from_bytes(bz2.compress(text.encode())[10:14], 'big'))
)";
  const std::vector<std::string> values = peer_process::SplitLines(
      RunPythonWithArguments(crcs, ShellQuote(url) + " " + ShellQuote("http://127.0.0.1/sites/alpha")));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(ExistsMatchingSite(std::stoul(values[0])));
  // The second value is for the URL without "#fragment". It must not match, which shows that the
  // fragment takes part in the CRC.
  EXPECT_FALSE(ExistsMatchingSite(std::stoul(values[1])));
}

TEST_F(ActionSiteTest, UpdateSetTellsWhetherTheOperatorSetChanged) {
  struct Step {
    const char* file;
    bool changed;
    const char* line;
    unsigned count;
  };
  // Each step is judged against the set the one before it left, so the order matters. The third
  // step still counts 2 operators but reports a change, because jdoe's number goes from 3 to 4;
  // comparing counts alone would miss it. Going from 2 operators to none is a change once, and
  // repeating it is not.
  const Step steps[] = {
      {"action-site.mh", true, "DebugMessage (Valid operator set loaded from action site masthead)", 2},
      {"action-site.mh", false, "DebugMessage (Valid operator set loaded from action site masthead)", 2},
      {"resigned.mh", true, "DebugMessage (Valid operator set loaded from action site masthead)", 2},
      {"no-operators.mh", true, "DebugMessage (No valid operator set in action site masthead)", 0},
      {"no-operators.mh", false, "DebugMessage (No valid operator set in action site masthead)", 0},
  };
  MastheadOperatorSetManager& manager = MastheadOperatorSetManager::The();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.file);
    std::filesystem::remove(trace);
    Masthead masthead;
    ASSERT_TRUE(LoadActionSiteMasthead(masthead, Location(Fixture(step.file))));
    EXPECT_EQ(manager.UpdateSet(Location(Fixture(step.file)), masthead), step.changed);
    // The line is traced once on each call, also when the set stays the same, so it tells what the
    // masthead held and not whether anything changed.
    EXPECT_EQ(TraceCount(step.line), 1u);
    EXPECT_EQ(manager.GetMastheadOperatorSet().Count(), step.count);
  }
}

}  // namespace
