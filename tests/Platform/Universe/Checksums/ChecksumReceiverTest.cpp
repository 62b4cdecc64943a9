/*
 * Checks the checksum as a receiver of data, fed directly or through its data and line adapters.
 * The adapters hold no sum of their own but pass everything on to the ChecksumReceiver they were
 * built with, and the result is read there.
 */
#include "Platform/Universe/Checksums/ChecksumReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Universe/Receivers/LineMaker.h"
#include "tests/Platform/Universe/Checksums/BitwiseCRC.h"

TEST(ChecksumReceiverTest, SumsOnceAndResets) {
  ChecksumReceiver checksum;
  EXPECT_EQ(checksum.GetSum(), 0u);
  checksum.Reset();
  checksum.Receive("1234");
  checksum.Receive("56789");
  EXPECT_EQ(checksum.GetSum(), 0xFC891918u);
  // Asking again gives the same sum, so reading must not complement the running register in place.
  EXPECT_EQ(checksum.GetSum(), 0xFC891918u);
  checksum.Reset();
  ChecksumDataReceiver data(checksum);
  DataReceiver& receiver = data;
  receiver.Start();
  receiver.Receive("123456789");
  receiver.ReceiveEnd();
  EXPECT_EQ(checksum.GetSum(), 0xFC891918u);
}

TEST(ChecksumReceiverTest, LineAdapterSumDoesNotDependOnTheLineBreaks) {
  // Runs the text through LineMaker in two pieces cut at split, so a line may reach the adapter
  // from both.
  auto sum = [](const char* text, size_t split) {
    ChecksumReceiver checksum;
    ChecksumLineReceiver lines(checksum);
    LineMaker maker(lines);
    ConstData all(text);
    maker.Start();
    maker.Receive(ConstData(all.Start(), all.Start() + split));
    maker.Receive(ConstData(all.Start() + split, all.End()));
    maker.ReceiveEnd();
    return checksum.GetSum();
  };
  ChecksumReceiver plain;
  // The reference has plain LF breaks; the CR LF and CR texts below must give the same sum, so the
  // adapter counts each break as a single LF.
  plain.Receive("line one\nline two\n\nend");
  uint32_t expected = plain.GetSum();
  EXPECT_EQ(sum("line one\nline two\n\nend", 9), expected);
  EXPECT_EQ(sum("line one\r\nline two\r\n\r\nend", 9), expected);  // split inside a CR LF
  EXPECT_EQ(sum("line one\rline two\r\rend", 3), expected);
}

TEST(ChecksumReceiverTest, PiecesOfOddSizesSumLikeTheBitwiseDefinition) {
  // 70001 bytes leave a short last piece for most sizes: 32769 gives two full pieces and one of
  // 4463.
  std::vector<unsigned char> bytes = RandomBytes(70001, 9);
  uint32_t expected = BitwiseCRC(bytes.data(), bytes.size());
  for (size_t piece : {1, 13, 63, 65, 1021, 32769}) {
    ChecksumReceiver checksum;
    for (size_t at = 0; at < bytes.size(); at += piece)
      checksum.Receive(ConstData(bytes.data() + at, std::min(piece, bytes.size() - at)));
    EXPECT_EQ(checksum.GetSum(), expected) << piece;
  }
}
