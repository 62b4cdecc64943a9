// The two caches of the notation layer at their limits: 208 notations in memory, the
// least recently released evicted first (written back when dirty, as Python then reads
// it from the notation file), and 8 open notation files, counted in /proc/self/fd.
#include "VYRClient/Notation/NotationCache.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/Notation/NotationFile.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Notation/NotationRecords.h"

namespace {

using notation_test::Record;

constexpr uint32_t cCapacity = 208;  // notations
constexpr unsigned cMaxOpen = 8;     // notation files

class NotationCacheTest : public notation_test::NotationFixture {
protected:
  // A content file of 2 * parts + 1 messages, indexed, every notation written and
  // evicted, so the cache starts empty.
  MessageFile* IndexedFile(unsigned parts) {
    MessageFile* file = AddContentFile(site, "bench " + std::to_string(parts), "content.adv");
    EXPECT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    EXPECT_EQ(AdviceList::TheAdviceList().Count(), 2 * parts + 1);
    Cache().ReleaseAll();
    EXPECT_EQ(Cache().Count(), 0u);
    return file;
  }
  static NotationCache& Cache() { return NotationCache::TheNotationCache(); }
  static MessageLocation& Entry(unsigned long i) { return AdviceList::TheAdviceList()[i]; }
  static void Touch(unsigned long i) { NotationReference reference(Entry(i)); }
  static bool Cached(unsigned long i) { return Entry(i).cachedNotation != nullptr; }
};

TEST_F(NotationCacheTest, AFullCacheEvictsTheNotationReleasedLongestAgoWritingItFirst) {
  MessageFile* file = IndexedFile(cCapacity / 2);  // 209 messages
  const std::string path = NotationPath(file);
  const std::vector<Record> before = notation_test::ReadRecords(path);
  ASSERT_EQ(before.size(), cCapacity + 1);

  // Entry 1 is released first and changed; entry 0 is released again last.
  const Instant analyzed(1700000000123456);
  {
    NotationReference reference(Entry(1));
    reference.Set()->SetDateAnalyzed(analyzed);
    reference.Set()->state.runCount = 77;
  }
  for (unsigned long i = 0; i < cCapacity; ++i)
    if (i != 1) Touch(i);
  Touch(0);
  ASSERT_EQ(Cache().Count(), cCapacity);
  EXPECT_EQ(notation_test::ReadRecords(path), before);

  Touch(cCapacity);
  EXPECT_EQ(Cache().Count(), cCapacity);
  EXPECT_FALSE(Cached(1));
  for (unsigned long i = 0; i <= cCapacity; ++i)
    if (i != 1) {
      EXPECT_TRUE(Cached(i)) << i;
    }
  std::vector<Record> after = notation_test::ReadRecords(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[1]["dateAnalyzed"], analyzed.Microseconds() / 1000000);
  EXPECT_EQ(after[1]["runCount"], 77);
  Record unchanged = after[1];
  unchanged["dateAnalyzed"] = before[1].at("dateAnalyzed");
  unchanged["runCount"] = before[1].at("runCount");
  unchanged["dateChanged"] = before[1].at("dateChanged");
  EXPECT_EQ(unchanged, before[1]);
  for (size_t i = 0; i < after.size(); ++i)
    if (i != 1) {
      EXPECT_EQ(after[i], before[i]) << i;
    }

  // Entry 1 comes back from its file; a clean one (entry 2, now the oldest) goes unwritten.
  const std::string bytes = test_support::ReadWholeFile(path);
  {
    NotationReference reference(Entry(1));
    EXPECT_EQ(reference->dateAnalyzed, Instant(analyzed.Microseconds() / 1000000 * 1000000));
    EXPECT_EQ(reference->state.runCount, 77);
  }
  EXPECT_FALSE(Cached(2));
  EXPECT_TRUE(Cached(1));
  EXPECT_EQ(Cache().Count(), cCapacity);
  EXPECT_EQ(test_support::ReadWholeFile(path), bytes);
}

TEST_F(NotationCacheTest, WithEveryNotationReferencedOneMoreIsMadeBeyondTheCapacity) {
  IndexedFile(cCapacity / 2);
  std::vector<std::unique_ptr<NotationReference>> held;
  for (unsigned long i = 0; i < cCapacity; ++i) held.push_back(std::make_unique<NotationReference>(Entry(i)));
  {
    NotationReference extra(Entry(cCapacity));
    EXPECT_EQ(Cache().Count(), cCapacity + 1);
  }
  // Released beyond the capacity, it is the only free one and goes at once.
  EXPECT_EQ(Cache().Count(), cCapacity);
  EXPECT_FALSE(Cached(cCapacity));
  held.clear();
  EXPECT_EQ(Cache().Count(), cCapacity);
  for (unsigned long i = 0; i < cCapacity; ++i) EXPECT_TRUE(Cached(i)) << i;
}

// The notation files the process holds open, by path.
std::set<std::string> OpenFilesIn(const std::string& folder) {
  std::set<std::string> open;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return open;
  while (dirent* entry = readdir(fds)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    std::string path(target, static_cast<size_t>(length));
    if (path.rfind(folder + "/", 0) == 0) open.insert(path);
  }
  closedir(fds);
  return open;
}

TEST_F(NotationCacheTest, ANinthNotationFileClosesTheOneReleasedLongestAgoUnlessAllAreReferenced) {
  std::vector<NotationFile*> files;
  std::vector<std::string> paths;
  for (unsigned i = 0; i <= cMaxOpen; ++i) {
    MessageFile* file = AddFile("content" + std::to_string(i) + ".adv");
    files.push_back(&file->GetNotationFile());
    paths.push_back(NotationPath(file));
  }
  const std::string folder = site->notationFolder.FullPathName();
  auto openSet = [&](std::initializer_list<unsigned> which) {
    std::set<std::string> set;
    for (unsigned i : which) set.insert(paths[i]);
    return set;
  };
  ASSERT_TRUE(OpenFilesIn(folder).empty());

  for (unsigned i = 0; i < cMaxOpen; ++i) {
    files[i]->Open();
    files[i]->Close();
  }
  EXPECT_EQ(OpenFilesIn(folder), openSet({0, 1, 2, 3, 4, 5, 6, 7}));
  // File 0 is released again, so file 1 is the one released longest ago.
  files[0]->Open();
  files[0]->Close();
  files[8]->Open();
  EXPECT_EQ(OpenFilesIn(folder), openSet({0, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(files[1]->IsOpen());
  files[8]->Close();
  struct stat status;
  EXPECT_EQ(stat(paths[8].c_str(), &status), 0) << "opening makes the file";

  // Eight referenced: a ninth opens all the same.
  for (unsigned i : {0, 2, 3, 4, 5, 6, 7, 8}) files[i]->Open();
  files[1]->Open();
  EXPECT_EQ(OpenFilesIn(folder), openSet({0, 1, 2, 3, 4, 5, 6, 7, 8}));
  for (NotationFile* file : files) file->Close();

  // Closing for good closes the descriptor now.
  files[3]->RealClose();
  EXPECT_EQ(OpenFilesIn(folder).count(paths[3]), 0u);
}

}  // namespace
