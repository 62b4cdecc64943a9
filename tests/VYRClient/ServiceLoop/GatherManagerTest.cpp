// Gather scheduling: which sites a call gathers (spacing, user period, schedule options,
// back-off), how one site's failure leaves the others, the matching of sites by the
// CRC of their gather URL, the log texts of an outcome, the file comparison and the
// action-site epoch. "Now" is a clock of the test, set well after the real time (site
// marking takes the real time). Most sites point at a loopback port nobody listens on,
// so their gathers fail at once and are seen in the trace; the served tests gather
// sites the gather server publishes.
#include "VYRClient/ServiceLoop/GatherManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/FileList/STDFileList/STDFileList.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/AdvicePool/BackgroundAdviceEvaluation.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "tests/VYRClient/Actions/ActionSiteContent.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/GatherSite.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

// Instant counts in microseconds, so this factor turns its value into seconds and back.
constexpr int64_t cSecond = 1000000;

// A loopback port that was free a moment ago: a connection to it is refused.
int ClosedPort() {
  // The bind goes to port 0, because the address is zero-filled and sin_port is never set, so the
  // kernel picks a free port and getsockname reads back which one. The socket never listens, and
  // closing it gives the port up, so later connections to the number are refused.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Stays 0 when the socket, the bind or the name lookup fails; SetUp checks for that before any
  // test builds a URL with it.
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// Midnight UTC two days after the real time: every test time lies after any real
// instant a site is marked with.
Instant BaseTime() {
  const int64_t day = 86400;
  // Integer division drops the time of day. At 1.5 days after the epoch this gives 1, and the
  // result is the start of day 3, 259200 seconds. The base is therefore always more than 24 and at
  // most 48 hours ahead, even just before midnight.
  const int64_t today = Instant::Now().Microseconds() / cSecond / day;
  return Instant((today + 2) * day * cSecond);
}

// A global and not a member, because GatherManager takes its clock as a plain function with no
// object to go with it. SetTime is what moves it.
Instant fakeNow;
Instant FakeNow() { return fakeNow; }

// Runs each test with the time zone at UTC, the gather clock replaced by FakeNow and one closed
// loopback port for its sites. Tests move time with SetTime, call the manager, and read the result
// from the trace, the client log and the fields of the sites.
class GatherManagerTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    // The value is copied into savedZone before setenv runs, since setenv may invalidate the
    // pointer that getenv returned. hadZone keeps an unset TZ apart from one set to an empty text,
    // so TearDown can restore either.
    const char* zone = std::getenv("TZ");
    hadZone = zone != nullptr;
    if (hadZone) savedZone = zone;
    // The base is a midnight in UTC. With local time equal to UTC, At(6 * 3600) is 06:00 on the
    // local clock, which the user period test relies on.
    setenv("TZ", "UTC", 1);
    tzset();
    EvaluationManager::ResetForTests();
    GatherManager::ResetForTests();
    GatherManager::SetClockForTests(FakeNow);
    base = BaseTime();
    SetTime(0);
    port = ClosedPort();
    // A fatal check in SetUp also keeps the test body from running, so no test gathers from port
    // 0.
    ASSERT_NE(port, 0);
    WriteSettingsWithTrace({});
    pool = &AdvicePool::TheAdvicePool();  // once the engine is loaded
  }
  // Takes down the managers before the base fixture, which was set up first and goes last.
  void TearDown() override {
    ActionManager::ResetForTests();
    GatherManager::ResetForTests();
    EvaluationManager::ResetForTests();
    if (hadZone)
      setenv("TZ", savedZone.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    EvaluationFixture::TearDown();
  }

  // Sets the clock to an offset from the base, not from its current value, so a smaller number
  // than before turns it back. At gives the same instant without moving the clock.
  void SetTime(int64_t seconds) { fakeNow = base + TimeInterval::Second() * seconds; }
  Instant At(int64_t seconds) const { return base + TimeInterval::Second() * seconds; }

  // The CRC test hashes this same text, so the sites and the checksums must both take their URL
  // from here.
  std::string UrlOf(const char* name) const { return "http://127.0.0.1:" + std::to_string(port) + "/sites/" + name; }
  // The action flag selects the type that IsMasterActionSite recognises; without it the site is a
  // content site. Its gathers fail with a refused connection, because nobody listens on the port.
  Site* NewSite(const char* name, bool action = false) {
    const std::string url = UrlOf(name);
    return Site::CreateSite(action ? SiteType(true, false, 0, nullptr) : SiteType(), URL(ConstData(url.c_str())), name,
                            "from");
  }
  // The indent before and the line end after make the entry match only as the whole rest of a log
  // line. A longer entry that merely begins with the text is not taken for it.
  static bool Logged(const std::string& entry) {
    return test_support::ClientLogText().find(std::string(Log::cEntryIndent) + entry + Log::cLineEnd) !=
           std::string::npos;
  }
  // Counts from the start of the test, not since the last call, so tests compare it with a running
  // total. The line is traced when a gather begins and says nothing of its success.
  size_t Gathers(const Site* site) const {
    return TraceCount("GatheringFromSite (" + std::string(site->name.GetText()) + ")");
  }

  Instant base;
  int port = 0;
  bool hadZone = false;
  std::string savedZone;
  AdvicePool* pool = nullptr;
};

