#include "Platform/Universe/Configuration/IniParser.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

class IniParserTest : public test_support::ScratchFolderTest {
protected:
  dictionary* Load(const std::string& text) {
    test_support::WriteWholeFile(path, text);
    return iniparser_load(path.c_str());
  }
  static std::string Dump(const dictionary* d) {
    char* bytes = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&bytes, &length);
    EXPECT_TRUE(iniparser_dump_ini(d, f));
    fclose(f);
    std::string text(bytes, length);
    free(bytes);
    return text;
  }

  const std::string path = Path("settings.ini");
};

std::vector<std::string> Keys(const dictionary* d) {
  std::vector<std::string> keys;
  for (int i = 0; i < d->n; ++i) keys.push_back(std::string(d->key[i]) + "=" + (d->val[i] ? d->val[i] : "(null)"));
  return keys;
}

}  // namespace

TEST_F(IniParserTest, LoadsEveryLineForm) {
  dictionary* d = Load(
      "; comment\n"
      "# comment\n"
      "top = before any section\n"
      "[Sec]\n"
      "plain=value\n"
      "spaced   =  \t value with ; and #  \n"
      "quoted = \"in quotes\" ignored after\n"
      "open = \"no closing quote\n"
      "empty1 = ''\n"
      "empty2 = \"\"\n"
      "nothing =\n"
      "nothing2 =   \n"
      "escaped = %41%0a%25%22\n"
      "badescape = 100%zz\n"
      "lonepercent = abc%4\n"
      "=novalue\n"
      "no equals sign\n"
      "   [sec]\n"
      "PLAIN = second\n"
      "[Other\n"
      "ws\t=\tx\n");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> expected = {
      ":top=before any section",
      "Sec=(null)",
      "Sec:plain=second",
      "Sec:spaced=value with ; and #",
      "Sec:quoted=in quotes",
      "Sec:open=no closing quote",
      "Sec:empty1=",
      "Sec:empty2=",
      "Sec:escaped=A\n%\"",
      "Other\n=(null)",
      "Other\n:ws=x",
  };
  EXPECT_EQ(Keys(d), expected);
  EXPECT_EQ(iniparser_getnsec(d), 2);
  EXPECT_STREQ(iniparser_getsecname(d, 1), "Other\n");
  iniparser_freedict(d);
  EXPECT_EQ(iniparser_load(Path("missing").c_str()), nullptr);
}

TEST_F(IniParserTest, RefusesOverLongLinesWhole) {
  std::string exact = "k = " + std::string(cIniMaxLineBytes - 5, 'v') + "\n";  // 3071 bytes
  ASSERT_EQ(exact.size(), cIniMaxLineBytes);
  std::string tooLong = "long = " + std::string(cIniMaxLineBytes, 'a') + " injected = 1\n";
  std::string longKey = std::string(cIniMaxCombinedKeyChars, 'n') + " = x\n";
  dictionary* d = Load("[S]\n" + exact + tooLong + longKey + "after = 2\n");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Keys(d),
            (std::vector<std::string>{"S=(null)", "S:k=" + std::string(cIniMaxLineBytes - 5, 'v'), "S:after=2"}));
  iniparser_freedict(d);

  // A last line without its break takes one byte less: the break a rewrite gives it.
  const std::string last = "k = " + std::string(cIniMaxLineBytes - 5, 'v');  // 3070 bytes
  d = Load("[S]\n" + last);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"S=(null)", "S:k=" + std::string(cIniMaxLineBytes - 5, 'v')}));
  iniparser_freedict(d);
  d = Load("[S]\n" + last + "v");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"S=(null)"}));
  iniparser_freedict(d);
}

TEST_F(IniParserTest, WritesSectionsThenTheirValuesInInsertionOrder) {
  dictionary* d = dictionary_new(0);
  iniparser_setstr(d, "First", nullptr);
  iniparser_setstr(d, "First:a", "1");
  iniparser_setstr(d, "Second", nullptr);
  iniparser_setstr(d, "Second:empty", "");
  iniparser_setstr(d, "FIRST:b", "x\"y%z\n\x80");
  iniparser_setstr(d, "First:deleted", nullptr);
  iniparser_setstr(d, ":orphan", "lost");
  iniparser_setstr(d, ("Second:" + std::string(40, 'n')).c_str(), "v");
  iniparser_setstr(d, "Second:toolong", std::string(3070, 'x').c_str());
  std::string expected =
      "\n[First]\n"
      "a                              = 1\n"
      "b                              = x%22y%25z%0A%80\n"
      "\n[Second]\n"
      "empty                          = ''\n" +
      std::string(40, 'n') + " = v\n" + "\n";
  EXPECT_EQ(Dump(d), expected);
  iniparser_freedict(d);

  dictionary* flat = dictionary_new(0);
  iniparser_setstr(flat, ":a", "1");
  iniparser_setstr(flat, "b:c", "");
  EXPECT_EQ(Dump(flat), ":a = 1\nb:c = ''\n");
  iniparser_freedict(flat);
}

