// Background evaluation over 10,000 messages in 20 content files of 4 sites (digests of
// 500 messages; id, subject, a relevance clause of a few comparisons and one settings
// inspector, and a 200-byte body each), indexed first. A full periodic pass of the pool
// (slices with no budget limit, the throttle off, every file due, every fingerprint
// invalidated) is timed against the stand-in engine alone evaluating the same clauses
// through its entry points (made, evaluated and deleted one by one, with the same
// context), measured in the same run. At the end the pass's time is printed as a ratio to
// the engine's (aim: at most 1.5) with the peak resident size of the process; the aims are
// reported, not enforced.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/SettingsManager.h"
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

// Every clause reads this one setting; the reads are counted to see that each message
// was evaluated.
unsigned long settingReads = 0;
bool ReadSetting(const char* path, InspectorSettingData& data) {
  ++settingReads;
  if (std::strcmp(path, "bench") != 0) return false;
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
         "\") and (setting \"bench\" = \"1\")";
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

// The storage root, the engine, the clauses and the indexed sites, made once.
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

    test_support::ResetContentStore();
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    std::error_code error;
    std::filesystem::create_directories(root + "/__VYRData", error);
    // The engine context of every guard, set before the pool makes its receivers.
    AdviceListReceiver::context = &context;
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
        if (!site->NewAdviceFilesToAdviceList()) return made;
      }
    } catch (...) {
      return made;
    }
    made.ready = AdviceList::TheAdviceList().Count() == cEntries;
    return made;
  }();
  return setting;
}

bool Ready(benchmark::State& state) {
  if (TheSetting().ready) return true;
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
  unsigned long relevant = 0;
  for (unsigned long i = 0; i < pool.list.Count(); ++i) relevant += pool.list[i].flags.Relevant();
  if (relevant != cEntries) state.SkipWithError("a message is not relevant after the pass");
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

BENCHMARK(StandInAlone)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(PeriodicPass)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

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
  std::printf("  periodic pass / stand-in alone : %.2f  (<= 1.50)\n", timeRatio("PeriodicPass", "StandInAlone"));
  std::printf("  peak resident size             : %.1f MiB\n", usage.ru_maxrss / 1024.0);

  if (!TheSetting().root.empty()) {
    std::error_code error;
    std::filesystem::remove_all(TheSetting().root, error);
  }
  benchmark::Shutdown();
  return 0;
}
