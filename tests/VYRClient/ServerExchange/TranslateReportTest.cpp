// The rewrite of a report into the older format: the version line, plural answers (their
// values plain, "None." for one without values, placed before the next answer, the
// section's end or the report's end), and everything else copied, with CR LF breaks.
#include "VYRClient/ServerExchange/TranslateReport.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// A section header up to and including the blank line that ends it. A body appended to it is read
// as answers, so the 12m: lines of the cases get rewritten there.
constexpr const char cQuestions[] =
    "===\r\nSiteName: actions\r\nSiteVersion: 3\r\nSiteURL: http://127.0.0.1/a\r\nSiteType: Questions\r\n"
    "SiteSubType: ActionResults\r\n\r\n";
// The counterpart with another SiteType. The same 12m: text placed after this header must come out
// unchanged, which shows that the rewrite depends on the section and not on the look of a line.
constexpr const char cSorvel[] =
    "===\r\nSiteName: m\r\nSiteVersion: 3\r\nSiteURL: http://127.0.0.1/m\r\nSiteType: Sorvel\r\n\r\n";

struct Case {
  const char* what;
  std::string input;
  std::string expected;
};

// Puts the same header before input and expected text alike, so each case using it also checks
// that the header is copied unchanged.
std::string Q(const std::string& body) { return cQuestions + body; }

// Must stay above cCases: both are built at run time in order of definition, and the table copies
// this string into its entries.
const std::string cLong(60, 'v');

const Case cCases[] = {
    {"the version line becomes 1.1, the other header lines stay",
     "ResultsMessageVersion: 1.2\r\nComputerID: 1234\r\nActionSiteEpoch: 4711\r\n"
     "Date: Sat, 14 Feb 2004 17:32:08 -0800\r\nReportSequenceRangeStart: 0\r\nReportSequenceRangeEnd: 17\r\n\r\n"
     "===\r\n",
     "ResultsMessageVersion: 1.1\r\nComputerID: 1234\r\nActionSiteEpoch: 4711\r\n"
     "Date: Sat, 14 Feb 2004 17:32:08 -0800\r\nReportSequenceRangeStart: 0\r\nReportSequenceRangeEnd: 17\r\n\r\n"
     "===\r\n"},
    {"a plural answer's values become plain lines, its marker goes", Q("12m: \r\n12m: a\r\n12m: b\r\n===\r\n"),
     Q("12: a\r\n12: b\r\n===\r\n")},
    {"a plural answer without values followed by another answer", Q("12m: \r\n13: x\r\n"),
     Q("12e: None.\r\n13: x\r\n")},
    {"a plural answer without values last in its section", Q("12m: \r\n===\r\n"), Q("12e: None.\r\n===\r\n")},
    {"a plural answer without values last in the report", Q("12m: \r\n"), Q("12e: None.\r\n")},
    {"singular answers and errors are copied", Q("5: yes\r\n7e: bad\r\n===\r\n"), Q("5: yes\r\n7e: bad\r\n===\r\n")},
    {"a one-digit singular answer closes the open plural", Q("4m: \r\n5: x\r\n6: y\r\n"),
     Q("4e: None.\r\n5: x\r\n6: y\r\n")},
    {"a one-digit plural answer", Q("5m: \r\n5m: a\r\n6: b\r\n"), Q("5: a\r\n6: b\r\n")},
    {"a one-digit error closes the open plural", Q("12m: \r\n3e: bad\r\n"), Q("12e: None.\r\n3e: bad\r\n")},
    {"an error value keeps its e", Q("12m: \r\n12me: too long\r\n12m: b\r\n"), Q("12e: too long\r\n12: b\r\n")},
    {"an error marker opens a plural answer too", Q("12me: \r\n13: x\r\n"), Q("12e: None.\r\n13: x\r\n")},
    {"a new plural answer closes the one before", Q("12m: \r\n13m: \r\n13m: v\r\n14m: \r\n14m: w\r\n"),
     Q("12e: None.\r\n13: v\r\n14: w\r\n")},
    {"a plural answer with values gets no None.", Q("12m: \r\n12m: a\r\n13: x\r\n"), Q("12: a\r\n13: x\r\n")},
    {"a value line longer than the line buffer", Q("12m: \r\n12m: " + cLong + "\r\n"), Q("12: " + cLong + "\r\n")},
    {"a long singular line is copied", Q("12: " + cLong + "\r\n"), Q("12: " + cLong + "\r\n")},
    {"a colon beyond the line buffer is not looked at", Q(std::string(45, '1') + "m: x\r\n"),
     Q(std::string(45, '1') + "m: x\r\n")},
    {"an id that is no number is copied", Q("12m: \r\n1x2m: a\r\n"), Q("1x2m: a\r\n12e: None.\r\n")},
    {"a colon in the answer text changes nothing", Q("12: item: 5m: z\r\n"), Q("12: item: 5m: z\r\n")},
    {"a long line outside questions is copied though it starts like the version line",
     "ResultsMessageVersion: 1.2 and a tail beyond forty bytes\r\n",
     "ResultsMessageVersion: 1.2 and a tail beyond forty bytes\r\n"},
    {"the version line inside a question section is an answer-less line", Q("ResultsMessageVersion: 1.2\r\n"),
     Q("ResultsMessageVersion: 1.2\r\n")},
    {"plural markers outside question sections are copied", std::string(cSorvel) + "12m: \r\n+12\r\n===\r\n",
     std::string(cSorvel) + "12m: \r\n+12\r\n===\r\n"},
    {"a question section ends at ===", Q("12m: \r\n12m: a\r\n===\r\n") + cSorvel + "12m: x\r\n===\r\n",
     Q("12: a\r\n===\r\n") + cSorvel + "12m: x\r\n===\r\n"},
    {"a marker's text is dropped", Q("12m: ignored\r\n===\r\n"), Q("12e: None.\r\n===\r\n")},
    {"each question section starts without an open answer", Q("12m: \r\n12m: a\r\n===\r\n") + Q("12m: b\r\n===\r\n"),
     Q("12: a\r\n===\r\n") + Q("12e: None.\r\n===\r\n")},
    {"LF and lone CR breaks come out as CR LF", "ResultsMessageVersion: 1.2\nA: b\rC: d\r\n\n===\n",
     "ResultsMessageVersion: 1.1\r\nA: b\r\nC: d\r\n\r\n===\r\n"},
    {"a last line without a break is kept", Q("12m: \r\n==="), Q("12e: None.\r\n===")},
    {"an empty report stays empty", "", ""},
};

