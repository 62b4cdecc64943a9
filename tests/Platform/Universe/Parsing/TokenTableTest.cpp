/*
 * Checks word lookups in token tables made from static arrays that end with a null token: LookFor
 * gives null for a word not found, while operator[] falls back to the value in that last entry, 99
 * for the months.
 */
#include "TokenTable.h"

#include <gtest/gtest.h>

namespace {

const TokenTableAssociation<int> cMonths[] = {
    {"apr", 4},
    {"aug", 8},
    {"dec", 12},
    {nullptr, 99},
};

const TokenTableAssociation<int> cNothing[] = {{nullptr, -1}};

const TokenTableAssociation<int> cUnsorted[] = {{"b", 1}, {"a", 2}, {nullptr, 0}};

// Equal neighbours are in no strict ascending order, so Sorted has to refuse them as well.
const TokenTableAssociation<int> cDuplicate[] = {{"a", 1}, {"a", 2}, {nullptr, 0}};

TEST(TokenTable, FindsExactLowerCaseTokensOnly) {
  TokenTable<int> table(cMonths);
  ASSERT_TRUE(table.Sorted());
  struct Case {
    const char* word;
    int expected;  // 0: not found
  } cases[] = {
      {"apr", 4}, {"aug", 8}, {"dec", 12}, {"Aug", 0}, {"", 0}, {"au", 0}, {"augu", 0}, {"a", 0}, {"zzz", 0}, {"ap", 0},
  };
  for (const Case& c : cases) {
    const int* found = table.LookFor(ConstData(c.word));
    if (c.expected == 0) {
      EXPECT_EQ(found, nullptr) << c.word;
      EXPECT_EQ(table[ConstData(c.word)], 99) << c.word;
    } else {
      ASSERT_NE(found, nullptr) << c.word;
      EXPECT_EQ(*found, c.expected) << c.word;
      EXPECT_EQ(table[ConstData(c.word)], c.expected) << c.word;
    }
  }
}

// sizeof bytes is 4, so the NUL counts as part of the word; a comparison that stopped at it would
// take the word for "apr".
TEST(TokenTable, WordWithEmbeddedNulIsNotTheShorterToken) {
  TokenTable<int> table(cMonths);
  const unsigned char bytes[] = {'a', 'p', 'r', 0};
  EXPECT_EQ(table.LookFor(ConstData(bytes, sizeof bytes)), nullptr);
}

TEST(TokenTable, EmptyTableFindsNothingAndGivesDefault) {
  TokenTable<int> table(cNothing);
  // Count leaves out the closing null entry, so an array of that entry alone counts 0.
  EXPECT_EQ(TokenTable<int>::Count(cNothing), 0u);
  EXPECT_TRUE(table.Sorted());
  EXPECT_EQ(table.LookFor(ConstData("a")), nullptr);
  EXPECT_EQ(table[ConstData("")], -1);
}

TEST(TokenTable, SortedRefusesDisorderAndDuplicates) {
  EXPECT_FALSE(TokenTable<int>(cUnsorted).Sorted());
  EXPECT_FALSE(TokenTable<int>(cDuplicate).Sorted());
}

}  // namespace
