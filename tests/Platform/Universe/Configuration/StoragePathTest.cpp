/*
 * Checks the paths StoragePath builds for data, logs, sites, modules and the library, and which
 * names it refuses or treats as reserved. Its calls are static and share state across the process,
 * so the fixture resets that state around each test. Tests that need a root pass their scratch
 * folder to SetStorageLocation first; the others show what happens without a root or work only on
 * the paths they pass in. The layout test depends on its order: it reads paths before the data
 * folder exists, then has Create fail and succeed on the same root.
 */
#include "Platform/Universe/Configuration/StoragePath.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/Universe/Files/DataFolder.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/TemporaryFolder.h"
#include "tests/TestSupport/ScratchFolder.h"

namespace {

// A storage root of its own for each test, and the layout as at start-up: derived
// locations are kept for the life of the process, as in the agent.
class StoragePathTest : public testing::Test {
protected:
  void SetUp() override { StoragePath::ResetForTests(); }
  void TearDown() override { StoragePath::ResetForTests(); }

  // A path that does not exist, or that names a plain file, gives false.
  static bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  const test_support::ScratchFolder scratch;
  // Initialised from scratch, so it must stay declared after it: members are built in declaration
  // order.
  const std::string root = scratch.Root();
};

// Returns a std::string so that EXPECT_EQ compares the text of two paths, not pointers.
std::string Path(const FileLocation& location) { return location.FullPathName(); }

}  // namespace

// Nothing below the root exists before the root is set.
TEST_F(StoragePathTest, ThrowsForEveryLocationBeforeTheRootIsSet) {
  EXPECT_THROW(StoragePath::GetStorageLocation(), UnsetStorageLocation);
  EXPECT_THROW(StoragePath::GetEngineLocation(), UnsetStorageLocation);
  EXPECT_THROW(StoragePath::GetDataLocation(), UnsetStorageLocation);
  EXPECT_THROW(StoragePath::GetLogFileLocation(DateRecord()), UnsetStorageLocation);
  // Without a root Create reports failure by its result, where the getters above throw.
  EXPECT_FALSE(StoragePath::Create());
  // The executable's path does not hang off the root, so when unset it is empty and nothing is
  // thrown.
  EXPECT_STREQ(StoragePath::GetExecutableLocation().FullPathName(), "");
}

TEST_F(StoragePathTest, DerivesTheLayoutAndCreatesItsFoldersOnFirstUse) {
  StoragePath::SetStorageLocation(FileLocation(root.c_str()));
  EXPECT_EQ(Path(GetTemporaryFolder()), root + "/__VYRData");
  EXPECT_EQ(Path(GetDataFolder()), root + "/__VYRData");
  // The two calls above named the data folder without making it.
  EXPECT_FALSE(StoragePath::ExistsDataLocation());
  EXPECT_EQ(Path(StoragePath::GetEngineLocation()), root + "/VYRLib/libEngine.so");
  EXPECT_EQ(Path(StoragePath::GetInspectLocation()), root + "/VYRLib/Inspectors");
  EXPECT_FALSE(IsFolder(root + "/VYRLib"));  // the library folder is never created

  // A data folder that cannot be made is tried again once the obstacle is gone.
  std::ofstream(root + "/__VYRData") << "in the way";
  EXPECT_FALSE(StoragePath::Create());
  unlink((root + "/__VYRData").c_str());
  EXPECT_TRUE(StoragePath::Create());
  EXPECT_TRUE(IsFolder(root + "/__VYRData/__Global/Logs"));
  EXPECT_TRUE(StoragePath::ExistsDataLocation());
  EXPECT_EQ(Path(StoragePath::GetTemporaryLocation()), root + "/__VYRData");
  EXPECT_EQ(Path(StoragePath::GetModuleStageLocation()), root + "/__VYRData/__Stage");

  // Month and day are padded to two digits in the file name: 2024, march and 5 give 20240305.
  DateRecord date;
  date.year = 2024;
  date.month = march;
  date.day = 5;
  EXPECT_EQ(Path(StoragePath::GetLogFileLocation(date)), root + "/__VYRData/__Global/Logs/20240305.log");
  EXPECT_EQ(Path(StoragePath::GetBackupLogFileLocation(date)), root + "/__VYRData/__Global/Logs/20240305.bkg");

  EXPECT_EQ(Path(StoragePath::SiteAdviceLocation("Patches")), root + "/__VYRData/Patches");
  EXPECT_EQ(Path(StoragePath::GetSiteDataFileLocation("Patches")), root + "/__VYRData/Patches/__Local/SiteData");
  EXPECT_EQ(Path(StoragePath::GetSiteDeletedStoreLocation("Patches")), root + "/__VYRData/Patches/__Local/Deleted");

  // The library folder given by an option replaces the default from then on.
  StoragePath::SetLibLocation(FileLocation("/opt/lib"));
  EXPECT_EQ(Path(StoragePath::GetLibLocation()), "/opt/lib");
  StoragePath::SetExecutableLocation(FileLocation("/usr/sbin/VYRClient"));
  EXPECT_EQ(Path(StoragePath::GetExecutableLocation()), "/usr/sbin/VYRClient");
}

