// Throughput of the foundation's checksums against the libraries they are measured by:
// Sha1Receiver against OpenSSL's EVP SHA-1, and CRC-32/BZIP2 against zlib's crc32 (a
// different CRC, but the reference for CRC speed), both as ReceiveCRC runs it and through
// the tables alone, the path of processors without carry-less multiplication. Every benchmark runs over the
// same 64 MiB buffer in one process, and the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Platform/Universe/Checksums/CRC.h"
#include "Platform/Universe/Checksums/CRCTable.h"
#include "Platform/Universe/Checksums/Sha1Receiver.h"
#include "bench/RatioReporter.h"

namespace {
// A multiple of 8, so the fill loop in TheBuffer, which writes 8 bytes a step, reaches the last
// byte; a size that is not would leave up to 7 zero bytes at the end.
constexpr size_t cBufferSize = size_t(64) << 20;  // bytes

// Filled once, on the first call, and then shared as const by every benchmark. The fixed seed
// gives the same bytes in each run, so runs can be compared.
const std::vector<unsigned char>& TheBuffer() {
  static const std::vector<unsigned char> buffer = [] {
    std::vector<unsigned char> bytes(cBufferSize);
    std::mt19937_64 random(1);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      uint64_t v = random();
      // Lowest byte first by shifting, so the contents do not depend on the machine's byte order:
      // 0x0102030405060708 is stored as 08, 07, ... 01.
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    return bytes;
  }();
  return buffer;
}

// The receiver and the value are made outside the loop, so only the digest itself is timed, from
// Start to reading the value out.
void Sha1ReceiverThroughput(benchmark::State& state) {
  const std::vector<unsigned char>& buffer = TheBuffer();
  Sha1Receiver sha1;
  Sha1Value value;
  for (auto _ : state) {
    sha1.Start();
    sha1.Receive(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    sha1.ReceiveEnd();
    sha1.GetSha1Value(value);
    // Marks the result as used; without it the compiler could drop work whose outcome nobody
    // reads.
    benchmark::DoNotOptimize(value.text[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

// The context is allocated once, outside the timed loop. EVP_DigestInit_ex must run in each
// iteration, because EVP_DigestFinal_ex ends the digest and the context takes no more data until
// it is set up again.
void OpenSSLSha1Throughput(benchmark::State& state) {
  const std::vector<unsigned char>& buffer = TheBuffer();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    EVP_DigestUpdate(context, buffer.data(), buffer.size());
    EVP_DigestFinal_ex(context, digest, &length);
    benchmark::DoNotOptimize(digest[0]);
  }
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

void Crc32Bzip2Throughput(benchmark::State& state) {
  const std::vector<unsigned char>& buffer = TheBuffer();
  for (auto _ : state) {
    uint32_t crc;
    StartCRC(crc);
    ReceiveCRC(crc, buffer.data(), buffer.size());
    FinalCRC(crc);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

// Calls the table code directly instead of ReceiveCRC, so the start value of all ones and the
// final complement are supplied here by hand.
void Crc32Bzip2TablesThroughput(benchmark::State& state) {
  const std::vector<unsigned char>& buffer = TheBuffer();
  for (auto _ : state) {
    uint32_t crc = ~CRCTable::Fold(0xFFFFFFFFu, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

void ZlibCrc32Throughput(benchmark::State& state) {
  const std::vector<unsigned char>& buffer = TheBuffer();
  for (auto _ : state) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // The crc32_z form takes its length as a size_t, so the buffer's size is passed without
    // narrowing.
    crc = crc32_z(crc, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

// The function names become the benchmark names that main passes to Ratio as strings, so a rename
// has to be made in both places.
BENCHMARK(Sha1ReceiverThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSLSha1Throughput)->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32Bzip2Throughput)->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32Bzip2TablesThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCrc32Throughput)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Fills the buffer before any benchmark starts, which keeps the cost of generating it out of the
  // first one's run.
  TheBuffer();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nThroughput ratios over the same %zu MiB buffer (aim in brackets):\n", cBufferSize >> 20);
  // The first name's throughput over the second's: 900 MiB/s against 1000 MiB/s prints 0.90. The
  // aims are only printed text; a missed one does not change the exit code.
  std::printf("  Sha1Receiver / OpenSSL EVP SHA-1 : %.2f  (>= 0.90)\n",
              reporter.Ratio("Sha1ReceiverThroughput", "OpenSSLSha1Throughput"));
  std::printf("  CRC-32/BZIP2 / zlib crc32        : %.2f  (>= 1.50 with carry-less multiplication)\n",
              reporter.Ratio("Crc32Bzip2Throughput", "ZlibCrc32Throughput"));
  std::printf("  CRC-32/BZIP2 tables / zlib crc32 : %.2f  (>= 0.30)\n",
              reporter.Ratio("Crc32Bzip2TablesThroughput", "ZlibCrc32Throughput"));
  // Further benchmarks in this program (from bench/*.cmake) print their own ratios.
  benchmark::Shutdown();
  return 0;
}
