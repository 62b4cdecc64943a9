// The host's callback bodies of the engine's context record.
#include "Platform/RelevanceEvaluation/InspectorCallbacks.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/RelevanceEvaluation/InspectorStoragePath.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"
#include "Platform/System/ProcessTable.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "Platform/Universe/Time/TimeMark.h"
#include "tests/TestSupport/ScratchFolder.h"

namespace {

// The list as a host builds it: itself, the engine, an inspector and an unnamed entry.
const InspectorLibraryList& Libraries() {
  // The static is set up once per process, so the appends run once however many tests ask for the
  // list. The lookups below count on the order made here: the host at 0, the engine at 1, the
  // inspector at 2 and the unnamed entry at 3.
  static const InspectorLibraryList& list = []() -> const InspectorLibraryList& {
    InspectorLibraryList& l = InspectorLibraryList::The();
    AddApplicationToModuleList();
    l.Append(nullptr, "libEngine.so", "/lib/libEngine.so");
    l.Append(nullptr, "libTestInspector.so", "/lib/Inspectors/libTestInspector.so");
    l.Append(nullptr, Stringy(), "/lib/Inspectors/unnamed.so");
    return l;
  }();
  return list;
}

TEST(InspectorCallbacksTest, FindsLibrariesByIndexAndByTheirWholeName) {
  const InspectorLibraryList& list = Libraries();
  ASSERT_NE(GetInspectorLibraryByIndex(0), nullptr);
  EXPECT_EQ(GetInspectorLibraryByIndex(0)->name, "HostApplication");
  EXPECT_EQ(GetInspectorLibraryByIndex(list.Count() - 1), &list[list.Count() - 1]);
  EXPECT_EQ(GetInspectorLibraryByIndex(list.Count()), nullptr);
  // The largest unsigned long must be refused like any index past the end, not taken as -1 or
  // wrapped to an entry.
  EXPECT_EQ(GetInspectorLibraryByIndex(~0ul), nullptr);

  // The given length decides how much of the text is the name: 19 characters are the whole
  // "libTestInspector.so", while 16 stop before ".so" and must not match.
  EXPECT_EQ(FindInspectorLibraryByName("libTestInspector.so", 19), &list[2]);
  EXPECT_EQ(FindInspectorLibraryByName("libTestInspector.so", 16), nullptr);  // a prefix
  EXPECT_EQ(FindInspectorLibraryByName("libtestinspector.so", 19), nullptr);  // case counts
  EXPECT_EQ(FindInspectorLibraryByName("", 0), &list[3]);                     // no name compares as empty
  // A null name counts as empty whatever length comes with it, so it finds the unnamed entry too.
  EXPECT_EQ(FindInspectorLibraryByName(nullptr, 5), &list[3]);
}

TEST(InspectorCallbacksTest, ForwardsProcessQueriesToTheProcessTable) {
  // The process table is shared by the whole process, so it is released first. Otherwise entries
  // of another test could take index 0.
  ProcessTable::ReleaseAll();
  ProcessTable& table = ProcessTable::TheProcessTable();
  table.AddEntry(7, "/usr/bin/sleeper");
  // The entry is added before the refresh, and the checks for an active process come after it. A
  // second refresh without a new AddEntry ends the activity, as the end of this test shows.
  table.RefreshTable();
  EXPECT_EQ(GetProcessTableChangeCount(), table.ChangeCount());
  char name[cInspectorProcessNameBytes];
  ASSERT_TRUE(GetInspectorProcessName(0, name));
  EXPECT_STREQ(name, "/usr/bin/sleeper");
  EXPECT_TRUE(GetInspectorProcessActive(0));
  EXPECT_FALSE(GetInspectorProcessName(1, name));
  // An index beyond 32 bits is no index of the table's, not its index modulo 2^32.
  EXPECT_FALSE(GetInspectorProcessName(0x100000000ul, name));
  EXPECT_FALSE(GetInspectorProcessActive(0x100000000ul));
  // The program is asked for by its file name alone, but the answer is the full path the table
  // holds.
  ASSERT_TRUE(GetInspectorProcessByName("sleeper", 7, name));
  EXPECT_STREQ(name, "/usr/bin/sleeper");
  // Process names match in any case, unlike the library names above.
  EXPECT_TRUE(GetInspectorProcessActiveByName("SLEEPER", 7, name));
  // 0x100000007 is 2^32 + 7. Cut to 32 bits it would be 7, the right length of "sleeper", so a
  // match here would mean that the length had been shortened.
  EXPECT_FALSE(GetInspectorProcessByName("sleeper", 0x100000007ul, name));
  table.RefreshTable();  // not reported again: no longer active
  EXPECT_FALSE(GetInspectorProcessActiveByName("sleeper", 7, name));
  EXPECT_EQ(GetProcessTableChangeCount(), table.ChangeCount());
  ProcessTable::ReleaseAll();
}

// Serves as the context handed to the hooks and as the port they sleep through. Each sleep adds
// its milliseconds and a space to one string, so a single comparison checks the number, order and
// length of the sleeps.
class RecordingPort : public InspectorContext, public InspectorInterrupterPort {
public:
  bool TooSoon() override { return true; }
  void ThrowInterruptingEvent() override {}
  void Sleep(unsigned long ms) override { sleeps += std::to_string(ms) + " "; }
  void SetTrickle(bool on) { trickle = on; }
  std::string sleeps;
};

TEST(InspectorCallbacksTest, TheHooksSleepThePortsTimesAndDoNothingWithoutAPort) {
  // A context that is no port, and a null one, must pass through the hooks without effect.
  InspectorContext bare;
  InspectorSleepCallback(&bare);
  InspectorTrickleCallback(&bare);
  InspectorSleepCallback(nullptr);

  ProcessTable::ReleaseAll();
  RecordingPort port;
  InspectorSleepCallback(&port);
  // 10 is the yield time a port starts with, and the 125 further down is its trickle time.
  EXPECT_EQ(port.sleeps, "10 ");
  InspectorTrickleCallback(&port);  // the switch is off
  port.SetTrickle(true);
  InspectorTrickleCallback(&port);  // no trickle program runs
  EXPECT_EQ(port.sleeps, "10 ");
  ProcessTable& table = ProcessTable::TheProcessTable();
  // The trickle hook needs both its switch on and a running program that the table counts as a
  // trickle process. The switch is already on, so this entry supplies the second condition.
  table.AddEntry(9, "/opt/av/rtvscan.exe");
  table.RefreshTable();
  // Checked first, so that a missing sleep below can be blamed on the hook and not on the table.
  ASSERT_NE(table.TrickleProcessActive(), nullptr);
  InspectorTrickleCallback(&port);
  EXPECT_EQ(port.sleeps, "10 125 ");
  ProcessTable::ReleaseAll();
}

// Splits the time into whole seconds and nanoseconds, so 30 gives 0 s and 30000000 ns. When a
// signal cuts the pause short, nanosleep stores the time left in the same variable and the loop
// goes on with it. Without that, the lower bounds checked after a pause could fail.
void SleepMilliseconds(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

// A port whose stopwatches the test can see; its sleep only counts.
class WatchedPort : public InspectorContext, public InspectorInterrupterPort {
public:
  bool TooSoon() override { return true; }
  void ThrowInterruptingEvent() override {}
  // Adds to the inherited total that SleepTime reports and ResetInterruptionTimer clears. No time
  // really passes, so the stopwatches gain nothing from it.
  void Sleep(unsigned long ms) override { slept += TimeInterval::Millisecond() * static_cast<int64_t>(ms); }
  const Stopwatch& Interval() const { return interruptionWatch; }
  const Stopwatch& Work() const { return throttleWatch; }
  // Lets a test run the reset watch itself, so that clearing it can be seen.
  void StartResetWatch() { resetWatch.Start(); }
};

// A restarted stopwatch has run no longer than the time since just before the restart,
// read after it; one that kept running has run longer than that by the lead it had.
void ExpectRestartedSince(const Stopwatch& watch, TimeMark before) {
  EXPECT_TRUE(watch.Running());
  // The elapsed time must be read before the clock is read again. In this order a delay between
  // the two lines only widens the bound, while the other order could fail a correct restart.
  const TimeInterval run = watch.ElapsedTime();
  EXPECT_LE(run, TimeMark::Now() - before);
}

TEST(InspectorInterrupterPortTest, StartsWithTheRecordsValuesAndNothingRunning) {
  WatchedPort port;
  EXPECT_FALSE(port.TrickleOn());
  EXPECT_FALSE(port.ThrottleOn());
  EXPECT_EQ(port.TrickleTime(), 125u);
  EXPECT_EQ(port.YieldTime(), 10u);
  EXPECT_EQ(port.ThrottleSleep(), 480u);
  EXPECT_EQ(port.ThrottleWorkPeriod(), 10u);
  EXPECT_EQ(port.InterruptionInterval(), 5000u);
  EXPECT_FALSE(port.Interval().Running());
  EXPECT_FALSE(port.Work().Running());
  EXPECT_EQ(port.SleepTime(), TimeInterval::Zero());
  // A stopwatch that has not been started reports zero.
  EXPECT_EQ(port.ResetWatchElapsed(), TimeInterval::Zero());
}

TEST(InspectorInterrupterPortTest, TheTimersStartAndRestartTheirStopwatches) {
  WatchedPort port;
  port.ResetTooSoonTimer();  // not running: stays so
  EXPECT_FALSE(port.Interval().Running());

  TimeMark before = TimeMark::Now();
  // One call starts both the interval watch and the work watch.
  port.StartTooSoonTimer();
  ExpectRestartedSince(port.Interval(), before);
  ExpectRestartedSince(port.Work(), before);

  SleepMilliseconds(30);
  EXPECT_GE(port.Interval().ElapsedTime(), TimeInterval::Millisecond() * 30);
  // The mark is taken right before the reset. A watch that was not restarted would be about 30 ms
  // ahead of it and break the bound.
  before = TimeMark::Now();
  port.ResetTooSoonTimer();
  ExpectRestartedSince(port.Interval(), before);
  EXPECT_GE(port.Work().ElapsedTime(), TimeInterval::Millisecond() * 30);  // only the interval

  port.Sleep(40);
  port.StartResetWatch();
  SleepMilliseconds(30);
  EXPECT_EQ(port.SleepTime(), TimeInterval::Millisecond() * 40);
  EXPECT_GE(port.ResetWatchElapsed(), TimeInterval::Millisecond() * 30);
  before = TimeMark::Now();
  port.ResetInterruptionTimer();
  ExpectRestartedSince(port.Interval(), before);
  EXPECT_EQ(port.SleepTime(), TimeInterval::Zero());
  EXPECT_EQ(port.ResetWatchElapsed(), TimeInterval::Zero());  // cleared, not started
  // Neither reset touches the work watch, so it has run through both pauses of 30 ms.
  EXPECT_GE(port.Work().ElapsedTime(), TimeInterval::Millisecond() * 60);
}

// The expected answer comes from GetDnsDomainName on the same machine, so the test holds whether
// or not a domain name is set there. Both allocators use malloc, which is why both results go to
// free.
TEST(InspectorCallbacksTest, TheDomainNameIsCopiedIntoTheEnginesMemory) {
  char* expected = nullptr;
  const bool known = GetDnsDomainName(&expected, [](size_t bytes) { return std::malloc(bytes); });
  char* name = nullptr;
  EXPECT_EQ(
      GetInspectorDnsDomainName(&name, [](unsigned long bytes) { return static_cast<char*>(std::malloc(bytes)); }),
      known);
  if (known) {
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, expected);
  }
  // Either pointer may still be null when no name is known, and free does nothing with null.
  std::free(name);
  std::free(expected);
  // A missing place for the result and a missing allocator are each refused with false.
  EXPECT_FALSE(GetInspectorDnsDomainName(nullptr, [](unsigned long) { return static_cast<char*>(nullptr); }));
  EXPECT_FALSE(GetInspectorDnsDomainName(&name, nullptr));
  // Cleared after the free, so that the check below can tell that a failed allocation left the
  // pointer alone.
  name = nullptr;
  // Without a known name the call gives false anyway, so the failing allocator proves something
  // only when there is one.
  if (known) {
    EXPECT_FALSE(GetInspectorDnsDomainName(&name, [](unsigned long) { return static_cast<char*>(nullptr); }));
    EXPECT_EQ(name, nullptr);
  }
}

// The engine's side of a location callback: the joined text, or what it was given.
void* Join(const FileLocation& folder, const char* name) {
  // The bar keeps folder and name apart, so a test sees how the path was split between them and
  // not just the joined path. The string is handed out as a plain pointer and belongs to whoever
  // passes it to Taken.
  return new std::string(std::string(folder.FullPathName()) + "|" + name);
}
// Takes over the string made by Join and deletes it, so each result may be passed here once. Null
// becomes "(null)", which Join cannot produce because its text holds a bar.
std::string Taken(void* made) {
  if (made == nullptr) return "(null)";
  std::string text = *static_cast<std::string*>(made);
  delete static_cast<std::string*>(made);
  return text;
}

class InspectorStoragePathTest : public test_support::ScratchFolderTest {
protected:
  // The storage root is process-wide, so it is cleared before and after each test. The first check
  // of the next test relies on there being none.
  void SetUp() override { StoragePath::ResetForTests(); }
  void TearDown() override { StoragePath::ResetForTests(); }
};

TEST_F(InspectorStoragePathTest, JoinsEachSiteLocationThroughTheEnginesMaker) {
  using P = InspectorStoragePath;
  EXPECT_EQ(Taken(P::InspectorSiteAdviceLocation(Join, "Vantir")), "(null)");  // no storage root yet
  StoragePath::SetStorageLocation(FileLocation(root.c_str()));
  const std::string data = root + "/__VYRData";
  EXPECT_EQ(Taken(P::InspectorSiteAdviceLocation(Join, "Vantir")), data + "|Vantir");
  // This callback works from the folder it is given and adds "__Local", with no site name to
  // check.
  EXPECT_EQ(Taken(P::InspectorSiteDataLocation(Join, FileLocation("/x/site"))), "/x/site|__Local");
  SiteMap site(FileLocation((data + "/Vantir").c_str()), "Vantir", URL(), SiteType(), 0, Instant(), Instant(),
               cSchedulePublisherRepeat, 0, 0, 0);
  // The variables lie in the site's "__Local" folder, while the profile page lies in the site
  // folder itself.
  EXPECT_EQ(Taken(P::InspectorProfileLocation(Join, site)), data + "/Vantir/__Local|SiteVars");
  EXPECT_EQ(Taken(P::InspectorProfileFileLocation(Join, site)), data + "/Vantir|Profile.htm");
  SiteMap outside(FileLocation("/"), "../etc", URL(), SiteType(), 0, Instant(), Instant(), cSchedulePublisherRepeat, 0,
                  0, 0);
  // The name "../etc" would lead out of the folder, so both profile callbacks give null even
  // though a site map was passed.
  EXPECT_EQ(Taken(P::InspectorProfileLocation(Join, outside)), "(null)");
  EXPECT_EQ(Taken(P::InspectorProfileFileLocation(Join, outside)), "(null)");
  EXPECT_STREQ(P::InspectorSettings(), "HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\");
}

// A site name from the engine that is no plain site folder name gives null from all
// three site callbacks, and the engine's maker is never called with it.
TEST_F(InspectorStoragePathTest, EachSiteCallbackRefusesANameOutsideTheSites) {
  using P = InspectorStoragePath;
  StoragePath::SetStorageLocation(FileLocation(root.c_str()));
  const std::string data = root + "/__VYRData";
  // Covers climbing paths, both kinds of slash, a reserved name, the two dot folders and the empty
  // name.
  const char* const refused[] = {"../../etc", "a/b", "__Global", "..", ".", "", "a\\b"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Taken(P::InspectorSiteAdviceLocation(Join, name)), "(null)");
    // The map's folder is an ordinary one inside the data folder, so the refusal can come from the
    // name alone.
    SiteMap site(FileLocation((data + "/x").c_str()), name, URL(), SiteType(), 0, Instant(), Instant(),
                 cSchedulePublisherRepeat, 0, 0, 0);
    EXPECT_EQ(Taken(P::InspectorProfileLocation(Join, site)), "(null)");
    EXPECT_EQ(Taken(P::InspectorProfileFileLocation(Join, site)), "(null)");
  }
  EXPECT_EQ(Taken(P::InspectorSiteAdviceLocation(Join, nullptr)), "(null)");
  // Names that only look like reserved ones are sites.
  EXPECT_EQ(Taken(P::InspectorSiteAdviceLocation(Join, "__ok sales")), data + "|__ok sales");
  // Two dots inside a longer name are harmless: only the whole name ".." means the parent folder.
  EXPECT_EQ(Taken(P::InspectorSiteAdviceLocation(Join, "a..b")), data + "|a..b");
}

}  // namespace