// The minute runs from the last call that was let through, not from the last one made: second 60
// gathers although a call was refused at 59. Second 121 is 61 after that. Second 10 lies before
// the last call, so the clock went back and the spacing no longer holds.
TEST_F(GatherManagerTest, UnselectedCallsAreAMinuteApartUnlessTheClockWentBack) {
  Site* site = NewSite("a");
  struct Case {
    int64_t second;
    bool gathers;
  };
  const Case cases[] = {{0, true}, {30, false}, {59, false}, {60, true}, {121, true}, {10, true}};
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    site->automaticGatherTime = Instant();  // no back-off from the failed gather before
    SetTime(c.second);
    GatherManager::The().AutomaticGather(false);
    if (c.gathers) ++expected;
    // Checked after the refused calls too, where the total must stand still.
    EXPECT_EQ(Gathers(site), expected);
  }
}

// Both ends of the period belong to it: 06:00:00 and 22:00:00 gather, 05:59:59 and 22:00:01 do
// not. The call at 06:00:00 comes one second after a refused one and still gathers, so a call
// refused by the period does not start the minute of spacing.
TEST_F(GatherManagerTest, TheUserPeriodBoundsUnselectedGathersInLocalTime) {
  WriteSettingsWithTrace({{"GatherOnlyDuringUserPeriod", "1"}});
  Site* site = NewSite("a");
  struct Case {
    int64_t second;
    bool gathers;
  };
  const Case cases[] = {{5 * 3600 + 59 * 60 + 59, false}, {6 * 3600, true}, {22 * 3600, true}, {22 * 3600 + 1, false}};
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // Clears the retry time that the failed gather of an earlier case left.
    site->automaticGatherTime = Instant();
    SetTime(c.second);
    GatherManager::The().AutomaticGather(false);
    if (c.gathers) ++expected;
    EXPECT_EQ(Gathers(site), expected);
  }
  // A selected gather is not bound by the period.
  SetTime(23 * 3600);
  GatherManager::The().GatherSite(*site);
  EXPECT_EQ(Gathers(site), expected + 1);
}

// Both calls come at the same second, so only the argument separates them: false is the unselected
// call that the setting blocks, true the selected one that it lets through.
TEST_F(GatherManagerTest, ManualOnlyLeavesOnlySelectedGathers) {
  WriteSettingsWithTrace({{"GatherManualOnly", "1"}});
  Site* site = NewSite("a");
  GatherManager::The().AutomaticGather(false);
  EXPECT_EQ(Gathers(site), 0u);
  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(site), 1u);
}

// Three schedule options meet three kinds of call. The disabled action site still gathers on the
// automatic call and on GatherAll, while the disabled content site gathers on neither.
TEST_F(GatherManagerTest, ManualSitesWaitForARequestAndDisabledOnesGatherOnlyTheActionSite) {
  Site* manual = NewSite("manual");
  manual->SetScheduleOption(cScheduleManual);
  Site* disabled = NewSite("disabled");
  disabled->SetScheduleOption(cScheduleDisabled);
  Site* action = NewSite("action", true);
  action->SetScheduleOption(cScheduleDisabled);
  ASSERT_TRUE(action->IsMasterActionSite());

  GatherManager::The().AutomaticGather(false);
  EXPECT_EQ(Gathers(manual), 0u);
  EXPECT_EQ(Gathers(disabled), 0u);
  EXPECT_EQ(Gathers(action), 1u);

  // Every gather here fails and sets a retry 300 seconds later, so each step moves the clock far
  // enough that no earlier back-off or minute of spacing affects the counts.
  SetTime(1000);
  GatherManager::The().GatherAll();
  EXPECT_EQ(Gathers(manual), 1u);
  EXPECT_EQ(Gathers(disabled), 0u);
  EXPECT_EQ(Gathers(action), 2u);

  SetTime(2000);
  GatherManager::The().GatherSite(*manual);
  EXPECT_EQ(Gathers(manual), 2u);
  // The request at 2000 failed and its back-off is over by now. The manual site still waits, so a
  // failed request does not turn into automatic retries.
  SetTime(3000);
  GatherManager::The().AutomaticGather(false);
  EXPECT_EQ(Gathers(manual), 2u);
}

