/*
 * Checks that a BufferFiller writes what it receives into its target Buffer, through a filter if
 * one is given, and that it can be bound again after its end.
 */
#include "Platform/Universe/Receivers/BufferFiller.h"

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/HexDecoder.h"

TEST(BufferFillerTest, FillsThroughTheFilterAndDropsWhatDoesNotFit) {
  unsigned char room[5] = {'x', 'x', 'x', 'x', 'x'};
  Buffer target(room, 5);
  target.Advance(2);  // Start rewinds the cursor
  BufferFiller filler;
  DataReceiver& receiver = filler(target, Ascii::lowerCase);
  receiver.Start();
  receiver.Receive("AB");
  // "ab" has taken two of the five bytes, so "cde" still fits and "FG" is dropped without an
  // error.
  receiver.Receive("CDEFG");
  receiver.ReceiveEnd();
  EXPECT_EQ(target.Written(), ConstData("abcde"));
  receiver.Receive("more");  // forgotten after the end: nothing happens
  EXPECT_EQ(target.Written(), ConstData("abcde"));
}

TEST(BufferFillerTest, CopiesByDefaultAndWorksWithAStatefulDecoder) {
  unsigned char room[8];
  Buffer target(room, 8);
  BufferFiller filler(target);
  filler.Start();
  filler.Receive("raw");
  filler.ReceiveEnd();
  EXPECT_EQ(target.Written(), ConstData("raw"));

  HexDecoder decoder;
  // The decoder has to keep a lone digit between calls: "4", "1 4", "2" pair up as 41 and 42, the
  // codes of "AB", with the blank skipped.
  filler(target, decoder());
  filler.Start();
  filler.Receive("4");
  filler.Receive("1 4");
  filler.Receive("2");
  filler.ReceiveEnd();
  EXPECT_EQ(target.Written(), ConstData("AB"));
}
