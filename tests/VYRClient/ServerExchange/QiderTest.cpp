// Question lines answered by the stand-in engine: the exact answer lines.
#include "VYRClient/ServerExchange/Qider.h"

#include <string>

#include <gtest/gtest.h>

#include "Platform/Universe/Receivers/LineMaker.h"
#include "tests/TestSupport/StandInEngine.h"

namespace {

// The answer text: each line's pieces, then "\n" for its break; "[end]" for each end.
class AnswerText : public LineReceiver {
public:
  void Receive(ConstData data) override { text += MakeString(data); }
  void ReceiveLineBreak(Range<unsigned long>) override { text += "\n"; }
  void ReceiveEnd(unsigned long) override { text += "[end]"; }
  std::string text;
};

// A context whose interrupter has the host throw at the first chance.
class InterruptingContext : public InspectorContext, public InspectorInterrupter {
public:
  bool TooSoon() override { return false; }
  void ThrowInterruptingEvent() override { throw DeferredAction(); }
};

// Pushes the text through a chain: LineMaker cuts it into lines, QidReceiver answers them and
// AnswerText records the result. Each stage is handed the next one, so they are built from the
// output backwards. ReceiveEnd completes a last line without a line break, such as Q9: 9 in the
// first table.
std::string Answers(const std::string& input, InspectorContext* context = nullptr, unsigned long limit = 1024) {
  AnswerText output;
  QidReceiver receiver(output, context, limit);
  LineMaker lines(receiver);
  lines.Start();
  lines.Receive(ConstData(input.data(), input.size()));
  lines.ReceiveEnd();
  return output.text;
}

using QiderTest = test_support::StandInEngineTest;

// A single value takes one line, as in 12: x. A plural gets a head line ending in m: and then a
// line per value, so an empty plural leaves the head alone. An error puts e after the identifier.
// Lines that do not start with Q or q are skipped.
TEST_F(QiderTest, WritesOneLinePerSingularValueAndAHeadLineForAPlural) {
  struct Case {
    const char* input;
    const char* answers;
  };
  const Case cases[] = {
      {"Q12: \"x\"", "12: x\n"},
      {"q7:   \"a\";\"b\"", "7m: \n7m: a\n7m: b\n"},
      {"Q1:\t1 = 1\r\nQ2: \"ab\" & \"cd\"\n", "1: True\n2: abcd\n"},
      {"Q5: nothing", "5e: None.\n"},
      {"Q5: empty", "5m: \n"},
      {"Q: 3", ": 3\n"},
      {"Q3:", "3e: This expression could not be parsed.\n"},  // the clause "()"
      {"Subject: x\nQ8: 8\n\nX-Other: y\nQ9: 9", "8: 8\n9: 9\n"},
      {"\n\nq4: 4\n\n", "4: 4\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answers(c.input), c.answers) << c.input;
}

// The engine decodes the escapes in the literal and the answer encodes again, but not the same
// set: %7e comes back as a plain tilde, while the percent sign, 7f and ff stay escaped.
TEST_F(QiderTest, EscapesControlBytesHighBytesAndPercent) {
  EXPECT_EQ(Answers("Q1: \"a%0ab%25c%7e%7f%ff%20\""), "1: a%0ab%25c~%7f%ff \n");
}

TEST_F(QiderTest, UsesAnIdentifierOfFortyBytesAndDropsALineWithALongerOne) {
  const std::string forty(40, 'i');
  EXPECT_EQ(Answers("Q" + forty + ": 1"), forty + ": 1\n");
  EXPECT_EQ(Answers("Q" + forty + "i: 1\nQ2: 2"), "2: 2\n");
  EXPECT_EQ(Answers("Q" + forty + "i\nQ2: 2"), "2: 2\n");  // no colon at all
}

TEST_F(QiderTest, AQuestionLineWithoutAColonReachesTheOutputWithoutItsQ) {
  EXPECT_EQ(Answers("Qno colon here\nQ2: 2"), "no colon here\n[end]2: 2\n");
}

// 1024 bytes still fit and 1025 do not. An overlong value inside a plural costs its own line, and
// b and the 1024-byte value after it are still written.
TEST_F(QiderTest, AValueOverTheLimitGivesAnErrorLineAndTheNextValuesFollow) {
  const std::string at(1024, 'v'), over(1025, 'v');
  EXPECT_EQ(Answers("Q7: \"" + over + "\""), "7e: ...\n");
  EXPECT_EQ(Answers("Q7: \"" + over + "\";\"b\";\"" + at + "\""), "7m: \n7me: ...\n7m: b\n7m: " + at + "\n");
  EXPECT_EQ(Answers("Q7: \"abc\"", nullptr, 2), "7e: ...\n");
}

// The form of the line shows how far the answer had got: a failure before the head line gives 6e:,
// one after it 6m: and then 6me:. An evaluation error ends the plural, so the 3 after the raise is
// not written.
TEST_F(QiderTest, WritesTheEnginesMessageForAFailureAtEachStage) {
  struct Case {
    const char* input;
    const char* answers;
  };
  const Case cases[] = {
      {"Q12: (1", "12e: This expression could not be parsed.\n"},
      {"Q12: 1 +", "12e: This expression has strange punctuation.\n"},
      {"Q12: \x01", "12e: This expression contained a character which is not allowed.\n"},
      {"Q6: raise \"coercion:ConversionHasWrongType:integer\"",
       "6e: The conversion \"as integer\" does not produce the required type.\n"},
      {"Q6: (1;2) & raise \"coercion:NoSuchObject\"", "6e: A singular expression is required.\n"},
      {"Q6: 1;raise \"coercion:OperationNotDefined:as\"", "6m: \n6me: The operator \"as\" is not defined.\n"},
      {"Q3: 1; raise \"evaluation:ArgumentNotUnique\"; 3",
       "3m: \n3m: 1\n3me: Singular expression refers to non-unique object.\n"},
      {"Q4: raise \"evaluation:UserDefinedInspectionError:no disk\"", "4e: User-defined error: no disk\n"},
      {"Q4: folder \"global\"", "4e: No inspector context.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answers(c.input), c.answers) << c.input;
}

// The thrown event ends up as an answer, not in the caller, and the same context then serves the
// next question.
TEST_F(QiderTest, AnInterruptionBecomesAnAnswerAndTheNextLineIsAnswered) {
  InterruptingContext context;
  EXPECT_EQ(Answers("Q12: spin\nQ13: 1\n", &context), "12e: Inspector interrupted.\n13: 1\n");
}

}  // namespace
