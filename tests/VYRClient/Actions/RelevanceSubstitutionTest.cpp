// String evaluation of one expression, answered by the stand-in engine loaded into the
// test process: the values joined, the failures, and the two service questions; the
// substitution of braced expressions in a text, boolean evaluation for a message of a
// real site, and command lines cut into argument vectors.
#include "VYRClient/Actions/RelevanceSubstitution.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VYRClient/ServiceLoop/VantirContext.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/StandInEngine.h"

namespace {

class RelevanceSubstitutionTest : public test_support::StandInEngineTest {
protected:
  // Here 0 and 1 fix an answer, while -1 leaves the question to the environment.
  void SetAnswers(int mainGather, int relay) {
    auto set = test_support::StandInEntry<void (*)(int, int)>("Stand_In_Set_Service_Answers");
    ASSERT_NE(set, nullptr);
    set(mainGather, relay);
  }
  // The answers live in the loaded engine, not in the fixture, so they are put back here or the
  // next test would inherit them.
  void TearDown() override { SetAnswers(-1, -1); }
};

bool Evaluate(const std::string& text, Stringy& out) {
  return RelevanceSubstitution::EvaluateRelevanceAsString(text.data(), text.size(), out);
}

// An expression without values succeeds and appends nothing, while empty text fails. Values
// appended before an error stay: "a" followed by a raise returns false and leaves "x:a".
TEST_F(RelevanceSubstitutionTest, AppendsEveryValueOrFails) {
  struct Case {
    const char* text;
    bool result;
    const char* out;  // after "x:", which the call must keep
  } cases[] = {
      {"\"a\";\"b\"", true, "x:ab"},
      {"\"a\" & \"b\"", true, "x:ab"},
      {"1 = 1", true, "x:True"},
      {"12", true, "x:12"},
      {"nothing", true, "x:"},
      {"empty", true, "x:"},
      {"", false, "x:"},  // empty parentheses do not parse
      {"\"a", false, "x:"},
      {"1 & 2", false, "x:"},
      {"\"a\"; raise \"evaluation:NoSuchObject\"", false, "x:a"},
      {"raise \"coercion:ValueNotConverted\"", false, "x:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Stringy out("x:");
    EXPECT_EQ(Evaluate(c.text, out), c.result);
    EXPECT_STREQ(out.GetText(), c.out);
  }
}

TEST_F(RelevanceSubstitutionTest, TheServiceQuestionsFollowTheStandInsSetting) {
  struct Case {
    int mainGather, relay;
    const char* mainAnswer;
    const char* relayAnswer;
  } cases[] = {{0, 0, "False", "False"}, {1, 0, "True", "False"}, {0, 1, "False", "True"}, {1, 1, "True", "True"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mainGather) + "," + std::to_string(c.relay));
    SetAnswers(c.mainGather, c.relay);
    Stringy main, relay;
    EXPECT_TRUE(Evaluate("exists main gather service", main));
    EXPECT_TRUE(Evaluate("exists relay service", relay));
    EXPECT_STREQ(main.GetText(), c.mainAnswer);
    EXPECT_STREQ(relay.GetText(), c.relayAnswer);
  }
}

// The spellings True and true switch the answer on; 1 and a variable that is set but empty answer
// False, as an unset one does.
TEST_F(RelevanceSubstitutionTest, WithoutATestAnswerTheEnvironmentDecides) {
  SetAnswers(-1, -1);
  struct Case {
    const char* value;  // null: unset
    const char* answer;
  } cases[] = {{nullptr, "False"}, {"True", "True"}, {"true", "True"}, {"1", "False"}, {"", "False"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("VYRStandInRelayService", c.value, 1);
    else
      unsetenv("VYRStandInRelayService");
    Stringy out;
    EXPECT_TRUE(Evaluate("exists relay service", out));
    EXPECT_STREQ(out.GetText(), c.answer);
  }
  // The environment belongs to the whole test process, so the variable must not be left for later
  // tests.
  unsetenv("VYRStandInRelayService");
}

struct Substituted {
  bool result;
  std::string out;
};

// The output already holds "x:" before the call, so each expected text also shows that
// substitution appends and does not replace.
Substituted Substitute(const std::string& text, Site* site = nullptr, unsigned long index = 0) {
  Stringy out("x:");
  Substituted s;
  s.result = RelevanceSubstitution::SubstituteStrings(index, site, text.data(), text.size(), out);
  s.out = out.GetText();
  return s;
}

// Outside an expression "{{" gives one brace and "}}" passes unchanged; inside one, "}}" stands
// for a single brace, so {"a}}b"} gives a}b. A lone "{" at the end of the text is kept. In {{{"a"}
// the first two braces give "{" and the third opens the expression, so the result is {a.
TEST_F(RelevanceSubstitutionTest, ReplacesEachBracedExpressionByItsValues) {
  // On failure the text before the failing expression stays and nothing after it is added:
  // p{"a"}q{1 & 2}r leaves paq. Unlike in EvaluateRelevanceAsString, values found before the error
  // are dropped, so the raise case leaves p and not pa.
  struct Case {
    const char* text;
    bool result;
    const char* out;  // after "x:", which the call must keep
  } cases[] = {
      {"", true, "x:"},
      {"{", true, "x:{"},
      {"a", true, "x:a"},
      {"ab{", true, "x:ab{"},
      {"{{x", true, "x:{x"},
      {"{{", true, "x:{"},
      {"a}}b", true, "x:a}}b"},
      {"x{\"a}}b\"}y", true, "x:xa}by"},
      {"{\"a\";\"b\"}", true, "x:ab"},
      {"a{1=1}b", true, "x:aTrueb"},
      {"{{{\"a\"}", true, "x:{a"},
      {"{nothing}.", true, "x:."},
      {"{\"a\"}{\"b\"}", true, "x:ab"},
      {"p{\"a\"", false, "x:p"},
      {"p{}q", false, "x:p"},
      {"p{\"a\"; raise \"evaluation:NoSuchObject\"}q", false, "x:p"},
      {"p{\"a\"}q{1 & 2}r", false, "x:paq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Substituted s = Substitute(c.text);
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(s.out, c.out);
  }
}

struct Argv {
  bool made;
  std::vector<std::string> arguments;
};

Argv Convert(const char* line) {
  char** argv = RelevanceSubstitution::ConvertToArgv(line);
  Argv result{argv != nullptr, {}};
  // Copies the arguments up to the closing null before the vector is freed. A null vector skips
  // the loop and is still passed to FreeArgv.
  for (char** arg = argv; arg && *arg; ++arg) result.arguments.push_back(*arg);
  RelevanceSubstitution::FreeArgv(argv);
  return result;
}

// Quoted and bare pieces that touch form one argument, so a"b c"d gives ab cd. A backslash escapes
// a quote only inside quotes: in a\"b c" it stays in the text and the quote opens a group, giving
// a\b c. An empty pair of quotes is an argument; an unclosed quote, a blank line and null give no
// vector.
TEST(ConvertToArgvTest, SplitsACommandLineAsTheQuotesGroupIt) {
  struct Case {
    const char* line;
    bool made;
    std::vector<std::string> arguments;
  } cases[] = {
      {"\"a b\" c", true, {"a b", "c"}},
      {"\"a\"b c", true, {"ab", "c"}},
      {"a\"b c\"d", true, {"ab cd"}},
      {"  prog\t-x   y  ", true, {"prog", "-x", "y"}},
      {"\"a \\\"q\\\" b\"", true, {"a \"q\" b"}},
      {"a\\\"b c\"", true, {"a\\b c"}},
      {"a\\b", true, {"a\\b"}},
      {"\"\"", true, {""}},
      {"\"a b", false, {}},
      {"x \"", false, {}},
      {"", false, {}},
      {" \t ", false, {}},
      {nullptr, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(null)");
    Argv argv = Convert(c.line);
    EXPECT_EQ(argv.made, c.made);
    EXPECT_EQ(argv.arguments, c.arguments);
  }
}

// A site of its own and a content file read into the advice list, for the evaluations
// that name the action's message and site.
class SubstitutionForSiteTest : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    AdviceListReceiver::context = &VantirContext::The();
    site = MakeSite("origin");
    ASSERT_NE(site, nullptr);
    file = AddContentFile(site, "plain", "content.adv");
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    // This null map and the index below are the values each evaluation must put back. They are set
    // last, so loading the content cannot disturb them.
    SiteMapHolder::SetCurrentSiteMap(nullptr);
    AdviceList::TheAdviceList().currentIndex = cOtherIndex;
  }
  void ExpectRestored() {
    EXPECT_EQ(SiteMapHolder::GetCurrentSiteMap(), nullptr);
    EXPECT_EQ(AdviceList::TheAdviceList().currentIndex, cOtherIndex);
  }
  // Differs from the index 0 that the tests evaluate, so an index left behind shows up in
  // ExpectRestored.
  static constexpr uint32_t cOtherIndex = 7;
  Site* site = nullptr;
  MessageFile* file = nullptr;
};

TEST_F(SubstitutionForSiteTest, TheEngineSeesTheSiteAndBothAreGivenBack) {
  Substituted s = Substitute("at {current site}.", site, 0);
  EXPECT_TRUE(s.result);
  EXPECT_EQ(s.out, "x:at origin.");
  ExpectRestored();
  // The failing paths must restore as well: first an expression that is never closed, then one
  // that fails in evaluation.
  s = Substitute("at {current site", site, 0);
  EXPECT_FALSE(s.result);
  ExpectRestored();
  s = Substitute("{1 & 2}", site, 0);
  EXPECT_FALSE(s.result);
  ExpectRestored();
}

// Having no value counts as false, so empty and nothing fail here although string evaluation
// accepts them. Errors give false too, and the caller cannot tell them from a plain false.
TEST_F(SubstitutionForSiteTest, BooleanEvaluationIsTrueOnlyWhenEveryValueIs) {
  struct Case {
    const char* text;
    bool result;
  } cases[] = {
      {"1=1", true},
      {"true;true", true},
      {"current site = \"origin\"", true},
      {"true;false", false},
      {"1=2", false},
      {"empty", false},
      {"nothing", false},
      {"1 & 2", false},
      {"(", false},
      {"", false},
      {"raise \"evaluation:NoSuchObject\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RelevanceSubstitution::EvaluateRelevanceAsBoolean(0, *file, c.text, std::strlen(c.text)), c.result);
    ExpectRestored();
  }
}

}  // namespace
