// Question files answered by the stand-in engine: the exact lines written.
#include "query-tools/QueryTools/Questioner.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Universe/Receivers/LineMaker.h"
#include "tests/TestSupport/StandInEngine.h"

namespace {

// Gathers the output as one string with "\n" for each break, so an expected result can be written
// as a plain literal.
class LineText : public LineReceiver {
public:
  void Receive(ConstData data) override { text += MakeString(data); }
  void ReceiveLineBreak(Range<unsigned long>) override { text += "\n"; }
  std::string text;
};

struct Switches {
  bool errors = true, timing = false, answers = true;
};

// Runs the input through LineMaker, which splits it into lines, then QuestionReceiver, which
// answers them, into LineText. ReceiveEnd is needed for a last line without a line feed: "Q: 1"
// alone is still answered.
std::string Answered(const std::string& input, Switches on = Switches()) {
  LineText output;
  QuestionReceiver questions(output, nullptr, on.errors, on.timing, on.answers);
  LineMaker lines(questions);
  lines.Start();
  lines.Receive(ConstData(input.data(), input.size()));
  lines.ReceiveEnd();
  return output.text;
}

using QuestionerTest = test_support::StandInEngineTest;

TEST_F(QuestionerTest, AnswersEachQuestionAndCopiesTheOtherLines) {
  struct Case {
    const char* input;
    const char* output;
  };
  // Names match in any case, and "X-Relevant-When" is written as "Q". Old answer, error and timing
  // lines go together with their continuation lines, as " more" goes with "T: 99". A value found
  // before an error keeps its "A:" line, and an expression without values gets only the empty
  // line.
  const Case cases[] = {
      {"Subject:   hello\nQ: \"ab\" & \"cd\"\nA: stale\n", "Subject:hello\nQ: \"ab\" & \"cd\"\nA: abcd\n\n"},
      {"Q: 1\nA: old\n\nQ: 2\n", "Q: 1\nA: 1\n\nQ: 2\nA: 2\n\n"},    // the input's empty line goes
      {"Subject: x\n\n\nQ: 1", "Subject:x\n\n\nQ: 1\nA: 1\n\n"},     // after a copied line it stays
      {"Q: 1\n\nno colon here\n", "Q: 1\nA: 1\n\nno colon here\n"},  // after a question it goes
      {"X-Relevant-When: 1 = 1\nx-relevant-WHEN:2", "Q: 1 = 1\nA: True\n\nQ: 2\nA: 2\n\n"},
      {"Q: 1 =\n\t  1\n", "Q: 1 = 1\nA: True\n\n"},  // one blank for the break and the tab
      {"Subject: a\n   b\nT: 99\n more\n", "Subject:a\n b\n"},
      {"Q: \"1\";\"a%0ab%25\"", "Q: \"1\";\"a%0ab%25\"\nA: 1\nA: a%0ab%25\n\n"},
      {"Q: nothing\nQ: empty", "Q: nothing\n\nQ: empty\n\n"},
      {"q: (1\n", "Q: (1\nE: This expression could not be parsed.\n\n"},
      {"Q: 1;raise \"evaluation:ArgumentNotUnique\";3",
       "Q: 1;raise \"evaluation:ArgumentNotUnique\";3\nA: 1\nE: Singular expression refers to non-unique object.\n\n"},
      {"Q: raise \"coercion:ValueNotConverted\"",
       "Q: raise \"coercion:ValueNotConverted\"\nE: The expression could not be converted for an unknown reason.\n\n"},
      {"Q: \x01", "Q: \x01\nE: This expression contained a character which is not allowed.\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answered(c.input), c.output) << c.input;
}

// A name of up to 40 bytes is recognized, and the blanks after its colon go. At 41 bytes the line
// is copied unchanged, blanks included, and the next line must still be read as a question.
TEST_F(QuestionerTest, CopiesALineWhoseNameIsLongerThanFortyBytes) {
  const std::string forty(40, 'n');
  EXPECT_EQ(Answered(forty + ":   v\n"), forty + ":v\n");
  EXPECT_EQ(Answered(forty + "n:   v\nQ: 1"), forty + "n:   v\nQ: 1\nA: 1\n\n");
  EXPECT_EQ(Answered(forty + "nnnnnnnnn without a colon\n"), forty + "nnnnnnnnn without a colon\n");
}

TEST_F(QuestionerTest, TheSwitchesLeaveOutErrorsTimingsOrAnswers) {
  Switches quiet;
  quiet.errors = false;
  // With errors off, a question that yields only an error loses its closing empty line too, while
  // one with a value before the error keeps both.
  EXPECT_EQ(Answered("Q: (1\nQ: 1;raise \"evaluation:NoSuchObject\"", quiet),
            "Q: (1\nQ: 1;raise \"evaluation:NoSuchObject\"\nA: 1\n\n");

  Switches noAnswers;
  noAnswers.answers = false;
  // Without answers no errors are written either, though their switch is on, and the old lines are
  // still removed.
  EXPECT_EQ(Answered("Subject: s\nQ: 1\nA: old\nE: old\nT: 1\nQ: (1\n", noAnswers), "Subject:s\nQ: 1\nQ: (1\n");

  Switches timed;
  timed.timing = true;
  std::string output = Answered("Q: 1\nQ: (1\n", timed);
  // The time differs from run to run, so a pattern stands for it. The question that does not parse
  // gets no "T:" line.
  EXPECT_TRUE(std::regex_match(output, std::regex("Q: 1\nA: 1\nT: [0-9]+\n\nQ: \\(1\nE: [^\n]*\n\n"))) << output;
}

}  // namespace
