// The report document: file header, site and question-results sections, message state
// lines, copied files and the end line, CR LF throughout. Expected bytes are written out
// from the format; Python reads the date and the whole document back.
#include "VYRClient/ServerExchange/ReportFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/TemporaryFolder.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/AdviceList/RelevanceFixture.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// A leaf that is relevant (id 11) and one that is not (id 12), under a relevant digest.
constexpr const char cTwoLeaves[] =
    "Content-Type: multipart/digest; boundary=\"f\"\r\n"
    "X-Sorvel-Id: 1\r\n"
    "\r\n"
    "--f\r\n"
    "\r\n"
    "Subject: A\r\n"
    "X-Sorvel-Id: 11\r\n"
    "X-Relevant-When: true\r\n"
    "\r\n"
    "body A\r\n"
    "--f\r\n"
    "\r\n"
    "Subject: B\r\n"
    "X-Sorvel-Id: 12\r\n"
    "X-Relevant-When: false\r\n"
    "\r\n"
    "body B\r\n"
    "--f--\r\n";

// Reads a report as a server would, from the bytes alone (tests/TestSupport/report_reader.py):
// every line must end with CR LF; prints the header's keys and values, each section's header
// and body, and "end".
const std::string cReader = "import runpy, sys\nsys.path.insert(0, '" VYR_SOURCE_DIR
                            "/tests/TestSupport')\nrunpy.run_module('report_reader', run_name='__main__')\n";

// Fixes what a report takes from global state, so that a test can spell the expected bytes out:
// computer id 1234, sequence number 17 and an epoch file whose first line is 4711. The temporary
// folder and the options outlive a test object, which is why SetUp sets them afresh and TearDown
// puts them back.
class ReportFileTest : public relevance_test::RelevanceFixture {
protected:
  void SetUp() override {
    RelevanceFixture::SetUp();
    OptionsManager::ResetForTests();
    // mkdir fails on an existing folder, so the root must not hold a "tmp" yet. Reports are
    // created in this folder, and it has to exist before the first one is written.
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    SetTemporaryFolder(FileLocation(temporary.c_str()));
    OptionsManager::The().SetComputerId(1234);
    OptionsManager::The().SetReportSequenceNumber(17);
    // The second line must not turn up in a report: the header takes the epoch from the first line
    // alone.
    ASSERT_TRUE(WriteWholeFile(epochPath, "4711\r\nmore text\r\n"));
  }
  void TearDown() override {
    // Drops the path of this test's folder before the base fixture ends, so that a later test does
    // not create files under it.
    SetTemporaryFolder(FileLocation());
    OptionsManager::ResetForTests();
    RelevanceFixture::TearDown();
  }

  static std::string Content(const ReportFile& report) { return ReadWholeFile(report.GetPath()); }
  // The file header's lines before the date and after it, the date taken out.
  static std::string WithoutDate(const std::string& document, std::string* date = nullptr) {
    // Cuts the Date line out with its CR LF, since its value changes from run to run: at + 6 skips
    // "Date: " and end + 2 skips the line break. A document without that line comes back whole and
    // leaves *date as it was.
    const size_t at = document.find("Date: ");
    if (at == std::string::npos) return document;
    const size_t end = document.find("\r\n", at);
    if (date) *date = document.substr(at + 6, end - at - 6);
    return document.substr(0, at) + document.substr(end + 2);
  }
  Site* MakeNamedSite(const char* name, uint32_t version) {
    Site* site = MakeSite(name);
    site->version = version;
    return site;
  }

  const std::string temporary = root + "/tmp";
  const std::string epochPath = root + "/ActionSiteEpoch.txt";
  // Must stay declared after epochPath: members are initialised in declaration order, and this one
  // is built from that string's characters.
  const FileLocation epoch{epochPath.c_str()};
};

