// Folding by carry-less multiplication, for the polynomial taken most significant bit first.
// Sixteen bytes loaded and byte-reversed form a polynomial whose bit i is the coefficient
// of x^i (the first byte's top bit is x^127). A block A followed by D more bits counts as
// A * x^D, and with A = H * x^64 + L that is congruent mod P to
// H * (x^(D+64) mod P) + L * (x^D mod P), at most 95 bits: two multiplications fold A onto
// the block D bits later. Four blocks run side by side (D = 512) to hide the multiplier's
// latency, then fold into one (D = 128), and a Barrett reduction turns the last 128 bits
// into the 32-bit register. Where the processor multiplies two pairs in one 256-bit
// instruction, long runs fold eight blocks at a time (D = 1024) instead, which halves the
// multiplications issued per byte. Every constant is derived below from the polynomial
// itself.
#include "Platform/Universe/Checksums/CRCFolding.h"

#include "Platform/Universe/Checksums/CRCTable.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {
// x^k mod P for P = x^32 + cPolynomial, one shift at a time.
constexpr uint32_t XPowerModP(unsigned k) {
  uint32_t r = 1;
  for (unsigned i = 0; i < k; ++i) r = (r & 0x80000000u) ? (r << 1) ^ CRCTable::cPolynomial : r << 1;
  return r;
}

constexpr uint64_t cFullPolynomial = (uint64_t(1) << 32) | CRCTable::cPolynomial;  // 33 bits

// The low 64 bits of a * b over GF(2).
constexpr uint64_t CarrylessProductLow(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  for (unsigned i = 0; i < 64; ++i)
    if ((b >> i) & 1) r ^= a << i;
  return r;
}

struct Division {
  uint64_t quotient;
  uint64_t remainder;
};

// x^k divided by P by long division over GF(2), for k <= 64.
constexpr Division DivideXPowerByP(unsigned k) {
  uint64_t quotient = 0, remainder = 0;
  for (unsigned i = k + 1; i-- > 0;) {
    remainder = (remainder << 1) | (i == k ? 1 : 0);
    if (remainder >> 32) {
      remainder ^= cFullPolynomial;
      quotient |= uint64_t(1) << i;
    }
  }
  return {quotient, remainder};
}

constexpr uint64_t cFold1024High = XPowerModP(1024 + 64), cFold1024Low = XPowerModP(1024);
constexpr uint64_t cFold512High = XPowerModP(512 + 64), cFold512Low = XPowerModP(512);
constexpr uint64_t cFold128High = XPowerModP(128 + 64), cFold128Low = XPowerModP(128);
constexpr uint64_t cX96ModP = XPowerModP(96), cX64ModP = XPowerModP(64);
constexpr uint64_t cBarrettQuotient = DivideXPowerByP(64).quotient;  // floor(x^64 / P), 33 bits

// Cross-checks against the tables, which were built independently: table k at index i
// holds i * x^(32 + 8k) mod P.
static_assert(XPowerModP(32) == CRCTable::cPolynomial, "x^32 = P - x^32");
static_assert(XPowerModP(7 + 32 + 8 * 7) == CRCTable::cTables[7][0x80], "x^95 mod P");
static_assert(XPowerModP(32 + 8 * 3) == CRCTable::cTables[3][1], "x^56 mod P");
static_assert(DivideXPowerByP(64).remainder == cX64ModP, "division and reduction agree");
static_assert(cBarrettQuotient >> 32 == 1 &&
                  (CarrylessProductLow(cBarrettQuotient, cFullPolynomial) ^ DivideXPowerByP(64).remainder) == 0,
              "quotient * P + remainder = x^64 (degree 32 + 32, nothing below x^64)");

#define VYR_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#define VYR_WIDE_CLMUL_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

// Below this many bytes (after the head) the four-block loop is as fast.
constexpr size_t cWideMinLength = 256;  // bytes

VYR_CLMUL_TARGET inline __m128i LoadBlock(const unsigned char* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// x * x^D mod P, at most 95 bits, for the constants (x^(D+64) mod P, x^D mod P).
VYR_CLMUL_TARGET inline __m128i FoldBlock(__m128i x, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x11), _mm_clmulepi64_si128(x, constants, 0x00));
}

// Two consecutive blocks, each byte-reversed in its own lane: the first in the low lane.
VYR_WIDE_CLMUL_TARGET inline __m256i LoadPair(const unsigned char* p) {
  const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                          8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}

// FoldBlock on both lanes at once.
VYR_WIDE_CLMUL_TARGET inline __m256i FoldPair(__m256i x, __m256i constants) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, constants, 0x11), _mm256_clmulepi64_epi128(x, constants, 0x00));
}

