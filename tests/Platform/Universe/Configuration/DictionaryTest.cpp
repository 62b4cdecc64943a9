#include "Platform/Universe/Configuration/Dictionary.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/PeerProcess.h"

// The hash against a model of the one-at-a-time hash written from its definition: per
// byte (A-Z counted as a-z) add it, add the hash shifted left by 10, XOR in the hash
// shifted right by 6; at the end add << 3, XOR >> 11, add << 15, all in 32 bits.
TEST(DictionaryTest, HashesOneAtATimeIgnoringCase) {
  const std::vector<std::string> keys = {
      "",
      "a",
      "A",
      "z",
      "Z",
      "@",
      "[",
      "`",
      "{",
      "0",
      "ab",
      "Sec",
      "sec:Key",
      "Software\\Vantir\\MarvenClient\\GlobalOptions",
      "SOFTWARE\\vantir\\marvenclient\\globaloptions:LastGather",
      "\x7f\x80\xc3\xa9\xff",
      "caf\xc3\xa9",
      std::string(300, 'q') + "Q",
  };
  std::string input;
  for (const std::string& key : keys) {
    for (unsigned char byte : key) input += std::to_string(byte) + " ";
    input += "\n";
  }
  const std::string model = peer_process::RunPython(R"PY(
import sys
M = 0xFFFFFFFF
for line in open(sys.argv[1]).read().split('\n')[:-1]:
    h = 0
    for byte in (int(b) for b in line.split()):
        if 65 <= byte <= 90:
            byte += 32
        h = (h + byte) & M
        h = (h + (h << 10)) & M
        h ^= h >> 6
    h = (h + (h << 3)) & M
    h ^= h >> 11
    h = (h + (h << 15)) & M
    print(h)
)PY",
                                                    input);
  std::vector<std::string> expected = peer_process::SplitLines(model);
  ASSERT_EQ(expected.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(std::to_string(dictionary_hash(keys[i].c_str())), expected[i]) << "key " << i << ": " << keys[i];
  EXPECT_EQ(expected[0], "0");  // the empty key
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
