// String evaluation of one expression, answered by the stand-in engine loaded into the
// test process: the values joined, the failures, and the two service questions.
#include "VYRClient/Actions/RelevanceSubstitution.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/TestSupport/StandInEngine.h"

namespace {

class RelevanceSubstitutionTest : public test_support::StandInEngineTest {
protected:
  void SetAnswers(int mainGather, int relay) {
    auto set = test_support::StandInEntry<void (*)(int, int)>("Stand_In_Set_Service_Answers");
    ASSERT_NE(set, nullptr);
    set(mainGather, relay);
  }
  void TearDown() override { SetAnswers(-1, -1); }
};

bool Evaluate(const std::string& text, Stringy& out) {
  return RelevanceSubstitution::EvaluateRelevanceAsString(text.data(), text.size(), out);
}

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
  unsetenv("VYRStandInRelayService");
}

}  // namespace