TEST_F(StoragePathTest, RefusesSiteAndModuleNamesThatLeaveTheirFolder) {
  StoragePath::SetStorageLocation(FileLocation(root.c_str()));
  // Covers the empty name, the two dot names, both kinds of separator and reserved names;
  // "__local" shows that case does not matter for the latter.
  for (const char* name : {"", ".", "..", "a/b", "..\\x", "__Global", "__local"}) {
    EXPECT_THROW(StoragePath::SiteAdviceLocation(name), BadFileNameError) << name;
  }
  // Two leading underscores followed by "ok" are not reserved, so this site name is accepted.
  EXPECT_EQ(Path(StoragePath::SiteAdviceLocation("__okSite")), root + "/__VYRData/__okSite");
  EXPECT_THROW(StoragePath::StageLocation(FileLocation("/s"), "../x"), BadFileNameError);
  EXPECT_EQ(Path(StoragePath::StageLocation(FileLocation("/s"), "mod")), "/s/mod");
}

TEST_F(StoragePathTest, NamesFilesWithinAFolder) {
  // No root is set in this test: these locations come from the folder argument alone, and the
  // folder need not exist.
  FileLocation site("/d/site");
  EXPECT_EQ(Path(StoragePath::SiteDataLocation(site)), "/d/site/__Local");
  EXPECT_EQ(Path(StoragePath::SiteNotationLocation(site)), "/d/site/Tmp");
  EXPECT_EQ(Path(StoragePath::SiteGatherLocation(site)), "/d/site/Get");
  EXPECT_EQ(Path(StoragePath::SiteDownloadLocation(site)), "/d/site/__Download");
  EXPECT_EQ(Path(StoragePath::SiteFileList(site)), "/d/site/FileList");
  EXPECT_EQ(Path(StoragePath::SiteFileListNew(site)), "/d/site/FileLNew");
  EXPECT_EQ(Path(StoragePath::SiteMastheadLocation(site)), "/d/site/Masthead");
  EXPECT_EQ(Path(StoragePath::SiteAlternateMastheadLocation(site)), "/d/site/masthead");
  // The source's folder is dropped and its name is cut at the first dot, so "b.tar.gz" becomes
  // "b.dat", not "b.tar.dat".
  EXPECT_EQ(Path(StoragePath::GetNotationFileLocation(FileLocation("/n"), FileLocation("/x/b.tar.gz"))), "/n/b.dat");
  EXPECT_EQ(Path(StoragePath::GetTempNotationFileLocation(FileLocation("/n"), FileLocation("c.slf"))), "/n/c.tmp");
  EXPECT_EQ(Path(StoragePath::MakeTempFileLocation("/t/", "report")), "/t/__report");
}

TEST_F(StoragePathTest, TellsReservedNamesAndReadsLogDates) {
  struct Case {
    const char* path;
    bool reserved;
  } cases[] = {
      {"/a/__Local", true}, {"__x", true},    {"/a/__OK", false}, {"/a/__okay", false},
      {"/a/__Ok_x", false}, {"/a/_x", false}, {"/a/x__", false},  {"/a/__", true},
  };
  // Only the last path component counts: it is reserved when it starts with "__", unless "ok" in
  // either case comes next. So "__" alone is reserved, while "__okay" is not.
  for (const Case& c : cases)
    EXPECT_EQ(StoragePath::IsReservedFileLocation(FileLocation(c.path)), c.reserved) << c.path;
  EXPECT_TRUE(StoragePath::IsSiteIconFile(FileLocation("/s/SiteIcon.BMP")));
  EXPECT_TRUE(StoragePath::IsSiteIconFile(FileLocation("/s/siteicos.bmp")));
  // The whole name has to match, so a further extension after ".bmp" rules it out.
  EXPECT_FALSE(StoragePath::IsSiteIconFile(FileLocation("/s/siteicon.bmp.x")));

  uint32_t year = 9, month = 9, day = 9;
  StoragePath::GetDateFromNameInFileLocation(FileLocation("/l/20240305.log"), year, month, day);
  EXPECT_EQ(year * 10000 + month * 100 + day, 20240305u);
  StoragePath::GetDateFromNameInFileLocation(FileLocation("/l/log.20240305"), year, month, day);
  // This name does not start with a date, so the 2024, 3 and 5 left by the call before must be
  // overwritten with zeros.
  EXPECT_EQ(year + month + day, 0u);

  EXPECT_STREQ(StoragePath::ConditionNameComponent("a\\b/c").GetText(), "c");
  EXPECT_STREQ(StoragePath::ConditionNameComponent("plain").GetText(), "plain");
  // What follows the last separator of either kind is kept, so a trailing separator leaves an
  // empty name.
  EXPECT_STREQ(StoragePath::ConditionNameComponent("ends/").GetText(), "");
}
