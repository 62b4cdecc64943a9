// The action manager: the master action site, the download-pending list and the
// pending-restart state that survives an agent restart but not a reboot. Boot times come
// from utmp files made by utmpdump; notations are read back by notation_records.py.
#include "VYRClient/Actions/ActionManager.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/UtmpFixture.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

// Checks the action manager singleton through its master action site, its download-pending list
// and its pending-restart state. The fixture builds the surroundings that the restart test needs:
// a utmp file with a chosen boot time, a site with one content entry, and flags set in that
// entry's notation. Results are read from memory and, for the flags, from the notation file
// through a separate Python process. The restart test depends on its order: set the flags, record
// the restart under one boot, reset the manager, initialise it under the later boot, then read the
// flags back.
class ActionManagerTest : public client_test::EvaluationFixture {
protected:
  // A utmp file whose boot record is at that time (utmpdump's text form).
  std::string UtmpWithBoot(const std::string& name, const char* bootTime) {
    const std::string path = scratch / name;
    // utmpdump -r turns this text back into a binary record, so the bracketed columns and their
    // padding must keep its format. Type 2 is the utmp boot record.
    const std::string text = std::string("[2] [00000] [~~  ] [reboot  ] [~           ] [6.1.0-test          ] ") +
                             "[0.0.0.0        ] [" + bootTime + "]\n";
    EXPECT_TRUE(test_support::WriteWholeFile(path + ".txt", text));
    EXPECT_EQ(std::system(("utmpdump -r < '" + path + ".txt' > '" + path + "' 2>/dev/null").c_str()), 0);
    return path;
  }
  // The "plain" content file on the site, read as new: one complete leaf entry.
  MessageFile* AddPlainFile(Site* site) {
    const std::string path = std::string(site->siteFolder.FullPathName()) + "/plain.adv";
    test_support::MakeContentFile("plain", path);
    MessageFile* file = site->AddMessageFile(FileLocation(path.c_str()));
    EXPECT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    return file;
  }
  // The index is a position in the advice list. The whole flags byte is replaced, not combined
  // with what was there.
  static void SetActionFlags(unsigned long index, uint8_t flags) {
    NotationReference notation(AdviceList::TheAdviceList()[index]);
    notation.Set()->state.actionFlags = flags;
  }
  // The action flags of the file's first record, as notation_records.py reads them
  // after the site's notations are written back.
  static int StoredActionFlags(Site& site, MessageFile& file) {
    // The Python reader sees only the file, so changed notations must be written out before it
    // runs.
    AdviceList::TheAdviceList().FlushDirty(site);
    // The inline program gets the record script and the notation file as its two arguments and
    // prints one number. If it prints nothing, std::stoi throws and the test fails.
    const std::string out =
        peer_process::RunCapture(std::string(VYR_PYTHON) + " -c " + peer_process::ShellQuote(R"(
import json, subprocess, sys
records = json.loads(subprocess.run([sys.executable, sys.argv[1], "unpack", sys.argv[2]], check=True,
                                    capture_output=True).stdout)
print(records[0]["actionFlags"])
)") + " " + peer_process::ShellQuote(test_support::RecordScript()) +
                                 " " + peer_process::ShellQuote(file.GetNotationFileLocation().FullPathName()));
    return std::stoi(out);
  }
};

TEST_F(ActionManagerTest, HoldsTheMasterActionSite) {
  ActionManager& actions = ActionManager::The();
  EXPECT_EQ(actions.GetActionSite(), nullptr);
  // No site is set yet, so comparing the argument with the stored pointer alone would wrongly
  // answer true for null.
  EXPECT_FALSE(actions.IsActionSite(nullptr));
  Site* action = MakeSite("actionsite", true);
  Site* other = MakeSite("other");
  ASSERT_NE(action, nullptr);
  ASSERT_NE(other, nullptr);
  // Making the site is not enough: the manager knows it only after SetActionSite.
  EXPECT_FALSE(actions.IsActionSite(action));
  actions.SetActionSite(action);
  EXPECT_EQ(actions.GetActionSite(), action);
  EXPECT_TRUE(actions.IsActionSite(action));
  EXPECT_FALSE(actions.IsActionSite(other));
  EXPECT_FALSE(actions.IsActionSite(nullptr));
  actions.SetActionSite(nullptr);
  EXPECT_FALSE(actions.IsActionSite(action));
}

