// Download throughput of the threaded HTTP client to disk against curl, both fetching the
// same 512 MiB from the scripted loopback server in the same run. The ratio is printed at
// the end (aim: at least 0.9).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Universe/HTTP/GetPostHttp.h"
#include "bench/RatioReporter.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"

namespace {

constexpr long long cDownloadBytes = 512LL << 20;

http_test::HttpTestServer& Server() {
  static http_test::HttpTestServer server;
  return server;
}

std::string DownloadURL() { return Server().URL("/bytes/" + std::to_string(cDownloadBytes)); }

std::string Target() { return std::string(VYR_BINARY_DIR) + "/bench-download.bin"; }

bool DownloadedWhole() {
  struct stat status {};
  return stat(Target().c_str(), &status) == 0 && status.st_size == cDownloadBytes;
}

void GetHttpToDisk(benchmark::State& state) {
  std::string url = DownloadURL();
  for (auto _ : state) {
    HeaderHandler hook;
    AuthenticationHandler auth;
    int status = 0;
    int result = GetHttpWithProgress(url.c_str(), auth, Target().c_str(), hook, &status, nullptr, nullptr, nullptr);
    if (result != 0 || status != 200 || !DownloadedWhole()) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * cDownloadBytes);
}

void CurlToDisk(benchmark::State& state) {
  std::string command = "curl -s -o " + Target() + " " + DownloadURL();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0 || !DownloadedWhole()) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * cDownloadBytes);
}

BENCHMARK(GetHttpToDisk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CurlToDisk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (Server().Port() == 0) {
    std::fprintf(stderr, "the loopback server did not start\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nDownload throughput, %lld MiB to disk from the loopback server (aim in brackets):\n",
              cDownloadBytes >> 20);
  std::printf("  GetHttpWithProgress / curl -o : %.2f  (>= 0.90)\n", reporter.Ratio("GetHttpToDisk", "CurlToDisk"));
  unlink(Target().c_str());
  benchmark::Shutdown();
  return 0;
}
