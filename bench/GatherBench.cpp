// Gathering a signed site of 1,000 files of random bytes (100 MB in all) from the gather
// test server (tests/Platform/Gather/gather_server.py) on 127.0.0.1, published by
// make_gather_site.py. The reference fetches the same files one by one with
// `curl --http1.0` and checks them with `sha1sum -c`, measured in the same run. The
// agent gathers the site file by file and, published again with a full-site archive,
// by that archive. At the end each gather's time is printed as a ratio to the
// reference's. The aim is reported, not enforced.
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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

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

constexpr int cFiles = 1000;
constexpr unsigned long cFileBytes = 104858;  // 1,000 of them: 100 MiB
constexpr const char* cSiteName = "bench";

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
bool Publish(bool full) {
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
  for (int i = 0; i < cFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.bin", i);
    scenario += std::string(i ? ", " : "") + "{\"name\": \"" + name + "\", \"random\": " + std::to_string(cFileBytes) +
                ", \"seed\": " + std::to_string(i) + "}";
  }
  scenario += "]}";
  std::ofstream(root + "/scenario.json") << scenario;
  // The site, then the reference's inputs from the publisher's result: one curl line a
  // file and the digests that sha1sum checks (the agent's files are checked by them too).
  std::string command = std::string(VYR_PYTHON) + " " + Quote(Script("make_gather_site.py")) + " " +
                        Quote(root + "/scenario.json") + " > " + Quote(root + "/result.json") + " && " + VYR_PYTHON +
                        " -c " + Quote(R"(
import json, sys
result = json.load(open(sys.argv[1]))
folder = sys.argv[2]
with open(folder + "/expected.sha1", "w") as out:
    for name, file in result["files"].items():
        out.write("%s  %s\n" % (file["sha1"], name))
with open(folder + "/fetch.sh", "w") as out:
    out.write("set -e\ncd '%s'\n" % folder)
    for name in result["files"]:
        out.write("curl --http1.0 -sf -o '%s' '%s/files/bench/%s'\n" % (name, sys.argv[3], name))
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

bool Ready(benchmark::State& state, bool full = false) {
  if (Publish(full)) return true;
  state.SkipWithError("the site could not be published");
  return false;
}

void CurlOneByOneWithSha1sum(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string command = "sh " + Quote(TheSetting().referenceScript);
  for (auto _ : state) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(TheSetting().root + "/reference", error))
      if (entry.path().extension() == ".bin") std::filesystem::remove(entry.path(), error);
    Clock::time_point start = Clock::now();
    int status = std::system(command.c_str());
    state.SetIterationTime(Seconds(start));
    if (status != 0) {
      state.SkipWithError("the curl reference failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * cFiles * cFileBytes);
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
// synchronised once by Gather::SyncSite (only that is timed), its 1,000 files then
// checked against the published digests by sha1sum, and the site deleted again.
bool GatherTheSiteWithTheAgent(const std::string& gatherURL, double& seconds, std::string& failure) {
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
    } else if (files != cFiles) {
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
void TimeGathers(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = 0;
    std::string failure;
    if (!GatherTheSiteWithTheAgent(TheSetting().gatherURL, seconds, failure)) {
      state.SkipWithError(failure.c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void GatherSite(benchmark::State& state) {
  if (!Ready(state)) return;
  TimeGathers(state);
  if (!state.error_occurred() && CountRequests("/files/bench/f0") != cFiles * static_cast<int>(state.iterations()))
    state.SkipWithError("the gather did not fetch every file by itself");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * cFiles * cFileBytes);
}

void GatherSiteFromFullArchive(benchmark::State& state) {
  if (!Ready(state, true)) return;
  // Random bytes do not compress, so the archive is about as large as the files; one
  // request for it still costs less than one for each file.
  const uint32_t archiveCost = Gather::SyncCost(1, static_cast<uint32_t>(TheSetting().fullSize));
  const uint32_t byFileCost = Gather::SyncCost(cFiles, static_cast<uint32_t>(cFiles * cFileBytes));
  if (archiveCost >= byFileCost) {
    state.SkipWithError("the cost rule would not take the archive");
    return;
  }
  TimeGathers(state);
  if (!state.error_occurred() && (CountRequests("/files/bench/full.arc") != static_cast<int>(state.iterations()) ||
                                  CountRequests("/files/bench/f0") != 0))
    state.SkipWithError("the gather did not take the full-site archive alone");
  state.counters["archive_bytes"] = static_cast<double>(TheSetting().fullSize);
  state.counters["archive_cost"] = archiveCost;
  state.counters["by_file_cost"] = byFileCost;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * cFiles * cFileBytes);
}

BENCHMARK(CurlOneByOneWithSha1sum)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(GatherSite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(GatherSiteFromFullArchive)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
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
  auto timeRatio = [&](const char* ours) {
    auto x = reporter.seconds.find(ours), y = reporter.seconds.find("CurlOneByOneWithSha1sum");
    return x == reporter.seconds.end() || y == reporter.seconds.end() || y->second <= 0 ? 0 : x->second / y->second;
  };
  std::printf("\nGather of %d files (%lu bytes each), time as a share of curl one by one with sha1sum:\n", cFiles,
              cFileBytes);
  std::printf("  Gather::SyncSite file by file : %.2f  (0: not run)\n", timeRatio("GatherSite"));
  std::printf("  Gather::SyncSite full archive : %.2f  (0: not run)\n", timeRatio("GatherSiteFromFullArchive"));
  benchmark::Shutdown();
  return 0;
}