// The first two failures in a row put the retry 300 seconds ahead, the third and later ones 1800.
// The failures at 0 and 300 give 300 and 600; the third at 600 gives 2400, and the fourth at 2400
// gives 4200. A call one second early gathers nothing, and one exactly at the retry time gathers.
TEST_F(GatherManagerTest, ThreeFailuresBackOffHalfAnHourAndARequestPullsTheRetryBack) {
  Site* site = NewSite("a");
  struct Case {
    int64_t second;
    bool gathers;
    int64_t retryAfter;  // seconds after the case's time, when it gathers
  };
  const Case cases[] = {{0, true, 300},    {299, false, 0},  {300, true, 300},
                        {600, true, 1800}, {2399, false, 0}, {2400, true, 1800}};
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    SetTime(c.second);
    // Selected calls, because 299 and 300, like 2399 and 2400, are a second apart and the minute
    // between unselected calls would hide the back-off.
    GatherManager::The().AutomaticGather(true);
    if (c.gathers) {
      ++expected;
      EXPECT_EQ(site->automaticGatherTime, At(c.second + c.retryAfter));
    }
    EXPECT_EQ(Gathers(site), expected);
    EXPECT_FALSE(site->statistics.lastSyncSucceeded);
  }
  // Six calls but four gathers: calls that come before the retry time add no failure.
  EXPECT_EQ(site->statistics.failedSyncCount, 4u);

  // The pending retry is at 4200, yet the request gathers at once. It also starts the count of
  // failures again, so this failure is the first and the next retry is 300 seconds away, not 1800.
  SetTime(2401);
  GatherManager::The().GatherSite(*site);
  EXPECT_EQ(Gathers(site), expected + 1);
  EXPECT_EQ(site->statistics.failedSyncCount, 1u);
  EXPECT_EQ(site->automaticGatherTime, At(2401 + 300));
}

// The longest back-off is 1800 seconds, so a retry 1801 seconds ahead cannot come from one. The
// call gathers nothing yet but moves the retry to one second from now, and the call at that second
// gathers. Without this, a retry time set before the clock was turned back could hold a site for a
// long time.
TEST_F(GatherManagerTest, ARetryTimeBeyondHalfAnHourIsNotBelieved) {
  Site* site = NewSite("a");
  site->automaticGatherTime = At(1801);
  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(site), 0u);
  EXPECT_EQ(site->automaticGatherTime, At(1));
  SetTime(1);
  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(site), 1u);
}

// The repeat and the multiplier both hold the largest 32-bit value. Their product is about 1.8e19,
// beyond a signed 64-bit number even before seconds become microseconds, and a wrapped result
// could make the site look due.
TEST_F(GatherManagerTest, FarRepeatsAreNotDueAndDoNotOverflow) {
  Site* site = NewSite("a");
  site->SetScheduleOption(cScheduleCustomRepeat);
  site->SetUserRepeat(4294967295u);
  site->statistics.repeatMultiplierCount = 4294967295u;
  Instant last = At(-10);
  site->SetLastScheduled(last);
  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(site), 0u);

  // The last scheduled time is 10 seconds ago, so a plain repeat of 10 seconds ends exactly now,
  // and a repeat that ends now is due. This shows that the far repeat alone held the site back.
  site->SetUserRepeat(10);
  site->statistics.repeatMultiplierCount = 0;
  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(site), 1u);
}

// A last scheduled time in the future would otherwise keep the site waiting until the clock had
// passed it by a whole repeat. The gather fails here, so the field is left at the default Instant,
// neither the future time nor now.
TEST_F(GatherManagerTest, ALastScheduledTimeAheadOfNowIsRepairedAndTheSiteGathered) {
  Site* site = NewSite("a");
  Instant ahead = At(1000);
  site->SetLastScheduled(ahead);
  GatherManager::The().AutomaticGather(false);
  EXPECT_EQ(Gathers(site), 1u);
  EXPECT_EQ(site->statistics.lastScheduledTime, Instant());
}

TEST_F(GatherManagerTest, OneSitesFailureDoesNotKeepTheNextSiteFromItsGather) {
  // The first site's data folder is a file: nothing of its gather or its save can be
  // written there.
  Site* broken = NewSite("a");
  Site* next = NewSite("b");
  // The path is taken before the folder goes, and a plain file then takes its place, so nothing
  // can be created below it.
  const std::string local = broken->dataFolder.FullPathName();
  std::filesystem::remove_all(local);
  ASSERT_TRUE(test_support::WriteWholeFile(local, "not a folder"));

  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(broken), 1u);
  EXPECT_EQ(Gathers(next), 1u);
  // Both sites fail, the second through the refused connection. Each must carry exactly one
  // failure and its own retry time, as if it had been gathered alone.
  for (Site* site : {broken, next}) {
    EXPECT_FALSE(site->statistics.lastSyncSucceeded);
    EXPECT_EQ(site->statistics.failedSyncCount, 1u);
    EXPECT_EQ(site->automaticGatherTime, At(300));
  }
  // Only the start of the line is compared, because the reason after the dash is not what matters
  // here. One line means that the failed save does not report a second outcome for the same
  // gather.
  size_t failedLines = 0;
  for (const std::string& text : TraceTexts())
    if (text.rfind("SiteSynchronization: a (FAILED to Synchronize - ", 0) == 0) ++failedLines;
  EXPECT_EQ(failedLines, 1u);
  // The flag stays set while there is state that has not reached the disk; the second site's save
  // worked and cleared its flag.
  EXPECT_TRUE(broken->changed) << "its save failed";
  EXPECT_FALSE(next->changed);
  // A stop count above zero would leave background evaluation halted after the call, so each stop
  // made for a gather has to be released on the failing paths too.
  ASSERT_NE(pool->walk, nullptr);
  EXPECT_EQ(pool->walk->stopCount, 0u) << "background evaluation must run again";
}

