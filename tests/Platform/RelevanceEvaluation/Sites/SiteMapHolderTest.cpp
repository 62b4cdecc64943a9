/*
 * Runs the site registry over folders written in the stored byte layout and checks what it reads,
 * keeps, reports and deletes. FindAll scans the data folder, fills SiteMapHolder's linked list and
 * calls back for found and failed sites, and other tests change the list directly through
 * SiteAdded, the setters and SiteDeleted. Registry, storage root and the recorded names are shared
 * by the whole process, so the fixture resets them for each test. The root must be set before a
 * scan, because the data folder is looked up below it.
 */
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "tests/Platform/RelevanceEvaluation/Sites/SiteDataFixture.h"
#include "tests/Platform/Universe/Files/FilesTestSupport.h"

namespace {

using sites_test::SiteData;
using sites_test::WriteSiteData;

// The callbacks are plain functions with no argument for a test's own data, so they record here.
// SetUp empties both lists.
std::vector<std::string> failedNames;
std::vector<std::string> foundNames;
// The two callbacks take their arguments in opposite order: name then URL for a failure, URL then
// name for a find.
void RecordFailed(const Stringy& name, const URL&) { failedNames.push_back(name.GetText()); }
void RecordFound(const URL&, const Stringy& name) { foundNames.push_back(name.GetText()); }

class SiteMapHolderTest : public files_test::ScratchFolderTest {
protected:
  void SetUp() override {
    files_test::ScratchFolderTest::SetUp();
    StoragePath::ResetForTests();
    SiteMapHolder::ReleaseAll();
    failedNames.clear();
    foundNames.clear();
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    data = root + "/__VYRData";
    ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, so the rights are set again. The unprivileged child
    // needs them to be able to delete folders here.
    chmod(data.c_str(), 0777);
  }
  void TearDown() override {
    SiteMapHolder::ReleaseAll();
    StoragePath::ResetForTests();
  }

  void Write(const std::string& name, const SiteData& site) {
    SCOPED_TRACE(name);
    WriteSiteData(data, name, site);
  }
  bool Exists(const std::string& name) const { return files_test::PathExists(data + "/" + name); }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    // Follows the next pointers, so the names come in the registry's own order and not in folder
    // order.
    for (const SiteMap* map = SiteMapHolder::list; map != nullptr; map = map->next)
      names.push_back(map->name.GetText());
    return names;
  }
  static URL MakeURL(const char* text) { return URL(ConstData(text)); }

  std::string data;
};

TEST_F(SiteMapHolderTest, ReadsTheLeadingFieldsOfASiteDataFile) {
  SiteData site;
  site.type = ">Operator Action Site:12:Jane Doe";
  site.url = "http://127.0.0.1/a%20b#frag";
  site.orderKey = 9;
  site.creation = 1700000000;
  // The largest 32-bit value would turn negative if it were read as signed, so it shows that times
  // are unsigned.
  site.lastGather = 4294967295u;
  site.option = 2;
  site.userRepeat = 900;
  site.publisherRepeat = 1800;
  site.siteVersion = 4294967294u;
  Write("Alpha", site);

  URL locator;
  SiteType type;
  unsigned long orderKey = 0, version = 0, publisherRepeat = 0, userRepeat = 0;
  Instant start, lastGather;
  ScheduleOption option = cSchedulePublisherRepeat;
  ASSERT_TRUE(SiteMapHolder::GetSiteLocatorFromSiteDataFile(Stringy("Alpha"), locator, type, orderKey, start,
                                                            lastGather, option, version, publisherRepeat, userRepeat));
  // The locator keeps its escapes and its fragment exactly as stored.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(locator.TextWithFragment().Start()), locator.Length()), site.url);
  EXPECT_EQ(type, SiteType(true, true, 12, "Jane Doe"));
  EXPECT_EQ(orderKey, 9u);
  // The file holds seconds and an Instant holds microseconds, hence the factor of 1000000.
  EXPECT_EQ(start.Microseconds(), 1700000000LL * 1000000);
  EXPECT_EQ(lastGather.Microseconds(), 4294967295LL * 1000000);
  // The stored option 2 comes back as the manual schedule.
  EXPECT_EQ(option, cScheduleManual);
  EXPECT_EQ(userRepeat, 900u);
  EXPECT_EQ(publisherRepeat, 1800u);
  EXPECT_EQ(version, 4294967294u);

  ASSERT_TRUE(SiteMapHolder::FindAll(false, nullptr, nullptr));
  const SiteMap* map = SiteMapHolder::SearchForSiteName(Stringy("ALPHA"));
  ASSERT_NE(map, nullptr);
  // Decoding turns %20 into a space and leaves the fragment in place.
  EXPECT_STREQ(const_cast<SiteMap*>(map)->SiteLocatorDecoded().GetText(), "http://127.0.0.1/a b#frag");
  EXPECT_STREQ(map->folder.FullPathName(), (data + "/Alpha").c_str());
}

