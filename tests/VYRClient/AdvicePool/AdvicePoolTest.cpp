// Background evaluation: the walk over sites, files and bytes in slices, its periods,
// stops and resumption, merges, and the pool file. Clauses read settings through a test
// context (`setting "m3" = "1"`), so every evaluation of a message is counted; the walk's
// trace lines are read from the debug trace.
#include "VYRClient/AdvicePool/AdvicePool.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdvicePool/BackgroundAdviceEvaluation.h"
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Settings/SettingsManager.h"
#include "tests/TestSupport/ContentStore.h"

namespace {

std::map<std::string, std::string> settings;
std::map<std::string, int> reads;

bool ReadSetting(const char* path, InspectorSettingData& data) {
  ++reads[path];
  auto found = settings.find(path);
  if (found == settings.end()) return false;
  data.value = found->second.c_str();
  return true;
}

// A context whose only group is the settings one.
struct SettingsContext : InspectorContext, InspectorSettingCallbacks {
  SettingsContext() { GetSettingData = ReadSetting; }
};
SettingsContext settingsContext;

// The same with an interrupter: after a number of looks, as if a command had arrived, a
// stop is requested and the engine is interrupted as the agent's context does it.
struct InterruptingContext : SettingsContext, InspectorInterrupterPort {
  bool TooSoon() override {
    if (++looks == cLooksBeforeStop) ControlManager::SetStopRequest();
    return !ControlManager::The().GetStopRequest();
  }
  void ThrowInterruptingEvent() override { ControlManager::The().ThrowIfMessage(); }
  void Sleep(unsigned long) override {}
  static constexpr int cLooksBeforeStop = 100;
  int looks = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A digest whose leaves have the given headers (one string each, CR LF separated
// fields) and a body; message i is keyed i + 1.
std::string Digest(const std::vector<std::string>& leaves, const std::string& outer = "") {
  std::string text = outer + "Content-Type: multipart/digest; boundary=\"b\"\r\n\r\n";
  for (size_t i = 0; i < leaves.size(); ++i) {
    text += "--b\r\n\r\nX-Sorvel-Id: " + std::to_string(i + 1) + "\r\n" + leaves[i] + "\r\nbody of message " +
            std::to_string(i + 1) + " " + std::string(60, '.') + "\r\n";
  }
  return text + "--b--\r\n";
}

std::string Clause(const std::string& name) { return "X-Relevant-When: setting \"" + name + "\" = \"1\""; }

class AdvicePoolTest : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    settings.clear();
    reads.clear();
    AdviceListReceiver::context = &settingsContext;
    trace = root + "/trace.log";
    config = root + "/VYRClient.config";
    std::ofstream(config) << "[Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_EMsg_Detail]\nvalue = "
                             "1000\n[Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_EMsg_File]\nvalue = "
                          << trace << "\n";
    Touch(config);
    setenv(cConfigPathVariable, config.c_str(), 1);
    ReparseConfigFile();
    EMsg::SetLogDetail();
  }
  // The settings file is read again only when its time differs.
  static void Touch(const std::string& file) {
    static time_t next = 1500000000;
    next += 100;
    utimbuf times{next, next};
    utime(file.c_str(), &times);
  }
  void TearDown() override {
    ActionManager::The().SetActionSite(nullptr);
    ContentStoreTest::TearDown();
    std::ofstream(config, std::ios::trunc).flush();
    Touch(config);
    ReparseConfigFile();
    EMsg::SetLogDetail();
    unsetenv(cConfigPathVariable);
    ReparseConfigFile();
  }

