// Background evaluation over 10,000 messages in 20 content files of 4 sites (digests of
// 500 messages; id, subject, a relevance clause of a few comparisons and one settings
// inspector, and a 200-byte body each), indexed first. A full periodic pass of the pool
// (slices with no budget limit, the throttle off, every file due, every fingerprint
// invalidated) is timed against the stand-in engine alone evaluating the same clauses
// through its entry points (made, evaluated and deleted one by one, with the same
// context), measured in the same run. At the end the pass's time is printed as a ratio to
// the engine's (aim: at most 1.4) with the peak resident size of the process; the aims are
// reported, not enforced.
//
// CpuShare (30 s; leave it out with --benchmark_filter='StandInAlone|PeriodicPass', or run
// it alone with --benchmark_filter=CpuShare) indexes the same content again under the
// agent's own context, whose settings group reads the clauses' setting from the settings
// file, and runs the scheduler's PendingWork and Evaluate as the service loop does, at
// idle priority with WorkIdle 10 and SleepIdle 480 from the settings file, every file made
// due again after each completed cycle. Its CPU time (getrusage, user and system) over the
// wall time is printed against 1.2 x 10/490 (reported, not enforced). It runs last because
// the idle priority lowers the process's scheduling priority, as it does the agent's.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/Settings/SettingsManager.h"
#include "VYRClient/ServiceLoop/VantirContext.h"
#include "bench/RatioReporter.h"
#include "bench/StandInEngineLoader.h"
#include "tests/TestSupport/ContentStoreReset.h"

