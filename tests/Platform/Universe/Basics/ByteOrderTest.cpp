/*
 * Writes values in one byte order and reads them back in both, so that a swapped or missing byte
 * shows.
 */
#include "Platform/Universe/Basics/ByteOrder.h"

#include <gtest/gtest.h>

TEST(ByteOrderTest, WritesAndReadsBothOrdersAtAnyAlignment) {
  // Nine bytes leave room for a 64-bit value at offset 1, an odd address or an even one, whichever
  // offset 0 is not.
  unsigned char bytes[9] = {};
  WriteBigEndian32(bytes + 1, 0x01020304u);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[4], 4);
  EXPECT_EQ(ReadBigEndian32(bytes + 1), 0x01020304u);
  EXPECT_EQ(ReadLittleEndian32(bytes + 1), 0x04030201u);
  WriteLittleEndian16(bytes + 1, 0xA1B2);
  EXPECT_EQ(bytes[1], 0xB2);
  EXPECT_EQ(ReadBigEndian16(bytes + 1), 0xB2A1);
  WriteBigEndian64(bytes + 1, 0x1122334455667788ull);
  EXPECT_EQ(bytes[1], 0x11);
  EXPECT_EQ(bytes[8], 0x88);
  EXPECT_EQ(ReadBigEndian64(bytes + 1), 0x1122334455667788ull);
  EXPECT_EQ(ReadLittleEndian64(bytes + 1), 0x8877665544332211ull);
  WriteLittleEndian64(bytes, 0xFFEEDDCCBBAA9988ull);
  EXPECT_EQ(bytes[0], 0x88);
  EXPECT_EQ(ReadLittleEndian64(bytes), 0xFFEEDDCCBBAA9988ull);
  WriteBigEndian16(bytes, 0xFFFE);
  EXPECT_EQ(ReadLittleEndian16(bytes), 0xFEFF);
}