  MessageFile* AddFile(Site* site, const std::string& name, const std::string& bytes) {
    std::string path = SiteFolder(site) + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return site->AddMessageFile(FileLocation(path.c_str()));
  }
  // A site whose file is indexed by a first read.
  Site* IndexedSite(const char* name, const std::string& bytes, MessageFile** file = nullptr) {
    Site* site = MakeSite(name);
    MessageFile* made = AddFile(site, "content.adv", bytes);
    EXPECT_TRUE(site->NewAdviceFilesToAdviceList());
    if (file) *file = made;
    return site;
  }
  // Slices with an unlimited budget until the walk has completed a pass.
  void RunPass() {
    AdvicePool& pool = AdvicePool::TheAdvicePool();
    for (int slices = 0; slices < 1000; ++slices) {
      TimeInterval budget = TimeInterval::Day(), slept;
      pool.DoBackgroundAdviceEvaluation(budget, slept);
      if (pool.BackGroundAdviceEvaluationAtFirstSite() && slices > 0) return;
    }
    ADD_FAILURE() << "the pass did not end";
  }
  // An hour on, and the computer changed: every file with a period up to an hour is due.
  static void NextPassDue() {
    AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());
    EasyBackgroundReceiver::UpdateChangeTime();
  }
  // One slice with no budget: it ends after its first chunk.
  void Slice() {
    TimeInterval budget, slept;
    AdvicePool::TheAdvicePool().DoBackgroundAdviceEvaluation(budget, slept);
  }
  std::string Trace() const { return ReadFile(trace); }

  std::string trace;
  std::string config;
};

TEST_F(AdvicePoolTest, APassReEvaluatesDueMessagesAndEndsAtTheFirstSiteAgain) {
  settings = {{"m1", "1"}, {"m2", "0"}, {"m3", "1"}};
  MessageFile* file;
  IndexedSite("pass", Digest({Clause("m1"), Clause("m2"), Clause("m3")}), &file);
  AdviceList& list = AdviceList::TheAdviceList();
  EXPECT_TRUE(list[2].flags.Relevant());
  EXPECT_FALSE(list[4].flags.Relevant());
  reads.clear();
  settings["m1"] = "0";
  settings["m2"] = "1";
  RunPass();
  EXPECT_GT(reads["m1"], 0);
  EXPECT_GT(reads["m2"], 0);
  EXPECT_GT(reads["m3"], 0);
  EXPECT_FALSE(list[2].flags.Relevant());
  EXPECT_TRUE(list[4].flags.Relevant());
  EXPECT_TRUE(AdvicePool::TheAdvicePool().BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_EQ(file->site->statistics.evaluationCount, 2u);  // the first read and this pass
}

TEST_F(AdvicePoolTest, PeriodsDecideWhenAFileIsReadAgain) {
  // Periods of 10 and 15 minutes give period 0 of 5 minutes in a periodic read.
  settings = {{"a", "1"}, {"b", "1"}, {"c", "1"}};
  MessageFile* file;
  IndexedSite("periods",
              Digest({Clause("a") + "\r\nX-Relevance-Evaluation-Period: 00:10:00",
                      Clause("b") + "\r\nX-Relevance-Evaluation-Period: 00:15:00", Clause("c")},
                     "X-Relevance-Child-Evaluation-Period: 1:00:00\r\n"),
              &file);
  // An hour after the last change: the periods read now are not in its slot.
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());
  RunPass();
  EXPECT_EQ(file->period0, TimeInterval::Minute() * 5);
  EXPECT_EQ(file->period1, TimeInterval::Largest());  // nothing changed since the pass began

  // No period at all: 1 second and never.
  MessageFile* plain;
  IndexedSite("plain", "Subject: no clause\r\n\r\nbody\r\n", &plain);
  NextPassDue();
  RunPass();
  EXPECT_EQ(plain->period0, TimeInterval::Second());
  EXPECT_EQ(plain->period1, TimeInterval::Largest());
}

