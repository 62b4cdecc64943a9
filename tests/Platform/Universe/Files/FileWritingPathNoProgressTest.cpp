// A write that returns 0 (no byte written, no error), as some file systems and devices
// do, must end SetLength with an error instead of a retry loop. This program puts its
// own pwrite before the C library's, so it is a test program of its own.
#include "Platform/Universe/Files/FileWritingPath.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "FilesTestSupport.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"

namespace {

// While set, pwrite writes nothing and returns 0, at most cZeroWrites times in a row,
// so that a retrying caller ends after all instead of hanging the test.
constexpr int cZeroWrites = 1000;
std::atomic<bool> writeNothing{false};
std::atomic<int> zeroWrites{0};

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (writeNothing && zeroWrites < cZeroWrites) {
    ++zeroWrites;
    return 0;
  }
  return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, bytes, count, offset));
}

namespace {

class FileWritingPathNoProgressTest : public files_test::ScratchFolderTest {};

TEST_F(FileWritingPathNoProgressTest, SetLengthFailsWhenTheWriteMakesNoProgress) {
  test_support::WriteWholeFile(Path("f"), "abc");
  FileWritingPath path(FileLocation(Path("f").c_str()), FileWritingPath::OpenExistingFile());
  zeroWrites = 0;
  writeNothing = true;
  EXPECT_THROW(path.SetLength(6), FileIOError);
  writeNothing = false;
  EXPECT_EQ(zeroWrites, 1);  // no retry of a write that made no progress
  EXPECT_EQ(test_support::ReadWholeFile(Path("f")), "abc");

  // The real write still grows the file.
  path.SetLength(6);
  EXPECT_EQ(test_support::ReadWholeFile(Path("f")), std::string("abc\0\0\0", 6));
}

}  // namespace
