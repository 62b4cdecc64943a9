// The evaluation periods of content files: the spread factor table, the spread offset
// (also for periods near the largest interval), the greatest common divisors of the
// periods met, the due test, and the periods a first read gives a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Universe/Time/TextToInterval.h"
#include "VYRClient/AdviceList/EvaluationPeriods.h"
#include "VYRClient/Message/MessageFile.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

// Times in this file are whole microseconds, the unit TimeInterval is built from here, so 10 * cM
// is 600000000.
constexpr int64_t cS = 1000000;
constexpr int64_t cM = 60 * cS;
constexpr int64_t cH = 60 * cM;
constexpr int64_t cLargest = INT64_MAX;
// The values 0 to 32, each once, in the order files receive them. A factor is per mille of the
// period and is built on ten times the entry, so the largest is 324 and an offset stays below a
// third of its period.
constexpr int32_t cSpreadTable[33] = {0, 32, 16, 8, 24, 4, 20, 12, 28, 2, 26, 6,  10, 22, 18, 14, 30,
                                      1, 17, 31, 7, 21, 3, 27, 13, 19, 5, 29, 15, 9,  25, 11, 23};

TimeInterval Us(int64_t microseconds) { return TimeInterval(microseconds); }

// The last digit of a factor is not fixed, so a range is accepted: position 1 holds 32 and allows
// 320 to 324. The remainder by 33 makes position 33 expect the first entry again.
void ExpectSpreadEntry(int32_t factor, unsigned position) {
  EXPECT_GE(factor, cSpreadTable[position % 33] * 10) << "position " << position;
  EXPECT_LE(factor, cSpreadTable[position % 33] * 10 + 4) << "position " << position;
}

class MessageFilePeriodsTest : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    site = MakeSite("periods");
  }
  // Registers a location without writing anything to disk; the period tests that use it set the
  // periods directly and never read the file.
  MessageFile* NewFile(const std::string& name) {
    return site->AddMessageFile(FileLocation((SiteFolder(site) + "/" + name).c_str()));
  }
  Site* site = nullptr;
};

TEST_F(MessageFilePeriodsTest, SpreadFactorsFollowTheTable) {
  // One call more than the table has entries, so the last one checks the wrap to the start. The
  // sequence has to stand at its first entry when a test begins, or all positions would be
  // shifted.
  for (unsigned position = 0; position < 34; ++position) ExpectSpreadEntry(GetSpreadFactor(), position);
}

// A position is used up when a file takes a factor, not when a file is made. The half-second file
// takes none, so the file after it gets position 2 rather than 3.
TEST_F(MessageFilePeriodsTest, EachFileGetsItsSpreadOnce) {
  struct Case {
    const char* name;
    int64_t period0;
    unsigned position;  // in the table; none for a period below a second
  };
  const unsigned none = ~0u;
  // For the file named third, position 2 gives a factor of 160 to 164, so its ten minutes lead to
  // an offset between 96 and 98.4 seconds.
  const std::vector<Case> cases = {
      {"first", cH, 0}, {"second", cH, 1}, {"half a second", cS / 2, none}, {"third", 10 * cM, 2}, {"fourth", cS, 3},
  };
  std::vector<MessageFile*> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageFile* file = NewFile(std::string(c.name) + ".adv");
    files.push_back(file);
    // -1 marks a factor not chosen yet. It has to differ from 0, which is a valid choice and the
    // one a period below a second gets.
    EXPECT_EQ(file->spreadFactor, -1);
    file->SetEvaluationPeriod(Us(c.period0), Us(2 * c.period0), Us(5 * cS));
    if (c.position == none)
      EXPECT_EQ(file->spreadFactor, 0);
    else
      ExpectSpreadEntry(file->spreadFactor, c.position);
    // The offset comes from the first period alone; the second one, twice as long here, has no
    // part in it. One hour at factor 320 gives 19 minutes 12 seconds.
    EXPECT_EQ(file->spreadOffset, Us(c.period0 * file->spreadFactor / 1000));
    EXPECT_EQ(file->period0, Us(c.period0));
    EXPECT_EQ(file->period1, Us(2 * c.period0));
    EXPECT_EQ(file->lastPass, Us(5 * cS));
  }
  // Chosen once: a later period keeps the factor, the half-second file's 0 too.
  for (MessageFile* file : files) {
    const int32_t factor = file->spreadFactor;
    // The offset is worked out again from the new period with the old factor: 24 hours at 160 per
    // mille is 3 hours 50 minutes 24 seconds.
    file->SetEvaluationPeriod(Us(24 * cH), Us(cLargest), Us(7 * cS));
    EXPECT_EQ(file->spreadFactor, factor);
    EXPECT_EQ(file->spreadOffset, Us(24 * cH * factor / 1000));
    // A reset clears the periods, the last pass and the offset but leaves the factor, so the file
    // returns to the same place in the spread when it next gets a period.
    file->ResetEvaluationPeriod();
    EXPECT_EQ(file->spreadFactor, factor);
    for (TimeInterval zeroed : {file->period0, file->period1, file->lastPass, file->spreadOffset})
      EXPECT_EQ(zeroed, TimeInterval::Zero());
  }
}

