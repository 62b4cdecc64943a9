/*
 * Spot-checks the per-byte lookup tables and the search for the highest zero bit in a 32-bit word;
 * in the byte tables 8 means there is no zero bit.
 */
#include "Platform/Universe/Basics/Bits.h"

#include <gtest/gtest.h>

TEST(BitsTest, TablesAndHighestZeroBit) {
  EXPECT_EQ(Bits::count[0xFF], 8);
  EXPECT_EQ(Bits::count[0x51], 3);
  EXPECT_EQ(Bits::firstZero[0xFF], 8);
  EXPECT_EQ(Bits::firstZero[0x07], 3);
  EXPECT_EQ(Bits::lastZero[0xFF], 8);
  EXPECT_EQ(Bits::lastZero[0x7F], 7);
  EXPECT_EQ(Bits::lastZero[0xBF], 6);
  EXPECT_EQ(Bits::reverse[0x01], 0x80);
  EXPECT_EQ(Bits::reverse[0xB0], 0x0D);
  for (unsigned k = 0; k < 32; ++k)
    EXPECT_EQ(Bits::LastZero(~(1u << k)), k);  // the index of the highest 1 bit of the complement
  // 5 is binary 101, so its complement has zeros at bits 0 and 2, and the higher one counts.
  EXPECT_EQ(Bits::LastZero(~5u), 2u);
  EXPECT_EQ(Bits::LastZero(0u), 31u);
}
