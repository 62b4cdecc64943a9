/*
 * Checks FileReadingPath and FileWritingPath against real files in a scratch folder. The tests
 * open a file through one of the two classes, then compare what the class reports with what fcntl,
 * stat or a plain read of the file shows. The opening mode comes from a constructor argument or
 * from the open method that is called.
 */
#include "Platform/Universe/Files/FileReadingPath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "FilesTestSupport.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWritingPath.h"

namespace {

class FilePathsTest : public files_test::ScratchFolderTest {
protected:
  FileLocation At(const char* name) { return FileLocation(Path(name).c_str()); }
};

TEST_F(FilePathsTest, ReadingPathMeasuresAndClosesOnExec) {
  test_support::WriteWholeFile(Path("f"), "hello");
  FileReadingPath path(At("f"));
  ASSERT_TRUE(path.IsOpen());
  EXPECT_EQ(path.Length(), 5u);
  EXPECT_EQ(::fcntl(path.Descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  path.Close();
  EXPECT_FALSE(path.IsOpen());
  EXPECT_THROW(path.Length(), FileNotOpenError);
  path.Close();  // nothing open: nothing to do
}

TEST_F(FilePathsTest, OpenModesTreatExistingAndMissingFilesAsTheirTableSays) {
  test_support::WriteWholeFile(Path("old"), "content");
  {
    FileWritingPath path;
    // A refused open must leave the disk alone: "old" keeps its content, and the failed
    // OpenExisting does not create "missing".
    EXPECT_THROW(path.OpenNew(At("old"), AdviceFileTypes::Text()), FileExistsError);
    EXPECT_EQ(test_support::ReadWholeFile(Path("old")), "content");
    EXPECT_THROW(path.OpenExisting(At("missing")), FileNotFoundError);
    EXPECT_FALSE(files_test::PathExists(Path("missing")));
  }
  {
    FileWritingPath path(At("old"), FileWritingPath::OpenExistingFileOrNewFile());
    EXPECT_EQ(path.Length(), 7u);
  }
  {
    // Opening as a new file empties the old one, so the 7 bytes measured in the block before are
    // gone.
    FileWritingPath path(At("old"), FileWritingPath::OpenNewFileOrAsNewFile());
    EXPECT_EQ(path.Length(), 0u);
    EXPECT_EQ(::fcntl(path.Descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
  {
    FileWritingPath path(At("fresh"), FileWritingPath::OpenNewFile());
    EXPECT_EQ(path.Length(), 0u);
    // A second open replaces the first descriptor.
    path.OpenExistingOrNew(At("other"), AdviceFileTypes::Text());
    EXPECT_TRUE(files_test::PathExists(Path("other")));
  }
}

TEST_F(FilePathsTest, NewFilesGetMode0666LessTheMask) {
  // The mask belongs to the whole process, so it is put back at once; 0666 without 022 gives 0644.
  mode_t old = ::umask(022);
  { FileWritingPath path(At("masked"), FileWritingPath::OpenNewFile()); }
  ::umask(old);
  struct stat status;
  ASSERT_EQ(::stat(Path("masked").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(FilePathsTest, SetLengthGrowsWithZerosAndShrinks) {
  test_support::WriteWholeFile(Path("f"), "abc");
  FileWritingPath path(At("f"), FileWritingPath::OpenExistingFile());
  path.SetLength(6);
  // The length is given because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(test_support::ReadWholeFile(Path("f")), std::string("abc\0\0\0", 6));
  path.SetLength(2);
  EXPECT_EQ(test_support::ReadWholeFile(Path("f")), "ab");
  path.Flush();
}

}  // namespace
