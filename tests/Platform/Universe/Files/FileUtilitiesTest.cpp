/*
 * Runs the file and folder utilities on a real scratch folder and checks the disk afterwards, on
 * success and on failure alike. The copying and moving tests look at content, modification time
 * and leftovers, since a replaced file must either get the new content whole or keep the old. The
 * deletion tests build trees with links and look-alike names to see how far the guarded delete
 * reaches. The data folder and the temporary folder are settings that outlive a single call, so
 * small scope classes install them and reset them when a test or case ends.
 */
#include "Platform/Universe/Files/FileUtilities.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "FilesTestSupport.h"
#include "Platform/Universe/Files/DataFolder.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/TemporaryFolder.h"

namespace {

using files_test::PathExists;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

class FileUtilitiesTest : public files_test::ScratchFolderTest {
protected:
  FileLocation At(const std::string& name) { return FileLocation(Path(name).c_str()); }

  // Sets both the access and the modification time to a fixed past second, so that a copy which
  // merely got the current time cannot pass for one that took over the source's.
  void SetTime(const std::string& name, time_t seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(Path(name).c_str(), times), 0);
  }
  time_t ModificationSeconds(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mtime;
  }

  // Whether /dev/shm is on another file system than the scratch folder.
  bool SharedMemoryIsAnotherFileSystem() {
    struct stat here {
    }, shm{};
    // Device numbers tell file systems apart. A failing stat, for instance where /dev/shm does not
    // exist, also gives false, and the test that needs two file systems is skipped.
    return ::stat(root.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev;
  }
};

TEST_F(FileUtilitiesTest, CopyMakesANewFileWithTheSourcesModificationTime) {
  WriteWholeFile(Path("a"), "content");
  SetTime("a", 1234567890);
  CopyFile(At("a"), At("b"));
  EXPECT_EQ(ReadWholeFile(Path("b")), "content");
  EXPECT_EQ(ModificationSeconds(Path("b")), 1234567890);

  WriteWholeFile(Path("c"), "other");
  EXPECT_THROW(CopyFile(At("a"), At("c")), FileExistsError);
  EXPECT_EQ(ReadWholeFile(Path("a")), "content");
  EXPECT_EQ(ReadWholeFile(Path("c")), "other");

  ForceCopyFile(At("c"), At("a"));
  EXPECT_EQ(ReadWholeFile(Path("a")), "other");
  // Onto itself the content stays.
  ForceCopyFile(At("a"), At("a"));
  EXPECT_EQ(ReadWholeFile(Path("a")), "other");

  EXPECT_THROW(CopyFile(At("missing"), At("d")), FileItemError);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0777), 0);
  EXPECT_THROW(CopyFile(At("folder"), At("d")), FileNotFoundError);
  EXPECT_FALSE(PathExists(Path("d")));
}

