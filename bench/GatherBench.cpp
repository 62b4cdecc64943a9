// Gathering a signed site of random bytes (100 MiB in all, split over the file count)
// from the gather test server (tests/Platform/Gather/gather_server.py) on 127.0.0.1,
// published by make_gather_site.py. The peer fetches the same files in one
// `curl --http1.0 --config` process and then checks them with `sha1sum -c`, measured in
// the same run. The agent gathers the site file by file and, published again with a
// full-site archive of 1,000 files, by that archive. At the end each gather's time is
// printed as a ratio to the peer's (ours/peer time, lower is better) beside its goal.
// The goal is reported, not enforced.
//
//     GatherBench [--gather_files=100,1000,10000] [Google Benchmark flags]
//
// The server stops by itself two minutes after it starts, so every benchmark starts a
// server of its own over a fresh root and publishes the site on it again. Publishing
// the full-site archive takes most of a minute of that server's time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Gather/Gather.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "bench/BenchShell.h"
#include "bench/RatioReporter.h"
#include "bench/StandInEngineLoader.h"
#include "tests/TestSupport/ContentStoreReset.h"

extern char** environ;

namespace {

// The site's bytes in all, whatever the file count.
constexpr unsigned long cSiteBytes = 100ul << 20;  // 100 MiB
// The file counts when the flag gives none, and the one of the full-site archive.
constexpr const char* cDefaultFileCounts = "100,1000,10000";
constexpr int cArchiveFiles = 1000;
// The goals of the ratios, ours/peer time.
constexpr double cByFileGoal = 1.5;
constexpr double cArchiveGoal = 1.2;
constexpr const char* cSiteName = "bench";

unsigned long FileBytes(int files) { return cSiteBytes / static_cast<unsigned long>(files); }

using bench_shell::Clock;
using bench_shell::Quote;
using bench_shell::Seconds;

std::string Script(const char* name) { return std::string(VYR_SOURCE_DIR) + "/tests/Platform/Gather/" + name; }

// The server over root/www, logging into root/log, the published site, and the agent's
// storage root (root/store) with the stand-in engine loaded.
struct Setting {
  std::string root;
  std::string base;       // http://127.0.0.1:PORT
  std::string gatherURL;  // the site's list
  unsigned long fullSize = 0;
  std::string referenceScript;
  std::string store;
  pid_t server = -1;
  int serverInput = -1;
  bool published = false;
  bool storeReady = false;

