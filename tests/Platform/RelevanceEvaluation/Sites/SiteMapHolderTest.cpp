// The site map registry over site folders whose site data files Python writes.
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "tests/TestSupport/SiteData.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

namespace fs = std::filesystem;

class SiteMapHolderTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    StoragePath::ResetForTests();
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    data = root + "/__VYRData";
  }
  void TearDown() override {
    SiteMapHolder::ReleaseAll();
    StoragePath::ResetForTests();
  }

  void WriteSites(const std::vector<std::string>& lines) {
    std::vector<std::string> inData;
    for (const std::string& line : lines) inData.push_back(data + "/" + line);
    test_support::WriteSiteFolders(inData);
  }

  static std::string Names() {
    std::string names;
    for (const SiteMap* map = SiteMapHolder::GetSiteMapList(); map; map = map->next)
      names += map->name.GetText() + std::string(" ");
    return names;
  }

  std::string data;
};

std::vector<std::string> failures;
void Failed(const Stringy& name, const URL&) { failures.push_back(name.GetText()); }
std::vector<std::string> finds;
void Found(const URL& url, const Stringy& name) {
  finds.push_back(std::string(name.GetText()) + "=" + MakeString(url.TextWithFragment()));
}

TEST_F(SiteMapHolderTest, ReadsTheLeadingFieldsOfASiteDataFile) {
  WriteSites(
      {"Vantir|>Operator Action Site:12:Pat|http://h:52311/cgi-bin/x?a=1#f|7|1100000000|1200000000|1|"
       "3600|86400|42"});
  URL url;
  SiteType type;
  unsigned long orderKey = 0, version = 0, publisherRepeat = 0, userRepeat = 0;
  Instant start, lastGather;
  ScheduleOption option = ScheduleOption::disabled;
  ASSERT_TRUE(SiteMapHolder::GetSiteLocatorFromSiteDataFile("Vantir", url, type, orderKey, start, lastGather, option,
                                                            version, publisherRepeat, userRepeat));
  EXPECT_EQ(MakeString(url.TextWithFragment()), "http://h:52311/cgi-bin/x?a=1#f");
  EXPECT_EQ(type, SiteType(true, true, 12, "Pat"));
  EXPECT_EQ(orderKey, 7u);
  EXPECT_EQ(start.Microseconds(), 1100000000LL * 1000000);
  EXPECT_EQ(lastGather.Microseconds(), 1200000000LL * 1000000);
  EXPECT_EQ(option, ScheduleOption::customRepeat);
  EXPECT_EQ(userRepeat, 3600u);
  EXPECT_EQ(publisherRepeat, 86400u);
  EXPECT_EQ(version, 42u);
  EXPECT_FALSE(SiteMapHolder::GetSiteLocatorFromSiteDataFile("Missing", url, type, orderKey, start, lastGather, option,
                                                             version, publisherRepeat, userRepeat));
  EXPECT_FALSE(SiteMapHolder::GetSiteLocatorFromSiteDataFile("../x", url, type, orderKey, start, lastGather, option,
                                                             version, publisherRepeat, userRepeat));
}

TEST_F(SiteMapHolderTest, ListsTheSiteFoldersByOrderKeyAndThenByName) {
  WriteSites({"b|>Sorvel Remote Site|http://b/|2|1|1|0|0|0|1", "a|>Sorvel Remote Site|http://a/|2|1|1|0|0|0|1",
              "c|>Master Action Site|http://c/|1|1|1|0|0|0|1", "__Global|>Sorvel Remote Site|http://g/|0|1|1|0|0|0|1"});
  ASSERT_TRUE(test_support::WriteWholeFile(data + "/plain", "a file"));
  unsigned long before = SiteMapHolder::GetSiteMapInstance();
  finds.clear();
  EXPECT_TRUE(SiteMapHolder::FindAll(false, Found, nullptr));
  EXPECT_EQ(Names(), "c a b ");
  EXPECT_EQ(finds, (std::vector<std::string>{"a=http://a/", "b=http://b/", "c=http://c/"}));
  EXPECT_EQ(SiteMapHolder::GetSiteMapInstance(), before + 3);
  EXPECT_EQ(SiteMapHolder::SearchForSiteName("A")->folder, FileLocation((data + "/a").c_str()));
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(URL(ConstData("http://c/")))->name, "c");
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(URL()), nullptr);
}

TEST_F(SiteMapHolderTest, OfTwoFoldersForOneURLKeepsTheOneGatheredLater) {
  WriteSites({"early|>Sorvel Remote Site|http://same/|0|1|100|0|0|0|1",
              "late|>Sorvel Remote Site|http://same/|0|1|200|0|0|0|1",
              "p1|>Sorvel Remote Site|http://tie/|0|1|300|0|0|0|1",
              "p2|>Sorvel Remote Site|http://tie/|0|1|300|0|0|0|1"});
  EXPECT_TRUE(SiteMapHolder::FindAll(false, nullptr, nullptr));
  EXPECT_EQ(Names(), "late p1 ");
  EXPECT_TRUE(fs::exists(data + "/early") && fs::exists(data + "/p2"));  // nothing deleted without clean-up
  EXPECT_TRUE(SiteMapHolder::FindAll(true, nullptr, nullptr));
  EXPECT_EQ(Names(), "late p1 ");
  EXPECT_FALSE(fs::exists(data + "/early"));
  EXPECT_FALSE(fs::exists(data + "/p2"));
  EXPECT_TRUE(fs::exists(data + "/late/__Local/SiteData"));
}

