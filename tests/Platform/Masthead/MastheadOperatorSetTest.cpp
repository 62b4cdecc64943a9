// Operator lists: the parser against a table of texts and the operators they give, and
// the set's container operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/Masthead/MastheadOperatorSet.h"

namespace {

struct Expected {
  uint32_t sequence;
  std::string cn, type, name;
  bool enabled;
};

// accepted is what the load returns and stands apart from the operators: a list with a good
// version line is accepted even if none of its lines gives an operator. unescape is handed to the
// load and selects whether percent escapes are decoded.
struct Case {
  const char* what;
  std::string text;
  bool unescape;
  bool accepted;
  std::vector<Expected> operators;
};

// The colon at the end closes the actions field; a field without it does not count. No line ending
// is added, so that each case can choose CR LF, LF or CR.
std::string Line(const std::string& seq, const std::string& cn, const std::string& type, const std::string& name,
                 const std::string& actions) {
  return ":seq=" + seq + ":cn=" + cn + ":type=" + type + ":dbname=" + name + ":actions=" + actions + ":";
}

TEST(MastheadOperatorSet, ParsesTheTableOfOperatorLists) {
  const std::string one = Line("1", "First", "Operator", "first", "Enable");
  // A text is refused as a whole if it is shorter than 12 bytes or does not begin with exactly
  // "version=2" and a line end. After that a bad line costs just its own operator. Sequence
  // numbers run from 1 to 2147483647, which is 2^31 - 1, and blanks in them are skipped, so "1 2"
  // gives 12. Escapes are decoded before the permission is compared: "En%61ble" becomes "Enable"
  // and enables. A malformed escape drops the operator, but only when decoding is asked for.
  const Case cases[] = {
      {"empty", "", true, false, {}},
      {"11 bytes", "version=2\r\n", true, false, {}},
      {"12 bytes", "version=2\r\n ", true, true, {}},
      {"a blank after the version", "version=2 " + one, true, false, {}},
      {"a capital V", "Version=2\r\n" + one, true, false, {}},
      {"another version", "version=3\r\n" + one, true, false, {}},
      {"CR LF lines",
       "version=2\r\n" + one + "\r\n" + Line("2", "Second", "Type", "second", "Disable") + "\r\n",
       true,
       true,
       {{1, "First", "Operator", "first", true}, {2, "Second", "Type", "second", false}}},
      {"LF lines",
       "version=2\n" + one + "\n\n  \t" + Line("7", "c", "t", "n", "Enable"),
       true,
       true,
       {{1, "First", "Operator", "first", true}, {7, "c", "t", "n", true}}},
      {"CR lines",
       "version=2\r" + one + "\r" + Line("3", "c", "t", "n", "Enable") + "\r",
       true,
       true,
       {{1, "First", "Operator", "first", true}, {3, "c", "t", "n", true}}},
      // Lines end at CR; only a rest without any CR is cut at LF. Here the first line runs
      // up to the CR, and its first occurrence of each key counts.
      {"LF lines before a CR",
       "version=2\n" + one + "\n" + Line("2", "b", "t", "n", "Enable") + "\r",
       true,
       true,
       {{1, "First", "Operator", "first", true}}},
      {"lower-case enable",
       "version=2\r\n" + Line("1", "c", "t", "n", "enable"),
       true,
       true,
       {{1, "c", "t", "n", false}}},
      {"fields in any order, first one counts",
       "version=2\r\n:type=t:dbname=n:cn=first:actions=Enable:cn=second:seq=4:",
       true,
       true,
       {{4, "first", "t", "n", true}}},
      {"sequence number 0", "version=2\r\n" + Line("0", "c", "t", "n", "Enable"), true, true, {}},
      {"sequence number too large", "version=2\r\n" + Line("2147483648", "c", "t", "n", "Enable"), true, true, {}},
      {"largest sequence number",
       "version=2\r\n" + Line("2147483647", "c", "t", "n", "Enable"),
       true,
       true,
       {{2147483647u, "c", "t", "n", true}}},
      {"blanks in the sequence number",
       "version=2\r\n" + Line("1 2", "c", "t", "n", "Enable"),
       true,
       true,
       {{12, "c", "t", "n", true}}},
      {"letters in the sequence number", "version=2\r\n" + Line("1a", "c", "t", "n", "Enable"), true, true, {}},
      {"no dbname", "version=2\r\n:seq=1:cn=c:type=t:actions=Enable:", true, true, {}},
      {"an empty cn", "version=2\r\n" + Line("1", "", "t", "n", "Enable"), true, true, {}},
      {"the last field not closed", "version=2\r\n:seq=1:cn=c:type=t:dbname=n:actions=Enable", true, true, {}},
      {"escapes decoded",
       "version=2\r\n" + Line("1", "First%20Operator", "T%2fU", "n%41%62", "En%61ble"),
       true,
       true,
       {{1, "First Operator", "T/U", "nAb", true}}},
      {"escapes kept",
       "version=2\r\n" + Line("1", "First%20Operator", "t", "n", "Enable"),
       false,
       true,
       {{1, "First%20Operator", "t", "n", true}}},
      {"a percent and one digit at the end", "version=2\r\n" + Line("1", "c", "t", "name%4", "Enable"), true, true, {}},
      {"a percent and no hexadecimal digit",
       "version=2\r\n" + Line("1", "c", "t", "na%zzme", "Enable"),
       true,
       true,
       {}},
      {"a bad escape kept without decoding",
       "version=2\r\n" + Line("1", "c", "t", "name%4", "Enable"),
       false,
       true,
       {{1, "c", "t", "name%4", true}}},
  };
  for (const Case& c : cases) {
    MastheadOperatorSet set;
    // An operator is left in the set beforehand because a load must replace the old contents, not
    // add to them. The refused texts expect no operators either, so a failed load empties the set
    // as well.
    set.AddMastheadOperator(99, "left", "over", "from before", "Enable");
    EXPECT_EQ(set.LoadMastheadOperatorSet(c.text.data(), c.text.size(), c.unescape), c.accepted) << c.what;
    // Ends the test on a mismatch, since the loop below would otherwise ask for operators beyond
    // the count, and Operator throws for those.
    ASSERT_EQ(set.Count(), c.operators.size()) << c.what;
    for (size_t i = 0; i < c.operators.size(); ++i) {
      const MastheadOperator& got = set.Operator(i);
      const Expected& want = c.operators[i];
      EXPECT_EQ(got.sequenceNumber, want.sequence) << c.what;
      EXPECT_EQ(MakeString(got.cn), want.cn) << c.what;
      EXPECT_EQ(MakeString(got.type), want.type) << c.what;
      EXPECT_EQ(MakeString(got.name), want.name) << c.what;
      EXPECT_EQ(got.enabled, want.enabled) << c.what;
    }
  }
  MastheadOperatorSet set;
  // The length of 20 is above the minimum of 12, so it is the null pointer that is refused here
  // and not the size.
  EXPECT_FALSE(set.LoadMastheadOperatorSet(nullptr, 20, true));
}

TEST(MastheadOperatorSet, FindsIndexesCopiesAndCompares) {
  // The first and third operators share a name but differ in sequence number and cn, which lets
  // the lookup below show which of them it returns.
  const std::string text = "version=2\r\n" + Line("1", "c1", "t", "first", "Enable") + "\r\n" +
                           Line("2", "c2", "t", "second", "Disable") + "\r\n" + Line("3", "c3", "t", "first", "Enable");
  MastheadOperatorSet a, b;
  ASSERT_TRUE(a.LoadMastheadOperatorSet(text.data(), text.size(), true));
  ASSERT_TRUE(b.LoadMastheadOperatorSet(text.data(), text.size(), true));
  EXPECT_TRUE(a == b);

  ASSERT_EQ(a.Count(), 3u);
  // With three operators the valid indexes are 0 to 2, so the count itself is the first bad one.
  EXPECT_THROW(a.Operator(3), BadOperatorIndex);
  const MastheadOperator* found = a.FindOperator("first");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->sequenceNumber, 1u);  // the first of that name
  // Names are compared whole and with regard to case, so neither another capital nor a leading
  // piece of the name finds anything.
  EXPECT_EQ(a.FindOperator("First"), nullptr);
  EXPECT_EQ(a.FindOperator("fir"), nullptr);

