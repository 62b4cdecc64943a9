/*
 * Checks that an IntegerMaker gathers decimal digits over any split of the input and sets its
 * target only when the whole input is a valid number.
 */
#include "Platform/Universe/Receivers/IntegerMaker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(IntegerMakerTest, ParsesDecimalValuesAndLeavesTheTargetOnAnyFault) {
  // The largest value taken is 4294967295, which is 2^32 - 1; one more leaves the 7 in place.
  // Blanks and tabs are dropped even between digits, but a line feed is a fault.
  struct Case {
    std::vector<std::string> pieces;
    unsigned long expected;  // 7 is the value the target had
  } cases[] = {
      {{" 42 "}, 42},
      {{"4 2"}, 42},
      {{"\t1", "2", "3\t"}, 123},
      {{"4294967295"}, 4294967295ul},
      {{"0"}, 0},
      {{""}, 7},
      {{"   "}, 7},
      {{}, 7},
      {{"4x"}, 7},
      {{"4", "x"}, 7},
      {{"-1"}, 7},
      {{"4294967296"}, 7},
      {{"99999999999"}, 7},
      {{"1\n"}, 7},
  };
  for (const Case& c : cases) {
    unsigned long target = 7;
    IntegerMaker maker;
    DataReceiver& receiver = maker(target);
    receiver.Start();
    for (const std::string& piece : c.pieces) receiver.Receive(ConstData(piece.data(), piece.size()));
    receiver.ReceiveEnd();
    EXPECT_EQ(target, c.expected) << (c.pieces.empty() ? "(none)" : c.pieces[0]);
  }
}

TEST(IntegerMakerTest, WithoutATargetTheNumberIsDropped) {
  unsigned long target = 7;
  IntegerMaker maker;
  // The second call, without a target, replaces this binding, so the 55 must not reach the
  // variable.
  maker(target);
  DataReceiver& receiver = maker();
  receiver.Start();
  receiver.Receive("55");
  receiver.ReceiveEnd();
  EXPECT_EQ(target, 7u);
}
