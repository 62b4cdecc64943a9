// The shared decimal reader, against a table of texts and the values they read as.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Masthead/ConstDataToUint32.h"

namespace {

struct Case {
  std::string text;
  uint32_t value;
};

TEST(ConstDataToUint32, ReadsTheTableOfTexts) {
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"123", 123},
      {"1 2 3", 123},  // blanks anywhere are skipped
      {"  42  ", 42},
      {"007", 7},
      {"12a", 0},  // any other byte refuses the whole text
      {"a12", 0},
      {"-1", 0},
      {"+1", 0},
      {"1\t2", 0},  // only blanks are skipped
      {"1.5", 0},
      {"", 0},
      {"   ", 0},
      {"4294967295", 4294967295u},
      {"4 294 967 295", 4294967295u},
      {"4294967296", 0},  // above 32 bits
      {"99999999999999999999999", 0},
      {"00000000000000000000004294967295", 4294967295u},
      {std::string("1\0"
                   "2",
                   3),
       0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConstDataToUint32(ConstData(c.text.data(), c.text.size())), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
