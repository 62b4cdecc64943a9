// The advice list built from content files, entry by entry against Python's reading of
// the same bytes.
#include "VYRClient/AdviceList/AdviceList.h"

#include <gtest/gtest.h>

#include "tests/TestSupport/ContentStore.h"

namespace {

using test_support::ExpectedMessage;

class AdviceListTest : public test_support::ContentStoreTest {};

void ExpectEntries(const std::vector<ExpectedMessage>& expected, unsigned long first = 0) {
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_EQ(list.Count(), first + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const MessageLocation& entry = list[first + i];
    const ExpectedMessage& m = expected[i];
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(entry.sequence, i);
    EXPECT_EQ(entry.range.start, m.start);
    EXPECT_EQ(entry.range.end, m.end);
    EXPECT_EQ(i - entry.parentDistance, m.parent);
    EXPECT_EQ(entry.flags.Leaf(), m.leaf);
    EXPECT_EQ(entry.id, m.key);
    EXPECT_EQ(entry.flags.Urgent(), m.urgent);
    EXPECT_EQ(entry.flags.Relevant(), m.relevant);
    EXPECT_TRUE(entry.flags.Complete());
  }
}

TEST_F(AdviceListTest, EveryScenarioIndexesAsPythonReadsIt) {
  for (const char* scenario : {"plain", "signed", "keys", "nested", "notrelevant"}) {
    SCOPED_TRACE(scenario);
    Site* site = MakeSite(scenario);
    std::vector<ExpectedMessage> expected;
    MessageFile* file = AddContentFile(site, scenario, "content.adv", &expected);
    unsigned long first = AdviceList::TheAdviceList().Count();
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    ExpectEntries(expected, first);
    EXPECT_FALSE(file->missing);
  }
}

}  // namespace
