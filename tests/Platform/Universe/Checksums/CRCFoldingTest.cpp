/*
 * Holds the carry-less multiplication path of the CRC to two other computations, the table path
 * and the bitwise definition. One test sweeps short lengths and alignments, the other takes long
 * runs and constant fills. Both work on the raw register, so the starting value and the final
 * complement are up to the caller.
 */
#include "Platform/Universe/Checksums/CRCFolding.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Platform/Universe/Checksums/CRCTable.h"
#include "tests/Platform/Universe/Checksums/BitwiseCRC.h"

// Every length from empty to well past several 64-byte rounds, at every offset within a
// cache line, from an arbitrary register: the folding, the tables and the bitwise
// definition agree.
TEST(CRCFoldingTest, MatchesTheTablesAndTheDefinitionAtEveryLengthAndAlignment) {
  // Fold is called only where the processor supports it; elsewhere the test counts as skipped, not
  // passed.
  if (!CRCFolding::Available()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  constexpr size_t cMaxLength = 1024, cOffsets = 64;
  // The extra 64 bytes keep the longest run inside the buffer: offset 63 plus 1024 ends at 1087 of
  // 1088.
  std::vector<unsigned char> bytes = RandomBytes(cMaxLength + cOffsets, 3);
  std::mt19937 random(4);
  for (size_t offset = 0; offset < cOffsets; ++offset) {
    const unsigned char* start = bytes.data() + offset;
    uint32_t initial = offset == 0 ? 0xFFFFFFFFu : offset == 1 ? 0 : static_cast<uint32_t>(random());
    uint32_t bitwise = initial;
    for (size_t length = 0; length <= cMaxLength; ++length) {
      uint32_t folded = CRCFolding::Fold(initial, start, length);
      ASSERT_EQ(folded, CRCTable::Fold(initial, start, length)) << "offset " << offset << " length " << length;
      ASSERT_EQ(folded, bitwise) << "offset " << offset << " length " << length;
      // The reference grows by one byte per round, so at each length it already covers exactly
      // that many bytes without starting over; the last round has no further byte to add.
      if (length < cMaxLength) bitwise = BitwiseCRCStep(bitwise, start[length]);
    }
  }
}

TEST(CRCFoldingTest, LargeRunsAndUniformBytesMatchTheDefinition) {
  if (!CRCFolding::Available()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  struct Case {
    size_t length;
    size_t offset;
    int fill;  // -1: random bytes
  } cases[] = {
      {65536, 0, -1}, {(1u << 20) + 13, 5, -1}, {(3u << 20) + 7, 11, -1}, {100000, 3, 0x00}, {100000, 1, 0xFF},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = RandomBytes(c.length + c.offset, 6);
    if (c.fill >= 0) std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(c.fill));
    const unsigned char* start = bytes.data() + c.offset;
    // BitwiseCRC returns the complemented register, so the raw result is complemented before the
    // two are compared.
    uint32_t folded = ~CRCFolding::Fold(0xFFFFFFFFu, start, c.length);
    EXPECT_EQ(folded, ~CRCTable::Fold(0xFFFFFFFFu, start, c.length)) << c.length;
    EXPECT_EQ(folded, BitwiseCRC(start, c.length)) << c.length;
  }
}