TEST_F(ActionManagerTest, NoActionRunsAndNoneIsCreatedOrDeleted) {
  ActionManager& actions = ActionManager::The();
  EXPECT_FALSE(actions.IsActiveAction());
  EXPECT_EQ(actions.CreateDeleteCount(), 0u);
  actions.ResetCreateDeleteCount();
  EXPECT_EQ(actions.CreateDeleteCount(), 0u);
}

TEST_F(ActionManagerTest, ASecondPendingAddKeepsTheOlderEntryAndWritesNothing) {
  // Must precede the adds, so that a trace line from either of them would be counted below.
  WriteSettingsWithTrace({});
  ActionManager& actions = ActionManager::The();
  const Instant before = Instant::Now();
  actions.AddToDownloadPendingList(7, TimeInterval::Second() * 3600);
  actions.AddToDownloadPendingList(7, TimeInterval::Second());
  EXPECT_EQ(TraceCount("ActionDebugMessage (action 7 ) Adding to pending list."), 1u);
  const PendingList::Entry* entry = PendingList::Find(7);
  ASSERT_NE(entry, nullptr);
  // Still the first call's 3600 seconds; a replaced entry would show 1 second.
  EXPECT_EQ(entry->interval, TimeInterval::Second() * 3600);
  EXPECT_GE(entry->added, before);
  EXPECT_EQ(entry->next, nullptr);  // one entry only
  actions.AddToDownloadPendingList(8, TimeInterval::Second());
  EXPECT_EQ(PendingList::Head()->actionId, 8u);  // newest first
  // Entry 7 sits behind the head by now, so this removes from the tail and must leave 8 linked.
  actions.RemoveFromDownloadPendingList(7);
  EXPECT_FALSE(actions.IsDownloadPending(7));
  EXPECT_TRUE(actions.IsDownloadPending(8));
}

// SetPendingRestart under one boot, then InitPendingRestart as a later agent start
// sees it: under the same boot the marks stay, after another boot they go everywhere.
TEST_F(ActionManagerTest, ARebootClearsRestartPendingAndAnAgentRestartKeepsIt) {
  struct Case {
    const char* laterBoot;
    bool pendingAfter;
  };
  const Case cases[] = {{"2026-12-01T07:00:00,000000+00:00", true}, {"2026-12-02T07:00:00,000000+00:00", false}};
  const std::string firstBoot = UtmpWithBoot("first", "2026-12-01T07:00:00,000000+00:00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.laterBoot);
    // Each pass makes the same site again and expects exactly one advice entry, so nothing may
    // remain from the pass before.
    ResetEvaluationState();
    StoragePath::SetStorageLocation(FileLocation(storage.c_str()));
    Site* site = MakeSite("actionsite", true);
    ASSERT_NE(site, nullptr);
    MessageFile* file = AddPlainFile(site);
    ASSERT_EQ(AdviceList::TheAdviceList().Count(), 1u);
    // Two flags are set to show that a reboot takes away the restart mark only.
    const uint8_t marked = EvaluationState::cRestartPending | EvaluationState::cLoginPending;
    SetActionFlags(0, marked);

    ActionManager& actions = ActionManager::The();
    {
      test_support::ScopedVariable utmp(cUtmpPathVariable, firstBoot);
      actions.SetPendingRestart();
    }
    EXPECT_TRUE(actions.GetPendingRestart());
    const time_t boot = 1796108400;  // 2026-12-01T07:00:00Z
    char expected[26];
    ASSERT_NE(ctime_r(&boot, expected), nullptr);
    ASSERT_NE(OptionsManager::The().GetBootTime(), nullptr);
    // ctime_r gives local time and ends in a newline; 24 characters leave the newline out.
    // Computing the text here keeps the test independent of the time zone.
    EXPECT_EQ(std::string(OptionsManager::The().GetBootTime()), std::string(expected, 24));

    // Plays the agent restart between recording the boot and looking at it again.
    ActionManager::ResetForTests();
    {
      test_support::ScopedVariable utmp(cUtmpPathVariable, UtmpWithBoot("later", c.laterBoot));
      actions.InitPendingRestart();
    }
    EXPECT_EQ(actions.GetPendingRestart(), c.pendingAfter);
    // With the same boot both flags stay; with the boot of 2 December only cLoginPending is left.
    const int wanted = c.pendingAfter ? marked : EvaluationState::cLoginPending;
    EXPECT_EQ(StoredActionFlags(*site, *file), wanted);
  }
}

}  // namespace