// The largest period times a factor of 324 does not fit in 64 bits, so a plain product followed by
// a division would overflow. The expected offsets are therefore literals and not computed here.
TEST_F(MessageFilePeriodsTest, VeryLongPeriodKeepsItsSpreadOffset) {
  // Offsets from Python: (period * factor) // 1000.
  struct Case {
    const char* text;
    int64_t period;
    int32_t factor;
    int64_t offset;
  };
  // The one-microsecond-shorter period at 160 gives an offset lower by one, which a calculation
  // with rounded floating point would lose. 200000000 days is beyond the range and is read as the
  // largest interval.
  const std::vector<Case> cases = {
      {"106751991 days, 04:00:54.775807", cLargest, 324, 2988372539940947361},
      {"106751991 days, 04:00:54.775807", cLargest, 160, 1475739525896764129},
      {"106751991 days, 04:00:54.775807", cLargest, 4, 36893488147419103},
      {"106751991 days, 04:00:54.775806", cLargest - 1, 160, 1475739525896764128},
      {"106751990 days", 9223371936000000000, 324, 2988372507264000000},
      {"200000000 days", cLargest, 324, 2988372539940947361},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.factor));
    const TimeInterval period = TextToInterval(ConstData(c.text));
    ASSERT_EQ(period, Us(c.period));
    MessageFile* file = NewFile("long.adv");
    // A factor set beforehand is kept, so these files take nothing from the table and the sequence
    // is still at its start for the check after the loop.
    file->spreadFactor = c.factor;
    file->SetEvaluationPeriod(period, period, Us(cH));
    EXPECT_EQ(file->spreadOffset, Us(c.offset));
    // Not due again within the pass's period; due when never passed.
    EXPECT_FALSE(TimeToEvaluate(period, Us(cH), Us(2 * cH), file->spreadOffset, TimeInterval::Zero()));
    // A last pass of zero stands for never passed, and makes the file due even though the change
    // time is zero as well.
    EXPECT_TRUE(TimeToEvaluate(period, TimeInterval::Zero(), Us(2 * cH), file->spreadOffset, TimeInterval::Zero()));
    site->DeleteMessageFile(file);
  }
  // Through the table: the second file gets 320 to 324 per mille of the largest period.
  GetSpreadFactor();
  MessageFile* file = NewFile("table.adv");
  file->SetEvaluationPeriod(TimeInterval::Largest(), TimeInterval::Largest(), Us(cH));
  ExpectSpreadEntry(file->spreadFactor, 1);
  // The bounds divide before multiplying to stay within 64 bits. That drops a remainder of 807,
  // which at factor 324 is worth 261 microseconds, so the upper bound uses 325 to leave room for
  // it.
  EXPECT_GE(file->spreadOffset, Us(cLargest / 1000 * 320));
  EXPECT_LE(file->spreadOffset, Us(cLargest / 1000 * 325));
}

// Division in C++ rounds toward zero, while slots of time need rounding down: -7 by 2 is -4 here
// and not -3, and an exact -8 by 2 stays -4.
TEST(MessageFilePeriodsRules, FloorDivision) {
  // Expected values from Python's //.
  struct Case {
    int64_t a, b, floor;
  };
  const std::vector<Case> cases = {
      {7, 2, 3},
      {-7, 2, -4},
      {-8, 2, -4},
      {0, 5, 0},
      {-1, cH, -1},
      {cLargest, cH, 2562047788},
      {INT64_MIN, 2, -4611686018427387904},
      {INT64_MIN, 3, -3074457345618258603},
  };
  for (const Case& c : cases) EXPECT_EQ(tfloor(c.a, c.b), c.floor) << c.a << " // " << c.b;
}

