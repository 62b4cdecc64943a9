/*
 * Checks IP4Checksum against a worked example, odd and empty input, and a sum that Python computes
 * in a process of its own.
 */
#include "Platform/Universe/IP/IP4Checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/TestSupport/PeerProcess.h"

namespace {

ConstData Bytes(const std::string& bytes) { return ConstData(bytes.data(), bytes.size()); }

TEST(IP4Checksum, GivesTheSumOfTheWorkedExampleOfRFC1071) {
  // The length 8 is given because the leading zero byte would otherwise end the text. The words
  // 0x0001, 0xf203, 0xf4f5 and 0xf6f7 sum to 0x2ddf0, which folds to 0xddf2 and complements to
  // 0x220d.
  const std::string bytes("\x00\x01\xf2\x03\xf4\xf5\xf6\xf7", 8);
  EXPECT_EQ(IP4Checksum(Bytes(bytes)), 0x220d);
  // The checksum written behind the bytes makes them sum to 0.
  const std::string carried = bytes + "\x22\x0d";
  EXPECT_EQ(IP4Checksum(Bytes(carried)), 0);
}

TEST(IP4Checksum, PadsAnOddLastByteAsAHighByte) {
  EXPECT_EQ(IP4Checksum(Bytes(std::string("\x12", 1))), 0xFFFF - 0x1200);
  // The words are 0x0001 and the padded 0xf200, so the sum before the complement is 0xf201.
  EXPECT_EQ(IP4Checksum(Bytes(std::string("\x00\x01\xf2", 3))), 0xFFFF - 0xf201);
  EXPECT_EQ(IP4Checksum(ConstData()), 0xFFFF);
}

TEST(IP4Checksum, AgreesWithAnIndependentSumOverLongRanges) {
  // Long enough for the 32-bit sum to carry many times; Python folds its own way.
  std::string bytes;
  // The odd count also sends the long range through the padding step.
  for (int i = 0; i < 70001; ++i) bytes += static_cast<char>(0xFF - i % 7);
  const std::string script =
      "import sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "if len(data) % 2: data += b'\\0'\n"
      "s = sum(int.from_bytes(data[i:i+2], 'big') for i in range(0, len(data), 2))\n"
      "while s >> 16: s = (s & 0xFFFF) + (s >> 16)\n"
      "print(~s & 0xFFFF)\n";
  EXPECT_EQ(peer_process::RunPython(script, bytes), std::to_string(IP4Checksum(Bytes(bytes))) + "\n");
}

}  // namespace
