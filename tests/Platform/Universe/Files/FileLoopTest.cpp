/*
 * Checks the loop that lists a folder's entries in byte order, filtered by a wildcard pattern or
 * by a file type. The folder is scanned at the start, but each entry gets its snapshot only when
 * it becomes current, so entries that can no longer be read are passed over. Order and pattern
 * matching are compared with Python's sorted and fnmatchcase on the same folder. Names go through
 * hex for this, so that odd bytes cannot disturb the comparison.
 */
#include "Platform/Universe/Files/FileLoop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FilesTestSupport.h"
#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

class FileLoopTest : public files_test::ScratchFolderTest {
protected:
  // Starts at the loop's present entry and leaves the loop finished, so a loop can be listed only
  // once. Each name is copied into a string because Item() changes with the next step.
  std::vector<std::string> Names(FileLoop& loop) {
    std::vector<std::string> names;
    for (; loop.Unfinished(); ++loop) names.push_back(loop.Item().Name());
    return names;
  }
  std::vector<std::string> Walk(const char* pattern = "*") {
    FileLoop loop;
    loop.WildcardStart(FileLocation(root.c_str()), pattern);
    return Names(loop);
  }
};

// One name a line in hex, as the Python peer prints them.
std::string HexLines(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += test_support::Hex(name) + '\n';
  return out;
}

TEST_F(FileLoopTest, OrderIsByteOrderAsPythonSortsIt) {
  // Byte order puts "10" before "9", "Z1" before "_x" and "_x" before "a". The name starting with
  // byte 0xC3 comes last, which holds only if bytes are compared as unsigned. The folder "Mid" is
  // sorted in among the files.
  const char* names[] = {"B", "a", "_x", "Z1", "z", "10", "9", "\xc3\xa9t\xc3\xa9", ".hidden", "a b", "A"};
  for (const char* name : names) test_support::WriteWholeFile(Path(name), "");
  ASSERT_EQ(::mkdir(Path("Mid").c_str(), 0777), 0);

  const std::string expected = peer_process::RunPythonWithArguments(
      "import os, sys\n"
      "for n in sorted(os.listdir(os.fsencode(sys.argv[1]))): print(n.hex())\n",
      peer_process::ShellQuote(root));
  EXPECT_EQ(HexLines(Walk()), expected);
}

TEST_F(FileLoopTest, EntriesCarryTheirLocationAndAFreshSnapshot) {
  test_support::WriteWholeFile(Path("file"), "abc");
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0777), 0);
  // "file" sorts before "folder", so the file is expected first.
  FileLoop loop{FileLocation(root.c_str())};
  ASSERT_TRUE(loop.Unfinished());
  EXPECT_EQ(std::string(loop.Current().FullPathName()), Path("file"));
  EXPECT_TRUE(loop.Item().IsFile());
  EXPECT_EQ(loop.Item().Length(), 3);
  ++loop;
  ASSERT_TRUE(loop.Unfinished());
  EXPECT_TRUE(loop.Item().IsDirectory());
  ++loop;
  EXPECT_TRUE(loop.Finished());
  ++loop;  // past the end stays finished
  EXPECT_TRUE(loop.Finished());
}

TEST_F(FileLoopTest, PatternsAgreeWithPythonFnmatchcase) {
  const char* names[] = {"ab", "axb", "axxb", "abx", "a", "b", "ba", "A.LOG", "x.log", "log", "c.htm", "c.html"};
  for (const char* name : names) test_support::WriteWholeFile(Path(name), "");
  // The patterns keep to * and ?. Python's fnmatch also gives square brackets a meaning, which
  // this comparison leaves out.
  const char* patterns[] = {"a*b", "?", "??", "*.log", "*", "a?b", "**b", "*x*", "a*", "*.htm", "???*", "z*"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    const std::string expected = peer_process::RunPythonWithArguments(
        "import fnmatch, os, sys\n"
        "for n in sorted(os.listdir(os.fsencode(sys.argv[1]))):\n"
        "    if fnmatch.fnmatchcase(n, os.fsencode(sys.argv[2])): print(n.hex())\n",
        peer_process::ShellQuote(root) + " " + peer_process::ShellQuote(pattern));
    EXPECT_EQ(HexLines(Walk(pattern)), expected);
  }
  // No entry has an empty name, so these cases call the matcher directly: ? needs exactly one
  // character, while * is content with none.
  EXPECT_FALSE(FileLoop::Matches("", "?"));
  EXPECT_TRUE(FileLoop::Matches("", "*"));
  EXPECT_TRUE(FileLoop::Matches("", "**"));
}