  void StopServer() {
    if (serverInput >= 0) close(serverInput);
    serverInput = -1;
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    server = -1;
  }
  ~Setting() {
    StopServer();
    std::error_code error;
    if (!root.empty()) std::filesystem::remove_all(root, error);
  }
};

Setting& TheSetting() {
  static Setting setting;
  static bool made = false;
  if (made) return setting;
  made = true;
  std::string root = std::filesystem::temp_directory_path().string() + "/vyr-gather-bench-XXXXXX";
  if (!mkdtemp(&root[0])) return setting;
  setting.root = root;
  setting.store = root + "/store";
  std::error_code error;
  std::filesystem::create_directories(setting.store + "/__VYRData", error);
  chmod(setting.store.c_str(), 0777);  // as the tests' storage roots
  chmod((setting.store + "/__VYRData").c_str(), 0777);
  setting.storeReady = !error && bench::LoadStandInEngine();
  return setting;
}

// Starts the server; its port, or 0.
int StartServer(Setting& setting) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return 0;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::string script = Script("gather_server.py"), www = setting.root + "/www", log = setting.root + "/log";
  char* argv[] = {const_cast<char*>(VYR_PYTHON), &script[0], &www[0], &log[0], nullptr};
  if (posix_spawn(&setting.server, VYR_PYTHON, &actions, nullptr, argv, environ) != 0) setting.server = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  setting.serverInput = toChild[1];
  std::string line;
  char c;
  while (read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
  close(fromChild[0]);
  return std::atoi(line.c_str());
}

// A fresh server over an empty root with the site published on it, its files also in a
// full-site archive when `full`; false when any of it fails.
bool Publish(bool full, int files) {
  Setting& setting = TheSetting();
  setting.StopServer();
  setting.published = false;
  if (setting.root.empty()) return false;
  const std::string root = setting.root;
  std::error_code error;
  for (const char* folder : {"/www", "/log", "/reference"}) {
    std::filesystem::remove_all(root + folder, error);
    std::filesystem::create_directories(root + folder, error);
  }
  int port = StartServer(setting);
  if (port <= 0) return false;
  setting.base = "http://127.0.0.1:" + std::to_string(port);

  // The folder comes from mkdtemp under the temporary folder: no character to escape.
  std::string scenario = "{\"root\": \"" + root + "/www\", \"base\": \"" + setting.base + "\", \"keys\": \"" +
                         VYR_FILELISTS_DIR + "\", \"site\": \"" + cSiteName + "\", \"version\": 3, " +
                         (full ? "\"full\": true, " : "") + "\"files\": [";
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.bin", i);
    scenario += std::string(i ? ", " : "") + "{\"name\": \"" + name +
                "\", \"random\": " + std::to_string(FileBytes(files)) + ", \"seed\": " + std::to_string(i) + "}";
  }
  scenario += "]}";
  std::ofstream(root + "/scenario.json") << scenario;
  // The site, then the peer's inputs from the publisher's result: a curl config of one
  // URL and output a file and the digests that sha1sum checks (the agent's files are
  // checked by them too).
  std::string command = std::string(VYR_PYTHON) + " " + Quote(Script("make_gather_site.py")) + " " +
                        Quote(root + "/scenario.json") + " > " + Quote(root + "/result.json") + " && " + VYR_PYTHON +
                        " -c " + Quote(R"(
import json, sys
result = json.load(open(sys.argv[1]))
folder = sys.argv[2]
with open(folder + "/expected.sha1", "w") as out:
    for name, file in result["files"].items():
        out.write("%s  %s\n" % (file["sha1"], name))
with open(folder + "/fetch.cfg", "w") as out:
    for name in result["files"]:
        out.write('url = "%s/files/bench/%s"\noutput = "%s"\n' % (sys.argv[3], name, name))
with open(folder + "/fetch.sh", "w") as out:
    out.write("set -e\ncd '%s'\n" % folder)
    out.write("curl --http1.0 -sf --config fetch.cfg\n")
    out.write("sha1sum -c --quiet expected.sha1\n")
print(result["gather_url"])
print(result.get("full_size", 0))
)") + " " + Quote(root + "/result.json") +
                        " " + Quote(root + "/reference") + " " + Quote(setting.base);
  FILE* run = popen(command.c_str(), "r");
  char url[512] = {}, size[64] = {};
  bool read = run && std::fgets(url, sizeof url, run) != nullptr && std::fgets(size, sizeof size, run) != nullptr;
  if (run) pclose(run);
  if (!read) return false;
  setting.gatherURL = url;
  while (!setting.gatherURL.empty() && setting.gatherURL.back() == '\n') setting.gatherURL.pop_back();
  setting.fullSize = std::strtoul(size, nullptr, 10);
  setting.referenceScript = root + "/reference/fetch.sh";
  setting.published = !setting.gatherURL.empty() && (!full || setting.fullSize > 0);
  return setting.published;
}

bool Ready(benchmark::State& state, bool full, int files) {
  if (Publish(full, files)) return true;
  state.SkipWithError("the site could not be published");
  return false;
}

