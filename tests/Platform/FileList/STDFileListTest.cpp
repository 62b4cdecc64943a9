/*
 * Exercises the file item as a value and the file list as a container. Most items are built in
 * memory through Item; one test takes its item from a real file in a scratch folder. The item
 * tests vary one field at a time to show which fields decide equality. The list tests fill a list,
 * read it back by position, name, URL and loop, and then empty it, so entries have to go in before
 * the lookups and Reset comes after them.
 */
#include "Platform/FileList/STDFileList/STDFileList.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/FileList/FileListErrors.h"
#include "tests/Platform/FileList/FileListFixtures.h"
#include "tests/TestSupport/ScratchFolder.h"

namespace {

using filelist_fixtures::Text;

STDFileItem Item(const char* name, const char* url, int64_t seconds, unsigned long size, const char* digest) {
  // Callers give whole seconds, scaled here by 1000000, so 100 and 101 lie a full second apart.
  return STDFileItem(URL(ConstData(url)), ConstData(name), Instant(seconds * 1000000), size,
                     OpenSSLHashValue(ConstData(digest)));
}

TEST(STDFileItemTest, ConditionNameComponentKeepsTheLastComponent) {
  const char* cases[][2] = {{"sub/dir/a.slf", "a.slf"}, {"a.slf", "a.slf"}, {"x/", ""}, {"/", ""}, {"", ""}};
  for (auto& c : cases) EXPECT_EQ(Text(STDFileItem::ConditionNameComponent(ConstData(c[0]))), c[1]) << c[0];
}

TEST(STDFileItemTest, EqualityIgnoresTheURL) {
  const STDFileItem a = Item("a", "http://127.0.0.1/a", 100, 5, "0123");
  EXPECT_TRUE(a == Item("a", "http://127.0.0.1/other", 100, 5, "0123"));
  EXPECT_TRUE(a != Item("b", "http://127.0.0.1/a", 100, 5, "0123"));
  EXPECT_TRUE(a != Item("a", "http://127.0.0.1/a", 101, 5, "0123"));
  EXPECT_TRUE(a != Item("a", "http://127.0.0.1/a", 100, 6, "0123"));
  EXPECT_TRUE(a != Item("a", "http://127.0.0.1/a", 100, 5, "0124"));
  const STDFileItem copy(a);
  EXPECT_TRUE(copy == a);
  // Without a digest an item is unequal even to itself, so equality is not reflexive and a search
  // by == would pass over such an item.
  const STDFileItem noDigest = Item("a", "http://127.0.0.1/a", 100, 5, "");
  EXPECT_TRUE(noDigest != noDigest);
}

TEST(STDFileListTest, ItemsLookupsAndReset) {
  STDFileList list;
  for (int i = 0; i < 120; ++i) {  // past the items held inside the object
    const std::string name = "f" + std::to_string(i);
    const std::string url = "http://127.0.0.1/" + name;
    // The loop counter is also the time and the size, so f77 has to come back with size 77.
    list.ReceiveFileListEntry(Item(name.c_str(), url.c_str(), i, i, ""));
  }
  ASSERT_EQ(list.Count(), 120u);
  EXPECT_EQ(Text(list[119].Name()), "f119");
  ASSERT_NE(list.FindByName(ConstData("f77")), nullptr);
  EXPECT_EQ(list.FindByName(ConstData("f77"))->Size(), 77u);
  ASSERT_NE(list.FindByURL(URL(ConstData("http://127.0.0.1/f5"))), nullptr);
  EXPECT_EQ(Text(list.FindByURL(URL(ConstData("http://127.0.0.1/f5")))->Name()), "f5");
  EXPECT_EQ(list.FindByName(ConstData("missing")), nullptr);
  list.Set(3).SetSize(999);
  EXPECT_EQ(list[3].Size(), 999u);
  // The last valid position is 119; 120 is refused, not appended.
  EXPECT_THROW(list.Set(120), IndexError);
  unsigned long seen = 0;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) ++seen;
  EXPECT_EQ(seen, 120u);
  list.SetVersion(4);
  list.SetHashAlgorithm(cHashSHA1);
  list.SetFullSiteURL(URL(ConstData("http://127.0.0.1/full")));
  list.SetDiffURL(URL(ConstData("http://127.0.0.1/diff")));
  // The version, algorithm and both URLs were given values first, so the zeros below can only come
  // from Reset.
  list.Reset();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Version(), 0u);
  EXPECT_EQ(list.HashAlgorithm(), 0u);
  EXPECT_EQ(list.FullSiteURL().Length(), 0u);
  EXPECT_EQ(list.DiffURL().Length(), 0u);
  EXPECT_FALSE(STDFileLoop(list).Unfinished());
  EXPECT_THROW(list.Set(0), IndexError);
}

TEST(STDFileListTest, AddItemOfALocalFile) {
  test_support::ScratchFolder scratch;
  const std::string path = scratch / "local.txt";
  ASSERT_TRUE(test_support::WriteWholeFile(path, "twelve bytes"));
  FileItem file{FileLocation(path.c_str())};
  file.Get();
  STDFileList list;
  list.AddItem(file);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(Text(list[0].Name()), "local.txt");
  EXPECT_EQ(list[0].Size(), 12u);
  // The list holds the time at file system precision, so the expected value is rounded the same
  // way.
  EXPECT_EQ(list[0].ModificationTime(), FileItem::RoundToFileSystem(file.ModificationTime()));
  EXPECT_EQ(list[0].Digest().Length(), 0u);
  EXPECT_EQ(Text(list[0].GetURL().TextWithFragment()).rfind("file:", 0), 0u);
}

}  // namespace
