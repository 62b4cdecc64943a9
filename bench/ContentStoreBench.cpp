// The content store over one content file of 10,000 messages (a digest; id, subject,
// relevance clause and a 200-byte body each, made by make_content_file.py): its first
// read with AdviceList::NewAdviceFile, a re-read carrying every notation over, and a save
// and a load of its site. Each is timed against Python's email.message_from_binary_file
// and walk() of the same file, measured in the same run. At the end each time is printed
// as a ratio to Python's (aim for indexing: under 0.5) with the peak resident size of the
// process (aim: at most 32 MiB); the aims are reported, not enforced. The re-read is
// also timed over a file of 50,000 messages, and its time printed as a ratio to the
// 10,000-message re-read (aim: at most 6 for the five times as many messages).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/MergeAdvisoryReceiver.h"
#include "VYRClient/Message/MessageCache.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationFile.h"
#include "VYRClient/Notation/NotationHolder.h"
#include "bench/BenchShell.h"
#include "bench/RatioReporter.h"
#include "bench/StandInEngineLoader.h"
#include "tests/TestSupport/ContentStoreReset.h"

namespace {

constexpr int cMessages = 10000;
constexpr int cManyMessages = 5 * cMessages;  // the larger re-read
// The digest, and each part and its message.
constexpr unsigned long Entries(int messages) { return 2ul * messages + 1; }
constexpr unsigned long cEntries = Entries(cMessages);
constexpr const char* cSiteName = "bench";

using bench_shell::Clock;
using bench_shell::Quote;
using bench_shell::Seconds;

// The storage root, the engine and the content file, made once.
struct Setting {
  std::string root;
  std::string content;      // cMessages messages
  std::string manyContent;  // cManyMessages messages
  bool ready = false;
};

bool MakeContentFile(int messages, const std::string& path) {
  std::string command = std::string(VYR_PYTHON) + " " +
                        Quote(std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/AdviceList/make_content_file.py") +
                        " bench " + std::to_string(messages) + " " + Quote(path) + " >/dev/null";
  bool made = std::system(command.c_str()) == 0;
  std::remove((path + ".json").c_str());
  return made;
}

Setting& TheSetting() {
  static Setting setting = [] {
    Setting made;
    std::string root = std::filesystem::temp_directory_path().string() + "/vyr-content-bench-XXXXXX";
    if (!mkdtemp(&root[0]) || !bench::LoadStandInEngine()) return made;
    made.root = root;
    chmod(root.c_str(), 0777);  // as the tests' storage roots
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    std::string site = root + "/__VYRData/" + cSiteName;
    std::filesystem::create_directories(site);
    made.content = site + "/content.adv";
    made.manyContent = site + "/many.adv";
    made.ready = MakeContentFile(cMessages, made.content) && MakeContentFile(cManyMessages, made.manyContent);
    return made;
  }();
  return setting;
}

// An empty store over the benchmark's storage root (the reset forgets the root too).
void ResetStore() {
  test_support::ResetContentStore();
  StoragePath::SetStorageLocation(FileLocation(TheSetting().root.c_str()));
}

// A fresh operator site (it loads without a stored masthead) holding the content file,
// not yet read.
MessageFile* NewSite(const std::string& content = TheSetting().content) {
  ResetStore();
  Site* site =
      Site::CreateSite(SiteType(true, true, 1, "Bench"), URL(ConstData("http://127.0.0.1/bench")), cSiteName, "from");
  return site->AddMessageFile(FileLocation(content.c_str()));
}

MessageFile* IndexedSite(const std::string& content = TheSetting().content) {
  MessageFile* file = NewSite(content);
  if (!AdviceList::TheAdviceList().NewAdviceFile(*file, 0)) return nullptr;
  AdviceList::TheAdviceList().FlushDirty(*file->site);
  return file;
}

bool Ready(benchmark::State& state) {
  if (TheSetting().ready) return true;
  state.SkipWithError("the storage root, the engine or the content file could not be made");
  return false;
}

void IndexNewFile(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    MessageFile* file = NewSite();
    Clock::time_point start = Clock::now();
    bool done = AdviceList::TheAdviceList().NewAdviceFile(*file, 0);
    state.SetIterationTime(Seconds(start));
    if (!done || AdviceList::TheAdviceList().Count() != cEntries) state.SkipWithError("indexing failed");
  }
}

void ReRead(benchmark::State& state, const std::string& content, unsigned long entries) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    MessageFile* file = IndexedSite(content);
    if (!file) {
      state.SkipWithError("indexing failed");
      break;
    }
    AdviceList& list = AdviceList::TheAdviceList();
    list.RemoveFileEntries(*file);  // as before every re-read
    Clock::time_point start = Clock::now();
    {
      NotationHolder holder(*file);
      MergeAdvisoryReceiver receiver(holder, list, *file);
      list.ReadAdviceFile(receiver);
      holder.Commit();
    }
    state.SetIterationTime(Seconds(start));
    if (list.Count() != entries) state.SkipWithError("the re-read failed");
  }
}