TEST_F(SiteMapHolderTest, AnUnreadableFolderFailsAndGoesOnlyWithCleanUp) {
  WriteSites({"good|>Sorvel Remote Site|http://g/|0|1|1|0|0|0|1",
              "stranger|>Sorvel Remote Site|http://s/|0|1|1|0|0|0|1|>Some Other File"});
  ASSERT_TRUE(fs::create_directories(data + "/empty"));
  ASSERT_TRUE(fs::create_directories(data + "/short/__Local"));
  ASSERT_TRUE(test_support::WriteWholeFile(data + "/short/__Local/SiteData", "[\0\0"));
  failures.clear();
  EXPECT_FALSE(SiteMapHolder::FindAll(false, nullptr, Failed));
  EXPECT_EQ(Names(), "good ");
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(fs::exists(data + "/stranger"));
  EXPECT_FALSE(SiteMapHolder::FindAll(true, nullptr, Failed));
  EXPECT_EQ(failures, (std::vector<std::string>{"empty", "short", "stranger"}));
  EXPECT_FALSE(fs::exists(data + "/empty") || fs::exists(data + "/short") || fs::exists(data + "/stranger"));
  EXPECT_TRUE(fs::exists(data + "/good"));
}

TEST_F(SiteMapHolderTest, WithoutADataFolderFindsNothingAndMakesNone) {
  EXPECT_TRUE(SiteMapHolder::FindAll(true, nullptr, nullptr));
  EXPECT_EQ(SiteMapHolder::GetSiteMapList(), nullptr);
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(SiteMapHolderTest, AddingASiteAgainKeepsItsMapAndEveryChangeIsCounted) {
  const URL url(ConstData("http://x/a%20b"));
  unsigned long before = SiteMapHolder::GetSiteMapInstance();
  const SiteMap* map = SiteMapHolder::SiteAdded(FileLocation("/d/x"), "x", url, SiteType(), 5, Instant(1000000),
                                                Instant(), ScheduleOption::manual, 1, 2, 3);
  EXPECT_EQ(SiteMapHolder::GetSiteMapInstance(), before + 1);
  EXPECT_EQ(map->SiteLocatorDecoded(), "http://x/a b");
  EXPECT_EQ(map->decodedLocator, "http://x/a b");  // filled when made
  EXPECT_EQ(SiteMapHolder::SiteAdded(FileLocation("/d/x"), "X", url, SiteType(), 9, Instant(2000000), Instant(),
                                     ScheduleOption::manual, 1, 2, 3),
            map);
  EXPECT_EQ(map->startDate, Instant(1000000));
  EXPECT_EQ(SiteMapHolder::GetSiteMapInstance(), before + 1);

  SiteMapHolder::SetCurrentSiteMap(map);
  const SiteMap* changed = SiteMapHolder::SiteAdded(FileLocation("/d/x"), "x", url, SiteType(true, false, 0, ""), 5,
                                                    Instant(), Instant(), ScheduleOption::manual, 1, 2, 3);
  EXPECT_EQ(SiteMapHolder::GetSiteMapInstance(), before + 3);  // one removed, one added
  EXPECT_EQ(SiteMapHolder::GetCurrentSiteMap(), nullptr);
  EXPECT_TRUE(changed->type.IsAction());

  SiteMapHolder::SetGatherState("X", Instant(7000000), 8);
  SiteMapHolder::SetStartDate("X", Instant(6000000));
  SiteMapHolder::SetPublisherRepeat("X", 900);
  SiteMapHolder::SetUserRepeat("X", 1800);
  SiteMapHolder::SetScheduleOption("X", ScheduleOption::disabled);
  SiteMapHolder::SetSiteLocator(url, URL(ConstData("http://y/%41")));
  EXPECT_EQ(changed->gatherTime, Instant(7000000));
  EXPECT_EQ(changed->version, 8u);
  EXPECT_EQ(changed->startDate, Instant(6000000));
  EXPECT_EQ(changed->publisherRepeat, 900u);
  EXPECT_EQ(changed->userRepeat, 1800u);
  EXPECT_EQ(changed->scheduleOption, ScheduleOption::disabled);
  EXPECT_EQ(changed->SiteLocatorDecoded(), "http://y/A");

  SiteMapHolder::SiteDeleted("nothing such");
  EXPECT_EQ(SiteMapHolder::GetSiteMapInstance(), before + 3);
  SiteMapHolder::SiteDeleted("x");
  EXPECT_EQ(SiteMapHolder::GetSiteMapInstance(), before + 4);
  EXPECT_EQ(SiteMapHolder::GetSiteMapList(), nullptr);
}

}  // namespace