TEST_F(FileUtilitiesTest, ACopyStoppedByTheFileSizeLimitLeavesTheDestinationAsItWas) {
  // The child may write at most cLimitBytes per file; the source is larger.
  constexpr rlim_t cLimitBytes = 1024;
  ASSERT_EQ(::mkdir(Path("from").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("to").c_str(), 0777), 0);
  // The source has 8 * 1024 = 8192 bytes, so a copy under the limit breaks off after at most 1024.
  // The old destination has 512 bytes. Both are written by this process; the limit applies to the
  // child.
  WriteWholeFile(Path("from/big"), std::string(8 * cLimitBytes, 'n'));
  const std::string old(cLimitBytes / 2, 'o');
  struct Case {
    const char* name;
    bool force;
    bool oldDestination;
  } cases[] = {
      {"forced copy over an old file", true, true},
      {"forced copy to a new name", true, false},
      {"copy to a new name", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string destination = Path("to/copy");
    if (c.oldDestination) WriteWholeFile(destination, old);
    EXPECT_EQ(files_test::RunUnderFileSizeLimit(cLimitBytes,
                                                [&] {
                                                  if (c.force)
                                                    ForceCopyFile(At("from/big"), FileLocation(destination.c_str()));
                                                  else
                                                    CopyFile(At("from/big"), FileLocation(destination.c_str()));
                                                }),
              files_test::LimitedWrite::failedWithFileError)
        << "the copy did not fail";
    // The whole folder is listed, because a partial copy might lie under a staging name that a
    // check of "copy" alone would miss.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Path("to")))
      left.push_back(entry.path().filename().string());
    if (c.oldDestination) {
      EXPECT_EQ(left, std::vector<std::string>{"copy"});
      EXPECT_TRUE(ReadWholeFile(destination) == old);
    } else {
      // The streamed message is evaluated only when the check fails, which means that left has an
      // entry and front() is valid.
      EXPECT_TRUE(left.empty()) << left.size() << " entries, the first " << left.front();
    }
    ::unlink(destination.c_str());
  }
}

TEST_F(FileUtilitiesTest, AForcedCopyKeepsTheOldFileForThoseWhoHaveItOpen) {
  // A process that has the old file open or mapped (a loaded library) keeps its bytes:
  // the new file takes the name, the old one is not rewritten in place.
  WriteWholeFile(Path("new"), std::string(4096, 'n'));
  WriteWholeFile(Path("lib"), std::string(4096, 'o'));
  FileReadingPath reader(At("lib"));
  ForceCopyFile(At("new"), At("lib"));
  char first = 0;
  ASSERT_EQ(::pread(reader.Descriptor(), &first, 1, 0), 1);
  EXPECT_EQ(first, 'o');
  EXPECT_EQ(ReadWholeFile(Path("lib")), std::string(4096, 'n'));
}

TEST_F(FileUtilitiesTest, CopiesMoveTheContentInChunks) {
  std::string content;
  // Since 7 is odd, the byte pattern repeats only after 256 bytes, so a chunk that is lost,
  // doubled or shifted by 7 bytes changes the content.
  for (int i = 0; i < 1000; ++i) content += static_cast<char>(i * 7);
  WriteWholeFile(Path("a"), content);
  {
    FileReadingPath from(At("a"));
    FileWritingPath to(At("b"), FileWritingPath::OpenNewFile());
    FileUtilities::CopyContent(from, to, content.size(), 7);  // 142 full chunks and a short one
    // One byte more than the source has must end in an error rather than in a short copy that
    // looks complete. "b" still has to equal the source after it.
    EXPECT_THROW(FileUtilities::CopyContent(from, to, content.size() + 1, 64), EndOfFileError);
  }
  EXPECT_EQ(ReadWholeFile(Path("b")), content);

  // Several default-sized chunks through the public copy.
  std::string big(FileUtilities::cCopyChunkBytes * 2 + 12345, 'x');
  // A step of 4093 lowers the low byte by 3 (0, 253, 250), so neighbouring marks differ among the
  // 'x' bytes and swapped or skipped chunks show up.
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i);
  WriteWholeFile(Path("big"), big);
  CopyFile(At("big"), At("big2"));
  EXPECT_TRUE(ReadWholeFile(Path("big2")) == big);
}

TEST_F(FileUtilitiesTest, MoveRenamesAndRefusesAnExistingDestination) {
  WriteWholeFile(Path("a"), "moved");
  MoveFile(At("a"), At("b"));
  EXPECT_FALSE(PathExists(Path("a")));
  EXPECT_EQ(ReadWholeFile(Path("b")), "moved");

  WriteWholeFile(Path("c"), "stays");
  // A plain rename() would silently replace "c", so the refusal has to come from the utility.
  EXPECT_THROW(MoveFile(At("b"), At("c")), FileExistsError);
  EXPECT_EQ(ReadWholeFile(Path("b")), "moved");
  EXPECT_EQ(ReadWholeFile(Path("c")), "stays");
  EXPECT_THROW(MoveFile(FileLocation(), At("c")), FileMoveError);
  EXPECT_THROW(MoveFile(At("b"), FileLocation("")), FileMoveError);
  EXPECT_THROW(MoveFile(At("missing"), At("d")), FileItemError);
}

