// The action-script language without running anything: the command table against the
// language's own table, lines taken off scripts, arguments cut into words, and the
// download lists a script gives for mirrors.
#include "VYRClient/Actions/ActionShellParser.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows are compared by position, so the order is part of the check. A longer keyword stands before
// a shorter one that begins it: "rundetached" before "run", "waitdetached" before "wait", "setting
// delete" before "setting". Keywords match as prefixes, so a search from the top would otherwise
// stop at the shorter one.
TEST(ActionShellParserTest, TheTableHoldsEveryKeywordWithItsCodeAndLockFlag) {
  // The language's table: keyword, code, allowed under the action lock.
  struct Row {
    const char* keyword;
    uint32_t code;
    bool locked;
  } rows[] = {
      {"delete", 1, false},
      {"copy", 2, false},
      {"move", 3, false},
      {"regset", 4, false},
      {"regdelete", 5, false},
      {"sorvel delete", 6, false},
      {"pause while", 8, false},
      {"enable gathering", 7, false},
      {"sorvel close", 9, false},
      {"sorvel restore", 10, false},
      {"browse to", 11, false},
      {"dos", 12, false},
      {"rundetached", 46, false},
      {"waitdetached", 47, false},
      {"run", 13, false},
      {"wait", 14, false},
      {"script", 15, false},
      {"open", 16, false},
      {"download", 17, false},
      {"appendfile", 18, false},
      {"unsubscribe", 19, true},
      {"module delete", 20, false},
      {"module add", 21, false},
      {"module commit", 22, false},
      {"//", 29, true},
      {"site force evaluation", 23, false},
      {"site gather schedule publisher", 24, false},
      {"site gather schedule manual", 25, false},
      {"site gather schedule disable", 26, false},
      {"site gather schedule seconds", 27, false},
      {"continue if", 28, true},
      {"set clock", 30, true},
      {"restart", 31, false},
      {"shutdown", 32, false},
      {"action lock until", 35, true},
      {"action lock indefinite", 33, true},
      {"action unlock", 34, true},
      {"action requires restart", 36, true},
      {"action may require restart", 37, true},
      {"action requires login", 38, true},
      {"action parameter query", 39, true},
      {"setting delete", 41, true},
      {"setting", 40, true},
      {"administrator add", 42, true},
      {"administrator delete", 43, true},
      {"administrative rights enable", 44, true},
      {"administrative rights disable", 45, true},
      {"subscribe", 50, true},
      {"relay select", 48, true},
      {"archive now", 49, false},
  };
  // Must hold before the loop, which runs to the table's count and would otherwise read past the
  // end of the rows.
  ASSERT_EQ(NumCommands, sizeof rows / sizeof rows[0]);
  std::set<uint32_t> codes;
  unsigned locked = 0;
  for (unsigned i = 0; i < NumCommands; ++i) {
    SCOPED_TRACE(rows[i].keyword);
    EXPECT_STREQ(commandTable[i].keyword, rows[i].keyword);
    EXPECT_EQ(commandTable[i].code, rows[i].code);
    EXPECT_EQ(commandTable[i].enabled, 1);
    // The flag is compared as zero or non-zero, so the table may hold any non-zero value for
    // "allowed".
    EXPECT_EQ(commandTable[i].allowedUnderActionLock != 0, rows[i].locked);
    codes.insert(commandTable[i].code);
    locked += commandTable[i].allowedUnderActionLock != 0;
  }
  EXPECT_EQ(locked, 19u);
  // 50 different codes with 1 as the lowest and 50 as the highest leave no gap: each number from 1
  // to 50 is used exactly once.
  EXPECT_EQ(codes.size(), 50u);
  EXPECT_EQ(*codes.begin(), 1u);
  EXPECT_EQ(*codes.rbegin(), 50u);
}

// Takes the first line off the script: the keyword matched ("" for none), the argument
// and what is left.
struct Taken {
  bool matched;
  std::string keyword;
  // 0 when no keyword matched; the table's codes begin at 1.
  uint32_t code;
  // The text after the keyword, or the whole line when no keyword matched.
  std::string argument;
  std::string rest;
};

