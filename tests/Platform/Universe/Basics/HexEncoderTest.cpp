/*
 * Checks an encoder that writes each byte as two hex digits, high digit first, and can stop
 * between the two.
 */
#include "Platform/Universe/Basics/HexEncoder.h"

#include <gtest/gtest.h>

TEST(HexEncoderTest, WritesTwoLowerCaseDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
  unsigned char out[6];
  Buffer buffer(out, 6);
  ConstBuffer in(bytes, 3);
  HexEncoder encoder;
  encoder()(in, buffer);
  EXPECT_EQ(buffer.Written(), ConstData("00abff"));
  EXPECT_TRUE(in.AtEnd());
}

TEST(HexEncoderTest, KeepsTheLowDigitOfASplitByteForTheNextCall) {
  const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
  unsigned char out[8];
  // Five places take "00", "ab" and the first digit of 0xFF. The input already counts as read, so
  // its second digit exists only in the encoder.
  Buffer first(out, 5);
  ConstBuffer in(bytes, 3);
  HexEncoder encoder;
  encoder()(in, first);
  EXPECT_EQ(first.Written(), ConstData("00abf"));
  EXPECT_TRUE(in.AtEnd());

  // A call with no room at all keeps the digit too.
  Buffer none(out + 5, 0);
  encoder(in, none);
  Buffer second(out + 5, 3);
  encoder(in, second);
  EXPECT_EQ(second.Written(), ConstData("f"));
  EXPECT_EQ(HexEncoder::Digit1(0x9C), '9');
  EXPECT_EQ(HexEncoder::Digit0(0x9C), 'c');
}
