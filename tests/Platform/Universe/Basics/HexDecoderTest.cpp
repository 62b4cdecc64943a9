/*
 * Checks a decoder that turns pairs of hex digits into bytes, taking input and output in pieces of
 * any size. A first digit without its partner is remembered between calls, and calling the decoder
 * without arguments clears it. Other characters are skipped.
 */
#include "Platform/Universe/Basics/HexDecoder.h"

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/Ascii.h"

#include <string>
#include <vector>

namespace {
// Runs the decoder over the pieces in turn with a roomy output.
std::string DecodePieces(HexDecoder& decoder, const std::vector<std::string>& pieces, size_t room = 64) {
  // The room must not exceed the 64 bytes of the local output array.
  std::string result;
  decoder();
  for (const std::string& piece : pieces) {
    ConstBuffer in(ConstData(piece.data(), piece.size()));
    while (true) {
      unsigned char out[64];
      Buffer buffer(out, room);
      decoder(in, buffer);
      result.append(reinterpret_cast<char*>(out), buffer.WrittenLength());
      // Stopping when nothing was written keeps the loop from running forever if the decoder makes
      // no progress.
      if (in.AtEnd() || buffer.WrittenLength() == 0) break;
    }
  }
  return result;
}
}  // namespace

TEST(HexDecoderTest, DecodesDigitPairsAcrossCallsAndSkipsOtherBytes) {
  struct Case {
    std::vector<std::string> pieces;
    std::string expected;
  } cases[] = {
      {{"4a 6B"}, "\x4a\x6b"},
      {{"4", "1"}, "A"},
      {{"xz"}, ""},
      {{"0"}, ""},
      {{"ff", "00"}, std::string("\xff\x00", 2)},
      {{"4", "-", "1", "g2", "3"}, "\x41\x23"},
      {{"DEADbeef"}, "\xde\xad\xbe\xef"},
  };
  // In the case of five pieces the 4 waits across "-" for the 1 and gives 0x41; the 2 after "g"
  // then pairs with the 3.
  for (const Case& c : cases) {
    HexDecoder decoder;
    EXPECT_EQ(DecodePieces(decoder, c.pieces), c.expected) << c.pieces[0];
  }
}

TEST(HexDecoderTest, StopsAtAFullOutputAndResumes) {
  HexDecoder decoder;
  EXPECT_EQ(DecodePieces(decoder, {"414243"}, 1), "ABC");
  unsigned char none[1];
  Buffer full(none, 0);
  ConstBuffer in(ConstData("41"));
  // The reset call returns the decoder, so the decoding call can follow directly.
  decoder()(in, full);
  EXPECT_EQ(full.WrittenLength(), 0u);
}

TEST(HexDecoderTest, NonDigitsAreConsumedAndTheResetDropsAPendingDigit) {
  HexDecoder decoder;
  unsigned char out[4];
  Buffer buffer(out, 4);
  ConstBuffer in(ConstData("zz"));
  decoder(in, buffer);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(buffer.WrittenLength(), 0u);
  ConstBuffer odd(ConstData("4"));
  decoder(odd, buffer);
  ConstBuffer next(ConstData("1"));
  decoder()(next, buffer);  // the reset dropped the 4
  EXPECT_EQ(buffer.WrittenLength(), 0u);
  // The first argument is the high digit, and either case is accepted.
  EXPECT_EQ(HexDecoder::Decode('a', 'F'), 0xAF);
  ConstBuffer mixed(ConstData("..x7"));
  EXPECT_EQ(HexDecoder::GetFiltered(mixed, Ascii::HexDigits()), '7');
}
