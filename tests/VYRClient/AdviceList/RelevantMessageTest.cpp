// One message's relevance at once, from its own bytes and its ancestors'; a leaf's
// action id; re-evaluating a message by its key. Clauses read client settings, so
// flipping a setting flips their result.
#include "VYRClient/AdviceList/RelevantMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "VYRClient/AdviceList/ActionExistsReceiver.h"
#include "VYRClient/AdviceList/AdviceListMaker.h"
#include "tests/VYRClient/AdviceList/RelevanceFixture.h"

namespace {

using relevance_test::SettingIs;

// Entries: 0 the digest (clause "gp"), 1 part A (no clause), 2 leaf A (key 11, clauses
// true and the current site), 3 part B (key 20, clause true), 4 leaf B (key 12, no
// clause), 5 part C, 6 leaf C (key 13, clause "leaf").
std::string Family(const std::string& siteName) {
  // A blank line right after a boundary gives a part with an empty header, so parts A and C carry
  // neither key nor clause, while part B has both. Leaf A names the site it was built for, so its
  // second clause holds only while that site is the current one. Leaf C asks mode before spin:
  // while mode is calm the "or" is settled, otherwise the spinning clause runs.
  return "Content-Type: multipart/digest; boundary=\"f\"\r\n"
         "X-Sorvel-Id: 1\r\n"
         "X-Relevant-When: " +
         SettingIs("gp", "on") +
         "\r\n"
         "\r\n"
         "--f\r\n"
         "\r\n"
         "Subject: Leaf A\r\n"
         "X-Sorvel-Id: 11\r\n"
         "X-Relevant-When: true\r\n"
         "X-Relevant-When: current site = \"" +
         siteName +
         "\"\r\n"
         "\r\n"
         "body A\r\n"
         "--f\r\n"
         "X-Sorvel-Id: 20\r\n"
         "X-Relevant-When: true\r\n"
         "\r\n"
         "Subject: Leaf B\r\n"
         "X-Sorvel-Id: 12\r\n"
         "\r\n"
         "body B\r\n"
         "--f\r\n"
         "\r\n"
         "Subject: Leaf C\r\n"
         "X-Sorvel-Id: 13\r\n"
         "X-Relevant-When: " +
         SettingIs("leaf", "on") + " and (" + SettingIs("mode", "calm") +
         " or spin)\r\n"
         "\r\n"
         "body C\r\n"
         "--f--\r\n";
}
// The digest plus three parts with one leaf each: 1 + 3 * 2.
constexpr unsigned long cFamilyEntries = 7;

// The stored state of an entry that an evaluation or a removal could alter. Ranges, sequences and
// parent distances are not compared.
struct Snapshot {
  uint8_t flags;
  InspectionFingerprint fingerprint;
  uint32_t id;
  const MessageFile* file;
  bool operator==(const Snapshot& o) const {
    return flags == o.flags && fingerprint == o.fingerprint && id == o.id && file == o.file;
  }
};

// Copies, not references, so a vector taken before a call keeps the old values; comparing two also
// catches a change in the number of entries.
std::vector<Snapshot> Entries() {
  std::vector<Snapshot> entries;
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i)
    entries.push_back({list[i].flags.bits, list[i].fingerprint, list[i].id, list[i].file});
  return entries;
}

class RelevantMessageTest : public relevance_test::RelevanceFixture {
protected:
  void SetUp() override {
    RelevanceFixture::SetUp();
    // Set before any family is indexed, because IndexFamily expects all seven entries to come out
    // relevant.
    SetFlag("gp", "on");
    SetFlag("leaf", "on");
    SetFlag("mode", "calm");
  }
  // The family file of a new site, read with every clause holding.
  MessageFile* IndexFamily(Site* site, const char* name = "family.adv") {
    AdviceList& list = AdviceList::TheAdviceList();
    // Kept in the fixture because a test searches these bytes for body offsets later; each call
    // overwrites them.
    bytes = Family(site->name.GetText());
    unsigned long first = list.Count();
    MessageFile* file = IndexFile(site, name, bytes);
    EXPECT_EQ(list.Count(), first + cFamilyEntries);
    for (unsigned long i = first; i < list.Count(); ++i) {
      EXPECT_TRUE(list[i].flags.Relevant()) << i;
    }
    // Cleared so that a later true can only come from what the test does next.
    list.changed = false;
    return file;
  }

  std::string bytes;
};

