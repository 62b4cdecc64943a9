/*
 * Tests an untyped stack that starts in the owner's storage and adds pieces of doubling size when
 * it is full. Elements are placed from the high end of a piece downwards. A piece emptied by
 * popping is kept as a spare, so pushing and popping across a boundary does not allocate each
 * time.
 */
#include "Platform/Universe/Basics/StackBase.h"

#include <gtest/gtest.h>

namespace {
void Push(StackBase& stack, long value) { *static_cast<long*>(stack.Allocate()) = value; }
// The depth must be below the count, because AtDepth returns null beyond it.
long At(const StackBase& stack, unsigned long depth) { return *static_cast<long*>(stack.AtDepth(depth)); }
}  // namespace

TEST(StackBaseTest, GrowsByDoublingPiecesAndReusesTheSpare) {
  long storage[4];
  StackBase stack(Data(storage, sizeof storage), sizeof(long));
  for (long i = 0; i < 4; ++i) Push(stack, i);
  // The fourth element sits in the lowest slot, so the owner's storage is now full.
  EXPECT_EQ(stack.AtDepth(0), &storage[0]);
  Push(stack, 4);  // a new piece of eight
  void* fifth = stack.AtDepth(0);
  EXPECT_NE(fifth, &storage[0]);
  stack.Pop(1ul);
  EXPECT_EQ(stack.GetCount(), 4u);
  Push(stack, 44);  // the spare piece comes back
  EXPECT_EQ(stack.AtDepth(0), fifth);
  for (long i = 5; i < 12; ++i) Push(stack, i);  // fills the piece of eight
  Push(stack, 12);                               // a piece of sixteen
  EXPECT_EQ(stack.GetCount(), 13u);
  EXPECT_EQ(At(stack, 0), 12);
  EXPECT_EQ(At(stack, 1), 11);
  // Depths 1 to 7 hold 11 down to 5 and depth 8 the replaced element, all in the piece of eight;
  // depth 9 is the newest in the owner's storage.
  EXPECT_EQ(At(stack, 8), 44);
  EXPECT_EQ(At(stack, 9), 3);
  EXPECT_EQ(At(stack, 12), 0);
  EXPECT_EQ(stack.AtDepth(13), nullptr);
}

TEST(StackBaseTest, PoppingAcrossPiecesKeepsTheRightTop) {
  long storage[2];
  StackBase stack(Data(storage, sizeof storage), sizeof(long));
  for (long i = 0; i < 20; ++i) Push(stack, i);  // pieces of 2, 4, 8 and 16
  // The 20 elements lie as 2, 4, 8 and 6. Dropping 13 empties the last piece and leaves one
  // element in the piece of eight, so the next pop crosses into the piece of four.
  stack.Pop(13ul);
  EXPECT_EQ(stack.GetCount(), 7u);
  EXPECT_EQ(At(stack, 0), 6);
  stack.Pop(1ul);
  EXPECT_EQ(At(stack, 0), 5);
  stack.Pop();
  stack.Pop();
  stack.Pop();
  EXPECT_EQ(At(stack, 0), 2);
  for (long i = 100; i < 110; ++i) Push(stack, i);
  // Three old elements remained under the ten new ones, so depth 10 is the newest of the old.
  EXPECT_EQ(At(stack, 10), 2);
  EXPECT_EQ(At(stack, 0), 109);
  stack.PopAll();
  EXPECT_TRUE(stack.IsEmpty());
  Push(stack, 7);
  // After PopAll, filling starts again at the high end of the owner's storage.
  EXPECT_EQ(stack.AtDepth(0), &storage[1]);
  stack.Pop(99ul);
  EXPECT_TRUE(stack.IsEmpty());
  // The sanitizer build checks that no piece is left behind at destruction.
}

TEST(StackBaseTest, DestroyingAnEmptyStackFreesItsSparePiece) {
  long storage[1];
  {
    StackBase stack(Data(storage, sizeof storage), sizeof(long));
    Push(stack, 1);
    Push(stack, 2);
    stack.Pop();
    stack.Pop();
    EXPECT_TRUE(stack.IsEmpty());
  }
  StackBase released(Data(storage, sizeof storage), sizeof(long));
  Push(released, 1);
  Push(released, 2);
  released.PopAll();
  // Giving up the spare piece must leave the owner's storage usable, as the next push shows.
  released.ReleasePiece();
  Push(released, 3);
  EXPECT_EQ(released.AtDepth(0), &storage[0]);
}

TEST(StackBaseTest, StorageThatIsNoWholeNumberOfElementsKeepsEveryElement) {
  // Room for two longs and half of a third: the half is never used.
  alignas(long) unsigned char storage[2 * sizeof(long) + sizeof(long) / 2];
  StackBase stack(Data(storage, sizeof storage), sizeof(long));
  for (long i = 0; i < 7; ++i) Push(stack, i);
  // Of seven elements, depth 5 is the second pushed. It starts exactly at the storage, so the
  // unused half lies at the high end.
  EXPECT_EQ(stack.AtDepth(5), static_cast<void*>(storage));  // the second element
  for (unsigned long d = 0; d < 7; ++d) EXPECT_EQ(At(stack, d), 6 - static_cast<long>(d)) << d;
  stack.Pop(5ul);
  EXPECT_EQ(At(stack, 0), 1);
  stack.Pop();
  EXPECT_EQ(At(stack, 0), 0);
}
