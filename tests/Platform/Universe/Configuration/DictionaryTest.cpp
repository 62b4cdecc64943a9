#include "Platform/Universe/Configuration/Dictionary.h"

#include <string>

#include <gtest/gtest.h>

TEST(DictionaryTest, HashesOneAtATimeIgnoringCase) {
  EXPECT_EQ(dictionary_hash(""), 0u);
  // One-at-a-time over "a": 97, +<<10, ^>>6, then the final mix.
  uint32_t h = 97;
  h += h << 10;
  h ^= h >> 6;
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  EXPECT_EQ(dictionary_hash("a"), h);
  EXPECT_EQ(dictionary_hash("Software\\Vantir"), dictionary_hash("SOFTWARE\\vantir"));
}

TEST(DictionaryTest, ReplacesInPlaceAndAppendsNewKeys) {
  dictionary* d = dictionary_new(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->size, 128);
  EXPECT_EQ(dictionary_set(d, "Sec", nullptr), 0);
  EXPECT_EQ(dictionary_set(d, "sec:Key", "one"), 0);
  EXPECT_EQ(dictionary_set(d, "SEC:key", "two"), 0);
  EXPECT_EQ(d->n, 2);
  EXPECT_STREQ(dictionary_get(d, "Sec:KEY"), "two");
  EXPECT_STREQ(d->key[1], "sec:Key");  // the first spelling stays
  EXPECT_EQ(dictionary_set(d, "sec:key", nullptr), 0);
  EXPECT_EQ(dictionary_get(d, "sec:key"), nullptr);
  EXPECT_EQ(dictionary_find(d, "sec:key"), 1);
  EXPECT_EQ(dictionary_find(d, "missing"), -1);
  dictionary_del(d);
}

TEST(DictionaryTest, DoublesWhenFullAndKeepsTheOrder) {
  dictionary* d = dictionary_new(0);
  for (int i = 0; i < 129; ++i) ASSERT_EQ(dictionary_set(d, ("k" + std::to_string(i)).c_str(), "v"), 0);
  EXPECT_EQ(d->size, 256);
  EXPECT_EQ(d->n, 129);
  for (int i = 0; i < 129; ++i) EXPECT_EQ(d->key[i], "k" + std::to_string(i));
  EXPECT_EQ(d->val[200], nullptr);  // grown slots are zero-filled
  dictionary_del(d);
}
