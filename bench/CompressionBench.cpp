// Compressed-file write and read throughput against plain zlib compress and uncompress
// of the same content, timed side by side in every iteration. The "ratio" counter is
// the reference's time over ours (1.0: as fast as plain zlib; aim for the read >= 0.9),
// printed again at the end with the way it goes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "Platform/Compression/CompressedFileReader.h"
#include "Platform/Compression/CompressedFileWriter.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWritingPath.h"

namespace {

// 8,388,608 bytes, which makes 128 pieces of 65,536 bytes.
constexpr size_t cContentSize = 8 << 20;  // bytes
constexpr size_t cPieceSize = 64 << 10;   // bytes per write and read call

using Clock = std::chrono::steady_clock;

// Text-like content that compresses about as well as site content does.
const std::string& Content() {
  // Built once, on the first call. Both benchmarks call Content before their timed loops, so the
  // building is not measured. The fixed seed gives the same text on every run, which keeps results
  // comparable.
  static const std::string content = [] {
    std::string text;
    unsigned state = 12345;
    while (text.size() < cContentSize) {
      state = state * 1103515245u + 12345u;
      text += "Relevance: exists file \"/etc/site-" + std::to_string(state % 5000) + ".conf\" and version " +
              std::to_string((state >> 8) % 97) + "\r\n";
    }
    // The loop stops only after a whole line has reached or passed the size, so the surplus is cut
    // off here.
    text.resize(cContentSize);
    return text;
  }();
  return content;
}

// Owns a temporary file for the length of one benchmark call. mkstemp creates the file and so
// reserves its name; the descriptor is closed at once because the benchmarks open the file by
// path.
struct ScratchFile {
  ScratchFile() {
    char pattern[] = "/tmp/vyr-compression-bench-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd != -1) close(fd);
    path = pattern;
  }
  ~ScratchFile() { unlink(path.c_str()); }
  std::string path;
};

// The ratios measured, for the summary; 0 when not run.
double writeRatio = 0, readRatio = 0;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void WriteCompressedFile(const std::string& path) {
  const std::string& content = Content();
  // The file already exists, from mkstemp or an earlier iteration, so it must be opened in a way
  // that accepts an existing file and starts it anew.
  FileWritingPath file(FileLocation(path.c_str()), FileWritingPath::OpenNewFileOrAsNewFile());
  CompressedFileWriter writer(file);
  for (size_t at = 0; at < content.size(); at += cPieceSize)
    writer << ConstData(content.data() + at, std::min(cPieceSize, content.size() - at));
  writer.End();
}

void CompressedFileWrite(benchmark::State& state) {
  const std::string& content = Content();
  ScratchFile scratch;
  // compressBound gives the worst-case size, so compress cannot run out of room.
  std::vector<Bytef> compressed(compressBound(content.size()));
  double ours = 0, reference = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    WriteCompressedFile(scratch.path);
    ours += Seconds(start);

    start = Clock::now();
    // compress takes the capacity in this variable and leaves the compressed size in it, so it
    // must be set again in every iteration.
    uLongf length = compressed.size();
    compress(compressed.data(), &length, reinterpret_cast<const Bytef*>(content.data()), content.size());
    benchmark::DoNotOptimize(length);
    reference += Seconds(start);
  }
  // With 0.2 s for zlib and 0.25 s for ours the ratio is 0.8. The library may call this function
  // several times while it settles the iteration count; the last call's value stays for the
  // summary.
  writeRatio = ours > 0 ? reference / ours : 0;
  state.counters["ratio"] = writeRatio;
  // Uses our time alone: 10 iterations in 0.5 s give 83,886,080 / 0.5 / 1e6, about 168 MB/s.
  state.counters["MB/s"] = benchmark::Counter(double(content.size()) * state.iterations() / ours / 1e6);
}

void CompressedFileRead(benchmark::State& state) {
  const std::string& content = Content();
  ScratchFile scratch;
  // Both compressed forms are made once, before the timing, so the loop measures reading only.
  WriteCompressedFile(scratch.path);
  std::vector<Bytef> compressed(compressBound(content.size()));
  uLongf compressedLength = compressed.size();
  compress(compressed.data(), &compressedLength, reinterpret_cast<const Bytef*>(content.data()), content.size());
  std::vector<unsigned char> piece(cPieceSize);
  std::vector<Bytef> plain(content.size());
  // One reader serves all iterations, restarted by Start, so its construction is not timed.
  auto reader = std::make_unique<CompressedFileReader>();

  double ours = 0, reference = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    FileReadingPath file(FileLocation(scratch.path.c_str()));
    reader->Start(file);
    size_t total = 0;
    while (reader->Unfinished()) {
      // A new Buffer over the same memory for each read, so that WrittenLength counts that read
      // alone.
      Buffer buffer(piece.data(), piece.size());
      *reader >> buffer;
      total += buffer.WrittenLength();
    }
    // Kept inside the timed part for a fair comparison, since uncompress also checks its checksum.
    reader->VerifyContent();
    benchmark::DoNotOptimize(total);
    ours += Seconds(start);

    start = Clock::now();
    // Set again each time, as uncompress overwrites the capacity with the length it produced.
    uLongf length = plain.size();
    uncompress(plain.data(), &length, compressed.data(), compressedLength);
    benchmark::DoNotOptimize(length);
    reference += Seconds(start);
  }
  readRatio = ours > 0 ? reference / ours : 0;
  state.counters["ratio"] = readRatio;
  state.counters["MB/s"] = benchmark::Counter(double(content.size()) * state.iterations() / ours / 1e6);
}

}  // namespace

// The time the library itself reports covers our work and zlib's together; the counters are what
// separate them.
BENCHMARK(CompressedFileWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(CompressedFileRead)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nCompressed files, %zu MiB, zlib time / ours (throughput ratio, higher is better; aim in brackets):\n",
              cContentSize >> 20);
  // A benchmark left out by a filter prints 0.00 here. The aim is only shown: a lower ratio does
  // not change the exit code.
  std::printf("  write vs compress   : %.2f\n", writeRatio);
  std::printf("  read vs uncompress  : %.2f  (>= 0.90)\n", readRatio);
  benchmark::Shutdown();
  return 0;
}