TEST_F(FileUtilitiesTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  // A rename cannot cross file systems, so this test needs a real second one to reach the copying
  // and deleting path.
  if (!SharedMemoryIsAnotherFileSystem()) GTEST_SKIP() << "no second file system";
  const test_support::ScratchFolder otherFolder("/dev/shm");
  const std::string& other = otherFolder.Root();
  WriteWholeFile(Path("a"), "travels");
  SetTime("a", 1111111111);
  const std::string to = other + "/a";
  MoveFile(At("a"), FileLocation(to.c_str()));
  EXPECT_FALSE(PathExists(Path("a")));
  EXPECT_EQ(ReadWholeFile(to), "travels");
  EXPECT_EQ(ModificationSeconds(to), 1111111111);

  // A forced move replaces the old file there, and leaves no staging file behind.
  WriteWholeFile(Path("b"), "newer");
  ForceMoveFile(At("b"), FileLocation(to.c_str()));
  EXPECT_FALSE(PathExists(Path("b")));
  EXPECT_EQ(ReadWholeFile(to), "newer");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(other)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(FileUtilitiesTest, ForcedMoveReplacesWithoutLosingTheOldFile) {
  WriteWholeFile(Path("a"), "new");
  WriteWholeFile(Path("b"), "old");
  ForceMoveFile(At("a"), At("b"));
  EXPECT_FALSE(PathExists(Path("a")));
  EXPECT_EQ(ReadWholeFile(Path("b")), "new");

  // A move onto itself keeps the file (deleting the destination first would lose it).
  ForceMoveFile(At("b"), At("b"));
  EXPECT_EQ(ReadWholeFile(Path("b")), "new");

  // A move that fails leaves the old destination as it was.
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0777), 0);
  // Three failures, each followed by a look at "b": a folder as the source, a folder as the
  // destination and a missing source. In the second case "b" is itself the source and must not be
  // gone either.
  EXPECT_THROW(ForceMoveFile(At("folder"), At("b")), FileNotFoundError);
  EXPECT_EQ(ReadWholeFile(Path("b")), "new");
  EXPECT_THROW(ForceMoveFile(At("b"), At("folder")), DirectoryFoundError);
  EXPECT_EQ(ReadWholeFile(Path("b")), "new");
  EXPECT_THROW(ForceMoveFile(At("missing"), At("b")), FileNotFoundError);
  EXPECT_EQ(ReadWholeFile(Path("b")), "new");
}

TEST_F(FileUtilitiesTest, DeleteAndForceNonexistence) {
  WriteWholeFile(Path("f"), "");
  ASSERT_EQ(::mkdir(Path("empty").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("full").c_str(), 0777), 0);
  WriteWholeFile(Path("full/x"), "");
  // A file, an empty folder and a name with nothing behind it are all accepted, since what counts
  // is that the name is free afterwards. DeleteFile below, in contrast, throws when there is
  // nothing to delete.
  ForceNonexistence(At("f"));
  ForceNonexistence(At("empty"));
  ForceNonexistence(At("missing"));
  EXPECT_FALSE(PathExists(Path("f")));
  EXPECT_FALSE(PathExists(Path("empty")));
  EXPECT_THROW(ForceNonexistence(At("full")), FileIOError);  // only an empty folder goes
  EXPECT_THROW(DeleteFile(FileLocation()), FileNotFoundError);
  EXPECT_THROW(DeleteFile(At("missing")), FileNotFoundError);
}