namespace {

constexpr int cSites = 4;
constexpr int cFilesPerSite = 5;
constexpr int cMessagesPerFile = 500;
constexpr int cMessages = cSites * cFilesPerSite * cMessagesPerFile;
// Each file: the digest, and each part and its message.
constexpr unsigned long cEntries = cSites * cFilesPerSite * (1ul + 2 * cMessagesPerFile);

using Clock = std::chrono::steady_clock;
using R = RawInspectorEvaluator;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Every clause reads this one client setting, by the full name the agent's settings group
// answers for; the reads are counted to see that each message was evaluated.
const std::string cClientKeyPath = "Software\\Vantir\\MarvenClient\\Settings\\Client\\";
const std::string cSettingName = SettingsManager::cFullNamePrefix + cClientKeyPath + "bench";
unsigned long settingReads = 0;
bool ReadSetting(const char* path, InspectorSettingData& data) {
  ++settingReads;
  if (path != cSettingName) return false;
  data.value = "1";
  return true;
}

// The agent's context as far as background evaluation reaches it: an interrupter port
// (never interrupting, its throttle switch left off) and the settings group.
struct BenchContext : InspectorContext, InspectorInterrupterPort, InspectorSettingCallbacks {
  BenchContext() { GetSettingData = ReadSetting; }
  bool TooSoon() override { return true; }
  void ThrowInterruptingEvent() override {}
  void Sleep(unsigned long milliseconds) override { slept += TimeInterval::Millisecond() * milliseconds; }
};
BenchContext context;

// Message n's clause: three comparisons, one of them of a setting.
std::string Clause(int n) {
  std::string number = std::to_string(n);
  return "(" + number + " < " + std::to_string(cMessages + 1) + ") and (\"m" + number + "\" = \"m" + number +
         "\") and (setting \"" + cSettingName + "\" = \"1\")";
}

// A digest of messages first .. first + cMessagesPerFile - 1.
std::string ContentFile(int first) {
  std::string text = "Content-Type: multipart/digest; boundary=\"bench-boundary\"\r\n\r\n";
  for (int n = first; n < first + cMessagesPerFile; ++n) {
    text += "--bench-boundary\r\n\r\nSubject: Message " + std::to_string(n) + "\r\nX-Sorvel-Id: " + std::to_string(n) +
            "\r\nX-Relevant-When: " + Clause(n) + "\r\n\r\n";
    for (int line = 1; line <= 4; ++line) {
      std::string body = "Line " + std::to_string(line) + " of message " + std::to_string(n) + " ";
      body.resize(48, '.');
      text += body + "\r\n";
    }
    text += "\r\n";
  }
  return text + "--bench-boundary--\r\n";
}

void WriteContentFile(const std::string& path, const std::string& text) {
  WriteFileWhole(FileLocation(path.c_str()), [&](FileWritingPath& out) {
    FileWriter writer(out, 0);
    writer << ConstData(reinterpret_cast<const unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  });
}

// The agent's work and sleep at idle priority, and how long the CPU share is measured.
constexpr unsigned long cWorkIdle = 10;
constexpr unsigned long cSleepIdle = 480;
constexpr double cShareSeconds = 30;

// The settings file the agent reads: the idle work and sleep, and the clauses' setting.
std::string SettingsText() {
  std::string text;
  for (const auto& [name, value] : {std::pair<const char*, unsigned long>{"bench", 1},
                                    {"_VYRClient_Resource_WorkIdle", cWorkIdle},
                                    {"_VYRClient_Resource_SleepIdle", cSleepIdle}})
    text += "[" + cClientKeyPath + name + "]\nvalue = " + std::to_string(value) + "\n";
  return text;
}

// The storage root with the settings file, the engine and the clauses, made once.
struct Setting {
  std::string root;
  std::vector<std::string> clauses;
  bool ready = false;
};

Setting& TheSetting() {
  static Setting setting = [] {
    Setting made;
    std::string root = std::filesystem::temp_directory_path().string() + "/vyr-evaluation-bench-XXXXXX";
    if (!mkdtemp(&root[0]) || !bench::LoadStandInEngine()) return made;
    made.root = root;
    chmod(root.c_str(), 0777);  // as the tests' storage roots
    for (int n = 1; n <= cMessages; ++n) made.clauses.push_back(Clause(n));
    // Before the options are first read.
    std::string settings = root + "/VYRClient.config";
    try {
      WriteContentFile(settings, SettingsText());
    } catch (...) {
      return made;
    }
    setenv(cConfigPathVariable, settings.c_str(), 1);
    made.ready = true;
    return made;
  }();
  return setting;
}

// The context the content is indexed under (null before the first indexing) and the
// number of storage folders made so far.
InspectorContext* indexedWith = nullptr;
int storeCount = 0;

// The sites and their content files in a storage folder of their own, indexed with the
// engine context of every guard set first (the pool takes it when it makes its receivers).
bool IndexContent(InspectorContext* with) {
  indexedWith = nullptr;
  test_support::ResetContentStore();
  std::string root = TheSetting().root + "/store" + std::to_string(++storeCount);
  std::error_code error;
  std::filesystem::create_directories(root + "/__VYRData", error);
  if (error) return false;
  chmod(root.c_str(), 0777);
  StoragePath::SetStorageLocation(FileLocation(root.c_str()));
  AdviceListReceiver::context = with;
  try {
    int first = 1;
    for (int s = 0; s < cSites; ++s) {
      std::string name = "bench" + std::to_string(s);
      std::string url = "http://127.0.0.1/" + name;
      Site* site = Site::CreateSite(SiteType(), URL(ConstData(url.c_str())), name.c_str(), "from");
      for (int f = 0; f < cFilesPerSite; ++f, first += cMessagesPerFile) {
        std::string path = std::string(site->siteFolder.FullPathName()) + "/content" + std::to_string(f) + ".adv";
        WriteContentFile(path, ContentFile(first));
        site->AddMessageFile(FileLocation(path.c_str()));
      }
      if (!site->NewAdviceFilesToAdviceList()) return false;
    }
  } catch (...) {
    return false;
  }
  if (AdviceList::TheAdviceList().Count() != cEntries) return false;
  indexedWith = with;
  return true;
}

bool Ready(benchmark::State& state, InspectorContext* with = &context) {
  if (TheSetting().ready && (indexedWith == with || IndexContent(with))) return true;
  state.SkipWithError("the storage root, the engine or the indexed content files could not be made");
  return false;
}

// Slices with no budget limit until the walk has completed a pass; the first slice of a
// pass only positions the walk.
bool RunPass() {
  AdvicePool& pool = AdvicePool::TheAdvicePool();
  for (int slices = 0; slices < 1000; ++slices) {
    TimeInterval budget = TimeInterval::Day(), slept;
    pool.DoBackgroundAdviceEvaluation(budget, slept);
    if (slices > 0 && pool.BackGroundAdviceEvaluationAtFirstSite()) return true;
  }
  return false;
}

bool AllRelevant() {
  const AdviceList& list = AdvicePool::TheAdvicePool().list;
  unsigned long relevant = 0;
  for (unsigned long i = 0; i < list.Count(); ++i) relevant += list[i].flags.Relevant();
  return relevant == cEntries;
}

void PeriodicPass(benchmark::State& state) {
  if (!Ready(state)) return;
  AdvicePool& pool = AdvicePool::TheAdvicePool();
  if (!RunPass()) {  // the pool's first pass, untimed: it sets every file's last pass
    state.SkipWithError("the first pass did not end");
    return;
  }
  for (auto _ : state) {
    // An hour on, the computer changed: every file and every message is due.
    AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());
    EasyBackgroundReceiver::UpdateChangeTime();
    pool.list.InvalidateFingerprints();
    settingReads = 0;
    Clock::time_point start = Clock::now();
    bool ended = RunPass();
    state.SetIterationTime(Seconds(start));
    if (!ended || settingReads < static_cast<unsigned long>(cMessages)) {
      state.SkipWithError("the pass did not evaluate every message");
      break;
    }
  }
  if (!AllRelevant()) state.SkipWithError("a message is not relevant after the pass");
}

void StandInAlone(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::vector<std::string>& clauses = TheSetting().clauses;
  for (auto _ : state) {
    settingReads = 0;
    unsigned long relevant = 0;
    bool failed = false;
    Clock::time_point start = Clock::now();
    for (const std::string& clause : clauses) {
      InspectorExpression* e = R::Create_New_Inspector_Expression(&context);
      try {
        R::Add_Text_To_Inspector_Expression(e, clause.data(), clause.size());
        R::End_Text_Of_Inspector_Expression(e);
        R::Coerce_Inspector_Expression(e, "boolean", "boolean");
        InspectionFingerprint fingerprint = {0, 0};
        bool truth = true;
        for (const InspectorValue* value = R::First_Value_Of_Inspector_Expression_With_Fingerprint(e, &fingerprint);
             value; value = R::Next_Value_Of_Inspector_Expression_With_Fingerprint(e, &fingerprint)) {
          if (value->length == 0 || value->data[0] == 0) truth = false;
        }
        relevant += truth;
      } catch (...) {
        failed = true;
      }
      R::Delete_Inspector_Expression(e);
    }
    state.SetIterationTime(Seconds(start));
    if (failed || relevant != clauses.size() || settingReads != clauses.size()) {
      state.SkipWithError("the engine did not find every clause true");
      break;
    }
  }
}

// What CpuShare measured.
struct Share {
  bool measured = false;
  double cpuSeconds = 0, wallSeconds = 0;
  unsigned long slices = 0, cycles = 0;
  int nice = 0;
} share;

double CpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Every file due again and every message's fingerprint invalidated, as an hour on with
// the computer changed.
void MakeEverythingDue() {
  AdviceListReceiver::AdvanceBackgroundTimeForTests(TimeInterval::Hour());
  EasyBackgroundReceiver::UpdateChangeTime();
  AdvicePool::TheAdvicePool().list.InvalidateFingerprints();
}

void CpuShare(benchmark::State& state) {
  VantirContext& agent = VantirContext::The();
  if (!Ready(state, &agent)) return;
  ReparseConfigFile();
  OptionsManager& options = OptionsManager::The();
  options.RefreshRealtimeControls();
  if (options.GetWorkIdle() != cWorkIdle || options.GetSleepIdle() != cSleepIdle) {
    state.SkipWithError("the idle work and sleep were not read from the settings file");
    return;
  }
  // The first pass, untimed: every file's last pass set, every message's relevance found
  // under the agent's context.
  if (!RunPass()) {
    state.SkipWithError("the first pass did not end");
    return;
  }
  EvaluationManager& evaluation = EvaluationManager::The();
  // As at the end of every cycle: no action is running, so every site takes part, at
  // idle priority.
  evaluation.UpdateProcessingAction();
  evaluation.RestartSlow();
  MakeEverythingDue();
  share = Share();
  share.nice = getpriority(PRIO_PROCESS, 0);
  for (auto _ : state) {
    const double cpuStart = CpuSeconds();
    const Clock::time_point start = Clock::now();
    while (Seconds(start) < cShareSeconds) {
      if (evaluation.PendingWork()) {
        evaluation.Evaluate();
        ++share.slices;
      }
      if (evaluation.EvaluationComplete()) {
        ++share.cycles;
        evaluation.RestartSlow();
        evaluation.UpdateProcessingAction();
        options.RefreshRealtimeControls();
        MakeEverythingDue();
      }
    }
    share.cpuSeconds = CpuSeconds() - cpuStart;
    share.wallSeconds = Seconds(start);
    state.SetIterationTime(share.wallSeconds);
  }
  if (share.slices == 0 || share.cycles == 0) {
    state.SkipWithError("no pass of the walk was completed");
    return;
  }
  if (!AllRelevant()) {
    state.SkipWithError("a message is not relevant after the measurement");
    return;
  }
  share.measured = true;
  state.counters["share"] = share.cpuSeconds / share.wallSeconds;
  state.counters["slices"] = static_cast<double>(share.slices);
  state.counters["cycles"] = static_cast<double>(share.cycles);
}

BENCHMARK(StandInAlone)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(PeriodicPass)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
// Last: it leaves the process at idle priority.
BENCHMARK(CpuShare)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  test_support::ResetContentStore();
  // The time of a, as a share of b's.
  auto timeRatio = [&](const char* a, const char* b) {
    auto x = reporter.seconds.find(a), y = reporter.seconds.find(b);
    return x == reporter.seconds.end() || y == reporter.seconds.end() || y->second <= 0 ? 0 : x->second / y->second;
  };
  std::printf("\nBackground evaluation, %d messages in %d files (aim in brackets):\n", cMessages,
              cSites * cFilesPerSite);
  std::printf("  periodic pass / stand-in alone, time, lower is better : %.2f  (<= 1.40)\n",
              timeRatio("PeriodicPass", "StandInAlone"));
  std::printf("  peak resident size                                   : %.1f MiB\n", usage.ru_maxrss / 1024.0);
  if (share.measured) {
    std::printf("  CPU time / wall time, idle, lower is better          : %.4f  (<= %.4f = 1.2 x %lu/%lu)\n",
                share.cpuSeconds / share.wallSeconds, 1.2 * cWorkIdle / (cWorkIdle + cSleepIdle), cWorkIdle,
                cWorkIdle + cSleepIdle);
    std::printf("    %.3f s CPU in %.3f s, %lu slices, %lu completed cycles, nice %d\n", share.cpuSeconds,
                share.wallSeconds, share.slices, share.cycles, share.nice);
  }

  if (!TheSetting().root.empty()) {
    std::error_code error;
    std::filesystem::remove_all(TheSetting().root, error);
  }
  benchmark::Shutdown();
  return 0;
}
