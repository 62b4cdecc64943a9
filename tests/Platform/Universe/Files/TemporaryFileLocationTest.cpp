/*
 * Checks that a temporary file exists as long as some TemporaryFileLocation refers to it: copies
 * share the file, and the last holder to be destroyed or reassigned deletes it. The file is made
 * in the folder given to the constructor or, without one, in the folder that SetTemporaryFolder
 * installed. That setting and TMPDIR belong to the whole process, so the tests that change them
 * put them back.
 */
#include "Platform/Universe/Files/TemporaryFileLocation.h"

#include <memory>

#include "FilesTestSupport.h"
#include "Platform/Universe/Files/TemporaryFolder.h"

namespace {

class TemporaryFileLocationTest : public files_test::ScratchFolderTest {};

TEST_F(TemporaryFileLocationTest, FileLivesUntilTheLastCopyGoes) {
  auto first = std::make_unique<TemporaryFileLocation>(FileLocation(root.c_str()));
  // The path is kept as a string of its own because it is still needed after the objects are gone.
  const std::string path = first->Location().FullPathName();
  EXPECT_EQ(path.substr(0, root.size() + 4), root + "/tmp");
  EXPECT_TRUE(files_test::PathExists(path));
  EXPECT_EQ(test_support::ReadWholeFile(path), "");

  auto second = std::make_unique<TemporaryFileLocation>(*first);
  auto third = std::make_unique<TemporaryFileLocation>(*second);
  EXPECT_TRUE(second->Location() == first->Location());
  first.reset();
  second.reset();
  EXPECT_TRUE(files_test::PathExists(path));
  third.reset();
  EXPECT_FALSE(files_test::PathExists(path));
}

TEST_F(TemporaryFileLocationTest, AnUncopiedObjectDeletesItsFile) {
  std::string path;
  {
    TemporaryFileLocation only{FileLocation(root.c_str())};
    path = only.Location().FullPathName();
    test_support::WriteWholeFile(path, "scribbled");
  }
  EXPECT_FALSE(files_test::PathExists(path));
}

TEST_F(TemporaryFileLocationTest, AssignmentReleasesTheOldFile) {
  TemporaryFileLocation a{FileLocation(root.c_str())};
  TemporaryFileLocation b{FileLocation(root.c_str())};
  const std::string oldPath = b.Location().FullPathName();
  ASSERT_NE(oldPath, std::string(a.Location().FullPathName()));
  // b is the only holder of its file, so the assignment must delete that file at once and then
  // share a's.
  b = a;
  EXPECT_FALSE(files_test::PathExists(oldPath));
  EXPECT_TRUE(b.Location() == a.Location());
  EXPECT_TRUE(files_test::PathExists(a.Location().FullPathName()));
}

TEST_F(TemporaryFileLocationTest, AssigningASharerOrItselfKeepsTheFile) {
  auto a = std::make_unique<TemporaryFileLocation>(FileLocation(root.c_str()));
  const std::string path = a->Location().FullPathName();
  TemporaryFileLocation b{*a};
  TemporaryFileLocation& alias = b;
  // Neither assignment may lose a holder: if one did, a.reset() below would delete the file
  // although b still refers to it.
  b = alias;
  b = *a;
  EXPECT_TRUE(files_test::PathExists(path));
  a.reset();
  EXPECT_TRUE(files_test::PathExists(path));  // b still holds it
  EXPECT_EQ(std::string(b.Location().FullPathName()), path);
}

TEST_F(TemporaryFileLocationTest, DefaultFolderIsTheInstalledTemporaryFolder) {
  SetTemporaryFolder(FileLocation(root.c_str()));
  std::string path;
  {
    TemporaryFileLocation made;
    path = made.Location().FullPathName();
    EXPECT_EQ(path.substr(0, root.size() + 1), root + "/");
    EXPECT_TRUE(files_test::PathExists(path));
  }
  // An empty location brings back the default folder for later tests.
  SetTemporaryFolder(FileLocation());
  EXPECT_FALSE(files_test::PathExists(path));
}

TEST(TemporaryFolderTest, DefaultsToTmpdirOrSlashTmp) {
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/var/somewhere/", 1);
  // The trailing slash of TMPDIR is dropped; an empty TMPDIR, tried next, gives /tmp.
  EXPECT_STREQ(GetTemporaryFolder().FullPathName(), "/var/somewhere");
  ::setenv("TMPDIR", "", 1);
  EXPECT_STREQ(GetTemporaryFolder().FullPathName(), "/tmp");
  SetTemporaryFolder(FileLocation("/data/__VYRData"));
  EXPECT_STREQ(GetTemporaryFolder().FullPathName(), "/data/__VYRData");
  SetTemporaryFolder(FileLocation());
  if (saved)
    ::setenv("TMPDIR", keep.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
