/*
 * Checks how the name in a masthead becomes a folder name that is still free.
 * CreateSiteNameFromMasthead is run against a scratch storage root, and its answer depends on the
 * cleaned name, the sites registered in SiteMapHolder and the folders already in the data folder.
 * Root and registry are process-wide, so the fixture clears both around each test and sets the
 * root before a name is asked for.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "tests/TestSupport/ScratchFolder.h"

namespace {

class CreateSiteNameTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    StoragePath::ResetForTests();
    SiteMapHolder::ReleaseAll();
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    data = root + "/__VYRData";
    ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
  }
  void TearDown() override {
    SiteMapHolder::ReleaseAll();
    StoragePath::ResetForTests();
  }

  static std::string Name(const char* url, const char* name) {
    return StoragePath::CreateSiteNameFromMasthead(URL(ConstData(url)), Stringy(name)).GetText();
  }
  // Adds the site to the registry in memory under a folder outside the data folder, so a name it
  // takes is taken by the registry and not by a folder on disk.
  static void Register(const char* name, const char* url) {
    SiteMapHolder::SiteAdded(FileLocation("/nowhere"), Stringy(name), URL(ConstData(url)), SiteType(), 0, Instant(),
                             Instant(), cSchedulePublisherRepeat, 0, 0, 0);
  }

  std::string data;
};

// The cases show the steps together: the name is cut at its first dot, characters unfit for a
// folder name are dropped and the space at the end goes. "Site 1.5" becomes "Site 1". An empty
// name falls back to the last part of the URL without its extension, and what is still unusable
// becomes "Unnamed".
TEST_F(CreateSiteNameTest, CleansTheNameIntoAFolderName) {
  struct Case {
    const char* name;
    const char* url;
    const char* expected;
  } cases[] = {
      {"My Site", "http://h/p", "My Site"},
      {"a:b", "http://h/p", "ab"},
      {"..", "http://h/p", "Unnamed"},
      {" . .", "http://h/p", "Unnamed"},
      {"Site 1.5", "http://h/p", "Site 1"},
      {"", "http://h/p/alpha.fxf", "alpha"},
      {"..hidden", "http://h/p", "Unnamed"},  // the simple name ends before the first dot
      {"a*b?c<d>e|f", "http://h/p", "abcdef"},
      {"tab\there ", "http://h/p", "tabhere"},
      {"dir\\name", "http://h/p", "dirname"},
      // Reserved names would be folders of the layout itself.
      {"__Global", "http://h/p", "Unnamed"},
      {"__global", "http://h/p", "Unnamed"},
      {"__Local", "http://h/p", "Unnamed"},
      {"__ok1", "http://h/p", "__ok1"},
      {"__OKAY", "http://h/p", "__OKAY"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.url, c.name), c.expected) << c.name;
}

TEST_F(CreateSiteNameTest, NumbersNamesThatAreTakenAndKnowsRegisteredURLs) {
  Register("My Site", "http://h/1");
  // Numbering starts at 0, and the next free number is used, so the third site gets 1.
  EXPECT_EQ(Name("http://h/2", "My Site"), "My Site.0");
  Register("My Site.0", "http://h/2");
  EXPECT_EQ(Name("http://h/3", "my site"), "my site.1");  // taken ignoring case; the given case is kept
  // The registered name of a site with this URL, whatever name is given.
  EXPECT_EQ(Name("http://h/2", "Other"), "My Site.0");
  // A folder in the data folder takes a name too, even without a readable site.
  ASSERT_EQ(mkdir((data + "/Leftover").c_str(), 0777), 0);
  EXPECT_EQ(Name("http://h/4", "leftover"), "leftover.0");
}

TEST_F(CreateSiteNameTest, GivesTheEmptyTextWhenEveryNumberIsTaken) {
  Register("Full", "http://h/full");
  // Takes the numbers 0 to 1000, which together with the plain name leaves nothing to give. Each
  // site has its own URL, since a known URL would return its registered name instead.
  for (int n = 0; n <= 1000; ++n) {
    std::string name = "Full." + std::to_string(n);
    std::string url = "http://h/" + std::to_string(n);
    Register(name.c_str(), url.c_str());
  }
  EXPECT_EQ(Name("http://h/new", "Full"), "");
  // Freeing the last number shows that 1000 itself is still within the range.
  SiteMapHolder::SiteDeleted(Stringy("Full.1000"));
  EXPECT_EQ(Name("http://h/new", "Full"), "Full.1000");
}

}  // namespace