TEST_F(ReportFileTest, WritesTheFileHeaderLinesInOrder) {
  const std::string hundred(100, 'x');
  struct Case {
    const char* what;
    std::string epochText;
    bool fullRange;
    std::string epochValue;
    // The range start is 0 for a complete report and the current sequence number, 17 here, for any
    // other; the range end is 17 in both.
    const char* rangeStart;
  };
  const Case cases[] = {
      {"the epoch's first line, CR LF ending it", "4711\r\nmore text\r\n", false, "4711", "17"},
      {"a complete report starts its range at 0", "4711\r\nmore", true, "4711", "0"},
      {"a lone CR ends the epoch line", "ab\rcd\n", false, "ab", "17"},
      {"a LF at once gives an empty epoch", "\nlater", false, "", "17"},
      {"100 bytes without a break give the first 64", hundred, false, hundred.substr(0, 64), "17"},
      {"an empty epoch file gives an empty value", "", true, "", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteWholeFile(epochPath, c.epochText));
    ReportFile report(epoch, c.fullRange);
    // Built from an epoch file and a flag alone, a report has no file on disk until something is
    // written to it.
    EXPECT_FALSE(report.Created());
    report.AddFileHeader();
    // Writes the closing "===" line and closes the file. Created stays true afterwards, so the
    // path can still be read.
    report.ReportEnd();
    EXPECT_TRUE(report.Created());
    EXPECT_FALSE(report.IsOpen());
    std::string date;
    EXPECT_EQ(WithoutDate(Content(report), &date),
              "ResultsMessageVersion: 1.2\r\n"
              "ComputerID: 1234\r\n"
              "ActionSiteEpoch: " +
                  c.epochValue +
                  "\r\n"
                  "ReportSequenceRangeStart: " +
                  c.rangeStart +
                  "\r\n"
                  "ReportSequenceRangeEnd: 17\r\n"
                  "\r\n"
                  "===\r\n");
    // The comparison above no longer shows where the Date line stood; this pins it directly after
    // the epoch line.
    EXPECT_NE(Content(report).find("\r\nActionSiteEpoch: " + c.epochValue + "\r\nDate: "), std::string::npos);
    // RFC 822 with a four-digit year and a numeric zone, the local time now.
    EXPECT_EQ(peer_process::RunPython(R"(
import sys, re, time, email.utils
text = open(sys.argv[1]).read()
assert re.fullmatch(r'[A-Z][a-z]{2}, \d{1,2} [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4}', text), text
when = email.utils.parsedate_to_datetime(text)
print(abs(when.timestamp() - time.time()) < 120, when.utcoffset().total_seconds() == time.localtime().tm_gmtoff)
)",
                                      date),
              "True True\n");
  }
}

TEST_F(ReportFileTest, AMissingEpochFileFailsAfterTheFirstTwoLines) {
  ASSERT_EQ(std::remove(epochPath.c_str()), 0);
  ReportFile report(epoch, false);
  // AddSiteHeader writes the file header first when the report has none yet, so the missing epoch
  // file shows up here. The two lines written before the throw stay in the file.
  EXPECT_THROW(report.AddSiteHeader(MakeNamedSite("sales", 3)), FileNotFoundError);
  EXPECT_TRUE(report.Created());
  EXPECT_EQ(Content(report), "ResultsMessageVersion: 1.2\r\nComputerID: 1234\r\n");
}

TEST_F(ReportFileTest, WritesSectionsThatAServerReadsBack) {
  Site* sales = MakeSite("sales");
  sales->version = 7;
  // Holds two escapes that the SiteURL line shows decoded: %20 becomes a space and %41 becomes
  // "A".
  sales->SetSiteLocator(URL(ConstData("http://127.0.0.1/sales%20site?a=%41")));
  const std::string answers = "5: yes\r\n12: a\r\n12: b\r\n";
  const std::string answersPath = root + "/answers";
  ASSERT_TRUE(WriteWholeFile(answersPath, answers));

  ReportFile report(epoch, false);
  report.AddSiteHeader(sales);
  // The flag picks the sign before the id: true gives "=101", and false on the next call gives
  // "!102".
  report.AddSorvelStateAbsolute(101, true);
  report.AddSorvelStateAbsolute(102, false);
  // The largest 32-bit id; printed as a signed number it would come out as -1.
  report.AddSorvelStateAbsolute(4294967295ul, true);
  // True names the section ActionResults and false RetrievedProperties. The header brings no
  // answers with it: they come from AddFile, and the second section, which gets none, has an empty
  // body.
  report.AddQuestionResultsHeader(sales, true);
  report.AddFile(FileLocation(answersPath.c_str()));
  report.AddQuestionResultsHeader(sales, false);
  report.ReportEnd();

  std::string date;
  const std::string document = WithoutDate(Content(report), &date);
  const std::string sectionHead = "SiteName=sales;SiteVersion=7;SiteURL=http://127.0.0.1/sales site?a=A;";
  EXPECT_EQ(peer_process::RunPython(cReader, Content(report)),
            "header ResultsMessageVersion=1.2\n"
            "header ComputerID=1234\n"
            "header ActionSiteEpoch=4711\n"
            "header Date=" +
                date +
                "\n"
                "header ReportSequenceRangeStart=17\n"
                "header ReportSequenceRangeEnd=17\n"
                "section " +
                sectionHead + "SiteType=Sorvel | =101,!102,=4294967295\n" + "section " + sectionHead +
                "SiteType=Questions;SiteSubType=ActionResults | 5: yes,12: a,12: b\n" + "section " + sectionHead +
                "SiteType=Questions;SiteSubType=RetrievedProperties | \n"
                "end\n");
  // The same bytes as the format spells them.
  const std::string head = "===\r\nSiteName: sales\r\nSiteVersion: 7\r\nSiteURL: http://127.0.0.1/sales site?a=A\r\n";
  // The first blank line ends the file header, and + 4 steps over its two CR LF pairs, so the rest
  // starts at the first "===".
  const std::string sections = document.substr(document.find("\r\n\r\n") + 4);
  // "===" opens a section, and the one with nothing after it ends the report. No blank line stands
  // between a section's body and the next "===".
  EXPECT_EQ(sections, head + "SiteType: Sorvel\r\n\r\n=101\r\n!102\r\n=4294967295\r\n" + head +
                          "SiteType: Questions\r\nSiteSubType: ActionResults\r\n\r\n" + answers + head +
                          "SiteType: Questions\r\nSiteSubType: RetrievedProperties\r\n\r\n===\r\n");
}