TEST_F(FileLoopTest, TypedLoopsMatchTheFirstExtensionCaseSensitively) {
  const char* names[] = {"a.log", "B.LOG", "c.htm", "d.html", "e"};
  for (const char* name : names) test_support::WriteWholeFile(Path(name), "");
  // The type is turned into its one extension, here ".log", and matched with case. "B.LOG" is left
  // out, although classifying that extension would call it a log.
  TypedFileLoop logs(FileLocation(root.c_str()), AdviceFileTypes::Log());
  EXPECT_EQ(Names(logs), std::vector<std::string>({"a.log"}));
  TypedFileLoop pages(FileLocation(root.c_str()), AdviceFileTypes::HTML());
  // Likewise only ".htm" is looked for, so "d.html" is missing here; a pattern such as "?.htm*"
  // finds both.
  EXPECT_EQ(Names(pages), std::vector<std::string>({"c.htm"}));
  // This type has empty text as its extension, so nothing is filtered out and all five files
  // appear.
  TypedFileLoop sites(FileLocation(root.c_str()), AdviceFileTypes::Site());
  EXPECT_EQ(Names(sites).size(), 5u);
  TypedFileLoop byPattern(FileLocation(root.c_str()), "?.htm*");
  EXPECT_EQ(Names(byPattern), std::vector<std::string>({"c.htm", "d.html"}));
}

TEST_F(FileLoopTest, EmptyMissingAndUnmatchedFoldersAreFinishedAtOnce) {
  EXPECT_TRUE(Walk().empty());
  test_support::WriteWholeFile(Path("x"), "");
  EXPECT_TRUE(Walk("y*").empty());
  // A missing folder throws nothing and looks the same as an empty one; a caller who needs to tell
  // them apart has to check beforehand.
  FileLoop missing{FileLocation(Path("missing").c_str())};
  EXPECT_TRUE(missing.Finished());
  FileLoop notAFolder{FileLocation(Path("x").c_str())};
  EXPECT_TRUE(notAFolder.Finished());
}

TEST_F(FileLoopTest, EntriesThatVanishOrDangleAreSkipped) {
  test_support::WriteWholeFile(Path("a"), "");
  test_support::WriteWholeFile(Path("b"), "");
  test_support::WriteWholeFile(Path("c"), "");
  // The link's target does not exist, so the name is listed in the folder but no snapshot can be
  // taken through it.
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("broken").c_str()), 0);
  FileLoop loop{FileLocation(root.c_str())};
  ASSERT_TRUE(loop.Unfinished());
  EXPECT_STREQ(loop.Item().Name(), "a");
  // b goes between the scan and the moment it would become current.
  ::unlink(Path("b").c_str());
  // One step passes over both "b" and "broken", which sort between "a" and "c".
  ++loop;
  ASSERT_TRUE(loop.Unfinished());
  EXPECT_STREQ(loop.Item().Name(), "c");
  ++loop;
  EXPECT_TRUE(loop.Finished());
}

TEST_F(FileLoopTest, LongNamesThatTheFileSystemAllowsAreListed) {
  // Names of cMaxNameBytes and more cannot exist on Linux file systems (255 bytes at
  // most), so the longest possible name must come through.
  const std::string longest(255, 'n');
  test_support::WriteWholeFile(Path(longest), "");
  EXPECT_EQ(Walk(), std::vector<std::string>({longest}));
}

}  // namespace