TEST_F(FileUtilitiesTest, FolderCreationAndRemoval) {
  CreateDirectory(At("d"));
  struct stat status {};
  ASSERT_EQ(::stat(Path("d").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // CreateDirectory insists on making the folder itself, so an existing one is an error, whereas
  // ForceDirectoryExistence below is content with it.
  EXPECT_THROW(CreateDirectory(At("d")), FileExistsError);
  EXPECT_THROW(CreateDirectory(FileLocation()), DirectoryNotFoundError);
  EXPECT_THROW(CreateDirectory(At("nowhere/d")), FileNotFoundError);

  ForceDirectoryExistence(At("d"));
  ForceDirectoryExistence(At("e"));
  EXPECT_TRUE(PathExists(Path("e")));
  WriteWholeFile(Path("f"), "");
  EXPECT_THROW(ForceDirectoryExistence(At("f")), DirectoryNotFoundError);
  EXPECT_THROW(ForceDirectoryExistence(FileLocation()), DirectoryNotFoundError);

  DeleteDirectory(At("e"));
  EXPECT_FALSE(PathExists(Path("e")));
  EXPECT_THROW(DeleteDirectory(At("f")), DirectoryNotFoundError);
  EXPECT_THROW(DeleteDirectory(At("missing")), FileItemError);
  EXPECT_THROW(DeleteDirectory(FileLocation()), DirectoryNotFoundError);
}

TEST_F(FileUtilitiesTest, GuardedDeleteRefusesPathsOutsideTheDataFolder) {
  ASSERT_EQ(::mkdir(Path("plain").c_str(), 0777), 0);
  WriteWholeFile(Path("plain/keep"), "x");
  ASSERT_EQ(::mkdir(Path("__VYRData").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("__VYRData/site").c_str(), 0777), 0);
  WriteWholeFile(Path("__VYRData/site/keep"), "x");
  // "plain" has no data folder in its path. The second path names one, but its two ".." steps lead
  // from site through __VYRData back to the scratch folder and so to "plain" again; the third
  // climbs out of the data folder with one step. A check on the text alone would let these two
  // pass.
  const std::string refused[] = {
      Path("plain"),
      Path("__VYRData/site/../../plain"),
      Path("__VYRData/.."),
      "",
  };
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_THROW(DeleteBelowDataDirectoryTree(FileLocation(path.c_str())), DirectoryNotFoundError);
  }
  EXPECT_TRUE(PathExists(Path("plain/keep")));
  EXPECT_TRUE(PathExists(Path("__VYRData/site/keep")));
  EXPECT_THROW(DeleteBelowDataDirectoryTree(At("__VYRData/missing")), FileItemError);
  EXPECT_THROW(DeleteBelowDataDirectoryTree(At("__VYRData/site/keep")), DirectoryNotFoundError);
  EXPECT_TRUE(PathExists(Path("__VYRData/site/keep")));
}

TEST_F(FileUtilitiesTest, GuardedDeleteRemovesTheTreeButNeverFollowsLinks) {
  ASSERT_EQ(::mkdir(Path("outside").c_str(), 0777), 0);
  WriteWholeFile(Path("outside/precious"), "x");
  ASSERT_EQ(::mkdir(Path("__vyrdata").c_str(), 0777), 0);  // the name matches in any case
  ASSERT_EQ(::mkdir(Path("__vyrdata/site").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("__vyrdata/site/deep").c_str(), 0777), 0);
  WriteWholeFile(Path("__vyrdata/site/a"), "x");
  WriteWholeFile(Path("__vyrdata/site/deep/b"), "x");
  // Opening a fifo for reading can block until a writer comes, so it has to be removed by its name
  // without being opened.
  ASSERT_EQ(::mkfifo(Path("__vyrdata/site/fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("__vyrdata/site/folderlink").c_str()), 0);
  ASSERT_EQ(::symlink(Path("outside/precious").c_str(), Path("__vyrdata/site/deep/filelink").c_str()), 0);
  // A check that follows links finds nothing here; if the entry were skipped for that, the folder
  // would not be empty and could not be removed.
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("__vyrdata/site/dangling").c_str()), 0);

  DeleteBelowDataDirectoryTree(At("__vyrdata/site"));
  EXPECT_FALSE(PathExists(Path("__vyrdata/site")));
  EXPECT_TRUE(PathExists(Path("__vyrdata")));
  EXPECT_EQ(ReadWholeFile(Path("outside/precious")), "x");

  // A link named as the tree itself: the link goes, its target stays.
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("__vyrdata/link").c_str()), 0);
  DeleteBelowDataDirectoryTree(At("__vyrdata/link"));
  EXPECT_FALSE(PathExists(Path("__vyrdata/link")));
  EXPECT_EQ(ReadWholeFile(Path("outside/precious")), "x");
}

// Installs a data folder for the scope of a test (none for an empty path).
class InstalledDataFolder {
public:
  explicit InstalledDataFolder(const std::string& path) { SetDataFolder(FileLocation(path.c_str())); }
  // The setting outlives the test, so it is cleared here, even when a failed ASSERT leaves the
  // test early or an exception unwinds it.
  ~InstalledDataFolder() { SetDataFolder(FileLocation()); }
};

