// The header collector, the update-frequency words and the version comparison, fed with
// masthead entities as the reader delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/MastheadPeriodMaker.h"
#include "Platform/Masthead/VersionComparisonMaker.h"
#include "tests/Platform/Masthead/MastheadFixtures.h"

namespace {

using masthead_fixtures::CountingGuard;
using masthead_fixtures::EntityWithHeaders;
using masthead_fixtures::ReadEntity;
using H = MastheadHeaderSet;

std::string Text(const MastheadHeaderSet& headers, H::Header header) { return MakeString(headers.Text(header)); }

// The entity with the header lines read into a fresh collector over the guard.
struct Collected {
  // The expected version is set before the entity is read, so that the collector has it at hand
  // when version headers come in. Header lines passed in must each end in CR LF, because
  // EntityWithHeaders puts the blank line that ends the header block straight after them.
  explicit Collected(const std::string& headerLines) : headers(guard) {
    headers(cExpectedMastheadVersion);
    ReadEntity(EntityWithHeaders(headerLines), headers);
  }
  // Declared before the collector, because members are built in declaration order and destroyed in
  // reverse. The collector is built over this guard, so the guard has to exist first and outlive
  // it.
  CountingGuard guard;
  MastheadHeaderSet headers;
};

TEST(MastheadHeaderSet, NamesTheTwentyFourHeadersInSortedOrder) {
  EXPECT_TRUE(MastheadHeaderSet::TableIsSorted());
  EXPECT_EQ(MastheadHeaderSet::cHeaderCount, 24u);
  EXPECT_EQ(H::HeaderOfName("x-sorvel-site-name"), H::cSiteName);
  EXPECT_EQ(H::HeaderOfName("X-Sorvel-Site-Name"), H::cSiteName);
  EXPECT_EQ(H::HeaderOfName("X-VYR-ACTION-LOCK-OMIT-SITE"), H::cActionLockOmitSite);
  // A match needs the whole name. This one is a proper prefix of x-sorvel-site-name and the next
  // one extends it by two characters; both must come back as unlisted, as must an empty name and
  // one of 200 characters.
  EXPECT_EQ(H::HeaderOfName("x-sorvel-site"), H::cUnlistedHeader);
  EXPECT_EQ(H::HeaderOfName("x-sorvel-site-name-x"), H::cUnlistedHeader);
  EXPECT_EQ(H::HeaderOfName(""), H::cUnlistedHeader);
  EXPECT_EQ(H::HeaderOfName(std::string(200, 'x').c_str()), H::cUnlistedHeader);
}

// Names match in any case, but values are stored undecoded, so %20 stays as three characters. A
// folded value loses its line break and keeps the blank that starts the next line: "first" and "
// continued" give "first continued". An unlisted header leaves no trace, and a listed one that
// never came reads as empty text.
TEST(MastheadHeaderSet, KeepsEachTextFieldAsReceivedAndIgnoresOthers) {
  Collected c(
      "Date: Tue, 05 Mar 2024 13:07:09 +0000\r\n"
      "FROM: Site%20Owner\r\n"
      "organization: Org\r\n"
      "X-Sorvel-Site-Name: My%20Site\r\n"
      "X-Sorvel-Site-Gather-URL: http://127.0.0.1/a\r\n"
      "X-Unlisted: dropped\r\n"
      "X-Sorvel-Site-BBS: first\r\n"
      " continued\r\n");
  EXPECT_EQ(Text(c.headers, H::cDate), "Tue, 05 Mar 2024 13:07:09 +0000");
  EXPECT_EQ(Text(c.headers, H::cFrom), "Site%20Owner");
  EXPECT_EQ(Text(c.headers, H::cOrganization), "Org");
  EXPECT_EQ(Text(c.headers, H::cSiteName), "My%20Site");
  EXPECT_EQ(Text(c.headers, H::cGatherURL), "http://127.0.0.1/a");
  EXPECT_EQ(Text(c.headers, H::cBulletinBoard), "first continued");
  EXPECT_EQ(Text(c.headers, H::cSubject), "");
  EXPECT_EQ(Text(c.headers, H::cSiteSerialNumber), "");
}

// Each input is longer than its limit, and the excess is dropped without the value being refused:
// 300 bytes of subject leave 256, 600 of codicil leave 512, 40 of either lock text leave 32, 300
// of an omit site leave 256 and 1100 of a property leave 1024. A cut repeatable value still counts
// as one entry.
TEST(MastheadHeaderSet, CutsEachValueAtItsBuffer) {
  const std::string subject(300, 's'), codicil(600, 'c'), lock(40, 'l'), omit(300, 'o'), property(1100, 'p');
  Collected c("Subject: " + subject + "\r\nX-Sorvel-Site-Codicil: " + codicil +
              "\r\nX-VYR-Action-Lock-Controller: " + lock + "\r\nX-VYR-Action-Lock-Initial: " + lock +
              "\r\nX-VYR-Action-Lock-Omit-Site: " + omit + "\r\nX-Property: " + property + "\r\n");
  EXPECT_EQ(Text(c.headers, H::cSubject), subject.substr(0, 256));
  EXPECT_EQ(Text(c.headers, H::cCodicil), codicil.substr(0, 512));
  EXPECT_EQ(Text(c.headers, H::cActionLockController), lock.substr(0, 32));
  EXPECT_EQ(Text(c.headers, H::cActionLockInitial), lock.substr(0, 32));
  ASSERT_EQ(c.headers.GetOmitCount(), 1u);
  EXPECT_EQ(MakeString(c.headers.GetOmit(0)), omit.substr(0, 256));
  ASSERT_EQ(c.headers.GetPropertyCount(), 1u);
  EXPECT_EQ(MakeString(c.headers.GetProperty(0)), property.substr(0, 1024));
}

// The two repeatable headers and the single one are interleaved on purpose: each list must keep
// its own order whatever arrives in between, while a repeated Subject overwrites the earlier one.
TEST(MastheadHeaderSet, ListsRepeatableValuesInOrderAndKeepsTheLastSingleValue) {
  Collected c(
      "X-Property: first\r\n"
      "Subject: first subject\r\n"
      "X-VYR-Action-Lock-Omit-Site: http://127.0.0.1/one\r\n"
      "X-Property:\r\n"
      "X-Property: second\r\n"
      "Subject: second subject\r\n"
      "X-VYR-Action-Lock-Omit-Site: http://127.0.0.1/two\r\n");
  ASSERT_EQ(c.headers.GetPropertyCount(), 2u);  // the empty value is not listed
  EXPECT_EQ(MakeString(c.headers.GetProperty(0)), "first");
  EXPECT_EQ(MakeString(c.headers.GetProperty(1)), "second");
  ASSERT_EQ(c.headers.GetOmitCount(), 2u);
  EXPECT_EQ(MakeString(c.headers.GetOmit(0)), "http://127.0.0.1/one");
  EXPECT_EQ(MakeString(c.headers.GetOmit(1)), "http://127.0.0.1/two");
  EXPECT_EQ(Text(c.headers, H::cSubject), "second subject");
}

TEST(MastheadPeriodMaker, ReadsTheElevenWordsInAnyCaseAndOneDayOtherwise) {
  struct Case {
    const char* word;
    // Needs 64 bits because the check multiplies it by 1000000: two months, 5184000 seconds,
    // become 5184000000000 microseconds.
    int64_t seconds;
  };
  // A month counts as 30 days, so 30 * 86400 = 2592000 seconds, and two months as 60. "fifteen
  // minutes" has 15 bytes, so one more letter still fits the 16 that are kept and makes the lookup
  // fail. The longest text is cut to "two weeks and th", which must not pass for "two weeks".
  const Case cases[] = {
      {"day", 86400},
      {"Eight Hours", 28800},
      {"fifteen minutes", 900},
      {"half day", 43200},
      {"HALF HOUR", 1800},
      {"hour", 3600},
      {"month", 2592000},
      {"two days", 172800},
      {"two months", 5184000},
      {"Two Weeks", 1209600},
      {"week", 604800},
      {"fortnight", 86400},                // not in the table
      {"two  weeks", 86400},               // looked up exactly
      {"fifteen minutesX", 86400},         // 16 bytes: kept whole, not found
      {"two weeks and then some", 86400},  // cut to 16 bytes, not found
      {"", 86400},
  };
  for (const Case& c : cases) {
    // Starts at zero so that the one day expected for unknown and empty words has to be written by
    // the maker.
    TimeInterval period = TimeInterval::Zero();
    MastheadPeriodMaker maker;
    DataReceiver& receiver = maker(period);
    receiver.Start();
    // Split in two, as a header value may arrive.
    const std::string word = c.word;
    // With an odd length the second piece is the longer one: "day" arrives as "d" and "ay". The
    // empty word gives two pieces of no bytes, which must still end in one day.
    receiver.Receive(ConstData(word.data(), word.size() / 2));
    receiver.Receive(ConstData(word.data() + word.size() / 2, word.size() - word.size() / 2));
    receiver.ReceiveEnd();
    EXPECT_EQ(period.Microseconds(), c.seconds * 1000000) << '"' << c.word << '"';
  }
  EXPECT_TRUE(MastheadPeriodMaker::TableIsSorted());
}

// Here the period goes through the collector instead of straight into the maker. An unknown word
// and a missing header give the same one day, so a caller cannot tell them apart by the period.
// Two weeks are 14 * 86400 = 1209600 seconds.
TEST(MastheadHeaderSet, TakesTheUpdateFrequencyFromItsHeaderAndOneDayWithout) {
  EXPECT_EQ(Collected("X-Sorvel-Site-Update-Frequency: Two Weeks\r\n").headers.UpdateFrequency(),
            TimeInterval::Second() * 1209600);
  EXPECT_EQ(Collected("X-Sorvel-Site-Update-Frequency: sometimes\r\n").headers.UpdateFrequency(), TimeInterval::Day());
  EXPECT_EQ(Collected("").headers.UpdateFrequency(), TimeInterval::Day());
}

TEST(MastheadHeaderSet, ComparesTheVersionHeadersWithTheExpectedVersion) {
  struct Case {
    std::vector<const char*> values;
    VersionComparison comparison;
  };
  // The expected version is 2. Blanks around the number do no harm, but text that is not wholly a
  // number counts as if the header were missing. The last value is 2^32 + 2: cut to 32 bits it
  // would turn into 2 and pass as equal, so it has to be refused for its size.
  const Case cases[] = {
      {{}, cNoMastheadVersion},
      {{"2"}, cMastheadVersionEqual},
      {{" 2 "}, cMastheadVersionEqual},
      {{"1"}, cMastheadVersionLower},
      {{"3"}, cMastheadVersionHigher},
      {{"3", "2"}, cMastheadVersionEqual},  // an equal one wins
      {{"1", "3"}, cMastheadVersionLower},  // else the first valid one decides
      {{"x", "3"}, cMastheadVersionHigher},
      {{"two"}, cNoMastheadVersion},
      {{"2x"}, cNoMastheadVersion},
      {{""}, cNoMastheadVersion},
      {{"4294967298"}, cNoMastheadVersion},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    std::string lines;
    // Each value becomes a header line of its own, so the order in the table is the order of
    // arrival. An empty list adds no line, which is the case of an entity without a version
    // header.
    for (const char* value : c.values) lines += std::string("X-Sorvel-Site-Masthead-Version: ") + value + "\r\n";
    EXPECT_EQ(Collected(lines).headers.GetVersionComparison(), c.comparison) << lines;
  }
}

// Blanks inside the number are skipped, so "47 11" reads as 4711, but one letter discards the
// whole value instead of leaving 12 from "12a". 4294967296 is one more than 32 bits can hold. A
// value that cannot be read leaves an earlier good one in place, here 5; with no good one the
// number stays 0, the same as without the header.
TEST(MastheadHeaderSet, StoresTheSiteSerialNumberOnlyWhenItReadsWhole) {
  EXPECT_EQ(Collected("X-Sorvel-Site-Serial-Number: 4711\r\n").headers.SiteSerialNumber(), 4711u);
  EXPECT_EQ(Collected("X-Sorvel-Site-Serial-Number: 47 11\r\n").headers.SiteSerialNumber(), 4711u);
  EXPECT_EQ(Collected("X-Sorvel-Site-Serial-Number: 12a\r\n").headers.SiteSerialNumber(), 0u);
  EXPECT_EQ(Collected("X-Sorvel-Site-Serial-Number: 4294967296\r\n").headers.SiteSerialNumber(), 0u);
  EXPECT_EQ(
      Collected("X-Sorvel-Site-Serial-Number: 5\r\nX-Sorvel-Site-Serial-Number: x\r\n").headers.SiteSerialNumber(), 5u);
  EXPECT_EQ(Collected("").headers.SiteSerialNumber(), 0u);
}

// Reading only stores the clauses. TestRelevance then passes each one to the guard between its own
// Start and ReceiveEnd, calls Test once after them and returns the guard's answer. The folded
// clause arrives joined as "clause two", and the empty one still counts as a clause, unlike an
// empty X-Property.
TEST(MastheadHeaderSet, HandsTheClausesToTheGuardOnlyWhenRelevanceIsTested) {
  Collected c("X-Relevant-When: clause one\r\nSubject: s\r\nX-Relevant-When: clause\r\n two\r\nX-Relevant-When:\r\n");
  EXPECT_TRUE(c.guard.Untouched());
  EXPECT_EQ(c.headers.GetClauseCount(), 3u);
  c.guard.answer = false;
  EXPECT_FALSE(c.headers.TestRelevance());
  EXPECT_EQ(c.guard.starts, 3);
  EXPECT_EQ(c.guard.ends, 3);
  EXPECT_EQ(c.guard.tests, 1);
  EXPECT_EQ(c.guard.clauses, (std::vector<std::string>{"clause one", "clause two", ""}));
  // A second test hands the same clauses to a guard reset first.
  c.guard.answer = true;
  EXPECT_TRUE(c.headers.TestRelevance());
  EXPECT_EQ(c.guard.clauses, (std::vector<std::string>{"clause one", "clause two", ""}));
  // The count goes on to 2 because CountingGuard::Reset clears the clauses but leaves the counters
  // alone.
  EXPECT_EQ(c.guard.tests, 2);
}

TEST(MastheadHeaderSet, ANewEntityResetsFieldsClausesAndTheGuard) {
  CountingGuard guard;
  MastheadHeaderSet headers(guard);
  ReadEntity(EntityWithHeaders("Subject: one\r\nX-Relevant-When: first\r\nX-Property: p\r\n"), headers);
  // The guard may have been reset before this point, so the test compares with the count so far
  // instead of a fixed number.
  const int resets = guard.resets;
  ReadEntity(EntityWithHeaders("From: two\r\n"), headers);
  EXPECT_GT(guard.resets, resets);
  EXPECT_EQ(Text(headers, H::cSubject), "");
  EXPECT_EQ(Text(headers, H::cFrom), "two");
  EXPECT_EQ(headers.GetPropertyCount(), 0u);
  EXPECT_EQ(headers.GetClauseCount(), 0u);
}

TEST(MastheadHeaderSet, ClausesBeyondTheirCapacityMakeTheMastheadIrrelevantUntested) {
  // Half the capacity plus one: a single clause of this length fits, while two together exceed the
  // capacity by at least one byte.
  const std::string big(MastheadHeaderSet::cRelevanceCapacity / 2 + 1, 'x');
  Collected c("X-Relevant-When: " + big + "\r\nX-Relevant-When: " + big + "\r\n");
  // The guard would answer true, its default, so the false comes from the collector itself. An
  // incomplete set of clauses is never put to the guard, which could otherwise judge by only part
  // of the conditions.
  EXPECT_FALSE(c.headers.TestRelevance());
  EXPECT_TRUE(c.guard.Untouched());
  // Up to the capacity they are kept whole.
  Collected whole("X-Relevant-When: " + big + "\r\n");
  EXPECT_TRUE(whole.headers.TestRelevance());
  ASSERT_EQ(whole.guard.clauses.size(), 1u);
  EXPECT_EQ(whole.guard.clauses[0], big);
}

}  // namespace
