/*
 * Writes entries through the static log functions, then reads the day's file back from disk and
 * checks its bytes, line by line. Python serves as an independent clock and calendar: it names the
 * files and gives the date lines and headers that are acceptable. A new file begins with a date
 * line, an empty line and a header, so a single entry makes four lines, and several tests count on
 * that layout. The remaining tests cover the move to a backup, the removal of old files, the dates
 * in file names and what happens without a storage root.
 */
#include "VYRClient/Log/Log.h"

#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VYRClient/Log/LogDate.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using peer_process::RunPython;
using peer_process::RunPythonWithArguments;
using peer_process::SplitLines;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// The lines of a file whose every line ends with CR LF; a lone CR or LF fails the test.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // For "a\r\nb\r\n" the first pass finds end = 1, takes "a" and goes on at 3; the second takes
    // "b" and stops at 6, the size.
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "the file does not end with CR LF";
    // A gtest ASSERT can't be used in a function that returns a value, so the loop is left by
    // hand. Going on would wrap npos + 2 round to 1 and scan the same text again.
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a lone CR or LF in: " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// rfind with position 0 matches at the start alone. Entry lines begin with three spaces, so an
// entry whose text starts with "At " isn't taken for a header.
bool IsHeader(const std::string& line) { return line.rfind("At ", 0) == 0; }

class LogTest : public client_test::ClientFixture {
protected:
  std::string LogFolder() const { return storage + "/__VYRData/__Global/Logs"; }
  // The name Python gives the file of the day `daysAgo` back, without its extension.
  std::string DayName(int daysAgo) const {
    // Subtracting calendar days, not multiples of 86400 seconds, keeps the name right across a
    // change to or from summer time.
    return SplitLines(RunPythonWithArguments(
        "import datetime, sys\n"
        "print((datetime.date.today() - datetime.timedelta(days=int(sys.argv[1]))).strftime('%Y%m%d'))\n",
        std::to_string(daysAgo)))[0];
  }
  std::string TodaysLog() const { return LogFolder() + "/" + DayName(0) + ".log"; }
  static double Now() { return std::stod(RunPython("import time\nprint(repr(time.time()))\n")); }
};

TEST_F(LogTest, TheFirstEntryOfADayStartsItsFileWithTheDateLine) {
  // The entry's time lies between the two readings. Python then prints a date and a header for
  // each whole second from one to the other: 100.9 and 101.2 give seconds 100 and 101, thus four
  // lines.
  const double before = Now();
  Log::MakeEntry("first entry");
  const double after = Now();
  // What the header and the date line may be, by Python's clock and calendar.
  const std::vector<std::string> expected = SplitLines(RunPythonWithArguments(
      "import sys, time\n"
      "t0, t1 = float(sys.argv[1]), float(sys.argv[2])\n"
      "for t in range(int(t0), int(t1) + 1):\n"
      "    local = time.localtime(t)\n"
      "    print(time.strftime('%B ', local) + str(local.tm_mday) + time.strftime(', %Y', local))\n"
      "    print(time.strftime('At %H:%M:%S %z - ', local))\n",
      std::to_string(before) + " " + std::to_string(after)));
  const std::vector<std::string> lines = CrLfLines(ReadWholeFile(TodaysLog()));
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> dates, headers;
  for (size_t i = 0; i + 1 < expected.size(); i += 2) {
    dates.push_back(expected[i]);
    headers.push_back(expected[i + 1]);
  }
  // Date and header are looked up separately, so they needn't come from the same second.
  EXPECT_NE(std::find(dates.begin(), dates.end(), lines[0]), dates.end()) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_NE(std::find(headers.begin(), headers.end(), lines[2]), headers.end()) << lines[2];
  EXPECT_EQ(lines[3], "   first entry");
}

