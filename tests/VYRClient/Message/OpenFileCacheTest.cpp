// The shared open handles of content files: at most eight stay open once released, the
// least recently released closing first, counted both by the cache and by the
// descriptors the process really holds.
#include "VYRClient/Message/OpenFileCache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Universe/Files/FileErrors.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

// The descriptors open in this process now.
long OpenDescriptors() {
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

class OpenFileCacheTest : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    ASSERT_EQ(OpenFileCache::OpenCount(), 0u);
    site = MakeSite("open");
    const std::string first = SiteFolder(site) + "/content0.adv";
    ASSERT_FALSE(test_support::MakeContentFile("plain", first).empty());
    bytes = test_support::ReadWholeFile(first);
    ASSERT_FALSE(bytes.empty());
    for (int i = 0; i < 10; ++i) {
      std::string path = SiteFolder(site) + "/content" + std::to_string(i) + ".adv";
      if (i > 0) {
        ASSERT_TRUE(test_support::WriteWholeFile(path, bytes));
      }
      paths.push_back(path);
      files.push_back(site->AddMessageFile(FileLocation(path.c_str())));
    }
    baseDescriptors = OpenDescriptors();
  }

  void OpenFirst(int count) {
    for (int i = 0; i < count; ++i) files[i]->Open();
  }
  void ExpectOpen(uint32_t count) {
    EXPECT_EQ(OpenFileCache::OpenCount(), count);
    EXPECT_EQ(OpenDescriptors(), baseDescriptors + long(count));
  }

  Site* site = nullptr;
  std::string bytes;
  std::vector<std::string> paths;
  std::vector<MessageFile*> files;
  long baseDescriptors = 0;
};

TEST_F(OpenFileCacheTest, NinthFileClosesTheLeastRecentlyReleased) {
  OpenFirst(8);
  ExpectOpen(8);
  files[2]->Close();
  files[5]->Close();
  EXPECT_TRUE(files[2]->IsOpen());
  EXPECT_TRUE(files[2]->CanReOpen());
  ExpectOpen(8);

  files[8]->Open();
  EXPECT_FALSE(files[2]->IsOpen());
  EXPECT_TRUE(files[5]->IsOpen());
  EXPECT_TRUE(files[8]->IsOpen());
  ExpectOpen(8);

  // The one released file left goes next.
  files[9]->Open();
  EXPECT_FALSE(files[5]->IsOpen());
  ExpectOpen(8);

  // Destroying an open file gives its descriptor back.
  files[9]->Close();
  site->DeleteMessageFile(files[9]);
  ExpectOpen(7);
}

TEST_F(OpenFileCacheTest, ReopeningAReleasedFileReusesItsHandle) {
  files[0]->Open();
  const int descriptor = files[0]->Path().Descriptor();
  files[0]->Close();
  EXPECT_EQ(files[0]->ReferenceCount(), 0u);
  ExpectOpen(1);

  // Gone from disk, it can only be read through the handle kept open.
  ASSERT_EQ(unlink(paths[0].c_str()), 0);
  files[0]->Open();
  EXPECT_EQ(files[0]->Path().Descriptor(), descriptor);
  EXPECT_EQ(files[0]->ReferenceCount(), 1u);
  EXPECT_FALSE(files[0]->CanClose());
  EXPECT_EQ(files[0]->Path().Length(), bytes.size());
  ExpectOpen(1);

  // Off the free list: with file 1 the only released one, a ninth file closes file 1.
  for (int i = 1; i < 8; ++i) files[i]->Open();
  files[1]->Close();
  files[8]->Open();
  EXPECT_TRUE(files[0]->IsOpen());
  EXPECT_FALSE(files[1]->IsOpen());
  ExpectOpen(8);
}

TEST_F(OpenFileCacheTest, NinthFileOpensWhenAllEightAreReferenced) {
  OpenFirst(8);
  files[8]->Open();
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(files[i]->IsOpen()) << i;
  ExpectOpen(9);

  // Released, the file beyond the limit closes again.
  files[3]->Close();
  EXPECT_FALSE(files[3]->IsOpen());
  ExpectOpen(8);
  for (int i = 0; i < 9; ++i) files[i]->Close();
  ExpectOpen(8);
}

TEST_F(OpenFileCacheTest, FileThatCannotBeOpenedPassesTheErrorOn) {
  ASSERT_EQ(unlink(paths[0].c_str()), 0);
  EXPECT_THROW(files[0]->Open(), FileNotFoundError);
  EXPECT_FALSE(files[0]->IsOpen());
  EXPECT_EQ(files[0]->ReferenceCount(), 0u);
  ExpectOpen(0);
  // A release without a reference changes nothing.
  files[1]->Close();
  EXPECT_EQ(files[1]->ReferenceCount(), 0u);
  ExpectOpen(0);
}

}  // namespace