// No action site exists in this test. The gather begins and is traced, but it ends without an
// outcome line, a counted failure or a back-off, so the operator site can be tried again as soon
// as an action site is there.
TEST_F(GatherManagerTest, AnOperatorSiteWaitsForTheActionSite) {
  const std::string url = UrlOf("operator");
  Site* site = Site::CreateSite(SiteType(true, true, 1, "op"), URL(ConstData(url.c_str())), "operator", "from");
  ASSERT_TRUE(site->IsOperatorSite());
  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(site), 1u);
  for (const std::string& text : TraceTexts()) EXPECT_EQ(text.find("SiteSynchronization"), std::string::npos);
  EXPECT_EQ(site->statistics.failedSyncCount, 0u);
  EXPECT_EQ(site->automaticGatherTime, Instant());
  // This early way out has to release the background evaluation as well.
  EXPECT_EQ(pool->walk->stopCount, 0u);
}

TEST_F(GatherManagerTest, AStopRequestEndsTheCallBeforeAnySite) {
  Site* site = NewSite("a");
  // Set before the call, so the check must come ahead of the first site and not only between
  // sites.
  ControlManager::SetStopRequest();
  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(site), 0u);
}

// A site matches when its URL has the CRC and its version is behind the one asked for. The result
// is true when some site matched, and the two flags tell whether that was the action site or
// another.
TEST_F(GatherManagerTest, MatchingSitesAreFoundByTheCrcOfTheirGatherUrl) {
  Site* content = NewSite("content");
  Site* action = NewSite("action", true);
  // Asking for version 4 finds this site up to date, asking for 5 finds it behind.
  content->version = 4;
  // Neither is due by its repeat: only a match gathers it.
  Instant last = At(0);
  content->SetLastScheduled(last);
  action->SetLastScheduled(last);
  // The CRC-32 of the URL texts, as the gathering tests' archive maker computes it.
  const std::string script = std::string("import sys; sys.path.insert(0, '") + VYR_SOURCE_DIR +
                             "/tests/Platform/Gather'); import make_archive; "
                             "print(*(make_archive.crc32_bzip2(u.encode()) for u in sys.argv[1:]))";
  // The script prints the checksums in the order of its arguments, content first, and they are
  // read back in that order. The script text is quoted for the shell because it holds spaces,
  // quotes and brackets.
  std::istringstream crcs(peer_process::RunCapture(std::string(VYR_PYTHON) + " -c " + peer_process::ShellQuote(script) +
                                                   " " + UrlOf("content") + " " + UrlOf("action")));
  unsigned long contentCrc = 0, actionCrc = 0;
  ASSERT_TRUE(crcs >> contentCrc >> actionCrc);

  // Both start as true so that the first call, which matches nothing, has to write false into
  // them.
  bool actionMatched = true, otherMatched = true;
  EXPECT_FALSE(GatherManager::The().GatherMatchingSites(actionMatched, otherMatched, 4, contentCrc));
  EXPECT_FALSE(actionMatched);
  EXPECT_FALSE(otherMatched);
  EXPECT_EQ(Gathers(content), 0u) << "a site that has the version does not count";
  // One flipped bit gives a checksum that belongs to neither URL. Version 5 is ahead of both
  // sites, so only the CRC can refuse them.
  EXPECT_FALSE(GatherManager::The().GatherMatchingSites(actionMatched, otherMatched, 5, contentCrc ^ 1));
  EXPECT_EQ(Gathers(content) + Gathers(action), 0u);

  EXPECT_TRUE(GatherManager::The().GatherMatchingSites(actionMatched, otherMatched, 5, contentCrc));
  EXPECT_FALSE(actionMatched);
  EXPECT_TRUE(otherMatched);
  EXPECT_EQ(content->requiredVersion, 5u);
  EXPECT_EQ(Gathers(content), 1u);

  SetTime(1);
  // The flags still hold the answer of the call before, so they must be written anew: now the
  // action site is set and the other is cleared.
  EXPECT_TRUE(GatherManager::The().GatherMatchingSites(actionMatched, otherMatched, 9, actionCrc));
  EXPECT_TRUE(actionMatched);
  EXPECT_FALSE(otherMatched);
  EXPECT_EQ(action->requiredVersion, 9u);
  EXPECT_EQ(Gathers(action), 1u);
}