// GetCommand shortens the text it is given, so what remains in it afterwards is the rest of the
// script. Keyword may be null, which a std::string must not be built from, hence the empty string
// in its place.
Taken Take(const std::string& script) {
  ActionShellParser parser;
  Stringy text(script.c_str());
  Taken taken;
  taken.matched = parser.GetCommand(text);
  taken.keyword = parser.Keyword() ? parser.Keyword() : "";
  taken.code = parser.Code();
  taken.argument = parser.Argument().GetText();
  taken.rest = text.GetText();
  return taken;
}

// Case and leading blanks do not matter, and a keyword matches even without a blank after it. The
// one character that follows is dropped whatever it is: "copya b" is copy with the argument " b",
// and "deletex" is delete with none. A line is used up even when nothing matches. Empty lines and
// blanks before the next command go with it, so "run x" is left after the note.
TEST(ActionShellParserTest, TakesOneLineAndItsArgument) {
  struct Case {
    const char* script;
    bool matched;
    const char* keyword;
    uint32_t code;
    const char* argument;
    const char* rest;
  } cases[] = {
      {"   COPY a b", true, "copy", 2, "a b", ""},
      {"copy\ta b", true, "copy", 2, "a b", ""},
      {"copya b", true, "copy", 2, " b", ""},
      {"DELETE x", true, "delete", 1, "x", ""},
      {"deletex", true, "delete", 1, "", ""},
      {"//", true, "//", 29, "", ""},
      {"module commit", true, "module commit", 22, "", ""},
      {"module commit\r\n", true, "module commit", 22, "", ""},
      {"// note\r\n\r\n  run x", true, "//", 29, "note", "run x"},
      {"rundetached prog", true, "rundetached", 46, "prog", ""},
      {"waitdetached prog", true, "waitdetached", 47, "prog", ""},
      {"run prog", true, "run", 13, "prog", ""},
      {"setting delete \"a\" on \"b\"", true, "setting delete", 41, "\"a\" on \"b\"", ""},
      {"setting \"a\"=\"1\"", true, "setting", 40, "\"a\"=\"1\"", ""},
      {"copy a b\r\nmove c d\r\n", true, "copy", 2, "a b", "move c d\r\n"},
      {"copy a b\nmove c d\n", true, "copy", 2, "a b", "move c d\n"},
      {"copy a b\rmove c d\r", true, "copy", 2, "a b", "move c d\r"},
      {"frobnicate x\r\ncopy a b", false, "", 0, "frobnicate x", "copy a b"},
      {" \r\n \t\n", false, "", 0, "", ""},
      {"", false, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Taken taken = Take(c.script);
    EXPECT_EQ(taken.matched, c.matched);
    EXPECT_EQ(taken.keyword, c.keyword);
    EXPECT_EQ(taken.code, c.code);
    EXPECT_EQ(taken.argument, c.argument);
    EXPECT_EQ(taken.rest, c.rest);
  }
}

// Before a line has been taken the name is "unknown"; afterwards it is spelled as in the table,
// not as in the script.
TEST(ActionShellParserTest, NamesTheCurrentCommand) {
  ActionShellParser parser;
  EXPECT_STREQ(parser.GetCommandName(), "unknown");
  Stringy text("Pause While {true}");
  ASSERT_TRUE(parser.GetCommand(text));
  EXPECT_STREQ(parser.GetCommandName(), "pause while");
}

// The doubled line end makes an empty line between two commands, which must neither end the loop
// nor come out as a command. The loop stops when nothing is left to take, so the text has to be
// empty at the end.
TEST(ActionShellParserTest, EveryLineEndTakesTheScriptLineByLine) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    // The line ends are spelled out because the raw characters would be unreadable in a failure
    // message.
    SCOPED_TRACE(end == std::string("\r\n") ? "CR LF" : end == std::string("\n") ? "LF" : "CR");
    const std::string script = std::string("copy a b") + end + "move c d" + end + end + "delete e" + end;
    ActionShellParser parser;
    Stringy text(script.c_str());
    std::vector<std::string> lines;
    while (parser.GetCommand(text)) lines.push_back(std::string(parser.Keyword()) + "|" + parser.Argument().GetText());
    EXPECT_EQ(lines, (std::vector<std::string>{"copy|a b", "move|c d", "delete|e"}));
    EXPECT_STREQ(text.GetText(), "");
  }
}

