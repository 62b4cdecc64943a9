// Throughput of a download job against curl, both fetching the same 512 MiB from nginx on
// loopback into a folder on tmpfs in the same run. The job checks the file as it lands
// (one SHA-1 record a 10,000-byte chunk, then the whole file's SHA-1), so its reference is
// the same work done by hand: curl -o, then sha1sum. Bare curl -o is shown too. The
// ratios (ours over the reference's throughput, higher is better) are printed with their
// goal. A smaller download on disk shows the price of the job's fsync per block, with the
// fsync counts of both.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "DownloadManager/DownloadManager.h"
#include "DownloadManager/JobThread.h"
#include "bench/BenchShell.h"
#include "bench/RatioReporter.h"
#include "tests/TestSupport/NginxServer.h"

namespace {

constexpr long long cTmpfsBytes = 512LL << 20;
constexpr long long cDiskBytes = 64LL << 20;  // smaller: every block is fsynced on disk
constexpr double cTmpfsGoal = 0.90;           // job / (curl -o then sha1sum), at least
constexpr long cTmpfsMagic = 0x01021994;
constexpr char cTmpfsParent[] = "/dev/shm";

std::atomic<long> fsyncCalls{0};

}  // namespace

// Counts this process's fsyncs: defined here, it takes the place of the C library's for
// the job linked into this program.
extern "C" int fsync(int fd) {
  ++fsyncCalls;
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;

// A private folder below parent, removed at exit; empty when it cannot be made.
std::string MakeFolder(const std::string& parent, bool needTmpfs) {
  if (needTmpfs) {
    struct statfs status {};
    if (statfs(parent.c_str(), &status) != 0 || static_cast<long>(status.f_type) != cTmpfsMagic) return "";
  }
  std::string pattern = parent + "/vyr-downloadbench-XXXXXX";
  return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

struct Place {
  std::string folder;  // holds www/ (nginx's root) and __VYRData/ (the job folders)
  long long bytes = 0;
  std::string Www() const { return folder + "/www"; }
  std::string Storage() const { return folder + "/__VYRData/__Download"; }
  std::string Source() const { return Www() + "/big.bin"; }
  std::string Target() const { return folder + "/curl.bin"; }
};

Place& Tmpfs() {
  static Place place{MakeFolder(cTmpfsParent, true), cTmpfsBytes};
  return place;
}
Place& Disk() {
  static Place place{MakeFolder(VYR_BINARY_DIR, false), cDiskBytes};
  return place;
}

// The source file and its SHA-1 by sha1sum.
std::string Prepare(const Place& place) {
  fs::create_directories(place.Www());
  fs::create_directories(place.Storage());
  const std::string command = "head -c " + std::to_string(place.bytes) + " /dev/urandom > " +
                              bench_shell::Quote(place.Source()) + " && sha1sum " + bench_shell::Quote(place.Source());
  std::string sum;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, pipe) != nullptr) sum.assign(line, 40);
    pclose(pipe);
  }
  return sum;
}

struct Peer {
  explicit Peer(const Place& place) : sha1(Prepare(place)), nginx(place.Www()) {}
  std::string URL() const { return nginx.URL("/big.bin"); }
  const std::string sha1;
  const test_support::NginxServer nginx;
};

Peer& PeerOf(const Place& place) {
  static std::unique_ptr<Peer> tmpfs, disk;
  std::unique_ptr<Peer>& peer = &place == &Tmpfs() ? tmpfs : disk;
  if (!peer) peer = std::make_unique<Peer>(place);
  return *peer;
}

bool Whole(const std::string& path, long long bytes) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_size == bytes;
}