TEST_F(FileUtilitiesTest, GuardedDeleteGoesOnlyWhereTheDataFolderReallyIs) {
  ASSERT_EQ(::mkdir(Path("__VYRData").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("outside").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("outside/victim").c_str(), 0777), 0);
  WriteWholeFile(Path("outside/victim/precious"), "x");
  // A link in the middle of the path that leads out of the data folder.
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("__VYRData/link").c_str()), 0);
  // The name occurs inside a longer folder name here, which must not count: the whole path
  // component has to match.
  ASSERT_EQ(::mkdir(Path("my__vyrdata_backup").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("my__vyrdata_backup/site").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("other").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("other/__VYRData").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("other/__VYRData/site").c_str(), 0777), 0);
  // Links before the data folder are fine as long as the real place is inside.
  ASSERT_EQ(::symlink(root.c_str(), Path("storage").c_str()), 0);

  // With nothing installed, a real folder of the right name in the path is enough, so
  // other/__VYRData/site may go. With __VYRData installed the same path is refused, as the target
  // must then lie inside that very folder. For __VYRData/link/victim the real place is
  // outside/victim, so it is refused both ways.
  struct Case {
    const char* name;
    const char* installed;  // relative to the scratch folder; "" for none
    const char* path;
    bool deleted;
  } cases[] = {
      {"link out, none installed", "", "__VYRData/link/victim", false},
      {"link out, installed", "__VYRData", "__VYRData/link/victim", false},
      {"look-alike, none installed", "", "my__vyrdata_backup/site", false},
      {"look-alike, installed", "__VYRData", "my__vyrdata_backup/site", false},
      {"another data folder, installed", "__VYRData", "other/__VYRData/site", false},
      {"the data folder itself", "__VYRData", "__VYRData", false},
      {"another data folder, none installed", "", "other/__VYRData/site", true},
      {"through a link to the storage, installed", "__VYRData", "storage/__VYRData/site", true},
      {"through a link to the storage, none installed", "", "storage/__VYRData/site", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass, so the next case starts without an installed folder. The empty string
    // stands for none and is not run through Path, which is for names in the scratch folder.
    InstalledDataFolder installed(c.installed[0] ? Path(c.installed) : "");
    ::mkdir(Path("__VYRData/site").c_str(), 0777);
    // The cases share one tree. The storage cases delete __VYRData/site, because storage links to
    // the scratch folder, so site is made again before each case; where it still exists, mkdir
    // just fails and the result is ignored.
    WriteWholeFile(Path("__VYRData/site/f"), "x");
    const std::string target = Path(c.path);
    if (c.deleted) {
      DeleteBelowDataDirectoryTree(FileLocation(target.c_str()));
      EXPECT_FALSE(PathExists(target));
      ::mkdir(Path("other/__VYRData/site").c_str(), 0777);
    } else {
      EXPECT_THROW(DeleteBelowDataDirectoryTree(FileLocation(target.c_str())), DirectoryNotFoundError);
      EXPECT_TRUE(PathExists(target));
    }
    EXPECT_EQ(ReadWholeFile(Path("outside/victim/precious")), "x");
    EXPECT_TRUE(PathExists(Path("__VYRData/link")));
    EXPECT_TRUE(PathExists(Path("my__vyrdata_backup/site")));
  }
}

TEST_F(FileUtilitiesTest, DiskUsageCountsOnlyFilesDirectlyInTheFolder) {
  WriteWholeFile(Path("a"), std::string(1023, 'a'));
  WriteWholeFile(Path("b"), "bb");
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0777), 0);
  WriteWholeFile(Path("sub/c"), std::string(5000, 'c'));
  // 1023 + 2 = 1025 bytes make 1 unit of 1024, rounded down. Rounding each file first would give 0
  // or 2, and counting sub/c too would give 6025 / 1024 = 5.
  EXPECT_EQ(DiskUsage(FileLocation(root.c_str())), 1u);
  EXPECT_EQ(DiskUsage(FileLocation()), 0u);
}

