// The two forms of a download record, hash cracking, the 64-bit size and the list itself.
// Expected fields are those the record format defines for each text.
#include "DownloadManager/DownloadList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Parses download records from text and compares the four resulting fields, then checks how
// DownloadList stores, copies and bounds such records. A record comes either from one text,
// "size,type:value,url", or from three separate texts, url, "size:..." and "type:value"; both
// split the hash at its last colon. Most tests run a table of inputs through ExpectFields, which
// reads a record through Of. GetSize gives the size as text, while GetSizeValue gives the number
// and is tested apart.
const std::string cHex40 = "0123456789abcdef0123456789abcdef01234567";

// The tables fill this by position, in the order of the one-text form: size, hash type, hash
// value, URL.
struct Fields {
  std::string size, type, value, url;
};

Fields Of(const DownloadFileInfo& file) {
  return {file.GetSize().GetText(), file.GetHashType().GetText(), file.GetHashValue().GetText(),
          file.GetUrl().GetText()};
}

// Uses EXPECT, so one bad record reports each wrong field; input only labels the messages.
void ExpectFields(const DownloadFileInfo& file, const Fields& expected, const std::string& input) {
  const Fields got = Of(file);
  EXPECT_EQ(got.size, expected.size) << input;
  EXPECT_EQ(got.type, expected.type) << input;
  EXPECT_EQ(got.value, expected.value) << input;
  EXPECT_EQ(got.url, expected.url) << input;
}

TEST(DownloadFileInfo, ReadsEveryOneTextForm) {
  struct Case {
    std::string spec;
    Fields expected;
  } cases[] = {
      {"1234,sha1:" + cHex40 + ",http://h/f", {"1234", "sha1", cHex40, "http://h/f"}},
      {"1234,sha1:null,http://h/f", {"1234", "sha1", "", "http://h/f"}},
      {" 1234 \t, sha1 : " + cHex40 + " ,\r\n http://h/f \n", {"1234", "sha1", cHex40, "http://h/f"}},
      {",sha1:" + cHex40 + ",http://h/f", {"", "sha1", cHex40, "http://h/f"}},
      {"1234", {"", "", "", ""}},
      {"", {"", "", "", ""}},
      {"1234,sha1:" + cHex40, {"1234", "", "", ""}},
      {"1234,,http://h/f", {"1234", "", "", "http://h/f"}},
      {"1234,sha1,http://h/f", {"1234", "", "", "http://h/f"}},
      // The last comma ends the hash text, so a URL with a comma is cut there.
      {"1234,sha1:" + cHex40 + ",http://h/a,b", {"1234", "sha1:" + cHex40 + ",http", "//h/a", "b"}},
      {"1234,sha1:ab:cd,http://h/f", {"1234", "sha1:ab", "cd", "http://h/f"}},
      {"1234,sha1:NULL,http://h/f", {"1234", "sha1", "NULL", "http://h/f"}},
  };
  for (const Case& c : cases) ExpectFields(DownloadFileInfo(ConstData(c.spec.c_str())), c.expected, c.spec);
}

TEST(DownloadFileInfo, ReadsEveryThreeTextForm) {
  struct Case {
    std::string url, size, hash;
    Fields expected;
  } cases[] = {
      {"http://h/f", "size:1234", "sha1:" + cHex40, {"1234", "sha1", cHex40, "http://h/f"}},
      {" http://h/f\r\n", "size: 1234 ", " sha1 :" + cHex40 + " ", {"1234", "sha1", cHex40, "http://h/f"}},
      {"http://h/f", "size:null", "sha1:null", {"", "sha1", "", "http://h/f"}},
      {"http://h/f", "Size:1234", "sha1:" + cHex40, {"", "sha1", cHex40, "http://h/f"}},
      {"http://h/f", "SIZE:1234", "", {"", "", "", "http://h/f"}},
      {"http://h/f", "1234", "sha1", {"", "", "", "http://h/f"}},
      {"http://h/f", "size:", "sha1:", {"", "sha1", "", "http://h/f"}},
      // Only the exact text "size:null" means no size.
      {"http://h/f", "size: null", "", {"null", "", "", "http://h/f"}},
      {"http://h/a,b", "size:5000000000", "md5:abc", {"5000000000", "md5", "abc", "http://h/a,b"}},
  };
  // The size prefix must be lower-case "size:", otherwise the size stays empty. Blanks are trimmed
  // after the "null" test, so "size: null" leaves the text "null". The URL is an argument of its
  // own here and keeps its commas.
  for (const Case& c : cases) {
    ExpectFields(DownloadFileInfo(ConstData(c.url.c_str()), ConstData(c.size.c_str()), ConstData(c.hash.c_str())),
                 c.expected, c.url + " | " + c.size + " | " + c.hash);
  }
}