TEST_F(AdvicePoolTest, HourlyMessagesWaitForTheShiftedBoundaryAndAChange) {
  settings = {{"h", "1"}};
  MessageFile* file;
  IndexedSite("hourly",
              Digest({Clause("h") + "\r\nX-Relevance-Evaluation-Period: 1:00:00"},
                     "X-Relevance-Child-Evaluation-Period: 1:00:00\r\n"),
              &file);
  EasyBackgroundReceiver::UpdateChangeTime();  // the last change: long before the passes below
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour() * 10);
  RunPass();  // the first periodic pass: the file had no last pass yet
  ASSERT_EQ(file->period0, TimeInterval::Hour());
  EXPECT_EQ(file->period1, TimeInterval::Largest());
  const TimeInterval spread = file->spreadOffset;
  reads.clear();

  // 20 minutes on, no boundary has passed.
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Minute() * 20);
  RunPass();
  EXPECT_EQ(reads["h"], 0);

  // Past the next boundary (shifted by the spread), but the last change is older than
  // the last pass's slot: still not read (and no period counted since the change).
  TimeInterval now = AdviceListReceiver::BackgroundTime();
  TimeInterval boundary =
      TimeInterval::Hour() * (tfloor((now + spread).Microseconds(), TimeInterval::Hour().Microseconds()) + 1) - spread;
  AdviceListReceiver::AdvanceBackgroundTimeForTests(boundary - now + TimeInterval::Minute());
  RunPass();
  EXPECT_EQ(reads["h"], 0);

  // A change seen now lies in the current slot or later: the next pass reads it.
  EasyBackgroundReceiver::UpdateChangeTime();
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());
  RunPass();
  EXPECT_EQ(reads["h"], 1);
}

TEST_F(AdvicePoolTest, AStoppedPassResumesAtItsSiteFileAndOffset) {
  std::vector<std::string> leaves;
  for (int i = 0; i < 40; ++i) {
    leaves.push_back(Clause("m" + std::to_string(i)));
    settings["m" + std::to_string(i)] = "1";
  }
  Site* other = MakeSite("aaa-first");  // walked before the stopped site, skipped on resume
  AddFile(other, "other.adv", Digest({Clause("x")}));
  ASSERT_TRUE(other->NewAdviceFilesToAdviceList());
  MessageFile* file;
  IndexedSite("stopped", Digest(leaves), &file);
  reads.clear();

  AdvicePool& pool = AdvicePool::TheAdvicePool();
  RunPass();  // a whole pass first, so that only the stopped one is looked at below
  NextPassDue();
  reads.clear();
  // Advance to the stopped site's file, then read two chunks of it.
  for (int i = 0;
       i < 100 && !(pool.CurrentIdleSite() && pool.CurrentIdleSite()->name == Stringy("stopped") && reads["m0"] > 0);
       ++i) {
    Slice();
  }
  ASSERT_GT(reads["m0"], 0);
  Slice();
  std::map<std::string, int> before = reads;
  int evaluated = 0;
  for (int i = 0; i < 40; ++i) evaluated += before["m" + std::to_string(i)] > 0;
  ASSERT_GT(evaluated, 0);
  ASSERT_LT(evaluated, 40);

  pool.StopIdle();
  pool.StartIdle();
  NextPassDue();
  const std::string stopped = Trace();
  EXPECT_NE(stopped.find("Evaluation stopped, saving site and file: stopped, content.adv, offset = "),
            std::string::npos)
      << stopped;

  reads.clear();
  RunPass();
  const std::string resumed = Trace();
  EXPECT_NE(resumed.find("Evaluation resuming, skipping site: aaa-first"), std::string::npos) << resumed;
  EXPECT_NE(resumed.find("Evaluation resuming at site: stopped"), std::string::npos) << resumed;
  EXPECT_NE(resumed.find("Evaluation resuming at file: content.adv"), std::string::npos) << resumed;
  EXPECT_NE(resumed.find("Evaluation resuming at "), std::string::npos);
  // Every message that had ended at the stop point is not evaluated again, the rest is.
  const std::string mark = "offset = ";
  const unsigned long saved = std::stoul(stopped.substr(stopped.find(mark) + mark.size()));
  AdviceList& list = AdviceList::TheAdviceList();
  int skipped = 0;
  for (int i = 0; i < 40; ++i) {
    const MessageLocation& leaf = list[file->firstIndex + 2 + 2 * i];
    const bool done = leaf.range.end <= saved;
    skipped += done;
    EXPECT_EQ(reads["m" + std::to_string(i)] > 0, !done) << i;
  }
  EXPECT_GT(skipped, 0);
  EXPECT_LT(skipped, 40);
  EXPECT_EQ(reads["x"], 0);
}

