// Content files of a site: whether a file changed since it was read, its recorded size
// and time, its notation file names, the walk over a site's files, reads by offset, and
// sparse files beyond the sizes that 32-bit offsets can index.
#include "VYRClient/Message/MessageFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Universe/Files/FileErrors.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

// A fixed time, so that whether a file counts as changed doesn't depend on when the test runs.
constexpr int64_t cFileSeconds = 1600000000;  // the modification time the tests give
constexpr uint64_t cGiB = uint64_t(1) << 30;

// Sets access and modification time, with no fraction of a second, so that the result equals
// FileSeconds exactly. A failed assertion here leaves this helper but not the calling test.
void SetModificationSeconds(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Instant counts microseconds, the file system call above seconds.
Instant FileSeconds(int64_t seconds) { return Instant(seconds * 1000000); }

// Counts runs of the hook for removed entries. It outlives a single test, so SetUp puts it back to
// zero.
int removedRuns = 0;
void CountRemovedRun(int, int) { ++removedRuns; }

class MessageFileTest : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    site = MakeSite("files");
    removedRuns = 0;
  }
  std::string PathOf(const std::string& name) const { return SiteFolder(site) + "/" + name; }
  // A file restored as read at its present length and the test's time.
  MessageFile* RestoredFile(const std::string& name, const std::string& bytes) {
    std::string path = PathOf(name);
    EXPECT_TRUE(test_support::WriteWholeFile(path, bytes));
    // The time is set after the write, because writing stamps the file with the current time.
    SetModificationSeconds(path, cFileSeconds);
    // Length and time on record equal those on disk, so the file starts out as unchanged. Tests
    // that make several files under one name delete each through the site before the next.
    return new MessageFile(*site, FileLocation(path.c_str()), static_cast<uint32_t>(bytes.size()),
                           FileSeconds(cFileSeconds));
  }
  // A sparse file of that length starting with one small message; no disk blocks for the rest.
  std::string SparseFile(const std::string& name, uint64_t length) {
    std::string path = PathOf(name);
    EXPECT_TRUE(test_support::WriteWholeFile(path, "Subject: sparse\r\n\r\nbody\r\n"));
    // Extending a file this way leaves a hole after the message, which reads as zeros and takes up
    // no blocks. The modification time changes too, so it is set afterwards.
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
    SetModificationSeconds(path, cFileSeconds);
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(uint64_t(status.st_size), length);
    // Blocks are counted in units of 512 bytes. Less than 1 MiB may be in use; on a file system
    // without holes the tests would really fill gigabytes.
    EXPECT_LT(uint64_t(status.st_blocks) * 512, uint64_t(1) << 20) << "the file system does not keep holes";
    return path;
  }

  Site* site = nullptr;
};

// The comparison rests on length and modification time alone, so other content with both equal
// goes unnoticed, as the second case pins down. An earlier time counts as a change just as a later
// one does.
TEST_F(MessageFileTest, ChangedWhenLengthOrTimeDiffers) {
  const std::string original = "0123456789";
  struct Case {
    const char* what;
    std::string bytes;  // written over the file, its time then set
    int64_t seconds;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"as read", original, cFileSeconds, false},
      {"other content, equal length and time", "abcdefghij", cFileSeconds, false},
      {"longer", original + "x", cFileSeconds, true},
      {"shorter", "012345678", cFileSeconds, true},
      {"empty", "", cFileSeconds, true},
      {"a second later", original, cFileSeconds + 1, true},
      {"a second earlier", original, cFileSeconds - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageFile* file = RestoredFile("changed.adv", original);
    EXPECT_FALSE(file->missing);
    EXPECT_FALSE(file->UnparsedFile());
    ASSERT_TRUE(test_support::WriteWholeFile(PathOf("changed.adv"), c.bytes));
    // Without this, the rewrite alone would give the file a new time and the unchanged cases would
    // fail.
    SetModificationSeconds(PathOf("changed.adv"), c.seconds);
    EXPECT_EQ(file->FileChanged(), c.changed);
    // The site holds this one file, so its answer must match the file's own. Deleting the file at
    // the end of each round keeps that true.
    EXPECT_EQ(site->FileChangedOrMissing(), c.changed);
    site->DeleteMessageFile(file);
  }
}

