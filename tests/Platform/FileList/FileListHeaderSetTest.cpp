/*
 * Feeds header fields to a FileListHeaderSet by name and checks the values and URLs it derives
 * from them. Feed asks the set for a field's receiver and hands it the whole value, as a parser
 * would. The difference URL joins the base URL and the site's version, and depends on the list's
 * version and the availability flags, so several fields must be fed before it is asked for.
 */
#include "Platform/FileList/FileListHeaderSet.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/Platform/FileList/FileListFixtures.h"

namespace {

using filelist_fixtures::Text;

void Feed(FileListHeaderSet& headers, const char* name, const std::string& value) {
  DataReceiver& receiver = headers.StartField(0, ConstData(name));
  receiver.Start();
  receiver.Receive(ConstData(value.data(), value.size()));
  receiver.ReceiveEnd();
}

struct DiffCase {
  unsigned long siteVersion;
  const char* url;  // "" for none
};

TEST(FileListHeaderSetTest, DifferenceURLFollowsTheAvailabilityFlags) {
  FileListHeaderSet headers;
  Feed(headers, "version", "10");
  Feed(headers, "sitediffbaseurl", "diff-");
  Feed(headers, "sitedifflist", "0101");
  // Flag i speaks for version 10 - 1 - i: in "0101" they stand for 9, 8, 7 and 6, so only 8 and 6
  // have a difference. Version 5 lies past the flags, and 10 and 11 are not older than the list.
  const DiffCase cases[] = {{8, "diff-8"}, {6, "diff-6"}, {9, ""}, {5, ""}, {0, ""}, {10, ""}, {11, ""}};
  for (const DiffCase& c : cases)
    EXPECT_EQ(Text(headers.SiteDifferenceURL(c.siteVersion).TextWithFragment()), c.url) << c.siteVersion;
}

TEST(FileListHeaderSetTest, NoDifferenceURLWithoutBaseOrVersionOrRoom) {
  FileListHeaderSet headers;
  Feed(headers, "sitedifflist", "1111");
  Feed(headers, "version", "4");
  EXPECT_EQ(headers.SiteDifferenceURL(3).Length(), 0u);  // no base URL
  Feed(headers, "sitediffbaseurl", "d");
  EXPECT_EQ(Text(headers.SiteDifferenceURL(3).TextWithFragment()), "d3");
  // A base of 255 bytes and two digits need 280 bytes or fewer only when short enough.
  Feed(headers, "version", "20");
  // Nineteen flags cover versions 19 down to 1, so version 10 is available and only the base's
  // length is in question.
  Feed(headers, "sitedifflist", std::string(19, '1'));
  Feed(headers, "sitediffbaseurl", std::string(277, 'b'));  // kept as 256 bytes
  EXPECT_EQ(Text(headers.SiteDifferenceBaseURL()).size(), 256u);
  EXPECT_EQ(Text(headers.SiteDifferenceURL(10).TextWithFragment()), std::string(256, 'b') + "10");
  Feed(headers, "version", "0");
  EXPECT_EQ(headers.SiteDifferenceURL(3).Length(), 0u);
}

TEST(FileListHeaderSetTest, IntegersKeepTheirValueOnBadInputAndResetClearsAll) {
  FileListHeaderSet headers;
  // The space is skipped, giving 12. Later, "12x" leaves that 12 alone, and 4294967296, one past
  // the 32-bit range, leaves the id at 0.
  Feed(headers, "version", "1 2");
  EXPECT_EQ(headers.Version(), 12u);
  Feed(headers, "version", "12x");
  Feed(headers, "unique-id", "4294967296");
  Feed(headers, "fullsiteurlsize", "");
  EXPECT_EQ(headers.Version(), 12u);
  EXPECT_EQ(headers.UniqueId(), 0u);
  EXPECT_EQ(headers.FullSiteURL().Length(), 0u);
  Feed(headers, "fullsiteurl", "http://127.0.0.1/full");
  Feed(headers, "unique-id", "4294967295");
  EXPECT_EQ(Text(headers.FullSiteURL().TextWithFragment()), "http://127.0.0.1/full");
  EXPECT_EQ(headers.UniqueId(), 4294967295u);
  EXPECT_EQ(&headers.StartField(0, ConstData("x-other")), &DataReceiver::ignore);
  headers.Reset();
  EXPECT_EQ(headers.Version(), 0u);
  EXPECT_EQ(headers.UniqueId(), 0u);
  EXPECT_TRUE(headers.FullSiteURLText().IsEmpty());
  EXPECT_TRUE(headers.SiteDifferenceList().IsEmpty());
}

}  // namespace