TEST_F(SiteMapHolderTest, KeepsOneFolderPerGatherURLAndOrdersByKeyThenName) {
  // Two pairs share a URL: the first differs in gather time, the second does not. C-other stands
  // alone with the higher order key.
  SiteData older, newer, other, tieFirst, tieSecond;
  older.url = newer.url = "http://127.0.0.1/same";
  older.lastGather = 100;
  newer.lastGather = 200;
  other.url = "http://127.0.0.1/other";
  other.orderKey = 1;
  tieFirst.url = tieSecond.url = "http://127.0.0.1/tie";
  tieFirst.lastGather = tieSecond.lastGather = 500;
  Write("A-older", older);
  Write("B-newer", newer);
  Write("C-other", other);
  Write("D-tie", tieFirst);
  Write("E-tie", tieSecond);
  // It has the same URL as C-other, so reading it would also disturb which folders are kept.
  Write("__Global", other);  // reserved: never a site

  ASSERT_TRUE(SiteMapHolder::FindAll(true, RecordFound, RecordFailed));
  // The two sites with key 0 come first, ordered by name, then the one with key 1.
  EXPECT_EQ(Names(), (std::vector<std::string>{"B-newer", "D-tie", "C-other"}));
  // With clean-up on, the folder that loses to a later gather is deleted from disk, not just left
  // out of the list.
  EXPECT_FALSE(Exists("A-older"));
  EXPECT_TRUE(Exists("B-newer"));
  EXPECT_TRUE(Exists("D-tie"));  // equal times: the one met first stays
  EXPECT_FALSE(Exists("E-tie"));
  EXPECT_TRUE(Exists("__Global"));
  // The found callback runs for each readable site in name order, also for the two whose folders
  // are then removed as duplicates.
  EXPECT_EQ(foundNames, (std::vector<std::string>{"A-older", "B-newer", "C-other", "D-tie", "E-tie"}));
  EXPECT_TRUE(failedNames.empty());
}

TEST_F(SiteMapHolderTest, DeletesMalformedFoldersOnlyWithCleanUp) {
  SiteData badIdentification, badVersion, cut, badCount;
  badIdentification.identification = ">Other File";
  badVersion.version = ">Version 1.0.4";
  // Keeps the first 60 bytes, so the file ends before its fields are complete.
  cut.cutTo = 60;
  Write("BadId", badIdentification);
  Write("BadVersion", badVersion);
  Write("Cut", cut);
  Write("Good", SiteData());
  // A stored text whose count is 1024 or more.
  Write("BadCount", badCount);
  {
    std::string path = data + "/BadCount/__Local/SiteData";
    FILE* file = fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    // These four bytes are 1024 or 262144 depending on the byte order, so the count is too large
    // either way.
    unsigned char count[4] = {0, 0, 4, 0};
    // The count follows the first byte of the file, so writing starts at offset 1.
    fseek(file, 1, SEEK_SET);
    fwrite(count, 1, 4, file);
    fclose(file);
  }
  ASSERT_EQ(mkdir((data + "/NoDataFile").c_str(), 0777), 0);

  // The result says whether everything could be read. False does not stop the scan, and the good
  // site is registered all the same.
  EXPECT_FALSE(SiteMapHolder::FindAll(false, RecordFound, RecordFailed));
  EXPECT_EQ(Names(), std::vector<std::string>{"Good"});
  EXPECT_TRUE(failedNames.empty());  // reported only with clean-up
  for (const char* name : {"BadId", "BadVersion", "Cut", "BadCount", "NoDataFile"}) EXPECT_TRUE(Exists(name)) << name;

  // The same folders are scanned again. Good must appear once, not twice, and the malformed ones
  // are now reported in name order and deleted.
  EXPECT_FALSE(SiteMapHolder::FindAll(true, nullptr, RecordFailed));
  EXPECT_EQ(Names(), std::vector<std::string>{"Good"});
  EXPECT_EQ(failedNames, (std::vector<std::string>{"BadCount", "BadId", "BadVersion", "Cut", "NoDataFile"}));
  for (const char* name : {"BadId", "BadVersion", "Cut", "BadCount", "NoDataFile"}) EXPECT_FALSE(Exists(name)) << name;
}

