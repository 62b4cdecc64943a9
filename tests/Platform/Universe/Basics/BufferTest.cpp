/*
 * Shows the two ways a full Buffer behaves: copying from a cursor moves what fits and keeps the
 * rest unread for a later call, while writing text or a single byte throws DataOverflow.
 */
#include "Platform/Universe/Basics/Buffer.h"

#include <gtest/gtest.h>

TEST(BufferTest, CursorCopyMovesWhatFitsAndLeavesTheRestUnread) {
  unsigned char room[3];
  Buffer out(room, 3);
  ConstBuffer in(ConstData("vwxyz"));
  out << in;
  EXPECT_EQ(out.Written(), ConstData("vwx"));
  EXPECT_TRUE(out.IsFull());
  EXPECT_EQ(in.Remaining(), 2u);
  EXPECT_EQ(in.Unread(), ConstData("yz"));
  EXPECT_EQ(in.End() - in.Current(), 2);
  out << in;  // no room: nothing moves
  EXPECT_EQ(in.Remaining(), 2u);
  out.Reset();
  EXPECT_EQ(out.Room(), 3u);
  out << in;
  EXPECT_EQ(out.Written(), ConstData("yz"));
  EXPECT_TRUE(in.AtEnd());
}

TEST(BufferTest, TextWritersThrowDataOverflowWithoutWritingThePieceThatDoesNotFit) {
  unsigned char room[4] = {'-', '-', '-', '-'};
  Buffer out(room, 4);
  out << ConstData("ab") << 'c';
  EXPECT_THROW(out << ConstData("de"), DataOverflow);
  EXPECT_EQ(out.Written(), ConstData("abc"));
  // The first byte of "de" would have fitted, so the untouched '-' proves that the size is checked
  // before anything is written.
  EXPECT_EQ(room[3], '-');
  out << static_cast<unsigned char>('d');
  EXPECT_THROW(out << 'e', DataOverflow);
  EXPECT_THROW(out.Put('e'), DataOverflow);
  EXPECT_EQ(ConstData(room, 4), ConstData("abcd"));
  out << ConstData("");  // an empty piece always fits
}