std::vector<std::string> Split(const std::string& text, bool keepQuotes) {
  // The parser takes a pointer to writable characters, so it gets its own zero-ended copy. The
  // copy has to last through the loop, as later words are cut from the same text; each word is
  // copied into a string as it comes.
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back(0);
  ArgParser parser;
  std::vector<std::string> words;
  for (char* word = parser.GetFirstArg(bytes.data(), keepQuotes); word; word = parser.GetNextArg(keepQuotes))
    words.push_back(word);
  return words;
}

// A quoted part joins what touches it, so x"y z"w is the one word xy zw. An unclosed quote reaches
// to the end of the text, and one with nothing after it adds no word. With keepQuotes the cuts are
// the same but the quotes stay. A backspace separates words as a blank does.
TEST(ActionShellParserTest, CutsArgumentsIntoWords) {
  struct Case {
    const char* text;
    bool keepQuotes;
    std::vector<std::string> words;
  } cases[] = {
      {"a \"b c\" d", false, {"a", "b c", "d"}},
      {"x\"y z\"w", false, {"xy zw"}},
      {"a \"b c", false, {"a", "b c"}},
      {"\"", false, {}},
      {"a \"", false, {"a"}},
      {"a \"b c\" d", true, {"a", "\"b c\"", "d"}},
      {"\b a\bb\r\n", false, {"a", "b"}},
      {"a\x0b b", false, {"a\x0b", "b"}},  // the vertical tab is no white space
      {"", false, {}},
      {" \t ", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Split(c.text, c.keepQuotes), c.words);
  }
}

struct Lists {
  bool found;
  // Parallel lists: entry n of each belongs to the same download, one entry a line, each ended by
  // CR LF.
  std::string urls, sha1s, sizes;
};

// The three lists are filled through references, and the answer tells whether a download was
// listed at all.
Lists MirrorLists(const std::string& script) {
  MirrorDownloadActionParser parser;
  Stringy urls, sha1s, sizes;
  Lists lists;
  lists.found = parser.BuildMirrorDownloadList(Stringy(script.c_str()), urls, sha1s, sizes);
  lists.urls = urls.GetText();
  lists.sha1s = sha1s.GetText();
  lists.sizes = sizes.GetText();
  return lists;
}

// A "continue if" after a download supplies its hash and size, in either order, with "=", "is" or
// "equals" and in any case. A download without one gets "null" in both lists, which keeps the
// lists in step: two plain downloads give two URLs, two "sha1:null" and two "size:null".
TEST(ActionShellParserTest, ListsEachDownloadWithTheChecksAfterIt) {
  struct Case {
    const char* script;
    bool found;
    const char* urls;
    const char* sha1s;
    const char* sizes;
  } cases[] = {
      {"download save http://h/u\r\n"
       "continue if {(size of file \"f\" = 10) and (sha1 of file \"f\" = \"ab\")}\r\n",
       true, "http://h/u\r\n", "sha1:ab\r\n", "size:10\r\n"},
      {"download http://h/1\r\ndownload http://h/2\r\n", true, "http://h/1\r\nhttp://h/2\r\n",
       "sha1:null\r\nsha1:null\r\n", "size:null\r\nsize:null\r\n"},
      {"download now http://h/n\r\n", false, "", "", ""},
      {"download save now http://h/n\r\ncontinue if {sha1 of file \"f\" = \"ab\"}\r\n", false, "", "", ""},
      {"download open\r\n", false, "", "", ""},
      {"// nothing\r\nrun x\r\n", false, "", "", ""},
      {"download http://h/a\r\ncontinue if {SHA1 of file \"a\" is \"cd\" and size of file \"a\" equals 7}\r\n", true,
       "http://h/a\r\n", "sha1:cd\r\n", "size:7\r\n"},
  };
  // Downloads with "now", and those without a URL, are left out together with the check that
  // follows them, so the lists stay empty and nothing is reported as found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Lists lists = MirrorLists(c.script);
    EXPECT_EQ(lists.found, c.found);
    EXPECT_EQ(lists.urls, c.urls);
    EXPECT_EQ(lists.sha1s, c.sha1s);
    EXPECT_EQ(lists.sizes, c.sizes);
  }
}

}  // namespace