TEST_F(LogTest, AHeaderIsWrittenOnlyWhenItDiffersFromTheLastOne) {
  Log::Write("Patches", "http://server/site", Stringy("one"));
  Log::Write("Patches", "http://server/site", Stringy("two"));
  Log::MakeEntry("three");
  Log::Write("Patches", "http://server/site", Stringy("four"));
  Log::Write("", "", Stringy("five"));
  Log::Write(Stringy("six"));
  const std::vector<std::string> lines = CrLfLines(ReadWholeFile(TodaysLog()));
  std::vector<std::string> entries;
  std::string lastHeader;
  std::vector<std::string> headerOf;  // the header each entry stands under
  for (size_t i = 2; i < lines.size(); ++i) {
    if (IsHeader(lines[i])) {
      // Headers hold the time, so a new second may bring a new header for the same site; what must
      // not happen is the same header twice in a row.
      EXPECT_NE(lines[i], lastHeader) << "a header repeated";
      lastHeader = lines[i];
    } else {
      entries.push_back(lines[i]);
      headerOf.push_back(lastHeader);
    }
  }
  // Stops the test unless there are six entries, which makes the headerOf indexes below valid, as
  // both vectors grow together.
  ASSERT_EQ(entries, (std::vector<std::string>{"   one", "   two", "   three", "   four", "   five", "   six"}));
  const std::string site = " - Patches (http://server/site)";
  auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  EXPECT_TRUE(endsWith(headerOf[0], site)) << headerOf[0];
  EXPECT_TRUE(endsWith(headerOf[2], " - ")) << headerOf[2];
  EXPECT_TRUE(endsWith(headerOf[3], site)) << headerOf[3];  // after an entry without a site
  EXPECT_TRUE(endsWith(headerOf[4], " - ")) << headerOf[4];
  EXPECT_EQ(headerOf[5], headerOf[4]);  // the entry line alone
}

TEST_F(LogTest, CarriageReturnsAndLineFeedsInTextsCannotStartLines) {
  Log::MakeEntry("a\r\nAt 00:00:00 +0000 - forged\nb\r");
  Log::Write("Si\nte", "de\rtail", Stringy("x"));
  const std::vector<std::string> lines = CrLfLines(ReadWholeFile(TodaysLog()));
  // Date line, empty line, then two headers with one entry line apiece. A line break let through
  // from a text would raise the count or fail in CrLfLines.
  ASSERT_EQ(lines.size(), 6u);
  // In the file a CR is a backslash and an "r", a LF a backslash and an "n"; the doubled
  // backslashes are C++ escapes.
  EXPECT_EQ(lines[3], "   a\\r\\nAt 00:00:00 +0000 - forged\\nb\\r");
  EXPECT_NE(lines[4].find(" - Si\\nte (de\\rtail)"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5], "   x");
}

TEST_F(LogTest, AFullDaysFileMovesToItsBackup) {
  const std::string log = TodaysLog();
  const std::string backup = LogFolder() + "/" + DayName(0) + ".bkg";
  const std::string text(1000, 'x');
  // The second round shows that an existing backup is replaced and not appended to.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::string marker = "round " + std::to_string(round);
    Log::MakeEntry(marker.c_str());
    struct stat status {};
    // A filler entry takes 1005 bytes: three spaces, 1000 characters and CR LF. The entry that
    // reaches the limit still stays in the file; the move comes with the following one, "next". If
    // stat fails the loop ends, and the assertion after it reports that.
    while (stat(log.c_str(), &status) == 0 && status.st_size < static_cast<off_t>(Log::cMaximumFileBytes))
      Log::MakeEntry(text.c_str());
    ASSERT_EQ(stat(log.c_str(), &status), 0);
    Log::MakeEntry("next");
    // The full file is the backup now, replacing the one before; a new file began.
    const std::string saved = ReadWholeFile(backup);
    EXPECT_GE(saved.size(), Log::cMaximumFileBytes);
    EXPECT_NE(saved.find("   " + marker + "\r\n"), std::string::npos);
    if (round == 2) {
      EXPECT_EQ(saved.find("   round 1\r\n"), std::string::npos);
    }
    const std::vector<std::string> lines = CrLfLines(ReadWholeFile(log));
    // The new file needs its own header, even if the last one in the old file was the same.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], CrLfLines(saved)[0]);  // the date line again
    EXPECT_TRUE(IsHeader(lines[2]));
    EXPECT_EQ(lines[3], "   next");
  }
}