// Each case flips settings after indexing and evaluates without storing. The list still says
// relevant for every entry, so a result taken from there would fail the cases that expect false.
TEST_F(RelevantMessageTest, EvaluatesOneMessageAndItsAncestors) {
  AdviceList& list = AdviceList::TheAdviceList();
  Site* site = MakeSite("family");
  IndexFamily(site);
  enum Fingerprint { cAny, cNone, cSome };
  struct Case {
    const char* what;
    const char* gp;
    const char* leaf;
    unsigned long index;
    bool relevant;
    Fingerprint fingerprint;
  };
  // With gp off the digest fails, yet part B at index 3 stays relevant while leaf A at index 2
  // does not: a leaf is judged with its ancestors, a container by its own clauses. Leaf B has no
  // clause to give a fingerprint, so it is relevant with none. cAny leaves the fingerprint
  // unchecked where the message's own clause fails.
  const Case cases[] = {
      {"a leaf whose clauses hold and whose grandparent's fails", "off", "on", 2, false, cNone},
      {"a container whose clauses hold, its parent's failing", "off", "on", 3, true, cSome},
      {"a leaf without a clause", "on", "on", 4, true, cNone},
      {"a leaf whose clauses and ancestors hold", "on", "on", 2, true, cSome},
      {"a leaf whose own clause fails", "on", "off", 6, false, cAny},
      {"the outermost message whose clause fails", "off", "on", 0, false, cAny},
  };
  // A site other than the family's, so leaf A's current site clause can hold only if the
  // evaluation switches to the message's own site.
  const SiteMap* elsewhere = MakeSite("elsewhere")->map;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFlag("gp", c.gp);
    SetFlag("leaf", c.leaf);
    SiteMapHolder::SetCurrentSiteMap(elsewhere);
    // An index outside the seven entries, which the evaluation could not arrive at by itself.
    list.currentIndex = 77;
    std::vector<Snapshot> before = Entries();
    const unsigned long expressions = test_support::StandInLiveExpressions();
    RelevantMessage message(c.index, list[c.index]);
    // Checked while the message is still alive: the object itself may keep neither an expression
    // nor a reference to the file.
    EXPECT_EQ(test_support::StandInLiveExpressions(), expressions);
    EXPECT_EQ(list[c.index].file->ReferenceCount(), 0u);
    EXPECT_EQ(message.result.relevant, c.relevant);
    EXPECT_FALSE(message.result.unchanged);
    if (c.fingerprint == cNone) {
      EXPECT_EQ(message.result.fingerprint, cNoFingerprint);
    }
    if (c.fingerprint == cSome) {
      EXPECT_NE(message.result.fingerprint, cNoFingerprint);
    }
    // The body starts after the header's empty line.
    unsigned long start = list[c.index].range.start;
    // The offset counts from the start of the entry, not of the file, hence the subtraction; 4 is
    // the length of the two line ends.
    EXPECT_EQ(message.bodyOffset, bytes.find("\r\n\r\n", start) + 4 - start);
    if (c.index == 0) {
      EXPECT_EQ(message.contentType, MIMEType::cMultipartDigest);
    }
    if (list[c.index].flags.Leaf()) {
      EXPECT_EQ(message.contentType, MIMEType::cTextPlain);
    }
    // The result is the caller's to store; what the engine saw is given back.
    EXPECT_TRUE(Entries() == before);
    EXPECT_EQ(SiteMapHolder::GetCurrentSiteMap(), elsewhere);
    EXPECT_EQ(list.currentIndex, 77u);
  }
}