TEST_F(FileUtilitiesTest, ReadOnlySwitchHonoursTheCreationMask) {
  WriteWholeFile(Path("f"), "");
  ASSERT_EQ(::chmod(Path("f").c_str(), 0644), 0);
  EXPECT_TRUE(SetFileReadOnly(At("f"), true));
  struct stat status {};
  ::stat(Path("f").c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0444u);

  // Becoming writable gives 0666 less the mask, as for a new file: 0666 without 022 is 0644, so
  // group and others do not gain write access.
  mode_t old = ::umask(022);
  EXPECT_FALSE(SetFileReadOnly(At("f"), false));
  ::umask(old);
  ::stat(Path("f").c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_FALSE(SetFileReadOnly(FileLocation(), true));
  EXPECT_THROW(SetFileReadOnly(At("missing"), true), FileNotFoundError);
}

TEST_F(FileUtilitiesTest, ReadOnlySwitchLeavesTheMaskOfOtherThreadsAlone) {
  // One thread switches a file between read-only and writable while another creates
  // files: every new file must get 0666 less the mask, never the bare 0666.
  constexpr int cFilesToCreate = 20000;
  WriteWholeFile(Path("toggled"), "");
  mode_t old = ::umask(022);
  std::atomic<bool> done{false};
  std::atomic<int> toggles{0};
  // umask() can report the mask only by setting it, and all threads share it, so a switch that
  // asked it this way would open a moment in which other threads create files with the wrong mode.
  // Creation starts after the first full round, so that both threads really overlap.
  std::thread toggler([&] {
    while (!done) {
      SetFileReadOnly(At("toggled"), false);
      SetFileReadOnly(At("toggled"), true);
      ++toggles;
    }
  });
  while (toggles == 0) std::this_thread::yield();
  int worldWritable = 0, checked = 0;
  for (int i = 0; i < cFilesToCreate; ++i) {
    const std::string name = Path("new" + std::to_string(i));
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A failed open is not counted, so it shows as checked falling short of cFilesToCreate instead
    // of passing unnoticed.
    if (fd == -1) continue;
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
      ++checked;
      if ((status.st_mode & 0777) != 0644) ++worldWritable;
    }
    ::close(fd);
    ::unlink(name.c_str());
  }
  // The flag has to be set before join, which would otherwise wait for a loop that never ends. The
  // mask is restored once the thread is gone.
  done = true;
  toggler.join();
  ::umask(old);
  EXPECT_EQ(checked, cFilesToCreate);
  EXPECT_EQ(worldWritable, 0) << "after " << toggles << " switches";
}

TEST_F(FileUtilitiesTest, SameFileContentComparesPresenceLengthAndBytes) {
  WriteWholeFile(Path("e1"), "");
  WriteWholeFile(Path("e2"), "");
  std::string big(5000, 'q');
  WriteWholeFile(Path("big1"), big);
  WriteWholeFile(Path("big2"), big);
  big[4500] = 'r';  // in the third chunk
  WriteWholeFile(Path("big3"), big);
  WriteWholeFile(Path("short"), "qq");
  // Two missing files count as the same, but a missing and an empty one differ. big1 and big3 have
  // equal lengths and differ in one byte, so comparing lengths or just the start is not enough.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"missing1", "missing2", true}, {"missing1", "e1", false}, {"e1", "e2", true},
      {"big1", "big2", true},         {"big1", "big3", false},   {"big1", "short", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(SameFileContent(At(c.a), At(c.b)), c.same);
  }
}

// Installs a temporary folder for the scope of a test.
class InstalledTemporaryFolder {
public:
  explicit InstalledTemporaryFolder(const std::string& path) { SetTemporaryFolder(FileLocation(path.c_str())); }
  ~InstalledTemporaryFolder() { SetTemporaryFolder(FileLocation()); }
};