TEST_F(LogTest, TheFirstEntryRemovesFilesAndBackupsMoreThanTenDaysOld) {
  // The old files are planted before the first entry, so the log folder has to be made here.
  ASSERT_TRUE(StoragePath::Create());
  const std::string elevenDays = DayName(11), tenDays = DayName(10), longAgo = DayName(400);
  const std::vector<std::string> removed = {elevenDays + ".log", elevenDays + ".bkg", longAgo + ".log"};
  // Ten days is the last age that is kept. The others stay because their name is no date, as with
  // month 13, or because their extension is neither log nor bkg.
  const std::vector<std::string> kept = {tenDays + ".log", tenDays + ".bkg", "notes.log", "20261301.log",
                                         elevenDays + ".txt"};
  for (const std::string& name : removed) ASSERT_TRUE(WriteWholeFile(LogFolder() + "/" + name, "old\r\n"));
  for (const std::string& name : kept) ASSERT_TRUE(WriteWholeFile(LogFolder() + "/" + name, "old\r\n"));
  Log::MakeEntry("today");
  struct stat status {};
  for (const std::string& name : removed) EXPECT_NE(stat((LogFolder() + "/" + name).c_str(), &status), 0) << name;
  for (const std::string& name : kept) EXPECT_EQ(stat((LogFolder() + "/" + name).c_str(), &status), 0) << name;
  // Only the first entry of the process cleans up.
  ASSERT_TRUE(WriteWholeFile(LogFolder() + "/" + elevenDays + ".log", "old\r\n"));
  Log::MakeEntry("again");
  EXPECT_EQ(stat((LogFolder() + "/" + elevenDays + ".log").c_str(), &status), 0);
}

TEST_F(LogTest, LogDatesNameTheirDaysAndReadThemBackFromFileNames) {
  EXPECT_EQ(LogDate(5, december, 2026).PrettyName(), "December 5, 2026");
  EXPECT_EQ(LogDate(1, january, 1971).PrettyName(), "January 1, 1971");
  // A month out of range gives an empty name and leaves the space before the day.
  EXPECT_EQ(LogDate(5, static_cast<Month>(13), 2026).PrettyName(), " 5, 2026");
  // 10 and 11 lie on both sides of the clean-up limit, and 366 days back is in an earlier year
  // whatever today is.
  for (int daysAgo : {0, 1, 10, 11, 366}) {
    const LogDate date(static_cast<uint32_t>(daysAgo));
    char name[16];
    snprintf(name, sizeof name, "%04u%02u%02u", static_cast<unsigned>(date.year), static_cast<unsigned>(date.month),
             static_cast<unsigned>(date.day));
    EXPECT_EQ(name, DayName(daysAgo)) << daysAgo;
  }
  const struct {
    const char* path;
    bool read;
    LogDate expected;
  } rows[] = {
      {"/logs/20261205.log", true, LogDate(5, december, 2026)},
      {"20000229.bkg", true, LogDate(29, february, 2000)},
      {"19710101.log", true, LogDate(1, january, 1971)},
      {"19701231.log", false, LogDate()},
      {"99990101.log", false, LogDate()},
      {"20261301.log", false, LogDate()},
      {"20261200.log", false, LogDate()},
      {"20261232.log", false, LogDate()},
      {"notes.log", false, LogDate()},
  };
  for (const auto& row : rows) {
    // This start value is in none of the rows, so a call that returns true without setting the
    // date fails.
    LogDate date(1, january, 1980);
    EXPECT_EQ(LogDate::ConvertFileLocationToLogDate(FileLocation(row.path), date), row.read) << row.path;
    if (row.read) {
      EXPECT_TRUE(date == row.expected) << row.path;
    }
  }
}

TEST_F(LogTest, EntriesGoToTheTraceAndLoggingNeverThrows) {
  WriteSettingsWithTrace({});
  // MakeEntry must keep the exception to itself, while Log::Write lets it out to its caller. The
  // trace gets the entry although no file can be made.
  StoragePath::ResetForTests();  // no storage root: the file cannot be made
  EXPECT_NO_THROW(Log::MakeEntry("nowhere to go"));
  EXPECT_THROW(Log::Write(Stringy("direct")), UnsetStorageLocation);
  EXPECT_NE(ReadWholeFile(trace).find(": DebugMessage (nowhere to go)\n"), std::string::npos);
}

}  // namespace