// Time is cut into slots one period long, whose starts the spread moves earlier. A file is due
// when this pass lies in a later slot than the last one and the change is no older than the start
// of the last pass's slot. A period of half a second or a file never passed is due regardless of
// the change.
TEST(MessageFilePeriodsRules, DueTest) {
  // Values from Python running the rule on integers.
  struct Case {
    const char* what;
    int64_t period, lastPass, thisPass, spread, change;
    bool due;
  };
  const int64_t last = 10 * cH + 30 * cM;  // the last pass began at 10:30
  // With an hour's period and a spread of 12 minutes, slots start at 9:48 and 10:48. The last pass
  // at 10:30 belongs to the 9:48 slot, so 10:47 is too early, and at 10:48 a change at 9:48 counts
  // while one a microsecond older does not.
  const std::vector<Case> cases = {
      {"half-second period", cS / 2, last, last + cM, 0, 0, true},
      {"never passed", cH, 0, 10 * cH, 0, 0, true},
      {"20 minutes later, before the hour", cH, last, 10 * cH + 50 * cM, 0, 10 * cH + 40 * cM, false},
      {"after the hour, changed at the slot start", cH, last, 11 * cH + 5 * cM, 0, 10 * cH, true},
      {"after the hour, changed after the last pass", cH, last, 11 * cH + 5 * cM, 0, 10 * cH + 45 * cM, true},
      {"after the hour, changed before the slot", cH, last, 11 * cH + 5 * cM, 0, 10 * cH - 1, false},
      {"two hours later, changed at the slot start", cH, last, 12 * cH + 5 * cM, 0, 10 * cH, true},
      {"spread 12 minutes, before 10:48", cH, last, 10 * cH + 47 * cM, 12 * cM, 10 * cH + 40 * cM, false},
      {"spread 12 minutes, at 10:48, changed at 9:48", cH, last, 10 * cH + 48 * cM, 12 * cM, 9 * cH + 48 * cM, true},
      {"spread 12 minutes, changed before 9:48", cH, last, 10 * cH + 48 * cM, 12 * cM, 9 * cH + 48 * cM - 1, false},
      {"spread 40 minutes, 10:50", cH, last, 10 * cH + 50 * cM, 40 * cM, 10 * cH + 40 * cM, false},
      {"spread 40 minutes, 11:21, changed at 10:20", cH, last, 11 * cH + 21 * cM, 40 * cM, 10 * cH + 20 * cM, true},
      {"spread 40 minutes, changed before 10:20", cH, last, 11 * cH + 21 * cM, 40 * cM, 10 * cH + 20 * cM - 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToEvaluate(Us(c.period), Us(c.lastPass), Us(c.thisPass), Us(c.spread), Us(c.change)), c.due)
        << c.what;
  }
}

TEST(MessageFilePeriodsRules, GreatestCommonDivisors) {
  struct Case {
    const char* what;
    std::vector<int64_t> periods;
    int64_t gcd;  // from Python's math.gcd over max(period, 1 s)
  };
  // Each period is raised to a second before it joins, but the result is not: 1.5 and 2.5 seconds
  // give half a second. Seven seconds and ten minutes share no more than one second.
  const std::vector<Case> cases = {
      {"ten and fifteen minutes", {10 * cM, 15 * cM}, 5 * cM},
      {"below a second", {cS / 2}, cS},
      {"zero and negative", {0, -5 * cS}, cS},
      {"1.5 and 2.5 seconds", {3 * cS / 2, 5 * cS / 2}, cS / 2},
      {"the same twice", {cH, cH}, cH},
      {"six, four, six seconds", {6 * cS, 4 * cS, 6 * cS}, 2 * cS},
      {"seven seconds and ten minutes", {7 * cS, 10 * cM}, cS},
      {"largest alone", {cLargest}, cLargest},
      {"largest and a second", {cLargest, cS}, 1},
  };
  const TimeInterval never = TimeInterval::Largest();
  // With no period taken in, the two results differ: the first answers one second, the second the
  // largest interval.
  EvaluationPeriodState none;
  EXPECT_EQ(none.GetNextEvaluationTimeInterval0(), TimeInterval::Second());
  EXPECT_EQ(none.GetNextEvaluationTimeInterval1(), never);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each state is fed through one of its two functions, so the checks below also show that the
    // other result keeps its empty answer.
    EvaluationPeriodState only0, only1;
    // These divisors are shared by the whole process, so what an earlier case left would otherwise
    // enter this one's result.
    NewAdvisoryReceiver::ResetEvaluationTimes();
    for (int64_t period : c.periods) {
      only0.Gcd0(Us(period));
      only1.Gcd1(Us(period));
      // One call feeds both shared results, unlike Gcd0 and Gcd1, which feed one each.
      NewAdvisoryReceiver::Gcd(Us(period));
    }
    EXPECT_EQ(only0.GetNextEvaluationTimeInterval0(), Us(c.gcd));
    EXPECT_EQ(only0.GetNextEvaluationTimeInterval1(), never);
    EXPECT_EQ(only1.GetNextEvaluationTimeInterval0(), TimeInterval::Second());
    EXPECT_EQ(only1.GetNextEvaluationTimeInterval1(), Us(c.gcd));
    EXPECT_EQ(NewAdvisoryReceiver::GetNextEvaluationTimeInterval0(), Us(c.gcd));
    EXPECT_EQ(NewAdvisoryReceiver::GetNextEvaluationTimeInterval1(), Us(c.gcd));
    // Reset: nothing held again.
    NewAdvisoryReceiver::ResetEvaluationTimes();
    EXPECT_EQ(NewAdvisoryReceiver::GetNextEvaluationTimeInterval0(), TimeInterval::Second());
    EXPECT_EQ(NewAdvisoryReceiver::GetNextEvaluationTimeInterval1(), never);
  }
}