TEST_F(MessageFileTest, VanishedFileRaisesMessageFileError) {
  MessageFile* file = RestoredFile("gone.adv", "content");
  ASSERT_EQ(unlink(PathOf("gone.adv").c_str()), 0);
  // Both operations need the file's state on disk and must report its absence in the same way, so
  // they run through one check.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"FileChanged", [file] { file->FileChanged(); }},
      {"FileInSync", [file] { file->FileInSync(); }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.first);
    // Caught by hand rather than with EXPECT_THROW, because the error must also name the file it
    // concerns.
    try {
      operation.second();
      ADD_FAILURE() << "no MessageFileError";
    } catch (const MessageFileError& error) {
      EXPECT_EQ(error.file, file);
    }
  }
  // Despite its name, the check over the site does not answer true for a vanished file but passes
  // the file's error on.
  EXPECT_THROW(site->FileChangedOrMissing(), MessageFileError);
  // A folder in its place is no content file either.
  ASSERT_EQ(mkdir(PathOf("gone.adv").c_str(), 0700), 0);
  EXPECT_THROW(file->FileChanged(), MessageFileError);
}

TEST_F(MessageFileTest, InSyncRecordsLengthAndTime) {
  struct Case {
    std::string bytes;
    int64_t seconds;
  };
  // The empty file tells a recorded length of 0 from no record at all, and the last case has a
  // time just one second above zero.
  for (const Case& c : std::vector<Case>{{"", cFileSeconds}, {"twelve bytes", cFileSeconds + 86400}, {"x", 1}}) {
    SCOPED_TRACE(c.bytes.size());
    std::string path = PathOf("sync.adv");
    MessageFile* file = site->AddMessageFile(FileLocation(path.c_str()));
    // Never read: no recorded size or time, and missing.
    EXPECT_TRUE(file->UnparsedFile());
    // A new file counts as missing whatever is on disk: from the second round on, the previous
    // round's file is still there under this name.
    EXPECT_TRUE(file->missing);
    ASSERT_TRUE(test_support::WriteWholeFile(path, c.bytes));
    SetModificationSeconds(path, c.seconds);
    file->FileInSync();
    EXPECT_EQ(file->recordedSize, c.bytes.size());
    EXPECT_EQ(file->recordedTime, FileSeconds(c.seconds));
    // Read and empty is not unread.
    EXPECT_FALSE(file->UnparsedFile());
    EXPECT_FALSE(file->FileChanged());
    site->DeleteMessageFile(file);
  }
  // Restored with no size and no time: still never read.
  MessageFile restored(*site, FileLocation(PathOf("sync.adv").c_str()), 0, Instant(0));
  // Unread means that size and time are both zero. The empty file above had a size of zero but a
  // real time, and so counted as read.
  EXPECT_TRUE(restored.UnparsedFile());
  // A restored file isn't marked missing, in contrast to one added with AddMessageFile.
  EXPECT_FALSE(restored.missing);
  EXPECT_EQ(restored.spreadFactor, -1);
  EXPECT_FALSE(restored.resetPeriod);
  EXPECT_TRUE(restored.report);
}

// The simple name ends at the first dot and not the last, so a.b.adv gives a.dat and a.tmp. A name
// without a dot is used whole.
TEST_F(MessageFileTest, NotationFilesAreNamedAfterTheSimpleName) {
  struct Case {
    const char* name;
    const char* simple;
  };
  for (const Case& c : {Case{"content.adv", "content"}, Case{"a.b.adv", "a"}, Case{"noextension", "noextension"}}) {
    SCOPED_TRACE(c.name);
    MessageFile* file = site->AddMessageFile(FileLocation(PathOf(c.name).c_str()));
    const std::string folder = site->notationFolder.FullPathName();
    EXPECT_EQ(std::string(file->GetNotationFileLocation().FullPathName()), folder + "/" + c.simple + ".dat");
    EXPECT_EQ(std::string(file->GetTempNotationFileLocation().FullPathName()), folder + "/" + c.simple + ".tmp");
    site->DeleteMessageFile(file);
  }
}