TEST(DownloadFileInfo, CrackingAtTheLastColonAndKeepingFieldsWithoutOne) {
  struct Case {
    std::string first, second;
    std::string type, value;
  } cases[] = {
      {"sha1:" + cHex40, "", "sha1", cHex40},
      {"sha1:" + cHex40, "sha1", "sha1", cHex40},  // no colon: the first crack stands
      {"sha1:" + cHex40, "md5:null", "md5", ""},
      {"a:b", "c:d:e", "c:d", "e"},
      {":", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    DownloadFileInfo file;
    // Both calls work on the same record. A text with a colon replaces type and value, even by
    // empty ones, and a text without a colon changes neither: "a:b" then "c:d:e" gives "c:d" and
    // "e".
    file.CrackHashTypeAndValue(ConstData(c.first.c_str()));
    file.CrackHashTypeAndValue(ConstData(c.second.c_str()));
    EXPECT_EQ(file.GetHashType().GetText(), c.type) << c.first << " then " << c.second;
    EXPECT_EQ(file.GetHashValue().GetText(), c.value) << c.first << " then " << c.second;
  }
}

// Blanks between digits are dropped, so "1 2 3" reads as 123. A sign, a letter or a value above
// 18446744073709551615 gives 0, the same as an empty size or a real "0", so a caller cannot tell
// these apart by the number.
TEST(DownloadFileInfo, ReadsSizesBeyondThirtyTwoBits) {
  struct Case {
    std::string size;
    uint64_t expected;
  } cases[] = {
      {"5000000000", 5000000000ULL},
      {"4294967296", 4294967296ULL},
      {"4294967295", 4294967295ULL},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 0},
      {"99999999999999999999", 0},
      {"1 2 3", 123},
      {"0", 0},
      {"", 0},
      {"12a", 0},
      {"-1", 0},
      {"+1", 0},
  };
  for (const Case& c : cases) {
    const std::string text = "size:" + c.size;
    const DownloadFileInfo file(ConstData("http://h/f"), ConstData(text.c_str()), ConstData(""));
    EXPECT_EQ(file.GetSizeValue(), c.expected) << c.size;
  }
}

TEST(DownloadList, KeepsRecordsInOrderPastItsInlineRoom) {
  DownloadList list;
  EXPECT_EQ(list.GetCount(), 0u);
  constexpr unsigned long cRecords = 100;
  for (unsigned long i = 0; i < cRecords; ++i) {
    const std::string spec = std::to_string(i) + ",sha1:" + cHex40 + ",http://h/" + std::to_string(i);
    // Takes the three Add overloads in turn, so that each is used while the list grows: record 4
    // (4 % 3 = 1) goes in as three texts, record 5 as a finished DownloadFileInfo. All must read
    // back alike.
    switch (i % 3) {
      case 0:
        list.Add(ConstData(spec.c_str()));
        break;
      case 1: {
        const std::string url = "http://h/" + std::to_string(i), size = "size:" + std::to_string(i),
                          hash = "sha1:" + cHex40;
        list.Add(ConstData(url.c_str()), ConstData(size.c_str()), ConstData(hash.c_str()));
        break;
      }
      default:
        list.Add(DownloadFileInfo(ConstData(spec.c_str())));
    }
  }
  ASSERT_EQ(list.GetCount(), cRecords);
  // Reads back only after the last Add, so records that were lost or mixed up while the list grew
  // would show.
  for (unsigned long i = 0; i < cRecords; ++i) {
    ExpectFields(list.GetDownloadFileInfo(i), {std::to_string(i), "sha1", cHex40, "http://h/" + std::to_string(i)},
                 std::to_string(i));
  }
}

TEST(DownloadList, CopiesAreIndependent) {
  // Held by pointer so that the original can be destroyed before the copy is read; a copy sharing
  // its storage would then read freed memory.
  auto original = std::make_unique<DownloadList>();
  original->Add(ConstData("1,sha1:aa,http://h/one"));
  original->Add(ConstData("2,sha1:bb,http://h/two"));
  DownloadList copy(*original);
  // Added after the copy was made, so the copy's count must stay at 2.
  original->Add(ConstData("3,sha1:cc,http://h/three"));
  EXPECT_EQ(copy.GetCount(), 2u);
  original.reset();
  ExpectFields(copy.GetDownloadFileInfo(0), {"1", "sha1", "aa", "http://h/one"}, "first");
  ExpectFields(copy.GetDownloadFileInfo(1), {"2", "sha1", "bb", "http://h/two"}, "second");
}

TEST(DownloadList, RefusesAnIndexPastTheLastRecord) {
  DownloadList list;
  // An index equal to the count is already out of range: 0 in an empty list, 1 in a list of one.
  EXPECT_THROW(list.GetDownloadFileInfo(0), std::out_of_range);
  list.Add(ConstData("1,sha1:aa,http://h/one"));
  EXPECT_NO_THROW(list.GetDownloadFileInfo(0));
  EXPECT_THROW(list.GetDownloadFileInfo(1), std::out_of_range);
}

}  // namespace