  MastheadOperatorSet copy;
  // Gives the target an operator of its own, so that an assignment which appended instead of
  // replacing would leave four operators and fail the comparison.
  copy.AddMastheadOperator(5, "x", "y", "z", "Enable");
  copy = a;
  EXPECT_TRUE(copy == a);
  EXPECT_FALSE(copy.Operator(1).enabled);
  MastheadOperatorSet constructed(a);
  EXPECT_TRUE(constructed == a);

  copy.Clear();
  EXPECT_EQ(copy.Count(), 0u);
  // This also shows that the copy has storage of its own: if clearing it had emptied the source
  // too, the two sets would be equal.
  EXPECT_FALSE(copy == a);
  EXPECT_THROW(copy.Operator(0), BadOperatorIndex);

  // One field of one operator differs.
  MastheadOperatorSet other;
  // Built by hand to match the loaded set except that the second operator is enabled here and
  // disabled there. Equality therefore has to look at the enabled flag and not just at the texts.
  other.AddMastheadOperator(1, "c1", "t", "first", "Enable");
  other.AddMastheadOperator(2, "c2", "t", "second", "Enable");
  other.AddMastheadOperator(3, "c3", "t", "first", "Enable");
  EXPECT_FALSE(other == a);
}

// The actions text must be "Enable" to the letter; other capitals, a longer word and an empty text
// all leave the operator disabled. It is still added, and the repeated sequence number 1 does not
// keep it out, so the set ends with six operators.
TEST(MastheadOperatorSet, EnablesOnlyTheExactPermission) {
  MastheadOperatorSet set;
  for (const char* actions : {"Enable", "enable", "ENABLE", "Enabled", "Disable", ""})
    set.AddMastheadOperator(1, "c", "t", actions, actions);
  std::vector<bool> enabled;
  for (uint32_t i = 0; i < set.Count(); ++i) enabled.push_back(set.Operator(i).enabled);
  // Comparing whole vectors checks the number of operators and their order together with the
  // flags.
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false, false, false}));
}

}  // namespace