TEST_F(MessageFileTest, LoopWalksTheFilesNewestFirst) {
  // A loop without a site and one over a site without files are both finished from the start, so
  // callers need no check of their own before looping.
  EXPECT_FALSE(MessageFileLoop().Unfinished());
  EXPECT_FALSE(MessageFileLoop(site).Unfinished());
  std::vector<MessageFile*> added;
  for (const char* name : {"a.adv", "b.adv", "c.adv"})
    added.push_back(site->AddMessageFile(FileLocation(PathOf(name).c_str())));
  // Each file joins as the site's first.
  const std::vector<MessageFile*> expected = {added[2], added[1], added[0]};
  std::vector<MessageFile*> walked;
  for (MessageFileLoop loop(site); loop.Unfinished(); ++loop) walked.push_back(loop.Current());
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(site->MessageFileCount(), 3u);

  // Deleting the middle one unlinks it.
  site->DeleteMessageFile(added[1]);
  walked.clear();
  // The same walk with the site given later through Start, which must behave like passing it to
  // the constructor.
  MessageFileLoop loop;
  for (loop.Start(site); loop.Unfinished(); ++loop) walked.push_back(loop.Current());
  EXPECT_EQ(walked, (std::vector<MessageFile*>{added[2], added[0]}));
}

TEST_F(MessageFileTest, LoopOverASiteLoopWalksTheFilesOfItsCurrentSite) {
  Site* other = MakeSite("other");  // after "files" in name order
  MessageFile* mine = site->AddMessageFile(FileLocation(PathOf("mine.adv").c_str()));
  MessageFile* theirs = other->AddMessageFile(FileLocation((SiteFolder(other) + "/theirs.adv").c_str()));
  std::vector<std::pair<Site*, MessageFile*>> walked;
  // The inner loop takes the site loop itself and starts at the site that loop stands on, so it
  // has to be made anew for each site.
  for (SiteLoop sites; sites.Unfinished(); ++sites)
    for (MessageFileLoop files(sites); files.Unfinished(); ++files)
      walked.emplace_back(sites.Current(), files.Current());
  EXPECT_EQ(walked, (std::vector<std::pair<Site*, MessageFile*>>{{site, mine}, {other, theirs}}));
  // A finished site loop has no current site and so no files.
  SiteLoop finished;
  while (finished.Unfinished()) ++finished;
  EXPECT_FALSE(MessageFileLoop(finished).Unfinished());
}

TEST_F(MessageFileTest, ReadingPathReadsByOffset) {
  const std::string path = PathOf("read.adv");
  ASSERT_FALSE(test_support::MakeContentFile("plain", path).empty());
  const std::string bytes = test_support::ReadWholeFile(path);
  ASSERT_GT(bytes.size(), 20u);
  MessageFile* file = site->AddMessageFile(FileLocation(path.c_str()));
  // The file is opened before the reading path is used and closed after the last read.
  file->Open();
  MessageFileReadingPath reading(*file);
  struct Case {
    unsigned long offset, length;
  };
  // The offsets jump forwards and back, so a read that went on from the previous position would
  // return the wrong bytes. The list also covers the last three bytes, the whole file and a length
  // of zero.
  for (const Case& c : {Case{0, 10}, Case{5, 7}, Case{bytes.size() - 3, 3}, Case{0, bytes.size()}, Case{4, 0}}) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    // The extra byte keeps its marker if the read stops at the given length. It also leaves a real
    // buffer for the read of length zero.
    std::vector<char> buffer(c.length + 1, '\x7f');
    reading.Read(c.offset, buffer.data(), c.length);
    EXPECT_EQ(std::string(buffer.data(), c.length), bytes.substr(c.offset, c.length));
    EXPECT_EQ(buffer[c.length], '\x7f');
  }
  char buffer[8];
  // This read starts inside the file but needs one byte more than is left. It must throw and not
  // return the three bytes it could get.
  EXPECT_THROW(reading.Read(bytes.size() - 3, buffer, 4), EndOfFileError);
  EXPECT_THROW(reading.Read(bytes.size() + 100, buffer, 1), EndOfFileError);
  file->Close();
}