TEST_F(RelevantMessageTest, AStoredParentDistanceLeavingTheFileEndsTheCheckAsNotRelevant) {
  AdviceList& list = AdviceList::TheAdviceList();
  Site* site = MakeSite("family");
  IndexFamily(site, "one.adv");
  IndexFamily(site, "two.adv");
  // Leaf A of the second file, sequence 2, whose parent is one entry up.
  const unsigned long leaf = cFamilyEntries + 2;
  ASSERT_EQ(list[leaf].sequence, 2u);
  ASSERT_EQ(list[leaf].parentDistance, 1u);
  struct Case {
    uint32_t distance;
    bool relevant;
  };
  // The second file holds entries 7 to 13, so from leaf A at 9 a distance of 1 reaches part A and
  // 2 the digest, both relevant. 3 lands on the first file's leaf C and 9 on its digest; these are
  // relevant too, so only the file boundary can make the result false. 10 and the largest value
  // would go below index 0.
  const Case cases[] = {{1, true}, {2, true}, {3, false}, {leaf, false}, {leaf + 1, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    list[leaf].parentDistance = c.distance;
    EXPECT_EQ(RelevantMessage(leaf, list[leaf]).result.relevant, c.relevant);
  }
  // The list outlives this test body, so the distance asserted above is put back.
  list[leaf].parentDistance = 1;
}

TEST_F(RelevantMessageTest, ActionExistsOnlyForALeafWithThatId) {
  const std::string file =
      "Content-Type: multipart/digest; boundary=\"x\"\r\n"
      "X-Sorvel-Id: 10\r\n"
      "\r\n"
      "--x\r\n"
      "\r\n"
      "Subject: blanks inside the id\r\n"
      "X-Sorvel-Id:  3 0 \r\n"
      "\r\n"
      "--x\r\n"
      "X-Sorvel-Id: 40\r\n"
      "\r\n"
      "Subject: no id of its own\r\n"
      "\r\n"
      "--x\r\n"
      "\r\n"
      "X-Sorvel-Id: 4294967296\r\n"
      "\r\n"
      "--x\r\n"
      "\r\n"
      "X-Sorvel-Id: 12a\r\n"
      "\r\n"
      "--x\r\n"
      "\r\n"
      "X-Sorvel-Id: 4294967295\r\n"
      "\r\n"
      "--x--\r\n";
  struct Case {
    unsigned long id;
    bool found;
  };
  // Blanks inside an id are dropped, so " 3 0 " is 30, and 4294967295 is the largest id accepted.
  // 0 is what 4294967296 would become if cut to 32 bits, and 429496729 what it would become if
  // reading stopped before the last digit; neither may match. Likewise "12a" must not count as 12.
  const Case cases[] = {
      {30, true},  {4294967295ul, true}, {10, false},           {40, false},  // containers
      {0, false},  {429496729, false},   {4294967296ul, false},               // overflowing
      {12, false}, {1, false},                                                // lettered, absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The receiver looks for one id, so each case needs a new one and a full pass over the text.
    ActionExistsReceiver receiver(c.id);
    AdviceMaker maker(receiver);
    maker.StartFile();
    maker.Receive(ConstData(file.data(), file.size()));
    maker.EndFile();
    EXPECT_EQ(receiver.Found(), c.found);
  }
}

TEST_F(RelevantMessageTest, ReEvaluatesTheMessageOfAKey) {
  AdviceList& list = AdviceList::TheAdviceList();
  Site* site = MakeSite("family");
  IndexFamily(site);
  const unsigned long leafC = 6;
  SetFlag("leaf", "off");
  list.EvaluateSorvelRelevance(site, 13);
  EXPECT_FALSE(list[leafC].flags.Relevant());
  EXPECT_TRUE(list.changed);
  // By site and key only what is complete and relevant is asked again.
  SetFlag("leaf", "on");
  // Reset, since the evaluation above set it and the next check expects it untouched.
  list.changed = false;
  list.EvaluateSorvelRelevance(site, 13);
  EXPECT_FALSE(list[leafC].flags.Relevant());
  EXPECT_FALSE(list.changed);
  // By gather URL and id text, any leaf.
  list.EvaluateSorvelRelevance(ConstData("http://127.0.0.1/family"), ConstData(" 1 3 "));
  EXPECT_TRUE(list[leafC].flags.Relevant());
  EXPECT_TRUE(list.changed);
  EXPECT_NE(list[leafC].fingerprint, cNoFingerprint);
}

TEST_F(RelevantMessageTest, WithoutAMatchingLeafNothingChanges) {
  AdviceList& list = AdviceList::TheAdviceList();
  Site* site = MakeSite("family");
  Site* other = MakeSite("other");
  IndexFamily(site);
  IndexFile(other, "other.adv", "Subject: other\r\nX-Sorvel-Id: 99\r\n\r\nbody\r\n");
  // Each would make leaf C not relevant, or the outer digest and part B, if asked.
  SetFlag("leaf", "off");
  SetFlag("gp", "off");
  // Taken after the settings were flipped but with the old relevant results still stored, so
  // evaluating leaf C by mistake would show as a difference.
  std::vector<Snapshot> before = Entries();
  list.changed = false;
  list.EvaluateSorvelRelevance(other, 13);
  list.EvaluateSorvelRelevance(nullptr, 13);
  list.EvaluateSorvelRelevance(site, 0);
  list.EvaluateSorvelRelevance(site, 1);   // the digest
  list.EvaluateSorvelRelevance(site, 20);  // part B
  // Equals 4294967309, which cut to 32 bits is 13 and would wrongly match leaf C.
  list.EvaluateSorvelRelevance(site, 13ul + 0x100000000ul);
  // In turn: a site without this key, a URL of no site, an empty one, and a site's name in place
  // of its URL.
  for (const char* url : {"http://127.0.0.1/other", "http://127.0.0.1/nowhere", "", "family"})
    list.EvaluateSorvelRelevance(ConstData(url), ConstData("13"));
  for (const char* id : {"", "13a", "0", "4294967295", "4294967309", "20", "1"})
    list.EvaluateSorvelRelevance(ConstData("http://127.0.0.1/family"), ConstData(id));
  EXPECT_TRUE(Entries() == before);
  EXPECT_FALSE(list.changed);
}

// Both files carry the same keys, so key 13 first matches the deleted file's leaf at index 6. That
// call only drops entries: the kept file's leaf C stays relevant although its clause now fails,
// and its entries move from 7 up to 0 up.
TEST_F(RelevantMessageTest, AMessageWhoseFileWasDeletedTakesItsFilesEntriesAway) {
  AdviceList& list = AdviceList::TheAdviceList();
  Site* site = MakeSite("family");
  MessageFile* gone = IndexFamily(site, "gone.adv");
  MessageFile* kept = IndexFamily(site, "kept.adv");
  ASSERT_EQ(std::remove(gone->Location().FullPathName()), 0);
  SetFlag("leaf", "off");
  list.EvaluateSorvelRelevance(site, 13);
  ASSERT_EQ(list.Count(), cFamilyEntries);
  for (unsigned long i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list[i].file, kept) << i;
    EXPECT_TRUE(list[i].flags.Relevant()) << i;
  }
  EXPECT_TRUE(gone->missing);
  EXPECT_EQ(kept->firstIndex, 0u);
  // The first match is now the kept file's.
  list.EvaluateSorvelRelevance(site, 13);
  EXPECT_FALSE(list[6].flags.Relevant());
}