// Escaped line breaks in a gather URL stay escaped: a raw CR or LF would end the
// SiteURL line and start a header line the URL wrote.
TEST_F(ReportFileTest, TheSiteURLLineCarriesNoLineBreak) {
  // The address mixes both kinds of escape: %20 and %41 are decoded as usual, while %0D and %0A
  // are written as they came.
  Site* site = MakeNamedSite("sales", 3);
  site->SetSiteLocator(URL(ConstData("http://127.0.0.1/a%0D%0ASiteType:%20Questions%0Ab%0Dc?d=%41")));
  ReportFile report(epoch, false);
  report.AddSiteHeader(site);
  report.ReportEnd();
  const std::string document = WithoutDate(Content(report));
  const std::string sections = document.substr(document.find("\r\n\r\n") + 4);
  EXPECT_EQ(sections,
            "===\r\nSiteName: sales\r\nSiteVersion: 3\r\n"
            "SiteURL: http://127.0.0.1/a%0D%0ASiteType: Questions%0Ab%0Dc?d=A\r\n"
            "SiteType: Sorvel\r\n\r\n===\r\n");
  const std::string read = peer_process::RunPython(cReader, Content(report));
  // Had the breaks been decoded, the reader would meet a separate SiteType line naming Questions.
  // Here that text stays inside the SiteURL value and the section's type is still Sorvel.
  EXPECT_NE(read.find("section SiteName=sales;SiteVersion=3;SiteURL=http://127.0.0.1/a%0D%0ASiteType: "
                      "Questions%0Ab%0Dc?d=A;SiteType=Sorvel | \n"),
            std::string::npos)
      << read;
}

TEST_F(ReportFileTest, ASiteWithoutANameOrURLWritesEmptyValues) {
  Site* site = MakeNamedSite("plain", 0);
  const Stringy kept = site->name;
  // Empties the name alone. The SiteURL line still ends in "plain", so the address does not follow
  // the name, and version 0 is written as "0" rather than left empty.
  site->name = Stringy("");
  ReportFile report(site, epoch, false);
  report.AddSiteHeader(site);
  // Unlike ReportEnd, ReportClose adds no "===" line, so the file stops after the section header's
  // blank line.
  report.ReportClose();
  site->name = kept;
  EXPECT_EQ(Content(report),
            "===\r\nSiteName: \r\nSiteVersion: 0\r\nSiteURL: http://127.0.0.1/plain\r\n"
            "SiteType: Sorvel\r\n\r\n");
}

TEST_F(ReportFileTest, APendingSectionFileHasNoFileHeader) {
  ASSERT_EQ(std::remove(epochPath.c_str()), 0);  // never read
  Site* site = MakeNamedSite("sales", 2);
  // Given a site, the constructor creates and opens the file at once, and AddSiteHeader then puts
  // no file header before the section. The complete-report flag leaves no trace in these bytes.
  ReportFile report(site, epoch, true);
  EXPECT_TRUE(report.Created());
  EXPECT_TRUE(report.IsOpen());
  report.AddSiteHeader(site);
  report.AddSorvelStateAbsolute(9, false);
  report.ReportEnd();
  EXPECT_EQ(Content(report),
            "===\r\nSiteName: sales\r\nSiteVersion: 2\r\nSiteURL: http://127.0.0.1/sales\r\n"
            "SiteType: Sorvel\r\n\r\n!9\r\n===\r\n");
}