TEST_F(SiteMapHolderTest, KeepsAFolderWhoseDataFileCannotBeReadNow) {
  // Root is needed to own a file that the child, running without privileges, cannot open.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file the unprivileged user cannot read";
  Write("Locked", SiteData());
  SiteData other;
  // A URL of its own keeps the two sites from being treated as duplicates, which would remove one
  // of them.
  other.url = "http://127.0.0.1/other";
  Write("Open", other);
  std::string locked = data + "/Locked/__Local/SiteData";
  ASSERT_EQ(chmod(locked.c_str(), 0600), 0);  // root's file, unreadable to the child
  // The open site's file is made readable for everyone, so the child fails on the locked one
  // alone.
  for (const char* name : {"Open/__Local/SiteData"}) chmod((data + "/" + name).c_str(), 0644);

  // The child's registry and recorded names are not seen here, so its three answers come back as
  // bits of one number: 1 for all read, 2 for the locked site reported, 4 for the open one found.
  int outcome = files_test::RunUnprivileged([] {
    bool all = SiteMapHolder::FindAll(true, nullptr, RecordFailed);
    bool reported = failedNames == std::vector<std::string>{"Locked"};
    bool openFound = SiteMapHolder::SearchForSiteName(Stringy("Open")) != nullptr;
    return (all ? 1 : 0) | (reported ? 2 : 0) | (openFound ? 4 : 0);
  });
  EXPECT_EQ(outcome, 2 | 4);  // not all read, the locked one reported, the other registered
  // The folders are world-writable, so the child could have deleted this one. It stays because a
  // file that cannot be opened is not the same as a malformed one, even with clean-up on.
  EXPECT_TRUE(files_test::PathExists(locked));
}

