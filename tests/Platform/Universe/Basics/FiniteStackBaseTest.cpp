/*
 * Runs a stack of fixed capacity over a caller's array through filling, overflow, reading by depth
 * and popping, and checks that a refused push changes nothing.
 */
#include "Platform/Universe/Basics/FiniteStackBase.h"

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/Exceptions.h"

TEST(FiniteStackBaseTest, AcceptsItsCapacityThenThrowsStackFull) {
  int storage[4];
  FiniteStackBase stack(storage, 4, sizeof(int));
  for (int i = 0; i < 4; ++i) *static_cast<int*>(stack.Allocate(sizeof(int))) = i;
  EXPECT_THROW(stack.Allocate(sizeof(int)), StackFull);
  EXPECT_EQ(stack.GetCount(), 4u);
  EXPECT_EQ(*static_cast<int*>(stack.Top()), 3);
  EXPECT_EQ(stack.Top(), &storage[0]);  // grows downwards
  EXPECT_EQ(*static_cast<int*>(stack.AtDepth(3)), 0);
  // Depth counts from 0 at the top, so with four elements 3 is the deepest.
  EXPECT_EQ(stack.AtDepth(4), nullptr);
  stack.Pop(2);
  EXPECT_EQ(*static_cast<int*>(stack.Top()), 1);
  stack.Release(stack.Top());
  EXPECT_EQ(stack.GetCount(), 1u);
  // Asking for more than the one element left just empties the stack.
  stack.Pop(5);
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(stack.Top(), nullptr);
  EXPECT_NO_THROW(stack.Allocate());
}