TEST_F(ReportFileTest, WritesEachMessageStateFromItsNotationAndFlags) {
  Site* site = MakeNamedSite("sales", 1);
  IndexFile(site, "content.adv", cTwoLeaves);
  AdviceList& list = AdviceList::TheAdviceList();
  struct Case {
    const char* what;
    bool absolute;
    const char* lines;
  };
  const Case cases[] = {
      {"changes since the last report", false, "+11\r\n-12\r\n"},
      {"absolute states", true, "=11\r\n!12\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Neither the constructor nor the state calls write a section header, so the file holds just
    // the state lines.
    ReportFile report(site, epoch, false);
    for (unsigned long i = 0; i < list.Count(); ++i) {
      // The digest around the two messages has an entry in the list too; it is not a leaf and gets
      // no line.
      if (!list[i].flags.Leaf()) continue;
      if (c.absolute)
        report.AddSorvelStateAbsolute(list[i]);
      else
        report.AddSorvelStateDiff(list[i]);
    }
    report.ReportClose();
    EXPECT_EQ(Content(report), c.lines);
  }
}

TEST_F(ReportFileTest, CopiesAFileUnchangedAcrossChunks) {
  std::string bytes;
  // As 7 is odd, i * 7 % 256 runs through all 256 byte values before it repeats, so 3000 bytes
  // hold each of them at least 11 times.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7 % 256);  // NUL, lone CR and LF too
  const std::string path = root + "/copied";
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  ReportFile report(MakeNamedSite("sales", 1), epoch, false);
  report.AddFile(FileLocation(path.c_str()));
  // A second copy must follow the first rather than replace it.
  report.AddFile(FileLocation(path.c_str()));
  report.ReportClose();
  EXPECT_EQ(Content(report), bytes + bytes);
  // The report is closed by now, yet a missing source file still throws instead of being passed
  // over.
  EXPECT_THROW(report.AddFile(FileLocation((root + "/absent").c_str())), FileNotFoundError);
}

TEST_F(ReportFileTest, EndsOnlyAnOpenFileAndRemovesItWhenDone) {
  std::string first, second;
  {
    ReportFile unused(epoch, false);
    // Ending or closing a report that was never written to creates no file, and its path is an
    // empty string, not null.
    unused.ReportEnd();
    unused.ReportClose();
    EXPECT_FALSE(unused.Created());
    EXPECT_STREQ(unused.GetPath(), "");
  }
  {
    // Both reports are open at the same time, so their file names must differ.
    ReportFile a(epoch, false), b(epoch, false);
    a.AddFileHeader();
    b.AddFileHeader();
    first = a.GetPath();
    second = b.GetPath();
    EXPECT_NE(first, second);
    // rfind with position 0 matches at the start alone, which makes this a test for the prefix.
    EXPECT_EQ(first.rfind(temporary + "/__tkc", 0), 0u) << first;
    a.ReportClose();
    const std::string closed = Content(a);
    a.ReportEnd();  // closed: nothing more is written
    EXPECT_EQ(Content(a), closed);
    // The file ends with the header's blank line: neither ReportClose nor the later ReportEnd
    // added "===".
    EXPECT_EQ(closed.substr(closed.size() - 4), "\r\n\r\n");
  }
  struct stat status;
  // Both reports went out of scope above, which deletes their files. lstat does not follow links,
  // so a leftover link would be noticed as well.
  EXPECT_NE(lstat(first.c_str(), &status), 0);
  EXPECT_NE(lstat(second.c_str(), &status), 0);
}

TEST_F(ReportFileTest, NeverWritesThroughATakenTemporaryName) {
  // Whatever holds the next names, a link to a file elsewhere included, stays untouched.
  const std::string victim = root + "/victim";
  ASSERT_TRUE(WriteWholeFile(victim, "keep"));
  // Shows which number the temporary names have reached, from which the following ones can be
  // foretold.
  ReportFile probe(epoch, false);
  probe.AddFileHeader();
  std::string name = probe.GetPath();
  // Splits the name before its trailing digits. If it ended in 41, next would be 42, the links
  // would take 42, 43 and 44, and the new report would have to land on 45.
  const size_t digits = name.find_last_not_of("0123456789") + 1;
  const unsigned long next = std::stoul(name.substr(digits)) + 1;
  for (unsigned long n = next; n < next + 3; ++n)
    ASSERT_EQ(symlink(victim.c_str(), (name.substr(0, digits) + std::to_string(n)).c_str()), 0);
  ReportFile report(epoch, false);
  report.AddFileHeader();
  report.ReportEnd();
  EXPECT_EQ(ReadWholeFile(victim), "keep");
  // Taken names are passed over one number at a time, so the first free one is next + 3.
  EXPECT_EQ(std::string(report.GetPath()), name.substr(0, digits) + std::to_string(next + 3));
}

}  // namespace
