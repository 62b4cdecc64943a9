// Download throughput of the threaded HTTP client against curl, both fetching the same
// 512 MiB from the scripted loopback server in the same run, once into a folder on disk
// and once into a folder on tmpfs. The ratios (ours over curl's throughput, higher is
// better) are printed at the end with their goals, and beside them how many fsyncs each
// download makes: ours syncs the staged file and its folder before the rename, which
// curl -o does not do.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/Universe/HTTP/GetPostHttp.h"
#include "bench/BenchShell.h"
#include "bench/RatioReporter.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"

namespace {

constexpr long long cDownloadBytes = 512LL << 20;
constexpr double cDiskGoal = 0.90;   // ours/curl throughput on disk, at least
constexpr double cTmpfsGoal = 0.95;  // ours/curl throughput on tmpfs, at least
constexpr long cTmpfsMagic = 0x01021994;
constexpr char cTmpfsParent[] = "/dev/shm";

std::atomic<long> fsyncCalls{0};

}  // namespace

// Counts the fsyncs of this process: defined here, it takes the place of the C
// library's for the client linked into this program.
extern "C" int fsync(int fd) {
  ++fsyncCalls;
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

http_test::HttpTestServer& Server() {
  static http_test::HttpTestServer server;
  return server;
}

std::string DownloadURL() { return Server().URL("/bytes/" + std::to_string(cDownloadBytes)); }

std::string DiskFolder() { return VYR_BINARY_DIR; }

// A folder of our own on tmpfs, or empty when there is none.
const std::string& TmpfsFolder() {
  static const std::string folder = [] {
    struct statfs status {};
    if (statfs(cTmpfsParent, &status) != 0 || static_cast<long>(status.f_type) != cTmpfsMagic) return std::string();
    std::string pattern = std::string(cTmpfsParent) + "/vyr-httpbench-XXXXXX";
    return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
  }();
  return folder;
}

std::string Target(const std::string& folder) { return folder + "/bench-download.bin"; }

bool DownloadedWhole(const std::string& target) {
  struct stat status {};
  return stat(target.c_str(), &status) == 0 && status.st_size == cDownloadBytes;
}

bool GetOnce(const std::string& url, const std::string& target) {
  HeaderHandler hook;
  AuthenticationHandler auth;
  int status = 0;
  int result = GetHttpWithProgress(url.c_str(), auth, target.c_str(), hook, &status, nullptr, nullptr, nullptr);
  return result == 0 && status == 200 && DownloadedWhole(target);
}

void GetHttpInto(benchmark::State& state, const std::string& folder) {
  if (folder.empty()) {
    state.SkipWithError("no tmpfs folder");
    return;
  }
  std::string url = DownloadURL(), target = Target(folder);
  for (auto _ : state) {
    if (!GetOnce(url, target)) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * cDownloadBytes);
  unlink(target.c_str());
}

std::string CurlCommand(const std::string& target) {
  return "curl -s -o " + bench_shell::Quote(target) + " " + bench_shell::Quote(DownloadURL());
}

void CurlInto(benchmark::State& state, const std::string& folder) {
  if (folder.empty()) {
    state.SkipWithError("no tmpfs folder");
    return;
  }
  std::string target = Target(folder), command = CurlCommand(target);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0 || !DownloadedWhole(target)) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * cDownloadBytes);
  unlink(target.c_str());
}

// Ours, counted in this process around one download.
long OurFsyncs(const std::string& folder) {
  long before = fsyncCalls;
  if (!GetOnce(DownloadURL(), Target(folder))) return -1;
  unlink(Target(folder).c_str());
  return fsyncCalls - before;
}

// curl's, from strace's record of one download; -1 when strace is not there or fails.
long CurlFsyncs(const std::string& folder) {
  std::string trace = folder + "/curl-fsyncs.trace";
  std::string command = "strace -f -qq -e trace=fsync,fdatasync,syncfs,sync,sync_file_range -o " +
                        bench_shell::Quote(trace) + " " + CurlCommand(Target(folder)) + " 2>/dev/null";
  long count = -1;
  if (std::system(command.c_str()) == 0) {
    count = 0;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);)
      if (line.find('(') != std::string::npos) ++count;
  }
  unlink(trace.c_str());
  unlink(Target(folder).c_str());
  return count;
}

void PrintRatio(const char* where, const std::string& folder, double ratio, double goal) {
  if (ratio <= 0) {
    std::printf("  %-6s %-40s : not measured  (goal >= %.2f)\n", where, folder.empty() ? "(none)" : folder.c_str(),
                goal);
    return;
  }
  std::printf("  %-6s %-40s : %.2f  (goal >= %.2f, %s)\n", where, folder.c_str(), ratio, goal,
              ratio >= goal ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (Server().Port() == 0) {
    std::fprintf(stderr, "the loopback server did not start\n");
    return 1;
  }
  const std::string disk = DiskFolder(), tmpfs = TmpfsFolder();
  for (auto* registered : {benchmark::RegisterBenchmark("GetHttpToDisk", GetHttpInto, disk),
                           benchmark::RegisterBenchmark("CurlToDisk", CurlInto, disk),
                           benchmark::RegisterBenchmark("GetHttpToTmpfs", GetHttpInto, tmpfs),
                           benchmark::RegisterBenchmark("CurlToTmpfs", CurlInto, tmpfs)})
    registered->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf(
      "\nDownload of %lld MiB from the loopback server, GetHttpWithProgress / curl -o throughput\n"
      "(ours/peer throughput, higher is better):\n",
      cDownloadBytes >> 20);
  PrintRatio("disk", disk, reporter.Ratio("GetHttpToDisk", "CurlToDisk"), cDiskGoal);
  PrintRatio("tmpfs", tmpfs, reporter.Ratio("GetHttpToTmpfs", "CurlToTmpfs"), cTmpfsGoal);
  const std::string& countIn = tmpfs.empty() ? disk : tmpfs;
  long ours = OurFsyncs(countIn), curls = CurlFsyncs(countIn);
  std::printf("fsyncs per download: GetHttpWithProgress %ld (the staged file and its folder), curl -o %s\n", ours,
              curls < 0 ? "not counted (no strace)" : std::to_string(curls).c_str());
  if (!tmpfs.empty()) rmdir(tmpfs.c_str());
  benchmark::Shutdown();
  return 0;
}