// Calls the logging directly, without a gather. The success text carries the version of the site,
// a status with a detail appends it after a dash, and a status without one ends at its own text
// with no dash left over.
TEST_F(GatherManagerTest, TheOutcomeGoesToTheSiteLogAndTheTrace) {
  Site* site = NewSite("a");
  site->version = 7;
  struct Case {
    TransportStatus status;
    const char* text;
  };
  const Case cases[] = {
      {TransportStatus::Success(), "Successful Synchronization with SorvelSite (version 7)"},
      {TransportStatus(cTransportObjectNotFound, "http://127.0.0.1/x"),
       "FAILED to Synchronize - Server reports that the location does not exist. - http://127.0.0.1/x"},
      {TransportStatus(cTransportActiveAction), "FAILED to Synchronize - Active action prevents gather."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GatherManager::LogSyncResult(*site, c.status);
    EXPECT_EQ(TraceCount(std::string("SiteSynchronization: a (") + c.text + ")"), 1u);
    EXPECT_TRUE(Logged(c.text)) << test_support::ClientLogText();
  }
}

// A file missing on either side counts as the same, so only two existing files can be found
// different. The lengths of the other cases sit on the edges of a 1024-byte chunk, where a loop
// that reads in chunks can go wrong.
TEST_F(GatherManagerTest, SameFileContentsComparesLengthsAndEveryChunk) {
  const std::string folder = storage + "/compare";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string chunk(1024, 'x');
  struct Case {
    const char* name;
    const char* a;  // null: missing
    const char* b;
    bool same;
  };
  // The first pair has 1025 bytes and differs at index 1024, the first byte after a full chunk.
  // The second pair has 1024 bytes and differs at index 1023, the last byte inside it. These
  // strings must outlive the table, which keeps only their pointers.
  const std::string longer = chunk + "y", longerOther = chunk + "z", edge = chunk,
                    edgeOther = chunk.substr(0, 1023) + "y";
  // 2048 bytes, an exact multiple of the chunk, so the comparison has to end without a partly
  // filled chunk.
  const std::string two = chunk + chunk;
  const Case cases[] = {
      {"first missing", nullptr, "b", true},
      {"second missing", "a", nullptr, true},
      {"lengths differ", "abc", "abcd", false},
      {"same", "abc", "abc", true},
      {"both empty", "", "", true},
      {"last byte of the first chunk", edge.c_str(), edgeOther.c_str(), false},
      {"first byte of the second chunk", longer.c_str(), longerOther.c_str(), false},
      {"two whole chunks", two.c_str(), two.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = folder + "/a", b = folder + "/b";
    // Removed for every case, so that a null entry really means a missing file and not the one the
    // previous case wrote.
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    // Tests the pointer, not the length: an empty text still creates a file of zero bytes.
    if (c.a) {
      ASSERT_TRUE(test_support::WriteWholeFile(a, c.a));
    }
    if (c.b) {
      ASSERT_TRUE(test_support::WriteWholeFile(b, c.b));
    }
    EXPECT_EQ(GatherManager::SameFileContents(FileLocation(a.c_str()), FileLocation(b.c_str())), c.same);
  }
}

// Compares the first line of the gathered epoch file with that of the one in the site folder. A
// reset needs both files and a difference. With no current file the epoch is only stored, and with
// no gathered file nothing happens. The line ends before its CR or LF, so "epoch-2\r\nmore" is
// stored as "epoch-2", and an overlong line is stored cut short.
TEST_F(GatherManagerTest, AChangedEpochStartsAClientResetAndStoresItsFirstLine) {
  struct Case {
    const char* name;
    const char* staged;  // null: missing
    const char* current;
    bool reset;
    const char* stored;  // null: nothing stored
  };
  const std::string longLine(100, 'e');
  const Case cases[] = {
      {"changed", "epoch-2\r\nmore", "epoch-1\n", true, "epoch-2"},
      {"unchanged", "epoch-1\n", "epoch-1\n", false, nullptr},
      {"first epoch", "epoch-1\nrest", nullptr, false, "epoch-1"},
      {"none gathered", nullptr, "epoch-1\n", false, nullptr},
      {"long line", longLine.c_str(), "epoch-1", true,
       "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from clean managers, store, log and settings. Otherwise the pending reset,
    // the log entry and the stored epoch of the first case would show up in the second, which
    // expects none of them.
    ControlManager::ResetForTests();
    test_support::ResetContentStore();
    StoragePath::SetStorageLocation(FileLocation(storage.c_str()));
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(StoragePath::GetLogLocation().FullPathName(), ignored))
      std::filesystem::remove(entry.path());
    // Values other than zero, so that the reset can be seen: it takes both the computer id and the
    // registration count to 0, and without a reset they must stay 1234 and 3.
    WriteSettingsWithTrace({{"ComputerId", "1234"}, {"RegCount", "3"}});
    Site* site = NewSite("action", true);
    // The gather folder holds what a gather has just brought, the site folder what is in force.
    // The check runs between the two, while both versions exist.
    const std::string staged = std::string(site->gatherFolder.FullPathName()) + "/ActionSiteEpoch.txt";
    const std::string current = std::string(site->siteFolder.FullPathName()) + "/ActionSiteEpoch.txt";
    if (c.staged) {
      ASSERT_TRUE(test_support::WriteWholeFile(staged, c.staged));
    }
    if (c.current) {
      ASSERT_TRUE(test_support::WriteWholeFile(current, c.current));
    }

    STDFileList list;
    GatherManager::CheckActionSiteEpoch(list, *site);
    EXPECT_EQ(Logged("Action site epoch changed, starting client reset"), c.reset);
    EXPECT_EQ(ControlManager::The().GetClientResetPending(), c.reset);
    EXPECT_EQ(OptionsManager::The().ComputerId(), c.reset ? 0u : 1234u);
    EXPECT_EQ(OptionsManager::The().GetRegistrationCount(), c.reset ? 0u : 3u);
    char* stored = nullptr;
    const bool found =
        GetRegString(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, "ActionSiteEpoch", &stored) && stored;
    EXPECT_EQ(found, c.stored != nullptr);
    if (found && c.stored) {
      EXPECT_STREQ(stored, c.stored);
    }
    // The next case creates a site with the same name and URL.
    Site::DeleteSite(*site);
  }
}

// Only a list of the action site with a version other than the site's own is announced. Version 4
// against 3 is traced and marks the action as being processed; version 3 against 3 is approved
// without a trace.
TEST_F(GatherManagerTest, ANewActionSiteVersionIsTracedAndContentSitesAreApproved) {
  Site* content = NewSite("content");
  Site* action = NewSite("action", true);
  action->version = 3;
  STDFileList list;
  list.SetVersion(4);
  // The content site goes first, while no line can have come from the action site, so the count of
  // 0 speaks for it alone.
  EXPECT_TRUE(GatherManager::ApproveSiteFileList(list, *content).GetSuccess());
  EXPECT_EQ(TraceCount("New action site version 4"), 0u);
  EXPECT_TRUE(GatherManager::ApproveSiteFileList(list, *action).GetSuccess());
  EXPECT_EQ(TraceCount("New action site version 4"), 1u);
  EXPECT_TRUE(EvaluationManager::The().GetProcessingAction());
  list.SetVersion(3);
  EXPECT_TRUE(GatherManager::ApproveSiteFileList(list, *action).GetSuccess());
  EXPECT_EQ(TraceCount("New action site version 4"), 1u);
  EXPECT_EQ(TraceCount("New action site version 3"), 0u);
}

// Gathers that succeed, from sites the gather server publishes with the file-list
// fixtures' signers.
class GatherManagerServedTest : public GatherManagerTest {
protected:
  void SetUp() override {
    GatherManagerTest::SetUp();
    ForgetRevocations();
  }
  void TearDown() override {
    ForgetRevocations();
    GatherManagerTest::TearDown();
  }
  // The revocation store is shared by the whole process and a gathered list may fill it. It is
  // emptied before and after each test, so that what one test gathers cannot affect the signatures
  // another one checks.
  static void ForgetRevocations() {
    ConstBuffer nothing;
    X509RevocationStore::The().Read(nothing);
  }
  // A published site of one file at the version, and the site that gathers it with the
  // fixtures' masthead.
  Site* ServedSite(const char* name, int version, bool action = false, const std::string& files = "") {
    const std::string scenario = "{\"site\": \"" + std::string(name) + "\", \"version\": " + std::to_string(version) +
                                 ", \"files\": [{\"name\": \"notes\", \"text\": \"v" + std::to_string(version) +
                                 "\", \"modified\": \"Mon, 01 Jan 2024 10:00:00 +0000\"}" + files + "]}";
    const test_support::PublishedSite published = server.PublishSite(scenario);
    Site* site = Site::CreateSite(action ? SiteType(true, false, 0, nullptr) : SiteType(),
                                  URL(ConstData(published.gatherURL.c_str())), name, "from");
    if (site == nullptr) return nullptr;
    // The masthead has to be in place before the first gather. copy_file does not overwrite, so a
    // masthead that is already there is reported as an error as well.
    std::error_code error;
    std::filesystem::copy_file(test_support::FileListFixture("masthead.mh"),
                               StoragePath::SiteMastheadLocation(site->siteFolder).FullPathName(), error);
    EXPECT_FALSE(error) << error.message();
    return site;
  }

  test_support::GatherServer server;
};

// The repeat is 3600 seconds. Site b is 10900 seconds late, three whole repeats and 100 seconds,
// so its time moves on by three repeats to 100 seconds ago. Site c has missed five, which is not
// more than five, and lands 1 second ago. Site a has missed seven and is set to now. Keeping whole
// repeats stops the schedule from drifting with the moment of each gather.
TEST_F(GatherManagerServedTest, ASuccessfulGatherAdvancesTheLastScheduledTimeByWholeRepeats) {
  struct Case {
    const char* name;
    int64_t lastScheduled;  // seconds before now
    int64_t scheduled;      // the last scheduled time after the gather, seconds before now
  };
  // With more than five repeats missed the gather stands for now; otherwise for the
  // latest whole repeat.
  const Case cases[] = {{"a", 7 * 3600, 0}, {"b", 3 * 3600 + 100, 100}, {"c", 5 * 3600 + 1, 1}};
  for (const Case& c : cases) {
    Site* site = ServedSite(c.name, 3);
    ASSERT_NE(site, nullptr);
    site->SetPublisherRepeat(3600);
    Instant last = At(-c.lastScheduled);
    site->SetLastScheduled(last);
  }
  // One unselected call has to gather all three sites.
  GatherManager::The().AutomaticGather(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site* site = nullptr;
    for (Site* s = Site::list; s; s = s->next)
      if (s->name == c.name) site = s;
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(site->statistics.lastSyncSucceeded);
    EXPECT_EQ(site->version, 3u);
    EXPECT_EQ(Gathers(site), 1u);
    EXPECT_EQ(site->statistics.lastScheduledTime, At(-c.scheduled));
    // The client log entry does not name the site here, so the trace line below is what ties the
    // outcome to each one.
    EXPECT_TRUE(Logged("Successful Synchronization with SorvelSite (version 3)"));
    EXPECT_EQ(TraceCount("SiteSynchronization: " + std::string(c.name) +
                         " (Successful Synchronization with SorvelSite (version 3))"),
              1u);
  }
}

// The verbose level brings the debug lines into the trace, and the restart is seen only there. One
// restart is expected for the whole call.
TEST_F(GatherManagerServedTest, AfterGatherRequestsOfGatheredSitesRestartEvaluationFast) {
  WriteSettingsWithTraceLevel({}, {}, EMsg::cVerboseLevel);
  Site* served = ServedSite("served", 2);
  ASSERT_NE(served, nullptr);
  Site* failing = NewSite("failing");
  // The added 4 shows that the whole value is cleared after the gather, not just the fast restart
  // part.
  served->SetActionAfterGather(cGatherAfterActionFastRestart | 4);
  failing->SetActionAfterGather(cGatherAfterActionFastRestart);
  GatherManager::The().AutomaticGather(true);
  EXPECT_TRUE(served->statistics.lastSyncSucceeded);
  EXPECT_EQ(served->GetActionAfterGather(), 0u);
  EXPECT_FALSE(failing->statistics.lastSyncSucceeded);
  EXPECT_EQ(failing->GetActionAfterGather(), cGatherAfterActionFastRestart) << "only gathered sites give theirs up";
  EXPECT_EQ(TraceCount("DebugMessage (EvaluationManager::Restart Fast ALL)"), 1u);
}

// Takes the epoch check through a complete gather: the list is approved, the files arrive, the
// change is found and the reset starts.
TEST_F(GatherManagerServedTest, AGatheredEpochChangeOfTheActionSiteStartsAClientReset) {
  Site* action = ServedSite("action", 5, true,
                            ", {\"name\": \"ActionSiteEpoch.txt\", \"text\": \"epoch-2\\n\", \"modified\": "
                            "\"Mon, 01 Jan 2024 10:00:00 +0000\"}");
  ASSERT_NE(action, nullptr);
  // Puts the old epoch in force, since without a current file the new one would be stored but no
  // reset would follow.
  ASSERT_TRUE(test_support::WriteWholeFile(std::string(action->siteFolder.FullPathName()) + "/ActionSiteEpoch.txt",
                                           "epoch-1\n"));
  GatherManager::The().GatherAction();
  EXPECT_TRUE(action->statistics.lastSyncSucceeded);
  EXPECT_EQ(TraceCount("New action site version 5"), 1u);
  EXPECT_TRUE(Logged("Action site epoch changed, starting client reset"));
  EXPECT_TRUE(ControlManager::The().GetClientResetPending());
  char* stored = nullptr;
  ASSERT_TRUE(GetRegString(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, "ActionSiteEpoch", &stored));
  EXPECT_STREQ(stored, "epoch-2");
  // The new file has replaced the old one, line end included, so the next gather compares equal
  // epochs and does not reset again.
  EXPECT_EQ(test_support::ReadWholeFile(std::string(action->siteFolder.FullPathName()) + "/ActionSiteEpoch.txt"),
            "epoch-2\n");
}

// While an action whose origin is a content site runs, that site is not gathered; the
// action site and other sites are. Once the action has gone the site is gathered again.
TEST_F(GatherManagerTest, AContentSiteWaitsWhileItsActionRuns) {
  Site* actionSite = NewSite("actionsite", true);
  Site* content = NewSite("content");
  Site* other = NewSite("other");
  ASSERT_TRUE(actionSite && content && other);
  ActionManager& actions = ActionManager::The();
  actions.SetActionSite(actionSite);
  // The context of the action names the content site's URL, and this makes that site its origin
  // although the action lies in the action site.
  ASSERT_NE(action_test::AddActions(
                *actionSite, scratch.Root(), "actions.adv",
                {{601, "Activate-When: true\r\n" + action_test::ContextOf(UrlOf("content")), "// one\r\n// two\r\n"}}),
            nullptr);
  TimeInterval budget = TimeInterval::Second() * 30;
  actions.DoWork(601, budget);
  ASSERT_TRUE(actions.IsActiveAction());
  ASSERT_TRUE(actions.IsActionOriginSite(content));

  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(content), 0u);
  EXPECT_EQ(Gathers(actionSite), 1u);
  EXPECT_EQ(Gathers(other), 1u);

  actions.StopActiveAction();
  // An hour on, past the repeat of no gather but well past the 300 seconds of back-off that the
  // failed gathers set.
  SetTime(3600);
  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(content), 1u);
}