// A digest of two relevant messages declaring 10 and 15 minutes; `outer` adds fields to
// the outermost message.
std::string PeriodDigest(const std::string& outer) {
  // The text of outer goes in front of the blank line that ends the header, so it must be empty or
  // consist of whole lines, each with its own line end.
  return "Content-Type: multipart/digest; boundary=\"p\"\r\n"
         "X-Relevant-When: true\r\n" +
         outer +
         "\r\n"
         "--p\r\n"
         "\r\n"
         "Subject: Ten minutes\r\n"
         "X-Relevant-When: true\r\n"
         "X-Relevance-Evaluation-Period: 0:10:00\r\n"
         "\r\n"
         "ten\r\n"
         "--p\r\n"
         "\r\n"
         "Subject: Fifteen minutes\r\n"
         "X-Relevant-When: true\r\n"
         "X-Relevance-Evaluation-Period: 0:15:00\r\n"
         "\r\n"
         "fifteen\r\n"
         "--p--\r\n";
}

// A first read sets both periods to the greatest common divisor over the file's messages. An
// outermost message without a period brings one second, which pulls 10 and 15 minutes down to a
// second; with 15 minutes on it the result is 5 minutes. The five entries are the outermost
// message, two parts and the message in each.
TEST_F(MessageFilePeriodsTest, FirstReadGivesTheOutermostDefault) {
  struct Case {
    const char* what;
    const char* scenario;  // of make_content_file.py, or null for the digest above
    std::string outer;
    unsigned long entries;
    int64_t period;
  };
  const std::vector<Case> cases = {
      // The outermost message contributes the default second, whatever its messages say.
      {"10 and 15 minutes", nullptr, "", 5, cS},
      {"child period only", nullptr, "X-Relevance-Child-Evaluation-Period: 0:30:00\r\n", 5, cS},
      // Every message with a period of whole minutes: the parts inherit 15 minutes.
      {"outermost 15 minutes", nullptr,
       "X-Relevance-Evaluation-Period: 0:15:00\r\nX-Relevance-Child-Evaluation-Period: 0:15:00\r\n", 5, 5 * cM},
      {"30 seconds, also under a parent not relevant", "notrelevant", "", 0, cS},
  };
  // The index is also the expected table position: each case adds one file with a period of at
  // least a second, so a case that added two files would shift those after it.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "periods" + std::to_string(i) + ".adv";
    MessageFile* file;
    unsigned long entries = c.entries;
    if (c.scenario) {
      std::vector<test_support::ExpectedMessage> expected;
      file = AddContentFile(site, c.scenario, name, &expected);
      // For a generated file the count comes from the generator's own list of messages, and the 0
      // in the table is not used.
      entries = expected.size();
    } else {
      const std::string path = SiteFolder(site) + "/" + name;
      ASSERT_TRUE(test_support::WriteWholeFile(path, PeriodDigest(c.outer)));
      file = site->AddMessageFile(FileLocation(path.c_str()));
    }
    // Entries of the earlier cases stay in the list, so the new ones are counted as a difference.
    const unsigned long before = AdviceList::TheAdviceList().Count();
    // The pass time can't be known exactly, so it is enclosed between two readings of the same
    // timer, one before the read and one after it.
    const TimeInterval start = AdviceListReceiver::backgroundTimer.ElapsedTime();
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    EXPECT_EQ(AdviceList::TheAdviceList().Count() - before, entries);
    EXPECT_EQ(file->period0, Us(c.period));
    EXPECT_EQ(file->period1, Us(c.period));
    EXPECT_GE(file->lastPass, start);
    EXPECT_LE(file->lastPass, AdviceListReceiver::backgroundTimer.ElapsedTime());
    ExpectSpreadEntry(file->spreadFactor, static_cast<unsigned>(i));
    EXPECT_EQ(file->spreadOffset, Us(c.period * file->spreadFactor / 1000));
  }
}

}  // namespace