void ReReadWithCarryOver(benchmark::State& state) { ReRead(state, TheSetting().content, cEntries); }
void ReReadManyWithCarryOver(benchmark::State& state) {
  ReRead(state, TheSetting().manyContent, Entries(cManyMessages));
}

void SaveSite(benchmark::State& state) {
  if (!Ready(state)) return;
  MessageFile* file = IndexedSite();
  if (!file) {
    state.SkipWithError("indexing failed");
    return;
  }
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    file->site->Save(1);
    state.SetIterationTime(Seconds(start));
  }
}

void LoadSite(benchmark::State& state) {
  if (!Ready(state)) return;
  MessageFile* file = IndexedSite();
  if (!file) {
    state.SkipWithError("indexing failed");
    return;
  }
  file->site->Save(1);
  for (auto _ : state) {
    ResetStore();
    Site* action =
        Site::CreateSite(SiteType(true, false, 0, ""), URL(ConstData("http://127.0.0.1/actionsite")), "actionsite", "");
    Clock::time_point start = Clock::now();
    Site* site = Site::Load(Stringy(cSiteName), action);
    state.SetIterationTime(Seconds(start));
    if (!site || AdviceList::TheAdviceList().Count() != cEntries) state.SkipWithError("the load failed");
  }
}

// Python's own clock around the parse and the walk, so that its start-up is not counted.
const char* cPythonReference = R"(
import email, sys, time
start = time.perf_counter()
with open(sys.argv[1], 'rb') as f:
    message = email.message_from_binary_file(f)
walked = sum(1 for _ in message.walk())
print(time.perf_counter() - start, walked)
)";

void PythonEmailWalk(benchmark::State& state) {
  if (!Ready(state)) return;
  std::string script = TheSetting().root + "/reference.py";
  if (FILE* out = std::fopen(script.c_str(), "w")) {
    std::fputs(cPythonReference, out);
    std::fclose(out);
  }
  std::string command = std::string(VYR_PYTHON) + " " + Quote(script) + " " + Quote(TheSetting().content);
  for (auto _ : state) {
    double seconds = 0;
    unsigned long walked = 0;
    FILE* run = popen(command.c_str(), "r");
    bool read = run && std::fscanf(run, "%lf %lu", &seconds, &walked) == 2;
    if (run) pclose(run);
    if (!read || walked != cEntries) {
      state.SkipWithError("the Python reference failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(PythonEmailWalk)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(IndexNewFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(ReReadWithCarryOver)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(ReReadManyWithCarryOver)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(SaveSite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(LoadSite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  test_support::ResetContentStore();

  auto timeRatio = [&](const char* ours, const char* to = "PythonEmailWalk") {
    auto x = reporter.seconds.find(ours), y = reporter.seconds.find(to);
    return x == reporter.seconds.end() || y == reporter.seconds.end() || y->second <= 0 ? 0 : x->second / y->second;
  };
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "\nContent store, %d messages, time as a share of Python's email parse and walk, ours/Python time, lower is "
      "better (aim in brackets):\n",
      cMessages);
  std::printf("  NewAdviceFile                 : %.2f  (< 0.50)\n", timeRatio("IndexNewFile"));
  std::printf("  re-read with carry-over       : %.2f\n", timeRatio("ReReadWithCarryOver"));
  std::printf("  Site::Save                    : %.2f\n", timeRatio("SaveSite"));
  std::printf("  Site::Load                    : %.2f\n", timeRatio("LoadSite"));
  std::printf("  re-read with carry-over, %d / %d messages, time, lower is better: %.2f  (<= 6.00)\n", cManyMessages,
              cMessages, timeRatio("ReReadManyWithCarryOver", "ReReadWithCarryOver"));
  std::printf("  peak resident size            : %.1f MiB  (<= 32)\n", usage.ru_maxrss / 1024.0);

  if (!TheSetting().root.empty()) {
    std::error_code error;
    std::filesystem::remove_all(TheSetting().root, error);
  }
  benchmark::Shutdown();
  return 0;
}
