/*
 * Checks the snapshot that a file item takes of a file or folder: kind, length, name, type, times,
 * write permission and checksum. A snapshot is taken by the constructor, Get or TryToGet and stays
 * as it was until the next one, while Set writes a changed modification time back to disk. Asking
 * an item that has no valid snapshot throws. Times and checksums are also compared with what touch
 * and Python produce, so the code is not only measured against itself.
 */
#include "Platform/Universe/Files/FileItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include "FilesTestSupport.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "Platform/Universe/Files/FileErrors.h"

namespace {

class FileItemTest : public files_test::ScratchFolderTest {};

TEST_F(FileItemTest, SnapshotsKindLengthNameAndType) {
  test_support::WriteWholeFile(Path("notes.LOG"), "12345");
  ASSERT_EQ(::mkdir(Path("sub.slf").c_str(), 0777), 0);

  FileItem file(FileLocation(Path("notes.LOG").c_str()));
  EXPECT_TRUE(file.IsFile());
  EXPECT_FALSE(file.IsDirectory());
  EXPECT_EQ(file.Length(), 5);
  EXPECT_STREQ(file.Name(), "notes.LOG");
  // The upper-case ".LOG" is still a log, because classifying ignores case.
  EXPECT_TRUE(file.Type() == AdviceFileTypes::Log());

  FileItem folder(FileLocation(Path("sub.slf").c_str()));
  EXPECT_TRUE(folder.IsDirectory());
  EXPECT_FALSE(folder.IsFile());
  EXPECT_TRUE(folder.Type() == AdviceFileTypes::Advice());  // classified by name like a file

  // The snapshot is not refreshed by itself.
  test_support::WriteWholeFile(Path("notes.LOG"), "1234567");
  EXPECT_EQ(file.Length(), 5);
  // Without an argument, Get reads the item's present location again, and the length goes from 5
  // to 7.
  file.Get();
  EXPECT_EQ(file.Length(), 7);
}

// This differs from FileLocation::Name, which gives empty text for a path without a separator.
TEST_F(FileItemTest, NameOfAPathWithoutSlashIsTheWholePath) {
  FileItem item;
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  // A path without a slash is found only relative to the working folder, so the test moves into
  // the scratch folder for a moment.
  ASSERT_EQ(::chdir(root.c_str()), 0);
  test_support::WriteWholeFile(Path("local"), "");
  bool got = item.TryToGet(FileLocation("local"));
  // The old working folder is restored before the result is asserted. A failing ASSERT returns at
  // once and would leave later tests in the scratch folder.
  ASSERT_EQ(::chdir(saved), 0);
  ASSERT_TRUE(got);
  EXPECT_STREQ(item.Name(), "local");
}

TEST_F(FileItemTest, MissingOrInvalidSnapshotsThrowFileItemError) {
  FileItem item;
  EXPECT_THROW(item.Length(), FileItemError);
  EXPECT_THROW(item.IsFile(), FileItemError);
  EXPECT_THROW(item.Set(), FileItemError);
  // A failed Get throws and leaves no usable snapshot, so the ModificationTime call below throws
  // as well. TryToGet reports the same failure by returning false.
  EXPECT_THROW(item.Get(FileLocation(Path("missing").c_str())), FileItemError);
  EXPECT_THROW(item.ModificationTime(), FileItemError);
  EXPECT_FALSE(item.TryToGet(FileLocation(Path("missing").c_str())));
  EXPECT_THROW(FileItem(FileLocation(Path("missing").c_str())), FileItemError);
}

TEST_F(FileItemTest, SetWritesTheModificationTimeAndKeepsTheAccessTime) {
  test_support::WriteWholeFile(Path("f"), "x");
  FileItem item(FileLocation(Path("f").c_str()));
  const Instant access = item.AccessTime();
  // Whole seconds only: the microseconds are dropped.
  item.SetModificationTime(Instant(int64_t{1000000000} * 1000000 + 654321));
  item.Set();

  // A second item reads the times from disk; the first one could merely repeat what it was told.
  FileItem again(FileLocation(Path("f").c_str()));
  EXPECT_EQ(again.ModificationTime().Microseconds(), int64_t{1000000000} * 1000000);
  EXPECT_EQ(again.AccessTime(), access);
  struct stat status;
  ASSERT_EQ(::stat(Path("f").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1000000000);
  // RoundToFileSystem does not cut the fraction: 123456789 microseconds, about 123.46 seconds,
  // come back unchanged. The whole seconds seen above come from writing and reading the file's
  // times.
  EXPECT_EQ(FileItem::RoundToFileSystem(Instant(123456789)), Instant(123456789));
}

// Times another program gave the file (coreutils' touch, with fractions of a second)
// read back as their whole seconds since 1970, with no bias and whatever the zone.
TEST_F(FileItemTest, ReadsTheWholeSecondsOfTimesAnotherProgramSet) {
  test_support::WriteWholeFile(Path("stamped"), "x");
  const std::string quoted = peer_process::ShellQuote(Path("stamped"));
  // The && makes the one status cover both touch calls, since the second runs only if the first
  // succeeded.
  ASSERT_EQ(peer_process::RunCaptureWithStatus("TZ=Asia/Kolkata touch -m -d @1000000000.654321 " + quoted +
                                               " && TZ=America/New_York touch -a -d @999999999.25 " + quoted)
                .status,
            0);
  FileItem item(FileLocation(Path("stamped").c_str()));
  // The fraction is cut off and not rounded: .654321 would round up to 1000000001.
  EXPECT_EQ(item.ModificationTime().Microseconds(), int64_t{1000000000} * 1000000);
  EXPECT_EQ(item.AccessTime().Microseconds(), int64_t{999999999} * 1000000);
}

TEST_F(FileItemTest, ReadOnlyMeansThisProcessMayNotWrite) {
  test_support::WriteWholeFile(Path("open"), "x");
  test_support::WriteWholeFile(Path("locked"), "x");
  ::chmod(Path("open").c_str(), 0666);
  ::chmod(Path("locked").c_str(), 0444);
  std::string open = Path("open"), locked = Path("locked");
  // Root may write to a file of mode 0444, so "locked" would not count as read-only there. Only an
  // unprivileged process shows the difference between the two files.
  int status = files_test::RunUnprivileged([&] {
    FileItem a(FileLocation(open.c_str())), b(FileLocation(locked.c_str()));
    return (!a.IsReadOnly() && b.IsReadOnly()) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(FileItemTest, ChecksumIsTheCrcOfTheWholeContent) {
  test_support::WriteWholeFile(Path("check"), "123456789");
  // "123456789" is the customary check text for CRCs. The Python loop below spells out the
  // variant: polynomial 0x04C11DB7, highest bit first, starting from all ones and inverted at the
  // end.
  EXPECT_EQ(FileItem(FileLocation(Path("check").c_str())).Checksum(), 0xFC891918u);
  // Longer than one chunk, against the same CRC computed by Python.
  test_support::WriteWholeFile(Path("big"), std::string(3000, 'a') + "123456789");
  const std::string expected = peer_process::RunPython(
      "crc = 0xFFFFFFFF\n"
      "for b in b'a' * 3000 + b'123456789':\n"
      "    crc ^= b << 24\n"
      "    for _ in range(8):\n"
      "        crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF\n"
      "print(crc ^ 0xFFFFFFFF)\n");
  // Python's print ends its output with a line break, so one is added here before comparing.
  EXPECT_EQ(std::to_string(FileItem(FileLocation(Path("big").c_str())).Checksum()) + "\n", expected);
  FileItem gone(FileLocation(Path("check").c_str()));
  ::unlink(Path("check").c_str());
  // The checksum is computed from the file at the time of the call and not kept in the snapshot.
  // With the file gone, the error is that of opening it, FileNotFoundError, and not FileItemError.
  EXPECT_THROW(gone.Checksum(), FileNotFoundError);
}

}  // namespace