TEST_F(IniParserTest, EscapesWithinTheCapacity) {
  char out[32];
  EXPECT_EQ(EncodeToFileFormat("", out, sizeof out), 1);
  EXPECT_STREQ(out, "''");
  EXPECT_EQ(EncodeToFileFormat("a %\"\x7f\x1f\xff", out, sizeof out), 1);
  EXPECT_STREQ(out, "a %25%22\x7f%1F%FF");
  // The loader trims blanks at the ends and reads "''" as empty: those go escaped.
  struct {
    const char* text;
    const char* encoded;
  } ends[] = {
      {" abc", "%20abc"}, {"abc ", "abc%20"}, {" ", "%20"},   {"  a b  ", "%20 a b %20"},
      {"''", "%27%27"},   {"'", "'"},         {"a''", "a''"}, {"'' ", "''%20"},
  };
  for (const auto& c : ends) {
    EXPECT_EQ(EncodeToFileFormat(c.text, out, sizeof out), 1) << c.text;
    EXPECT_STREQ(out, c.encoded);
  }
  EXPECT_EQ(EncodeToFileFormat(" 234567 ", out, 16), 1);       // 12 once escaped
  EXPECT_EQ(EncodeToFileFormat(" 2345678 ", out, 16), 0);      // 13 is not
  EXPECT_EQ(EncodeToFileFormat("x", out, 3), 0);               // capacity below 4
  EXPECT_EQ(EncodeToFileFormat("123456789012", out, 16), 1);   // 12 < 16 - 3
  EXPECT_EQ(EncodeToFileFormat("1234567890123", out, 16), 0);  // 13 is not

  EXPECT_EQ(DecodeFromFileFormat("%41%6a%4A", out, sizeof out), 1);
  EXPECT_STREQ(out, "AjJ");
  EXPECT_EQ(DecodeFromFileFormat("100%", out, sizeof out), 0);
  EXPECT_EQ(DecodeFromFileFormat("%4", out, sizeof out), 0);
  EXPECT_EQ(DecodeFromFileFormat("%g1", out, sizeof out), 0);
  EXPECT_EQ(DecodeFromFileFormat(nullptr, out, sizeof out), 0);
  EXPECT_EQ(DecodeFromFileFormat("x", out, 0), 0);
  EXPECT_EQ(DecodeFromFileFormat("abc", out, 4), 1);
  EXPECT_EQ(DecodeFromFileFormat("abcd", out, 4), 0);
}

TEST_F(IniParserTest, WalksSectionsAndTheirValues) {
  dictionary* d = Load("[A]\nx = 1\ny = 2\n[B]\nz = 3\n");
  int handle = iniparser_getnextsection(d, -1);
  EXPECT_EQ(handle, 0);
  char* value = nullptr;
  EXPECT_EQ(iniparser_getnamedvalue(d, handle, "Y", &value), 1);
  EXPECT_STREQ(value, "2");
  EXPECT_EQ(iniparser_getnamedvalue(d, handle, "z", &value), 0);  // belongs to B
  handle = iniparser_getnextsection(d, handle);
  char* name = nullptr;
  EXPECT_EQ(iniparser_getsecname_fromhandle(d, handle, &name), 1);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(iniparser_getnextsection(d, handle), -1);
  EXPECT_EQ(iniparser_find_entry(d, "a:X"), 1);
  EXPECT_EQ(iniparser_find_entry(d, "a:w"), 0);
  iniparser_freedict(d);
}

// Loaded with the kept lines, a dump carries what the loader skipped in its place: a bad
// line after the value it followed, a section whose name holds ':' (not loaded) at the end
// of the section before it, lines before the first section at the top. Comments and blank
// lines go, as without them; a header without ']' is written as it was read.
TEST_F(IniParserTest, CarriesTheLinesItSkippedInTheirPlaces) {
  IniKeptLines kept;
  test_support::WriteWholeFile(path,
                               "early = 1\n"
                               "; comment\n"
                               "\n"
                               "[A]\n"
                               "no equals sign\n"
                               "x = 1\n"
                               "y = bad%zz\n"
                               "[A:B]\n"
                               "z = 2\n"
                               "\n"
                               "; comment inside\n"
                               "[Open\n"
                               "w = 3\n"
                               "[a]\n"
                               "v = 4\n"
                               "nothing =\n"
                               "last line without break");
  dictionary* d = iniparser_load(path.c_str(), kept);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Keys(d),
            (std::vector<std::string>{":early=1", "A=(null)", "A:x=1", "Open\n=(null)", "Open\n:w=3", "a:v=4"}));
  dictionary_set(d, "A:fresh", "5");
  std::string text;
  ASSERT_TRUE(iniparser_dump_ini(d, kept, text));
  std::string expected =
      "early = 1\n"
      "\n[A]\n"
      "no equals sign\n"
      "x                              = 1\n"
      "y = bad%zz\n"
      "v                              = 4\n"
      "nothing =\n"
      "last line without break\n"
      "fresh                          = 5\n"
      "[A:B]\n"
      "z = 2\n"
      "\n[Open\n"
      "w                              = 3\n"
      "\n";
  EXPECT_EQ(text, expected);

  // The same file loaded again gives the same dump: nothing piles up.
  test_support::WriteWholeFile(path, text);
  iniparser_freedict(d);
  d = iniparser_load(path.c_str(), kept);
  ASSERT_NE(d, nullptr);
  dictionary_set(d, "A:fresh", "5");
  ASSERT_TRUE(iniparser_dump_ini(d, kept, text));
  EXPECT_EQ(text, expected);
  iniparser_freedict(d);
}
