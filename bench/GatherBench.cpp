// Gathering a signed site of 1,000 files of random bytes (100 MB in all) from the gather
// test server (tests/Platform/Gather/gather_server.py) on 127.0.0.1, published once by
// make_gather_site.py. The reference fetches the same files one by one with
// `curl --http1.0` and checks them with `sha1sum -c`, measured in the same run; at the
// end the gather's time is printed as a ratio to the reference's. The aim is reported,
// not enforced.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "bench/RatioReporter.h"

extern char** environ;

namespace {

constexpr int cFiles = 1000;
constexpr unsigned long cFileBytes = 104858;  // 1,000 of them: 100 MiB
constexpr const char* cSiteName = "bench";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Script(const char* name) { return std::string(VYR_SOURCE_DIR) + "/tests/Platform/Gather/" + name; }

// The server over root/www, logging into root/log, and the published site.
struct Setting {
  std::string root;
  std::string base;       // http://127.0.0.1:PORT
  std::string gatherURL;  // the site's list
  std::string referenceScript;
  pid_t server = -1;
  int serverInput = -1;
  bool ready = false;

  ~Setting() {
    if (serverInput >= 0) close(serverInput);
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    std::error_code error;
    if (!root.empty()) std::filesystem::remove_all(root, error);
  }
};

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

Setting& TheSetting() {
  static Setting setting;
  static bool made = false;
  if (made) return setting;
  made = true;
  std::string root = std::filesystem::temp_directory_path().string() + "/vyr-gather-bench-XXXXXX";
  if (!mkdtemp(&root[0])) return setting;
  setting.root = root;
  std::error_code error;
  std::filesystem::create_directories(root + "/www", error);
  std::filesystem::create_directories(root + "/log", error);
  std::filesystem::create_directories(root + "/reference", error);
  int port = StartServer(setting);
  if (port <= 0) return setting;
  setting.base = "http://127.0.0.1:" + std::to_string(port);

  // The folder comes from mkdtemp under the temporary folder: no character to escape.
  std::string scenario = "{\"root\": \"" + root + "/www\", \"base\": \"" + setting.base + "\", \"keys\": \"" +
                         VYR_FILELISTS_DIR + "\", \"site\": \"" + cSiteName + "\", \"version\": 3, \"files\": [";
  for (int i = 0; i < cFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.bin", i);
    scenario += std::string(i ? ", " : "") + "{\"name\": \"" + name + "\", \"random\": " + std::to_string(cFileBytes) +
                ", \"seed\": " + std::to_string(i) + "}";
  }
  scenario += "]}";
  std::ofstream(root + "/scenario.json") << scenario;
  // The site, then the reference's inputs from the publisher's result: one curl line a
  // file and the digests that sha1sum checks.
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
)") + " " + Quote(root + "/result.json") +
                        " " + Quote(root + "/reference") + " " + Quote(setting.base);
  FILE* run = popen(command.c_str(), "r");
  char url[512] = {};
  bool read = run && std::fgets(url, sizeof url, run) != nullptr;
  if (run) pclose(run);
  if (!read) return setting;
  setting.gatherURL = url;
  while (!setting.gatherURL.empty() && setting.gatherURL.back() == '\n') setting.gatherURL.pop_back();
  setting.referenceScript = root + "/reference/fetch.sh";
  setting.ready = true;
  return setting;
}

bool Ready(benchmark::State& state) {
  if (TheSetting().ready) return true;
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

// Where the agent's gather of the site will run: a fresh site gathering from `gatherURL`
// with the file-list fixtures' masthead, synchronised once by Gather::SyncSite, its
// 1,000 files checked afterwards. Not written yet: false until the gather exists.
bool GatherTheSiteWithTheAgent(const std::string& gatherURL, double& seconds) {
  (void)gatherURL;
  seconds = 0;
  return false;
}

void GatherSite(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    double seconds = 0;
    if (!GatherTheSiteWithTheAgent(TheSetting().gatherURL, seconds)) {
      state.SkipWithError("the gather is not written yet");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(CurlOneByOneWithSha1sum)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(GatherSite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto x = reporter.seconds.find("GatherSite"), y = reporter.seconds.find("CurlOneByOneWithSha1sum");
  double ratio =
      x == reporter.seconds.end() || y == reporter.seconds.end() || y->second <= 0 ? 0 : x->second / y->second;
  std::printf("\nGather of %d files (%lu bytes each), time as a share of curl one by one with sha1sum:\n", cFiles,
              cFileBytes);
  std::printf("  Gather::SyncSite file by file : %.2f  (0: not run)\n", ratio);
  benchmark::Shutdown();
  return 0;
}