class TranslateReportTest : public testing::Test {
protected:
  // Translates in place: the result is read back from the very path the input was written to. The
  // checks don't stop the test, so after a failure the returned text may be meaningless.
  std::string Translated(const std::string& input) {
    EXPECT_TRUE(WriteWholeFile(report, input));
    EXPECT_TRUE(TranslateReport(FileLocation(report.c_str())));
    return ReadWholeFile(report);
  }

  // Declared before report because members are initialized in this order and report's path is
  // built from the folder's root.
  const test_support::ScratchFolder scratch;
  const std::string report = scratch.Root() + "/__tkc1";
};

TEST_F(TranslateReportTest, RewritesEachKindOfLine) {
  for (const Case& c : cCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Translated(c.input), c.expected);
  }
}

// Runs the table through the receiver directly, without TranslateReport. Single bytes split every
// CR LF pair over two calls, and it must still count as one break.
TEST_F(TranslateReportTest, GivesTheSameTextWhenLinesArriveByteByByte) {
  const std::string output = scratch.Root() + "/out";
  for (const Case& c : cCases) {
    SCOPED_TRACE(c.what);
    std::remove(output.c_str());
    {
      // The inner block destroys the maker, receiver, writer and path, in that order, before the
      // output is read back.
      FileWritingPath path(FileLocation(output.c_str()), FileWritingPath::OpenNewFile());
      FileWriter writer(path, 0);
      TranslateReportReceiver receiver(writer);
      LineMaker maker(receiver);
      maker.Start();
      // The pointer refers to a loop variable that lives for one pass, so anything needed later
      // has to be copied during the call. An empty input makes no call here at all, leaving just
      // Start and ReceiveEnd.
      for (char byte : c.input) maker.Receive(ConstData(&byte, 1));
      maker.ReceiveEnd();
    }
    EXPECT_EQ(ReadWholeFile(output), c.expected);
  }
}

TEST_F(TranslateReportTest, ChunkBoundariesInsideLinesChangeNothing) {
  // Lines that straddle the reader's chunks, in a report much longer than one chunk.
  std::string input = "ResultsMessageVersion: 1.2\r\n\r\n" + Q(""),
              expected = "ResultsMessageVersion: 1.1\r\n\r\n" + Q("");
  // Mixes the line kinds by divisibility. Id 10 has a value and a single line, giving 10: value 10
  // and 10: single. Id 12 has its marker alone, giving 12e: None. Id 15 has a marker and a single
  // line, so 15e: None. must precede 15: single although the ids match.
  for (int id = 10; id < 400; ++id) {
    const std::string n = std::to_string(id);
    input += n + "m: \r\n" + (id % 3 ? n + "m: value " + n + "\r\n" : "") + (id % 5 ? "" : n + ": single\r\n");
    expected += (id % 3 ? n + ": value " + n + "\r\n" : n + "e: None.\r\n") + (id % 5 ? "" : n + ": single\r\n");
  }
  input += "===\r\n";
  expected += "===\r\n";
  // The margin is small: the id lines make 8326 bytes against the 8192 required, so a shorter id
  // range or shorter texts can fail here, before anything is translated.
  ASSERT_GT(input.size(), 4u * 2048);
  EXPECT_EQ(Translated(input), expected);
}

TEST_F(TranslateReportTest, AMissingReportFailsAndLeavesNothing) {
  EXPECT_THROW(TranslateReport(FileLocation(report.c_str())), FileNotFoundError);
  EXPECT_EQ(ReadWholeFile(report), "");
  // An empty string read back could also come from an empty file. Looking at the folder rules that
  // out, and catches any other file left in it.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Root()));
}

}  // namespace