void CurlConfigWithSha1sum(benchmark::State& state, int files, bool full) {
  if (!Ready(state, full, files)) return;
  const std::string command = "sh " + Quote(TheSetting().referenceScript);
  for (auto _ : state) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(TheSetting().root + "/reference", error))
      if (entry.path().extension() == ".bin") std::filesystem::remove(entry.path(), error);
    Clock::time_point start = Clock::now();
    int status = std::system(command.c_str());
    state.SetIterationTime(Seconds(start));
    if (status != 0) {
      state.SkipWithError("the curl peer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files * static_cast<int64_t>(FileBytes(files)));
}

TransportStatus AcceptAll(const STDFileList&, const Site&) { return TransportStatus::Success(); }

// An empty store over the benchmark's storage root (the reset forgets the root too).
void ResetStore() {
  test_support::ResetContentStore();
  StoragePath::SetStorageLocation(FileLocation(TheSetting().store.c_str()));
}

// The request lines the server logged that hold the text.
int CountRequests(const std::string& part) {
  std::ifstream in(TheSetting().root + "/log/requests.log");
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) ++count;
  return count;
}

// A fresh site gathering from `gatherURL` with the file-list fixtures' masthead,
// synchronised once by Gather::SyncSite (only that is timed), its files then
// checked against the published digests by sha1sum, and the site deleted again.
bool GatherTheSiteWithTheAgent(const std::string& gatherURL, int expected, double& seconds, std::string& failure) {
  seconds = 0;
  ResetStore();
  Site* site = Site::CreateSite(SiteType(), URL(ConstData(gatherURL.c_str())), cSiteName, "from");
  if (site == nullptr) {
    failure = "the site could not be made";
    return false;
  }
  const FileLocation masthead = StoragePath::SiteMastheadLocation(site->siteFolder);
  std::error_code error;
  std::filesystem::copy_file(std::string(VYR_FILELISTS_DIR) + "/masthead.mh", masthead.FullPathName(),
                             std::filesystem::copy_options::overwrite_existing, error);
  bool done = false;
  if (error) {
    failure = "the masthead could not be stored";
  } else {
    TransportStatus status;
    {
      Gather gather(AdviceList::TheAdviceList(), *site);
      Clock::time_point start = Clock::now();
      status = gather.SyncSite(AcceptAll, Gather::cAgentName, nullptr, masthead, gatherURL.c_str());
      seconds = Seconds(start);
    }
    const std::string folder = site->siteFolder.FullPathName();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.is_regular_file() && entry.path().extension() == ".bin") ++files;
    if (!status.GetSuccess()) {
      failure = std::string("the gather failed: ") + status.GetText().GetText();
    } else if (files != expected) {
      failure = "the gather left " + std::to_string(files) + " files";
    } else if (std::system(("cd " + Quote(folder) + " && sha1sum -c --quiet " +
                            Quote(TheSetting().root + "/reference/expected.sha1"))
                               .c_str()) != 0) {
      failure = "a gathered file does not have the published SHA-1";
    } else {
      done = true;
    }
  }
  Site::DeleteSite(*site);
  return done;
}

