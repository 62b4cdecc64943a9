// The private folder of one evaluation, made in a temporary folder of the test's own.
#include "query-tools/xKvo/EvaluationFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Points TMPDIR at an empty folder of the test's own, so that whatever EvaluationFolder makes can
// be found by listing it.
class EvaluationFolderTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    const char* was = std::getenv("TMPDIR");
    hadTemporary = was != nullptr;
    // Copied into a string, since the setenv below may invalidate the pointer from getenv.
    if (was) savedTemporary = was;
    temporary = root + "/tmp";
    ASSERT_TRUE(fs::create_directory(temporary));
    ASSERT_EQ(setenv("TMPDIR", temporary.c_str(), 1), 0);
  }
  void TearDown() override {
    // The flag tells a variable that was unset from one that was empty; each is put back as it
    // was.
    if (hadTemporary)
      setenv("TMPDIR", savedTemporary.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // Names come in no particular order, so the tests rely only on their number or on a single
  // entry.
  std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }
  // Uses lstat so that a symbolic link would show as a link and not as its target. The result
  // holds the file type and the permission bits, so one comparison checks both.
  static mode_t Mode(const std::string& path) {
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
  }

  std::string temporary, savedTemporary;
  bool hadTemporary = false;
};

TEST_F(EvaluationFolderTest, MakesAFolderOnlyItsUserMayEnterWithTwoPrivateFilesAndRemovesThem) {
  std::string made;
  {
    // The block ends the folder's life, and its destructor must remove the files and the folder.
    EvaluationFolder folder;
    ASSERT_TRUE(folder.Made());
    std::vector<std::string> entries = Entries(temporary);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].substr(0, 3), "kvo");
    // Only the "kvo" prefix is known beforehand, so the full path comes from the listing.
    made = temporary + "/" + entries[0];
    EXPECT_EQ(Mode(made), S_IFDIR | 0700u);
    EXPECT_EQ(std::string(folder.Questions().FullPathName()), made + "/questions");
    EXPECT_EQ(std::string(folder.Answers().FullPathName()), made + "/answers");
    EXPECT_EQ(Mode(made + "/questions"), S_IFREG | 0600u);
    EXPECT_EQ(Mode(made + "/answers"), S_IFREG | 0600u);
    EXPECT_EQ(fs::file_size(made + "/questions"), 0u);
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(Entries(temporary).empty());
}

// Two evaluations at once, as two windows or two users may run, never share a folder.
TEST_F(EvaluationFolderTest, EachEvaluationHasAFolderOfItsOwn) {
  // Both must be alive together; one after the other would not show that their names differ.
  EvaluationFolder first, second;
  ASSERT_TRUE(first.Made());
  ASSERT_TRUE(second.Made());
  EXPECT_NE(std::string(first.Questions().FullPathName()), second.Questions().FullPathName());
  EXPECT_EQ(Entries(temporary).size(), 2u);
}

TEST_F(EvaluationFolderTest, AMissingTemporaryFolderMakesNothing) {
  // TMPDIR still names the removed folder, which must not be created again.
  fs::remove(temporary);
  EvaluationFolder folder;
  EXPECT_FALSE(folder.Made());
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(EvaluationFolderTest, WithoutTMPDIRItUsesTmp) {
  unsetenv("TMPDIR");
  EvaluationFolder folder;
  ASSERT_TRUE(folder.Made());
  // Only the first eight characters are fixed, the rest of the name varies. This folder is made in
  // the real /tmp, outside the test's own.
  EXPECT_EQ(std::string(folder.Questions().FullPathName()).substr(0, 8), "/tmp/kvo");
}

}  // namespace