// A new list of the action site that no longer holds the running action's file stops
// the action; the gather then goes on and takes the file away.
TEST_F(GatherManagerServedTest, AListWithoutTheRunningActionsFileStopsIt) {
  // The published version 2 holds only "notes". The actions file added below exists on the client
  // alone, so the new list lacks it.
  Site* site = ServedSite("actionsite", 2, true);
  ASSERT_NE(site, nullptr);
  ActionManager& actions = ActionManager::The();
  actions.SetActionSite(site);
  const std::string url = MakeString(site->gatherURL.TextWithFragment());
  ASSERT_NE(
      action_test::AddActions(*site, scratch.Root(), "actions.adv",
                              {{602, "Activate-When: true\r\n" + action_test::ContextOf(url), "// one\r\n// two\r\n"}}),
      nullptr);
  TimeInterval budget = TimeInterval::Second() * 30;
  actions.DoWork(602, budget);
  ASSERT_TRUE(actions.IsActiveAction());

  GatherManager::The().AutomaticGather(true);
  EXPECT_EQ(Gathers(site), 1u);
  EXPECT_FALSE(actions.IsActiveAction());
  EXPECT_EQ(TraceCount("ActionDebugMessage (action 602 ) StopActiveAction: deleting action."), 1u);
  EXPECT_TRUE(site->statistics.lastSyncSucceeded);
  EXPECT_EQ(site->version, 2u);
  EXPECT_EQ(action_test::IndexOf(602), AdviceList::cNoIndex);
}