// Each iteration one timed gather of the published site into a fresh site.
void TimeGathers(benchmark::State& state, int files) {
  for (auto _ : state) {
    double seconds = 0;
    std::string failure;
    if (!GatherTheSiteWithTheAgent(TheSetting().gatherURL, files, seconds, failure)) {
      state.SkipWithError(failure.c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void GatherSite(benchmark::State& state, int files, bool) {
  if (!Ready(state, false, files)) return;
  TimeGathers(state, files);
  if (!state.error_occurred() && CountRequests("/files/bench/f0") != files * static_cast<int>(state.iterations()))
    state.SkipWithError("the gather did not fetch every file by itself");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files * static_cast<int64_t>(FileBytes(files)));
}

void GatherSiteFromFullArchive(benchmark::State& state, int files, bool) {
  const unsigned long fileBytes = FileBytes(files);
  if (!Ready(state, true, files)) return;
  // Random bytes do not compress, so the archive is about as large as the files; one
  // request for it still costs less than one for each file.
  const uint32_t archiveCost = Gather::SyncCost(1, static_cast<uint32_t>(TheSetting().fullSize));
  const uint32_t byFileCost = Gather::SyncCost(static_cast<uint32_t>(files),
                                               static_cast<uint32_t>(static_cast<unsigned long>(files) * fileBytes));
  if (archiveCost >= byFileCost) {
    state.SkipWithError("the cost rule would not take the archive");
    return;
  }
  TimeGathers(state, files);
  if (!state.error_occurred() && (CountRequests("/files/bench/full.arc") != static_cast<int>(state.iterations()) ||
                                  CountRequests("/files/bench/f0") != 0))
    state.SkipWithError("the gather did not take the full-site archive alone");
  state.counters["archive_bytes"] = static_cast<double>(TheSetting().fullSize);
  state.counters["archive_cost"] = archiveCost;
  state.counters["by_file_cost"] = byFileCost;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files * static_cast<int64_t>(fileBytes));
}

// The file counts of "--gather_files=N,N,..." (taken out of the arguments), else the
// default ones; empty when a count is not a whole number from 1 to the site's bytes.
std::vector<int> TakeFileCounts(int& argc, char** argv) {
  const std::string flag = "--gather_files=";
  std::string text = cDefaultFileCounts;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0)
      text = argv[i] + flag.size();
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  std::vector<int> counts;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    char* end = nullptr;
    const long count = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != 0 || count < 1 || static_cast<unsigned long>(count) > cSiteBytes) return {};
    counts.push_back(static_cast<int>(count));
  }
  return counts;
}

// The name of a benchmark over `files` files, the archive's site when `full`: the
// reporter keeps the times by that name.
std::string RunName(const char* name, int files, bool full) {
  return std::string(name) + "/" + std::to_string(files) + (full ? "/archive_site" : "");
}

void Register(const char* name, void (*function)(benchmark::State&, int, bool), int files, bool full) {
  benchmark::RegisterBenchmark(RunName(name, files, full).c_str(), function, files, full)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2)
      ->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> counts = TakeFileCounts(argc, argv);
  if (counts.empty()) {
    std::fprintf(stderr, "--gather_files takes file counts from 1 up, separated by commas\n");
    return 1;
  }
  // Each count's peer runs beside the agent's gather of the same site; the archive's
  // peer fetches the files of the archive's site.
  for (int files : counts) {
    Register("CurlConfigWithSha1sum", CurlConfigWithSha1sum, files, false);
    Register("GatherSite", GatherSite, files, false);
  }
  Register("CurlConfigWithSha1sum", CurlConfigWithSha1sum, cArchiveFiles, true);
  Register("GatherSiteFromFullArchive", GatherSiteFromFullArchive, cArchiveFiles, true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!TheSetting().storeReady) {
    std::fprintf(stderr, "the storage root or the stand-in engine could not be made\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  TheSetting().StopServer();
  test_support::ResetContentStore();
  auto timeRatio = [&](const std::string& ours, const std::string& peer) {
    auto x = reporter.seconds.find(ours), y = reporter.seconds.find(peer);
    return x == reporter.seconds.end() || y == reporter.seconds.end() || y->second <= 0 ? 0 : x->second / y->second;
  };
  std::printf(
      "\nGather time as a share of one curl --http1.0 --config process, then sha1sum -c, on the same site\n"
      "(ours/peer time, lower is better; 0: not run):\n");
  for (int files : counts)
    std::printf("  file by file, %5d files of %7lu bytes : %.2f  (goal <= %.1f)\n", files, FileBytes(files),
                timeRatio(RunName("GatherSite", files, false), RunName("CurlConfigWithSha1sum", files, false)),
                cByFileGoal);
  std::printf("  full-site archive, %d files of %lu bytes : %.2f  (goal <= %.1f)\n", cArchiveFiles,
              FileBytes(cArchiveFiles),
              timeRatio(RunName("GatherSiteFromFullArchive", cArchiveFiles, true),
                        RunName("CurlConfigWithSha1sum", cArchiveFiles, true)),
              cArchiveGoal);
  benchmark::Shutdown();
  return 0;
}