// A file of several reads from disk, walked in slices that end after each piece: every
// message is evaluated once, with its new result, where one read ends and the next begins
// as elsewhere, and the file keeps its entries.
TEST_F(AdvicePoolTest, AFileOfSeveralReadsWalkedInShortSlicesEvaluatesEachMessageOnce) {
  constexpr int cLeaves = 1500;  // about 200 KiB
  std::vector<std::string> leaves;
  for (int i = 0; i < cLeaves; ++i) {
    leaves.push_back(Clause("m" + std::to_string(i)));
    settings["m" + std::to_string(i)] = "1";
  }
  const std::string bytes = Digest(leaves);
  ASSERT_GT(bytes.size(), 200000u);
  MessageFile* file;
  IndexedSite("pieces", bytes, &file);
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_EQ(list.Count(), 1u + 2 * cLeaves);
  for (int i = 0; i < cLeaves; i += 3) settings["m" + std::to_string(i)] = "0";
  NextPassDue();
  list.InvalidateFingerprints();
  reads.clear();

  AdvicePool& pool = AdvicePool::TheAdvicePool();
  int slices = 0;
  for (; slices < 100000; ++slices) {
    Slice();
    if (slices > 0 && pool.BackGroundAdviceEvaluationAtFirstSite()) break;
  }
  EXPECT_GT(slices, 2);
  EXPECT_TRUE(pool.BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_FALSE(file->missing);
  ASSERT_EQ(list.Count(), 1u + 2 * cLeaves);
  for (int i = 0; i < cLeaves; ++i) {
    EXPECT_EQ(reads["m" + std::to_string(i)], 1) << i;
    EXPECT_EQ(list[file->firstIndex + 2 + 2 * i].flags.Relevant(), i % 3 != 0) << i;
  }
}

TEST_F(AdvicePoolTest, AFileChangedDuringTheStopIsWalkedFromTheStartOfTheFileLoop) {
  std::vector<std::string> leaves;
  for (int i = 0; i < 30; ++i) {
    leaves.push_back(Clause("m" + std::to_string(i)));
    settings["m" + std::to_string(i)] = "1";
  }
  MessageFile* file;
  Site* site = IndexedSite("changed", Digest(leaves), &file);
  AdvicePool& pool = AdvicePool::TheAdvicePool();
  Slice();
  Slice();
  pool.StopIdle();
  leaves.push_back(Clause("added"));
  std::ofstream(file->Location().FullPathName(), std::ios::binary | std::ios::trunc) << Digest(leaves);
  pool.StartIdle();
  RunPass();
  EXPECT_NE(Trace().find("Evaluation resuming, Saved file not found or changed, resuming at start of file loop"),
            std::string::npos);
  // The changed file was merged and then evaluated again: it has the added message.
  RunPass();
  EXPECT_EQ(AdviceList::TheAdviceList().Count(), 1u + 2 * 31);
  EXPECT_FALSE(file->missing);
  EXPECT_EQ(site->firstFile, file);
}

TEST_F(AdvicePoolTest, AStopDuringAMergeRemovesTheEntriesAndALaterPassMergesThemWithTheirNotations) {
  std::vector<std::string> leaves;
  for (int i = 0; i < 30; ++i) leaves.push_back("Subject: message " + std::to_string(i));
  MessageFile* file;
  IndexedSite("merge", Digest(leaves), &file);
  AdviceList& list = AdviceList::TheAdviceList();
  list.SetUserRead(4, true);
  list.FlushDirty(*file->site);
  // Changed on disk: the walk merges it.
  leaves.push_back("Subject: added");
  std::ofstream(file->Location().FullPathName(), std::ios::binary | std::ios::trunc) << Digest(leaves);

  AdvicePool& pool = AdvicePool::TheAdvicePool();
  for (int i = 0; i < 50 && !pool.MergeInProgress(); ++i) Slice();
  ASSERT_TRUE(pool.MergeInProgress());
  Slice();
  pool.StopIdle();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(file->missing);
  pool.StartIdle();

  RunPass();
  ASSERT_EQ(list.Count(), 1u + 2 * 31);
  EXPECT_EQ(list[4].id, 2u);
  EXPECT_TRUE(list[4].flags.UserRead());
  EXPECT_FALSE(list[2].flags.UserRead());
}

TEST_F(AdvicePoolTest, AnOutermostMessageStillNotRelevantEndsItsFileAndClearsEveryRelevantFlag) {
  settings = {{"outer", "1"}, {"inner", "1"}};
  MessageFile* file;
  IndexedSite("outer", Digest({Clause("inner")}, Clause("outer") + "\r\n"), &file);
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_TRUE(list[0].flags.Relevant());
  settings["outer"] = "0";
  RunPass();
  EXPECT_FALSE(list[0].flags.Relevant());
  EXPECT_FALSE(list[2].flags.Relevant());  // under a parent that is not relevant
  list[2].SetRelevant(true);
  reads.clear();
  NextPassDue();
  RunPass();
  EXPECT_GT(reads["outer"], 0);
  EXPECT_EQ(reads["inner"], 0);  // the rest of the file is not read
  for (unsigned long i = 0; i < list.Count(); ++i) EXPECT_FALSE(list[i].flags.Relevant()) << i;
}

TEST_F(AdvicePoolTest, FingerprintsExpireAfterMoreThanADay) {
  settings = {{"f", "1"}};
  IndexedSite("prints", Digest({Clause("f")}));
  AdviceList& list = AdviceList::TheAdviceList();
  AdvicePool::TheAdvicePool();
  AdviceListReceiver::backgroundTimer.Stop();  // background time moves only as the test says
  RunPass();
  const InspectionFingerprint marked{7, 7};
  list[2].fingerprint = marked;
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Day());
  Slice();  // a pass starts exactly one day after the first
  EXPECT_EQ(list[2].fingerprint, marked);
  RunPass();
  list[2].fingerprint = marked;
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Microsecond());
  Slice();  // and one a microsecond later
  EXPECT_EQ(list[2].fingerprint, cNoFingerprint);
}