// A new list that replaces the running action's file with one that still holds the
// action: the gather ends with "Active action prevents gather." (status 20) and leaves
// the site as it was; once the action has ended, the gather it asked for goes through.
TEST_F(GatherManagerServedTest, ARunningActionInAReplacedFileHoldsBackTheGatherUntilItEnds) {
  const std::string fieldsFor = "Activate-When: true\r\n";
  // The site's gather URL, which the action names as its own context, comes with a first
  // publication; version 2 then replaces the action file (a second action added).
  const test_support::PublishedSite first =
      server.PublishSite("{\"site\": \"actionsite\", \"version\": 1, \"files\": []}");
  const std::string ownContext = action_test::ContextOf(first.gatherURL);
  // Holds the running action 603 unchanged and adds 604, so the file differs while the action
  // stays in it. The result is a complete JSON value, which is why it is inserted without quotes.
  const std::string replaced = action_test::ContentFileJson(
      scratch.Root(), {{603, fieldsFor + ownContext, "// one\r\n// two\r\n"}, {604, fieldsFor, "// x"}});
  Site* site = ServedSite("actionsite", 2, true, ", {\"name\": \"actions.adv\", \"text\": " + replaced + "}");
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(MakeString(site->gatherURL.TextWithFragment()), first.gatherURL);
  ActionManager& actions = ActionManager::The();
  actions.SetActionSite(site);
  ASSERT_NE(action_test::AddActions(*site, scratch.Root(), "actions.adv",
                                    {{603, fieldsFor + ownContext, "// one\r\n// two\r\n"}}),
            nullptr);
  TimeInterval budget = TimeInterval::Second() * 30;
  actions.DoWork(603, budget);
  ASSERT_TRUE(actions.IsActiveAction());

  GatherManager::The().AutomaticGather(true);
  EXPECT_TRUE(actions.IsActiveAction());
  EXPECT_FALSE(site->statistics.lastSyncSucceeded);
  // No list has been taken yet, so the site still has the version it was created with.
  EXPECT_EQ(site->version, 0u);
  EXPECT_TRUE(Logged("FAILED to Synchronize - Active action prevents gather."));
  EXPECT_TRUE(actions.GatherAfterActionRequested());

  // Measured on the real clock, because the action takes real time while the test clock stands
  // still. The limit turns an action that never ends into a failed check instead of a hanging
  // test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (actions.IsActiveAction() && std::chrono::steady_clock::now() < until) {
    TimeInterval slice = TimeInterval::Second();
    actions.DoWork(0, slice);
  }
  ASSERT_FALSE(actions.IsActiveAction());
  // The end of the action turns the remembered request into a pending selected gather.
  EXPECT_TRUE(ControlManager::The().GetGatherSelectedPending());
  // The test clock has not moved since the gather that was held back, so this one succeeds without
  // any wait for a retry time.
  GatherManager::The().AutomaticGather(true);
  EXPECT_TRUE(site->statistics.lastSyncSucceeded);
  EXPECT_EQ(site->version, 2u);
  // Action 604 exists only in the new file, so finding it proves that the replacement was loaded.
  EXPECT_NE(action_test::IndexOf(604), AdviceList::cNoIndex);
}

}  // namespace
