/*
 * Tests the public CRC calls against a published check value, the bzip2 program and the bitwise
 * definition. A sum takes StartCRC, any number of ReceiveCRC calls on the same register, then
 * FinalCRC, and how the bytes are split must not matter. CalcCRC does the same for a whole file
 * and reports success through its return value.
 */
#include "Platform/Universe/Checksums/CRC.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/ByteOrder.h"
#include "tests/Platform/Universe/Checksums/BitwiseCRC.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using peer_process::RunPeerOnBytes;
// The register starts uninitialised because StartCRC sets it; the value is a checksum only after
// FinalCRC.
uint32_t Crc(const std::string& bytes) {
  uint32_t crc;
  StartCRC(crc);
  ReceiveCRC(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  FinalCRC(crc);
  return crc;
}

// The bit-at-a-time definition, independent of the tables.
uint32_t SlowCrc(const std::string& bytes) {
  return BitwiseCRC(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
}  // namespace

TEST(CRCTest, CheckValueAndEmptyInput) {
  EXPECT_EQ(Crc("123456789"), 0xFC891918u);
  // With no bytes received, the starting value of all ones is complemented to 0.
  EXPECT_EQ(Crc(""), 0u);
}

TEST(CRCTest, EqualsTheBlockCrcThatBzip2Writes) {
  std::mt19937 random(7);
  std::string inputs[] = {"a", "123456789", "hello, world\n", std::string(1, '\0'), std::string(300, 'z'), ""};
  // The empty last entry is a placeholder that becomes 1000 random bytes.
  inputs[5].resize(1000);
  for (char& c : inputs[5]) c = static_cast<char>(random());
  for (const std::string& input : inputs) {
    std::string compressed = RunPeerOnBytes("bzip2 -c", input);
    // The three fields take 4 + 6 + 4 = 14 bytes, so this guards the four-byte read at offset 10.
    // The inputs are at most 1000 bytes, so one block holds all of each and its CRC is that of the
    // whole input.
    ASSERT_GE(compressed.size(), 14u) << "bzip2 did not run";
    // "BZh9", the six-byte block magic, then the block's CRC big-endian.
    EXPECT_EQ(Crc(input), ReadBigEndian32(compressed.data() + 10)) << input.size();
  }
}

TEST(CRCTest, SlicedFoldingMatchesTheBitwiseDefinitionAtEveryLengthAndSplit) {
  std::mt19937 random(11);
  std::string data(97, '\0');
  for (char& c : data) c = static_cast<char>(random());
  for (size_t length = 0; length <= data.size(); ++length) {
    std::string part = data.substr(0, length);
    ASSERT_EQ(Crc(part), SlowCrc(part)) << length;
    // Fed in two pieces at an odd offset, the sum is the same.
    size_t split = length / 3;
    // For lengths 0 to 2 the split is 0, so an empty first piece is covered as well; at 97 the
    // pieces are 32 and 65 bytes.
    uint32_t crc;
    StartCRC(crc);
    ReceiveCRC(crc, reinterpret_cast<const unsigned char*>(part.data()) + 0, split);
    ReceiveCRC(crc, reinterpret_cast<const unsigned char*>(part.data()) + split, length - split);
    FinalCRC(crc);
    ASSERT_EQ(crc, SlowCrc(part)) << length;
  }
}

TEST(CRCTest, PiecesOfOddSizesSumLikeTheWhole) {
  // Pieces under and over the folding threshold, so runs switch between the paths and
  // each piece starts at a different alignment.
  const std::vector<size_t> patterns[] = {{1}, {3, 5, 7}, {63, 64, 65}, {127, 1, 4095}, {16383, 17}, {100001}};
  std::vector<unsigned char> bytes = RandomBytes(300007, 5);
  // Computed once over the whole buffer, since every pattern below must arrive at this value.
  uint32_t expected = BitwiseCRC(bytes.data(), bytes.size());
  for (const std::vector<size_t>& pattern : patterns) {
    uint32_t crc;
    StartCRC(crc);
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
      // The sizes repeat in a cycle and the last piece is cut to what remains. With {100001} the
      // pieces are 100001, 100001 and 100005 cut down by the pattern to 100001, then 4.
      size_t piece = std::min(pattern[i % pattern.size()], bytes.size() - at);
      ReceiveCRC(crc, bytes.data() + at, piece);
      at += piece;
    }
    FinalCRC(crc);
    EXPECT_EQ(crc, expected) << "first piece " << pattern[0];
  }
}

TEST(CRCTest, CalcCRCSumsAWholeFileOrReportsFailure) {
  const test_support::ScratchFolder scratch;
  const std::string path = scratch / "calc-crc-input";
  std::string content(100000, '\0');
  // The cast keeps the low byte: 7, 38, 69 and so on, a fixed pattern that repeats after 256
  // bytes.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  ASSERT_TRUE(test_support::WriteWholeFile(path, content));
  uint32_t crc = 0;
  EXPECT_EQ(CalcCRC(path.c_str(), crc), 1);
  EXPECT_EQ(crc, Crc(content));
  // With the file gone, the same path now serves as the missing-file case.
  unlink(path.c_str());
  uint32_t untouched = 5;
  EXPECT_EQ(CalcCRC(path.c_str(), untouched), 0);
  EXPECT_EQ(CalcCRC(nullptr, untouched), 0);
  EXPECT_EQ(CalcCRC(scratch.Root().c_str(), untouched), 0);  // a directory fails to read
  // None of the three failures wrote to the output, so a caller's earlier value survives a return
  // of 0.
  EXPECT_EQ(untouched, 5u);
}