TEST_F(AdvicePoolTest, StopsNestAndAPauseReleasesOnlyItsSite) {
  settings = {{"s", "1"}};
  Site* a = IndexedSite("a-site", Digest({Clause("s")}));
  IndexedSite("b-site", Digest({Clause("s")}));
  AdvicePool& pool = AdvicePool::TheAdvicePool();
  EXPECT_FALSE(pool.BackGroundAdviceEvaluationStopped());
  pool.StopIdle();
  pool.StopIdle();
  pool.StartIdle();
  EXPECT_TRUE(pool.BackGroundAdviceEvaluationStopped());
  TimeInterval budget = TimeInterval::Day(), slept;
  pool.DoBackgroundAdviceEvaluation(budget, slept);
  EXPECT_EQ(pool.CurrentIdleSite(), nullptr);  // nothing ran
  pool.StartIdle();
  EXPECT_FALSE(pool.BackGroundAdviceEvaluationStopped());

  Slice();  // positioned at the first site
  ASSERT_EQ(pool.CurrentIdleSite(), a);
  pool.PauseIdle(*a);
  EXPECT_TRUE(pool.BackGroundAdviceEvaluationStopped());
  EXPECT_EQ(pool.CurrentIdleSite(), a->next);
  pool.StartIdle();

  AdvicePool::DeleteSite(*a);
  EXPECT_FALSE(pool.BackGroundAdviceEvaluationStopped());
  EXPECT_EQ(Site::Count(), 1u);
  EXPECT_EQ(AdviceList::TheAdviceList().Count(), 3u);
}

