// Upload throughput of the upload worker against curl, both posting the same 512 MiB to
// the lab's upload program (demo/lab_server.py) on loopback in the same run: the worker
// in chunks of 64 MiB (after its 200-byte first chunk), driven step by step with no
// waits, and curl --data-binary posting the file as one chunk. The ratios (ours over
// curl's throughput, higher is better) are printed at the end, with the one at the
// default chunk size beside the goal's.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/Universe/UploadManager/UploadManager.h"
#include "bench/BenchShell.h"
#include "bench/RatioReporter.h"
#include "tests/TestSupport/SpawnedChild.h"

namespace {

constexpr long long cUploadBytes = 512LL << 20;
constexpr uint32_t cLargeChunkBytes = 64u << 20;
constexpr double cGoal = 0.90;  // ours/curl throughput at 64 MiB chunks, at least
// Not a SHA-1 of the content: the lab's check is switched off, so both sides time the
// transfer only.
constexpr char cName[] = "0123456789abcdef0123456789abcdef01234567";
constexpr int cStepBound = 100000;  // more steps than any upload here takes

struct Lab {
  Lab() {
    char pattern[] = "/tmp/vyr-uploadbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    root = pattern;
    mkdir((root + "/buffer").c_str(), 0700);
    mkdir((root + "/buffer/sha1").c_str(), 0700);
    mkdir((root + "/log").c_str(), 0700);
    std::ofstream(root + "/log/control.json") << "{\"upload_check_sha1\": false}";
    source = root + "/source.bin";
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, 0);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 4093);
    for (long long n = 0; n < cUploadBytes; n += static_cast<long long>(block.size())) out << block;
    out.close();
    server = std::make_unique<test_support::SpawnedChild>(
        std::vector<std::string>{VYR_PYTHON, std::string(VYR_SOURCE_DIR) + "/demo/lab_server.py", root + "/root",
                                 root + "/log", "--lifetime", "3600"},
        false);
    port = server->Started() ? std::atoi(server->ReadLine().c_str()) : 0;
  }
  ~Lab() {
    server.reset();
    if (!root.empty()) std::system(("rm -rf " + bench_shell::Quote(root)).c_str());
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string InBuffer() const { return root + "/buffer/sha1/" + cName; }
  std::string Stored() const { return root + "/log/uploads/" + cName; }

  std::string root, source;
  std::unique_ptr<test_support::SpawnedChild> server;
  int port = 0;
};

Lab& TheLab() {
  static Lab lab;
  return lab;
}

bool StoredWhole() {
  struct stat status {};
  return stat(TheLab().Stored().c_str(), &status) == 0 && status.st_size == cUploadBytes;
}

void Worker(benchmark::State& state, uint32_t chunkBytes) {
  Lab& lab = TheLab();
  UploadManager worker("", true);
  worker.SetBufferDirectory((lab.root + "/buffer").c_str());
  worker.SetParentRelayURL(lab.Base().c_str());
  worker.SetChunkSize(chunkBytes);
  for (auto _ : state) {
    state.PauseTiming();
    unlink(lab.Stored().c_str());
    // A link: the worker deletes the buffer's name once the lab holds the file.
    if (link(lab.source.c_str(), lab.InBuffer().c_str()) != 0) state.SkipWithError("no buffer file");
    state.ResumeTiming();
    int steps = 0;
    while (access(lab.InBuffer().c_str(), F_OK) == 0 && steps++ < cStepBound) worker.DoWork();
    if (worker.LastResult() != cUploadBytes || !StoredWhole()) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * cUploadBytes);
}

void Curl(benchmark::State& state) {
  Lab& lab = TheLab();
  const std::string url = lab.Base() + "/cgi-bin/vtmarven/postfile.exe?sha1=" + cName + "&range=0," +
                          std::to_string(cUploadBytes - 1) + "," + std::to_string(cUploadBytes);
  // No "Expect: 100-continue": the upload program answers only once the body is in, so
  // curl would wait a second for a go-ahead that never comes.
  const std::string command =
      "curl -s -o /dev/null -H 'Expect:' -H 'Content-Type: application/octet-stream' "
      "--data-binary @" +
      bench_shell::Quote(lab.source) + " " + bench_shell::Quote(url);
  for (auto _ : state) {
    state.PauseTiming();
    unlink(lab.Stored().c_str());
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0 || !StoredWhole()) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * cUploadBytes);
}

void PrintRatio(const char* what, double ratio, const char* goal) {
  if (ratio <= 0)
    std::printf("  %-28s : not measured\n", what);
  else
    std::printf("  %-28s : %.2f  %s\n", what, ratio, goal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (TheLab().port <= 0) {
    std::fprintf(stderr, "the lab server did not start\n");
    return 1;
  }
  for (auto* registered :
       {benchmark::RegisterBenchmark("UploadWorker64MiBChunks", Worker, cLargeChunkBytes),
        benchmark::RegisterBenchmark("CurlDataBinary", Curl),
        benchmark::RegisterBenchmark("UploadWorkerDefaultChunks", Worker, UploadManager::cDefaultChunkBytes)})
    registered->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  char goal[64];
  std::snprintf(goal, sizeof goal, "(goal >= %.2f, %s)", cGoal,
                reporter.Ratio("UploadWorker64MiBChunks", "CurlDataBinary") >= cGoal ? "met" : "missed");
  std::printf(
      "\nUpload of %lld MiB to the lab's upload program, upload worker / curl --data-binary throughput\n"
      "(ours/peer throughput, higher is better):\n",
      cUploadBytes >> 20);
  PrintRatio("chunks of 64 MiB", reporter.Ratio("UploadWorker64MiBChunks", "CurlDataBinary"), goal);
  PrintRatio("chunks of 131,072 (default)", reporter.Ratio("UploadWorkerDefaultChunks", "CurlDataBinary"), "(no goal)");
  benchmark::Shutdown();
  return 0;
}
