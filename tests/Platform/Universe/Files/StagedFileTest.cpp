/*
 * Checks that a file is replaced as a whole or not at all: content goes to a staging file beside
 * the target, and a commit puts it in the target's place. The tests drive this through
 * WriteFileWhole, which commits once its callback has returned, or through a StagedFile whose Path
 * is written before CommitAsNew. Counting the entries of the scratch folder then shows whether a
 * staging file was left behind. The rest covers the mode and owner of the result, symbolic links,
 * staging names and the removal of old leftovers.
 */
#include "Platform/Universe/Files/StagedFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "tests/Platform/Universe/Files/FilesTestSupport.h"

namespace {

using files_test::PathExists;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

class StagedFileTest : public files_test::ScratchFolderTest {
protected:
  // Directories and dangling links count too, so a result of 1 means that nothing but the target
  // is left.
  size_t EntriesInRoot() const {
    size_t count = 0;
    for (auto& entry : std::filesystem::directory_iterator(root)) {
      (void)entry;
      ++count;
    }
    return count;
  }
};

// Dates a file back past the age at which a staging file counts as a leftover.
void MakeOld(const std::string& path) {
  // The first entry is the access time, left alone by UTIME_OMIT; the second puts the modification
  // time five seconds past the age limit. AT_SYMLINK_NOFOLLOW dates a link itself, not what it
  // points to.
  struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - StagedFile::cLeftoverAgeSeconds - 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void WriteText(FileWritingPath& path, const std::string& text) {
  // The writer is local, so it is gone before the caller commits or throws.
  FileWriter writer(path, 0);
  writer << ConstData(reinterpret_cast<const unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(text.data()) + text.size());
}

TEST_F(StagedFileTest, CommitReplacesTheTargetAndLeavesNothingBeside) {
  WriteWholeFile(Path("target"), "old content");
  WriteFileWhole(FileLocation(Path("target").c_str()), [](FileWritingPath& path) { WriteText(path, "new"); });
  EXPECT_EQ(ReadWholeFile(Path("target")), "new");
  EXPECT_EQ(EntriesInRoot(), 1u);
}

TEST_F(StagedFileTest, AnythingThrownBeforeCommitLeavesTheTargetAsItWas) {
  WriteWholeFile(Path("target"), "old content");
  // The staging file has already been written to when the callback throws; the exception must
  // reach the caller with its type intact, and the staging file must be removed on the way.
  EXPECT_THROW(WriteFileWhole(FileLocation(Path("target").c_str()),
                              [](FileWritingPath& path) {
                                WriteText(path, "half");
                                throw std::runtime_error("disk full");
                              }),
               std::runtime_error);
  EXPECT_EQ(ReadWholeFile(Path("target")), "old content");
  EXPECT_EQ(EntriesInRoot(), 1u);
}

TEST_F(StagedFileTest, AWriteStoppedByTheFileSizeLimitKeepsTheOldFile) {
  std::string old(4096, 'o');
  WriteWholeFile(Path("target"), old);
  std::string target = Path("target");
  // The limit holds only in the child process. Writing 8192 bytes against a limit of 1024 must
  // fail there, and the unwinding in the child has to remove the staging file, because the parent
  // counts the entries of the same folder.
  EXPECT_EQ(files_test::RunUnderFileSizeLimit(1024,
                                              [&] {
                                                WriteFileWhole(FileLocation(target.c_str()), [](FileWritingPath& path) {
                                                  WriteText(path, std::string(8192, 'n'));
                                                });
                                              }),
            files_test::LimitedWrite::failedWithFileError);
  EXPECT_EQ(ReadWholeFile(target), old);
  EXPECT_EQ(EntriesInRoot(), 1u);
}

TEST_F(StagedFileTest, KeepsTheOldModeOwnerAndGroup) {
  WriteWholeFile(Path("target"), "x");
  ASSERT_EQ(::chmod(Path("target").c_str(), 0640), 0);
  // Giving a file to another user takes root, so other runs check only that the file's present
  // owner and group are kept.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Path("target").c_str(), 65534, 100), 0);
  }
  struct stat before;
  ASSERT_EQ(::stat(Path("target").c_str(), &before), 0);
  WriteFileWhole(FileLocation(Path("target").c_str()), [](FileWritingPath& path) { WriteText(path, "y"); });
  struct stat after;
  ASSERT_EQ(::stat(Path("target").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST_F(StagedFileTest, ANewFileGetsTheUsualModeNotATemporaryFilesMode) {
  // The mask belongs to the whole process and is put back right after the write. A new file gets
  // 0666 without the mask's bits: 0666 & ~027 = 0640.
  mode_t old = ::umask(027);
  WriteFileWhole(FileLocation(Path("fresh").c_str()), [](FileWritingPath& path) { WriteText(path, "y"); });
  ::umask(old);
  struct stat status;
  ASSERT_EQ(::stat(Path("fresh").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(StagedFileTest, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
  WriteWholeFile(Path("outside"), "outside");
  // What the link points to lends the new file neither its mode nor its owner.
  ASSERT_EQ(::chmod(Path("outside").c_str(), 0604), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Path("outside").c_str(), 65534, 100), 0);
  }
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("target").c_str()), 0);
  // With this mask a new file gets 0644, which differs from the 0604 of the linked file, so a
  // borrowed mode would show.
  mode_t mask = ::umask(022);
  WriteFileWhole(FileLocation(Path("target").c_str()), [](FileWritingPath& path) { WriteText(path, "new"); });
  ::umask(mask);
  EXPECT_EQ(ReadWholeFile(Path("outside")), "outside");
  struct stat status;
  // lstat looks at the entry itself; stat would follow a link that was still there and report on
  // the outside file.
  ASSERT_EQ(::lstat(Path("target").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(status.st_uid, ::geteuid());
  EXPECT_EQ(ReadWholeFile(Path("target")), "new");
}

TEST_F(StagedFileTest, CommitAsNewNeverReplacesAFileThatAppearedMeanwhile) {
  {
    StagedFile staged(FileLocation(Path("target").c_str()));
    WriteText(staged.Path(), "new");
    staged.CommitAsNew();
  }
  EXPECT_EQ(ReadWholeFile(Path("target")), "new");
  EXPECT_EQ(EntriesInRoot(), 1u);

  struct Case {
    const char* name;
    bool link;
  } cases[] = {{"a file", false}, {"a dangling link", true}};
  // The late entry appears after staging and before the commit. A refused CommitAsNew must remove
  // its staging file at once, while staged is still alive, and a dangling link counts as an
  // existing target although it leads nowhere.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path("late");
    StagedFile staged(FileLocation(target.c_str()));
    WriteText(staged.Path(), "staged");
    if (c.link)
      ASSERT_EQ(::symlink(Path("nowhere").c_str(), target.c_str()), 0);
    else
      WriteWholeFile(target, "first");
    EXPECT_THROW(staged.CommitAsNew(), FileExistsError);
    EXPECT_FALSE(PathExists(staged.StagingLocation().FullPathName()));
    if (c.link)
      EXPECT_FALSE(PathExists(Path("nowhere")));
    else
      EXPECT_EQ(ReadWholeFile(target), "first");
    ::unlink(target.c_str());
  }
  EXPECT_EQ(EntriesInRoot(), 1u);
}

// A staging name is the target's full name, then ".staged-", then exactly six letters or digits.
TEST(StagedFileNames, RecognisesOnlyItsOwnStagingNames) {
  struct Case {
    const char* name;
    bool staging;
  } cases[] = {
      {"VYRClient.config.staged-a1B2c3", true},   {"VYRClient.config.staged-a1B2c", false},  // too short
      {"VYRClient.config.staged-a1B2c3d", false},                                            // too long
      {"VYRClient.config.staged-a1B2-3", false},                                             // not a letter or digit
      {"VYRClient.config.backup", false},         {"VYRClient.config", false},
      {"Other.config.staged-a1B2c3", false},      {"VYRClient.configX.staged-a1B2c3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(StagedFile::IsStagingNameOf("VYRClient.config", c.name), c.staging) << c.name;
}

TEST_F(StagedFileTest, RemovesLeftoversOfItsTargetOnly) {
  WriteWholeFile(Path("settings"), "s");
  WriteWholeFile(Path("settings.staged-AAAAAA"), "left");
  WriteWholeFile(Path("settings.staged-BBBBBB"), "left");
  WriteWholeFile(Path("settings.backup"), "keep");
  WriteWholeFile(Path("other.staged-AAAAAA"), "keep");
  ASSERT_EQ(::mkdir(Path("settings.staged-CCCCCC").c_str(), 0777), 0);  // not a regular file
  // Entries that must survive are dated back as well, so that their name or type keeps them, not
  // their age. The one written after this loop has a matching name and is kept by its age alone.
  for (const char* name : {"settings.staged-AAAAAA", "settings.staged-BBBBBB", "settings.backup", "other.staged-AAAAAA",
                           "settings.staged-CCCCCC"})
    MakeOld(Path(name));
  WriteWholeFile(Path("settings.staged-DDDDDD"), "another writer's, in progress");
  EXPECT_EQ(StagedFile::RemoveLeftovers(FileLocation(Path("settings").c_str())), 2u);
  EXPECT_FALSE(PathExists(Path("settings.staged-AAAAAA")));
  EXPECT_FALSE(PathExists(Path("settings.staged-BBBBBB")));
  EXPECT_TRUE(PathExists(Path("settings.backup")));
  EXPECT_TRUE(PathExists(Path("other.staged-AAAAAA")));
  EXPECT_TRUE(PathExists(Path("settings.staged-CCCCCC")));
  EXPECT_TRUE(PathExists(Path("settings.staged-DDDDDD")));
  EXPECT_TRUE(PathExists(Path("settings")));
}

TEST(StagedFileUmask, ReadsTheMaskWithoutChangingIt) {
  mode_t old = ::umask(0037);
  EXPECT_EQ(StagedFile::CurrentUmask(), 0037u);
  // umask returns the mask it replaces, so this call both restores the old mask and shows that
  // CurrentUmask left 0037 in place.
  EXPECT_EQ(::umask(old), 0037u);
}

}  // namespace