TEST_F(AdvicePoolTest, ThePoolFileHoldsEveryMastheadAsAPart) {
  Site* a = MakeSite("first");
  Site* b = MakeSite("second");
  std::ofstream(SiteFolder(a) + "/Masthead", std::ios::binary) << "Subject: first\r\n\r\nthe first masthead\r\n";
  std::ofstream(SiteFolder(b) + "/Masthead", std::ios::binary) << "Subject: second\r\n\r\nthe second\r\n";
  const std::string pool = root + "/pool.fxf";
  AdvicePool::SavePoolFile(FileLocation(pool.c_str()));
  const std::string parsed = peer_process::RunPythonWithArguments(
      R"(
import email, sys
data = open(sys.argv[1], 'rb').read()
assert data.startswith(b'MIME-Version: 1.0\r\nContent-Type: Multipart/related; boundary="SorvelPoolBoundary";\r\n   type="Application/x-Sorvel-Pool-DS"\r\n\r\n'), data[:200]
m = email.message_from_bytes(data)
assert m.get_content_type() == 'multipart/related' and m.get_param('type') == 'Application/x-Sorvel-Pool-DS'
masts = [open(p, 'rb').read() for p in sys.argv[2:]]
assert data.endswith(b'--SorvelPoolBoundary\r\n' + masts[0] + b'--SorvelPoolBoundary\r\n' + masts[1] + b'--SorvelPoolBoundary--\r\n')
for part in m.get_payload():
    print(part['Subject'], repr(part.get_payload()))
)",
      peer_process::ShellQuote(pool) + " " + peer_process::ShellQuote(SiteFolder(a) + "/Masthead") + " " +
          peer_process::ShellQuote(SiteFolder(b) + "/Masthead"));
  EXPECT_EQ(parsed, "first 'the first masthead'\nsecond 'the second'\n");
}

TEST_F(AdvicePoolTest, APeriodicAnalysisWhoseAnswersChangedEvaluatesTheMessageItNames) {
  Site* actions = Site::CreateSite(SiteType(true, false, 0, ""), URL(ConstData("http://127.0.0.1/act")), "act", "from");
  ASSERT_NE(actions, nullptr);
  ActionManager::The().SetActionSite(actions);
  settings = {{"ans", "first"}, {"target", "1"}};
  AddFile(actions, "actions.adv",
          Digest({"Content-Type: application/x-vantir-teskclient-analysis\r\nSorvel-Context: 2\r\n"
                  "Site-Context: http://127.0.0.1/act\r\n\r\nQ1: setting \"ans\"",
                  // Not due in any pass below: only the analysis evaluates it.
                  Clause("target") + "\r\nX-Relevance-Evaluation-Period: 10 days"}));
  ASSERT_TRUE(actions->NewAdviceFilesToAdviceList());
  const std::string pending = std::string(actions->dataFolder.FullPathName()) + "/__1.qtp";
  EXPECT_NE(ReadFile(pending).find("1: first"), std::string::npos);
  reads.clear();
  settings["ans"] = "second";
  NextPassDue();
  RunPass();
  EXPECT_NE(ReadFile(pending).find("1: second"), std::string::npos);
  EXPECT_GT(reads["target"], 0);
  const MessageLocation& analysis = AdviceList::TheAdviceList()[2];
  NotationReference notation(analysis);
  EXPECT_NE(notation->dateAnalyzed, Instant(0));
}

TEST_F(AdvicePoolTest, AnInterruptedEvaluationKeepsTheFilesEntriesAndEndsTheSlice) {
  // Indexed without an interrupter, the spinning clause is only a fault: not relevant.
  settings = {{"after", "1"}};
  MessageFile* file;
  IndexedSite("interrupted", Digest({"X-Relevant-When: spin", Clause("after")}), &file);
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_EQ(list.Count(), 5u);
  static int removals;
  removals = 0;
  UIConnect::SetRemoveAdviceIndicesHook([](int, int) { ++removals; });
  InterruptingContext interrupting;
  AdviceListReceiver::context = &interrupting;
  reads.clear();

  AdvicePool& pool = AdvicePool::TheAdvicePool();
  TimeInterval budget = TimeInterval::Day(), slept;
  pool.DoBackgroundAdviceEvaluation(budget, slept);  // positioned at the file
  EXPECT_NO_THROW(pool.DoBackgroundAdviceEvaluation(budget, slept));
  EXPECT_GE(interrupting.looks, InterruptingContext::cLooksBeforeStop);
  EXPECT_EQ(list.Count(), 5u);
  EXPECT_EQ(removals, 0);
  EXPECT_FALSE(file->missing);
  EXPECT_EQ(reads["after"], 0);  // the slice ended at the interruption
  EXPECT_FALSE(pool.BackGroundAdviceEvaluationAtFirstSite());
  EXPECT_EQ(pool.CurrentIdleSite(), file->site);  // and the walk stays at the file
  AdvicePool::DestroyAll();                       // before the context goes
}

}  // namespace