TEST_F(MessageFileTest, SparseFilesCompareTheirWholeLength) {
  struct Case {
    uint64_t length;
    uint32_t recorded;  // as the site data file keeps it
    bool changed;
  };
  // The record has 32 bits, in which 4 GiB would become 0 and 4 GiB + 1 would become 1. Those
  // cases hold exactly these values and must still count as changed, so the length on disk may not
  // be cut before comparing. The lengths from 2 GiB up also catch a signed comparison.
  const std::vector<Case> cases = {
      {2 * cGiB, 0x80000000u, false}, {3 * cGiB, 0xC0000000u, false}, {4 * cGiB - 1, 0xFFFFFFFFu, false},
      {4 * cGiB, 0u, true},           {4 * cGiB + 1, 1u, true},       {3 * cGiB + 1, 0xC0000000u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string path = SparseFile("sparse.adv", c.length);
    // The recorded time equals the one on disk, so the length alone decides.
    MessageFile* file = new MessageFile(*site, FileLocation(path.c_str()), c.recorded, FileSeconds(cFileSeconds));
    EXPECT_EQ(file->FileChanged(), c.changed);
    EXPECT_EQ(site->FileChangedOrMissing(), c.changed);
    // 4 GiB - 1 is the largest length the record can hold. The file of 3 GiB + 1 was changed and
    // counts as unchanged once its length is recorded.
    if (c.length < 4 * cGiB) {
      file->FileInSync();
      EXPECT_EQ(file->recordedSize, c.length);
      EXPECT_FALSE(file->FileChanged());
    } else {
      // Too long to record: the recorded size stays.
      EXPECT_THROW(file->FileInSync(), MessageFileError);
      EXPECT_EQ(file->recordedSize, c.recorded);
    }
    site->DeleteMessageFile(file);
  }
}

TEST_F(MessageFileTest, FileOf4GiBOrMoreIsRefusedBeforeReading) {
  // An entry made and then removed would leave the count at zero, so removals are counted through
  // this hook.
  UIConnect::SetRemoveAdviceIndicesHook(CountRemovedRun);
  for (uint64_t length : {4 * cGiB, 4 * cGiB + 1}) {
    SCOPED_TRACE(length);
    std::string path = SparseFile("huge.adv", length);
    MessageFile* file = site->AddMessageFile(FileLocation(path.c_str()));
    try {
      AdviceList::TheAdviceList().NewAdviceFile(*file, 0);
      ADD_FAILURE() << "no MessageFileError";
    } catch (const MessageFileError& error) {
      EXPECT_EQ(error.file, file);
    }
    // Nothing was read: no entry was ever made (none made and removed either), the file
    // is released, still unread and missing.
    EXPECT_EQ(AdviceList::TheAdviceList().Count(), 0u);
    EXPECT_EQ(removedRuns, 0);
    EXPECT_EQ(AdviceList::TheAdviceList().currentIndex, AdviceList::cNoIndex);
    // The failed read must give back its reference to the file, or the file would stay in use
    // after the error.
    EXPECT_EQ(file->ReferenceCount(), 0u);
    EXPECT_TRUE(file->UnparsedFile());
    EXPECT_TRUE(file->missing);
    site->DeleteMessageFile(file);
  }
  // A small file after them reads whole, so the refusal was the length alone.
  MessageFile* small = AddContentFile(site, "plain", "small.adv");
  // The same call on the same list now succeeds, which also shows that the refused reads left
  // nothing behind that blocks a later one.
  EXPECT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*small, 0));
  EXPECT_EQ(AdviceList::TheAdviceList().Count(), 1u);
}

}  // namespace