TEST_F(FileUtilitiesTest, TemporaryNamesLiveInTheTemporaryFolder) {
  InstalledTemporaryFolder temporary(root);
  FileLocation first, second;
  ASSERT_TRUE(MakeTemporaryFileLocation(first, "tag"));
  WriteWholeFile(first.FullPathName(), "stale");
  ASSERT_TRUE(MakeTemporaryFileLocation(second, "tag"));
  const std::string a = first.Name(), b = second.Name();
  EXPECT_EQ(a.substr(0, 5), "__tag");
  EXPECT_EQ(std::stoul(b.substr(5)), std::stoul(a.substr(5)) + 1);
  EXPECT_EQ(std::string(FileUtilities::DirectoryName(second).FullPathName()), root);

  // The file is made, empty, and a taken name is passed over and left as it is.
  EXPECT_EQ(ReadWholeFile(second.FullPathName()), "");
  // If b has number 8, say, the clash takes 9, so the third call has to pass over it and end at
  // 10, which is b's number plus 2.
  FileLocation clash(FileLocation(root.c_str()), ("__tag" + std::to_string(std::stoul(b.substr(5)) + 1)).c_str());
  WriteWholeFile(clash.FullPathName(), "stale");
  FileLocation third;
  MakeTemporaryFileLocation(third, "tag");
  EXPECT_EQ(std::stoul(std::string(third.Name()).substr(5)), std::stoul(b.substr(5)) + 2);
  EXPECT_EQ(ReadWholeFile(clash.FullPathName()), "stale");
  EXPECT_TRUE(PathExists(third.FullPathName()));

  // This variant picks "tmp" and 8 capital letters, 11 characters together, and merely names a
  // free location: unlike the numbered one it makes no file.
  FileLocation random = FileUtilitiesPL::GetTemporaryFileLocation(FileLocation(root.c_str()));
  const std::string name = random.Name();
  ASSERT_EQ(name.size(), 11u);
  EXPECT_EQ(name.substr(0, 3), "tmp");
  for (char c : name.substr(3)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
  EXPECT_FALSE(PathExists(random.FullPathName()));
  EXPECT_TRUE(FileUtilitiesPL::GetTempDirectory() == FileLocation(root.c_str()));
}

TEST_F(FileUtilitiesTest, APlantedLinkAtTheNextTemporaryNameIsNeverWrittenThrough) {
  InstalledTemporaryFolder temporary(root);
  FileLocation probe;
  // The probe reveals where the counter stands; its number starts after the 7 characters of
  // "__plant".
  MakeTemporaryFileLocation(probe, "plant");
  const unsigned long next = std::stoul(std::string(probe.Name()).substr(7)) + 1;
  auto numbered = [&](unsigned long number) { return Path("__plant" + std::to_string(number)); };
  WriteWholeFile(Path("outside"), "outside");
  ASSERT_EQ(::symlink(Path("outside").c_str(), numbered(next).c_str()), 0);
  // Creating a file through a dangling link would make its target, so that mistake would show as
  // "created-outside" coming into being.
  ASSERT_EQ(::symlink(Path("created-outside").c_str(), numbered(next + 1).c_str()), 0);  // dangling

  // Two calls are enough to reach both planted names if links were not passed over.
  for (int i = 0; i < 2; ++i) {
    FileLocation made;
    ASSERT_TRUE(MakeTemporaryFileLocation(made, "plant"));
    struct stat status {};
    // lstat looks at the entry itself; stat would follow a link and report the regular file behind
    // it.
    ASSERT_EQ(::lstat(made.FullPathName(), &status), 0) << made.FullPathName();
    EXPECT_TRUE(S_ISREG(status.st_mode)) << made.FullPathName();
    EXPECT_EQ(status.st_size, 0);
    // What a caller does with it.
    FileWritingPath file(made, FileWritingPath::OpenExistingFile());
    FileWriter writer(file, 0);
    const std::string text = "temporary";
    writer << ConstData(reinterpret_cast<const unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  }
  EXPECT_EQ(ReadWholeFile(Path("outside")), "outside");
  EXPECT_FALSE(PathExists(Path("created-outside")));
  struct stat status {};
  EXPECT_EQ(::lstat(numbered(next).c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(::lstat(numbered(next + 1).c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST(FileUtilitiesNamesTest, DirectoryNameIsTheTextBeforeTheLastSlash) {
  // The slash itself is dropped, so a file in the top folder gives an empty string just as a bare
  // name does.
  EXPECT_STREQ(DirectoryName(FileLocation("/a/b/c")).FullPathName(), "/a/b");
  EXPECT_STREQ(DirectoryName(FileLocation("/c")).FullPathName(), "");
  EXPECT_STREQ(DirectoryName(FileLocation("c")).FullPathName(), "");
}

}  // namespace