TEST_F(RelevantMessageTest, TheCurrentSiteAndIndexComeBackAfterAFailure) {
  AdviceList& list = AdviceList::TheAdviceList();
  enum Failure { cDeleted, cChanged, cInterrupted };
  const SiteMap* elsewhere = MakeSite("elsewhere")->map;
  for (Failure failure : {cDeleted, cChanged, cInterrupted}) {
    SCOPED_TRACE(failure);
    // IndexFamily needs leaf C's clause to hold without reaching spin.
    SetFlag("mode", "calm");
    // Read anew each round, because the interrupted round leaves its entries in the list.
    unsigned long first = list.Count();
    Site* site = MakeSite(("family" + std::to_string(failure)).c_str());
    MessageFile* file = IndexFamily(site);
    const std::string path = file->Location().FullPathName();
    std::vector<Snapshot> before = Entries();
    SiteMapHolder::SetCurrentSiteMap(elsewhere);
    list.currentIndex = 5;
    const unsigned long expressions = test_support::StandInLiveExpressions();
    if (failure == cDeleted) {
      ASSERT_EQ(std::remove(path.c_str()), 0);
    }
    // Appending alters the length, so the file is no longer the one that was indexed.
    if (failure == cChanged) std::ofstream(path, std::ios::binary | std::ios::app) << "\r\nmore";
    if (failure == cInterrupted) {
      // With mode no longer calm, leaf C's clause goes on to spin until the context's interrupter
      // throws. An interruption says nothing about the file, so unlike the other two failures it
      // must reach the caller and leave the entries in place.
      SetFlag("mode", "spin");
      EXPECT_THROW(list.EvaluateSorvelRelevance(site, 13), InspectorInterruption);
      EXPECT_TRUE(Entries() == before);
      EXPECT_FALSE(file->missing);
    } else {
      list.EvaluateSorvelRelevance(site, 13);
      EXPECT_EQ(list.Count(), first);
      EXPECT_TRUE(file->missing);
    }
    EXPECT_EQ(SiteMapHolder::GetCurrentSiteMap(), elsewhere);
    EXPECT_EQ(list.currentIndex, 5u);
    // The guard's expression went and the file was given back.
    EXPECT_EQ(test_support::StandInLiveExpressions(), expressions);
    EXPECT_EQ(file->ReferenceCount(), 0u);
  }
}

}  // namespace