// The 128-bit remainder of crc and the first blocks of p, eight blocks at a time; p and n
// move past what was taken (a multiple of 128 bytes). n is at least 128.
VYR_WIDE_CLMUL_TARGET __m128i FoldWide(uint32_t crc, const unsigned char*& p, size_t& n) {
  const __m256i by1024 = _mm256_set_epi64x(static_cast<long long>(cFold1024High), static_cast<long long>(cFold1024Low),
                                           static_cast<long long>(cFold1024High), static_cast<long long>(cFold1024Low));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(cFold128High), static_cast<long long>(cFold128Low));
  // The register joins the first 32 bits of the message, as in the table path.
  const __m256i start = _mm256_zextsi128_si256(_mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(crc)), 12));
  __m256i y0 = _mm256_xor_si256(LoadPair(p), start);
  __m256i y1 = LoadPair(p + 32), y2 = LoadPair(p + 64), y3 = LoadPair(p + 96);
  p += 128;
  n -= 128;
  for (; n >= 128; p += 128, n -= 128) {
    y0 = _mm256_xor_si256(FoldPair(y0, by1024), LoadPair(p));
    y1 = _mm256_xor_si256(FoldPair(y1, by1024), LoadPair(p + 32));
    y2 = _mm256_xor_si256(FoldPair(y2, by1024), LoadPair(p + 64));
    y3 = _mm256_xor_si256(FoldPair(y3, by1024), LoadPair(p + 96));
  }
  // The eight blocks in message order, folded into one.
  const __m128i blocks[] = {_mm256_castsi256_si128(y0), _mm256_extracti128_si256(y0, 1),
                            _mm256_castsi256_si128(y1), _mm256_extracti128_si256(y1, 1),
                            _mm256_castsi256_si128(y2), _mm256_extracti128_si256(y2, 1),
                            _mm256_castsi256_si128(y3), _mm256_extracti128_si256(y3, 1)};
  __m128i x = blocks[0];
  for (size_t i = 1; i < sizeof blocks / sizeof blocks[0]; ++i) x = _mm_xor_si128(FoldBlock(x, by128), blocks[i]);
  return x;
}

bool WideAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
  }();
  return available;
}

// The register x * x^32 mod P of a 128-bit remainder x = H * x^64 + L.
VYR_CLMUL_TARGET inline uint32_t Reduce(__m128i x) {
  const __m128i powers = _mm_set_epi64x(static_cast<long long>(cX64ModP), static_cast<long long>(cX96ModP));
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(cFullPolynomial), static_cast<long long>(cBarrettQuotient));
  // H * x^96 + L * x^32 becomes at most 96 bits T.
  __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(x, powers, 0x01), _mm_slli_si128(_mm_move_epi64(x), 4));
  // T's top 32 bits times x^64 mod P leave a 64-bit U.
  __m128i u = _mm_xor_si128(t, _mm_clmulepi64_si128(_mm_srli_si128(t, 8), powers, 0x10));
  // Barrett: q = floor(floor(U / x^32) * floor(x^64 / P) / x^32) is exactly floor(U / P)
  // over GF(2), and U - q * P fits in the low 32 bits.
  __m128i q = _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(u, 32), barrett, 0x00), 32);
  __m128i r = _mm_xor_si128(u, _mm_clmulepi64_si128(q, barrett, 0x10));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(r));
}

// n is a multiple of 16 and at least 64.
VYR_CLMUL_TARGET uint32_t FoldBlocks(uint32_t crc, const unsigned char* p, size_t n) {
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(cFold512High), static_cast<long long>(cFold512Low));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(cFold128High), static_cast<long long>(cFold128Low));
  if (n >= cWideMinLength && WideAvailable()) {
    __m128i x = FoldWide(crc, p, n);
    for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(FoldBlock(x, by128), LoadBlock(p));
    return Reduce(x);
  }
  // The register joins the first 32 bits of the message, as in the table path.
  __m128i x0 = _mm_xor_si128(LoadBlock(p), _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(crc)), 12));
  __m128i x1 = LoadBlock(p + 16), x2 = LoadBlock(p + 32), x3 = LoadBlock(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = _mm_xor_si128(FoldBlock(x0, by512), LoadBlock(p));
    x1 = _mm_xor_si128(FoldBlock(x1, by512), LoadBlock(p + 16));
    x2 = _mm_xor_si128(FoldBlock(x2, by512), LoadBlock(p + 32));
    x3 = _mm_xor_si128(FoldBlock(x3, by512), LoadBlock(p + 48));
  }
  __m128i x = _mm_xor_si128(FoldBlock(x0, by128), x1);
  x = _mm_xor_si128(FoldBlock(x, by128), x2);
  x = _mm_xor_si128(FoldBlock(x, by128), x3);
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(FoldBlock(x, by128), LoadBlock(p));
  return Reduce(x);
}
}  // namespace

bool CRCFolding::Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return available;
}

uint32_t CRCFolding::Fold(uint32_t crc, const unsigned char* bytes, size_t n) {
  // The head up to a 16-byte boundary keeps loads from straddling cache lines.
  size_t head = (16 - reinterpret_cast<uintptr_t>(bytes) % 16) % 16;
  if (n < head + 64) return CRCTable::Fold(crc, bytes, n);
  crc = CRCTable::Fold(crc, bytes, head);
  size_t body = (n - head) & ~size_t(15);
  crc = FoldBlocks(crc, bytes + head, body);
  return CRCTable::Fold(crc, bytes + head + body, n - head - body);
}

#else

bool CRCFolding::Available() { return false; }

uint32_t CRCFolding::Fold(uint32_t crc, const unsigned char* bytes, size_t n) { return CRCTable::Fold(crc, bytes, n); }

#endif
