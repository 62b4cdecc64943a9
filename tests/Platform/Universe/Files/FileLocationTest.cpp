/*
 * Checks how file locations are built from text, joined, compared, copied and split into names.
 * Building from text strips separators at the end, slash and backslash alike, while
 * SetFullPathName stores its text unchanged. Plain joining accepts whatever name it gets, whereas
 * MakeCheckedFileLocation throws for a name that could lead out of the folder. The checks handle
 * paths as text and need no files on disk.
 */
#include "Platform/Universe/Files/FileLocation.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Universe/Files/FileErrors.h"

namespace {

TEST(FileLocationTest, TextConstructorStripsTrailingSeparators) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"/a/b///", "/a/b"}, {"a\\b\\", "a\\b"}, {"/", ""}, {"\\", ""}, {"", ""}, {"a", "a"}, {"/a/\\/", "/a"},
  };
  // Stripping does not stop at the root: "/" becomes empty text, the same as a location built from
  // nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(FileLocation(c.text).FullPathName(), c.expected);
    EXPECT_STREQ(MakeFileLocation(c.text).FullPathName(), c.expected);
  }
  EXPECT_STREQ(FileLocation(static_cast<const char*>(nullptr)).FullPathName(), "");
}

TEST(FileLocationTest, JoinsFolderAndName) {
  struct Case {
    const char* directory;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/d", "n", "/d/n"},   {"/d", "n//", "/d/n"}, {nullptr, "n", "n"},   {"/d", "", "/d"},
      {"/d", nullptr, "/d"}, {nullptr, "", ""},     {"/d", "/n", "/d//n"}, {"", "n", "n"},
  };
  // A separator is put in only when both parts have text: "/d" with "" stays "/d", and no folder
  // with "n" gives "n". Separators at the end of the name are stripped, but one at its start is
  // kept, so "/d" and "/n" give "/d//n".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    FileLocation directory = c.directory ? FileLocation(c.directory) : FileLocation();
    EXPECT_STREQ(FileLocation(directory, c.name).FullPathName(), c.expected);
  }
}

TEST(FileLocationTest, NameIsTheTextAfterTheLastSeparatorOfEitherKind) {
  EXPECT_STREQ(FileLocation("/a/b/c.txt").Name(), "c.txt");
  EXPECT_STREQ(FileLocation("/a/b\\c").Name(), "c");
  // A path without a separator has no name here, so callers must not expect "plain" back.
  EXPECT_STREQ(FileLocation("plain").Name(), "");
  EXPECT_STREQ(FileLocation().Name(), "");
}

// The file system tells "Twin.txt" from "twin.txt"; so do locations.
TEST(FileLocationTest, EqualityComparesTheTextsByteForByte) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/Data/Site", "/Data/Site", true},
      {"/Data/Site", "/data/SITE", false},
      {"/d/Twin.txt", "/d/twin.txt", false},
      {"/d/Masthead", "/d/masthead", false},
      {"/Data/Site", "/Data/Site2", false},
      {"/d/n//", "/d/n", true},
      {nullptr, "", true},
      {nullptr, "/", true},
  };
  // The comparison itself ignores nothing. "/d/n//" equals "/d/n", and "/" equals an empty
  // location, because the constructor has already stripped the separators.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(none)") + " " + c.b);
    const FileLocation a = c.a ? FileLocation(c.a) : FileLocation();
    const FileLocation b(c.b);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(b == a, c.equal);
    EXPECT_EQ(a != b, !c.equal);
  }
}

TEST(FileLocationTest, CopiesAreDeep) {
  FileLocation original("/Data/Site");
  FileLocation copy(original);
  original.SetFullPathName("/other");
  EXPECT_STREQ(copy.FullPathName(), "/Data/Site");
  EXPECT_TRUE(copy == FileLocation("/Data/Site"));
  EXPECT_TRUE(FileLocation() == FileLocation());
  // SetFullPathName keeps separators; its own text is left alone.
  copy.SetFullPathName("/x/");
  EXPECT_STREQ(copy.FullPathName(), "/x/");
  // The argument points into the object's own text, so the setter must not release or overwrite
  // that text before it has copied it.
  copy.SetFullPathName(copy.FullPathName());
  EXPECT_STREQ(copy.FullPathName(), "/x/");
  copy.SetFullPathName(nullptr);
  EXPECT_STREQ(copy.FullPathName(), "");
}

TEST(FileLocationTest, CheckedJoinRefusesNamesThatLeaveTheFolder) {
  const FileLocation folder("/data/site");
  // Backslashes are refused along with slashes because locations treat both as separators.
  const char* refused[] = {"", ".", "..", "a/b", "/etc", "..\\x", "a\\b", "../x"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_THROW(MakeCheckedFileLocation(folder, name), BadFileNameError);
  }
  EXPECT_THROW(MakeCheckedFileLocation(folder, static_cast<const char*>(nullptr)), BadFileNameError);
  // A plain C string would end at the zero byte and pass as the harmless name "a", so the name is
  // given with its length.
  const unsigned char withNul[] = {'a', 0, 'b'};
  EXPECT_THROW(MakeCheckedFileLocation(folder, ConstData(withNul, sizeof withNul)), BadFileNameError);

  // Only the exact names "." and ".." are special; more dots, or dots next to other characters,
  // make ordinary names.
  const char* accepted[] = {"file.txt", "...", "..a", "a..", ".hidden", "__Local"};
  for (const char* name : accepted) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::string(MakeCheckedFileLocation(folder, name).FullPathName()), std::string("/data/site/") + name);
  }
}

}  // namespace