TEST_F(SiteMapHolderTest, AddsReplacesAndRemovesMapsCountingEachChange) {
  URL first = MakeURL("http://127.0.0.1/1"), second = MakeURL("http://127.0.0.1/2");
  FileLocation folder((data + "/x").c_str());
  // The counter runs on across tests, so the checks compare with its value at the start.
  unsigned long before = SiteMapHolder::instance;
  const SiteMap* a = SiteMapHolder::SiteAdded(folder, Stringy("a"), first, SiteType(), 5, Instant(10), Instant(20),
                                              cSchedulePublisherRepeat, 1, 2, 3);
  EXPECT_EQ(SiteMapHolder::instance, before + 1);
  // The same name (any case), URL and type: the map stands, start date and all.
  EXPECT_EQ(SiteMapHolder::SiteAdded(folder, Stringy("A"), first, SiteType(), 6, Instant(99), Instant(99),
                                     cScheduleManual, 9, 9, 9),
            a);
  // The second call brought 99, so a start date of 10 shows that the first map was kept.
  EXPECT_EQ(a->startDate.Microseconds(), 10);
  EXPECT_EQ(SiteMapHolder::instance, before + 1);
  // Another URL replaces it: one removal and one insertion.
  const SiteMap* replaced = SiteMapHolder::SiteAdded(folder, Stringy("a"), second, SiteType(), 0, Instant(30),
                                                     Instant(40), cScheduleManual, 1, 2, 3);
  // The count goes from before + 1 to before + 3. The map that a pointed to has left the list, so
  // the pointer is not used again.
  EXPECT_EQ(SiteMapHolder::instance, before + 3);
  EXPECT_EQ(replaced->orderKey, 0u);
  // The URL is free again, since "a" has moved to the second one.
  SiteMapHolder::SiteAdded(folder, Stringy("b"), first, SiteType(">Master Action Site"), 0, Instant(), Instant(),
                           cSchedulePublisherRepeat, 0, 0, 0);
  // Both have order key 0, so the name decides.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));

  // The setters find their map by name in any case, and the values are checked together below.
  SiteMapHolder::SetGatherState(Stringy("B"), Instant(77), 8);
  SiteMapHolder::SetStartDate(Stringy("b"), Instant(66));
  SiteMapHolder::SetPublisherRepeat(Stringy("b"), 600);
  SiteMapHolder::SetUserRepeat(Stringy("b"), 700);
  SiteMapHolder::SetScheduleOption(Stringy("b"), cScheduleDisabled);
  // This one finds its map by the old URL instead of by name. The decoded text must change with
  // it, so %7E shows up as ~.
  SiteMapHolder::SetSiteLocator(first, MakeURL("http://127.0.0.1/%7Eb"));
  const SiteMap* b = SiteMapHolder::SearchForSiteName(Stringy("b"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->gatherTime.Microseconds(), 77);
  EXPECT_EQ(b->version, 8u);
  EXPECT_EQ(b->startDate.Microseconds(), 66);
  EXPECT_EQ(b->publisherRepeat, 600u);
  EXPECT_EQ(b->userRepeat, 700u);
  EXPECT_EQ(b->scheduleOption, cScheduleDisabled);
  EXPECT_STREQ(b->decodedLocator.GetText(), "http://127.0.0.1/~b");
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(MakeURL("http://127.0.0.1/%7Eb")), b);
  // An empty URL matches no site.
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(URL()), nullptr);
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(first), nullptr);

  // Removing the current site must also clear this pointer, or it would go on naming a map that is
  // no longer in the list.
  SiteMapHolder::currentSite = b;
  unsigned long beforeRemoval = SiteMapHolder::instance;
  SiteMapHolder::SiteDeleted(Stringy("B"));
  EXPECT_EQ(SiteMapHolder::currentSite, nullptr);
  EXPECT_EQ(SiteMapHolder::instance, beforeRemoval + 1);
  SiteMapHolder::SiteDeleted(Stringy("b"));  // gone already: no change counted
  EXPECT_EQ(SiteMapHolder::instance, beforeRemoval + 1);
}

TEST_F(SiteMapHolderTest, InsertsAfterEveryMapThatIsNotGreater) {
  FileLocation folder((data + "/x").c_str());
  struct Entry {
    const char* name;
    // The key is compared first and the name only between equal keys. Traced: m, then b m, then z
    // b m, then z B m, then z B m a, and at last c z B m a.
    unsigned key;
  } entries[] = {{"m", 2}, {"b", 2}, {"z", 1}, {"B", 2}, {"a", 3}, {"c", 0}};
  int n = 0;
  for (const Entry& e : entries) {
    // Each entry has its own URL. For "B" this matters, because the same name with the same URL
    // and type would leave "b" standing.
    std::string url = "http://127.0.0.1/" + std::to_string(n++);
    SiteMapHolder::SiteAdded(folder, Stringy(e.name), MakeURL(url.c_str()), SiteType(), e.key, Instant(), Instant(),
                             cSchedulePublisherRepeat, 0, 0, 0);
  }
  // "B" and "b" are one name ignoring case, so "B" replaced "b".
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "z", "B", "m", "a"}));
}

TEST_F(SiteMapHolderTest, AMissingDataFolderIsNoFailure) {
  // SetUp has already set a root, so it is cleared before another one is set.
  StoragePath::ResetForTests();
  StoragePath::SetStorageLocation(FileLocation((root + "/elsewhere").c_str()));
  EXPECT_TRUE(SiteMapHolder::FindAll(true, nullptr, RecordFailed));
  EXPECT_EQ(SiteMapHolder::list, nullptr);
  // The scan must not create the data folder it was looking for.
  EXPECT_FALSE(files_test::PathExists(root + "/elsewhere/__VYRData"));
}

}  // namespace