// One job as the action starter runs it, to its success file; false on anything else.
bool JobOnce(const Place& place, unsigned long id) {
  const Peer& peer = PeerOf(place);
  static DownloadManager manager;
  manager.SetStoragePath(FileLocation(place.Storage().c_str()));
  DownloadList list;
  list.Add(ConstData(peer.URL().c_str()), ConstData(("size:" + std::to_string(place.bytes)).c_str()),
           ConstData(("sha1:" + peer.sha1).c_str()));
  if (manager.ProcessJobRequest(id, Stringy(), list, DownloadConfiguration()) != DownloadManager::JobInProgress)
    return false;
  for (unsigned long collected = 0; collected != id;) {
    manager.DoWork(collected, Stringy());
    if (collected != id) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  unsigned long wait = 0;
  const bool ready = manager.DownloadStatus(id, Stringy(), wait) == DownloadManager::JobReady &&
                     Whole(place.Storage() + "/" + std::to_string(id) + "/1", place.bytes);
  fs::remove_all(place.Storage() + "/" + std::to_string(id));
  return ready;
}

void Job(benchmark::State& state, Place* place) {
  if (place->folder.empty() || PeerOf(*place).nginx.Port() == 0 || PeerOf(*place).sha1.size() != 40) {
    state.SkipWithError("no folder or no nginx");
    return;
  }
  static unsigned long id = 0;
  for (auto _ : state)
    if (!JobOnce(*place, ++id)) state.SkipWithError("download failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * place->bytes);
}

void Curl(benchmark::State& state, Place* place, bool thenSha1) {
  if (place->folder.empty() || PeerOf(*place).nginx.Port() == 0) {
    state.SkipWithError("no folder or no nginx");
    return;
  }
  std::string command = "curl -s -o " + bench_shell::Quote(place->Target()) + " " + PeerOf(*place).URL();
  if (thenSha1) command += " && sha1sum " + bench_shell::Quote(place->Target()) + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0 || !Whole(place->Target(), place->bytes)) state.SkipWithError("curl failed");
  unlink(place->Target().c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * place->bytes);
}

// curl's fsyncs, from strace's record of one download; -1 without strace.
long CurlFsyncs(const Place& place) {
  const std::string trace = place.folder + "/curl-fsyncs.trace";
  const std::string command = "strace -f -qq -e trace=fsync,fdatasync,syncfs,sync,sync_file_range -o " +
                              bench_shell::Quote(trace) + " curl -s -o " + bench_shell::Quote(place.Target()) + " " +
                              PeerOf(place).URL() + " 2>/dev/null";
  long count = -1;
  if (std::system(command.c_str()) == 0) {
    count = 0;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);)
      if (line.find('(') != std::string::npos) ++count;
  }
  unlink(trace.c_str());
  unlink(place.Target().c_str());
  return count;
}

void PrintRatio(const char* what, double ratio, double goal) {
  if (ratio <= 0) {
    std::printf("  %-44s : not measured\n", what);
    return;
  }
  if (goal > 0)
    std::printf("  %-44s : %.2f  (goal >= %.2f, %s)\n", what, ratio, goal, ratio >= goal ? "met" : "missed");
  else
    std::printf("  %-44s : %.2f\n", what, ratio);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (auto* registered : {
           benchmark::RegisterBenchmark("JobToTmpfs", Job, &Tmpfs()),
           benchmark::RegisterBenchmark("CurlThenSha1sumToTmpfs", Curl, &Tmpfs(), true),
           benchmark::RegisterBenchmark("CurlToTmpfs", Curl, &Tmpfs(), false),
           benchmark::RegisterBenchmark("JobToDisk", Job, &Disk()),
           benchmark::RegisterBenchmark("CurlThenSha1sumToDisk", Curl, &Disk(), true),
       })
    registered->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nDownload from nginx on loopback, job / reference throughput (higher is better):\n");
  PrintRatio(("tmpfs " + std::to_string(cTmpfsBytes >> 20) + " MiB, job / curl -o then sha1sum").c_str(),
             reporter.Ratio("JobToTmpfs", "CurlThenSha1sumToTmpfs"), cTmpfsGoal);
  PrintRatio("tmpfs, job / bare curl -o", reporter.Ratio("JobToTmpfs", "CurlToTmpfs"), 0);
  PrintRatio(("disk " + std::to_string(cDiskBytes >> 20) + " MiB, job / curl -o then sha1sum").c_str(),
             reporter.Ratio("JobToDisk", "CurlThenSha1sumToDisk"), 0);
  if (!Disk().folder.empty() && PeerOf(Disk()).nginx.Port() != 0) {
    const long before = fsyncCalls;
    const bool done = JobOnce(Disk(), 1000000);
    const long ours = fsyncCalls - before, curls = CurlFsyncs(Disk());
    std::printf(
        "fsyncs per %lld MiB download on disk: job %s (each block, each checksum record, the success file "
        "and its folder), curl -o %s\n",
        cDiskBytes >> 20, done ? std::to_string(ours).c_str() : "not counted",
        curls < 0 ? "not counted (no strace)" : std::to_string(curls).c_str());
  }
  for (const Place* place : {&Tmpfs(), &Disk()})
    if (!place->folder.empty()) fs::remove_all(place->folder);
  benchmark::Shutdown();
  return 0;
}
