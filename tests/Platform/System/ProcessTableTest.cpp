/*
 * Drives the process table through its cycle: AddEntry reports programs, RefreshTable or BeginLoop
 * publishes the reports, and the queries then answer from what was published. An entry not
 * reported again before the next refresh stays in the table but turns inactive. The table is one
 * shared object, so the fixture releases it around each test to keep entries and counts from
 * leaking between them.
 */
#include "Platform/System/ProcessTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test starts from a fresh table.
class ProcessTableTest : public ::testing::Test {
protected:
  void SetUp() override { ProcessTable::ReleaseAll(); }
  void TearDown() override { ProcessTable::ReleaseAll(); }
  ProcessTable& Table() { return ProcessTable::TheProcessTable(); }
};

}  // namespace

// A match needs a "/" right before the name, so the bare "defrag.exe" fails although the text is
// equal. The directory part must also be long enough: "ab/" passes and "a/" does not.
TEST_F(ProcessTableTest, MatchesTheLastPathComponentIgnoringCase) {
  const char name[] = "defrag.exe";
  struct Case {
    const char* path;
    bool matches;
  } cases[] = {
      {"/opt/tools/DEFRAG.EXE", true}, {"defrag.exe", false},
      {"/opt/mydefrag.exe", false},  // the byte before the name must be "/"
      {"a/defrag.exe", false},       // two bytes longer than the name
      {"ab/defrag.exe", true},         {"/opt/defrag.exe.old", false},
  };
  // The length passed leaves out the terminating NUL that sizeof counts.
  for (const Case& c : cases) EXPECT_EQ(Table().CompareFilename(c.path, name, sizeof name - 1), c.matches) << c.path;
}

// The list of trickle programs is there from the start with its 15 entries, while the queries
// about running processes all answer with null or false.
TEST_F(ProcessTableTest, WithoutAProcessSourceNothingRuns) {
  ProcessTable& table = Table();
  EXPECT_EQ(table.TrickleCount(), 15u);
  EXPECT_EQ(std::string(table.TrickleEntry(1).name.GetText()), "Vshwin32.exe");
  EXPECT_EQ(std::string(table.TrickleEntry(1).companionFile.GetText()), "Avconsol.ini");

  EXPECT_FALSE(table.BeginLoop());
  char out[ProcessTable::cMaxNameLength];
  EXPECT_EQ(table.HighPriorityProcessActive(), nullptr);
  EXPECT_EQ(table.TrickleProcessActive(), nullptr);
  EXPECT_FALSE(table.Trickle());
  EXPECT_FALSE(table.GetProcessName(0, out));
  EXPECT_FALSE(table.GetProcessActive(0));
  EXPECT_FALSE(table.GetProcessByName("defrag.exe", 10, out));
  EXPECT_FALSE(table.GetProcessActiveByName("defrag.exe", 10, out));
  EXPECT_EQ(table.ChangeCount(), 0u);
}

TEST_F(ProcessTableTest, RefreshPublishesWhatWasReportedSinceTheLastOne) {
  ProcessTable& table = Table();
  table.AddEntry(10, "/usr/bin/scandskw.exe");
  table.AddEntry(11, "/usr/bin/other");
  table.AddEntry(12, "/usr/bin/other");  // same name: one entry, new id
  table.AddEntry(13, "");
  table.AddEntry(14, std::string(ProcessTable::cMaxNameLength, 'x').c_str());
  // Five reports leave two entries: the repeated name shares one, the empty name is dropped, and
  // so is the last, whose cMaxNameLength characters leave no room for a NUL.
  ASSERT_EQ(table.ProcessCount(), 2u);

  EXPECT_TRUE(table.BeginLoop());  // new entries
  // Later checks compare against this count, so they depend on the number of changes made and not
  // on where the count started.
  uint32_t afterFirst = table.ChangeCount();
  EXPECT_STREQ(table.HighPriorityProcessActive(), "scandskw.exe");

  // Reported again: still active, nothing changes.
  table.AddEntry(10, "/usr/bin/scandskw.exe");
  table.AddEntry(12, "/usr/bin/other");
  EXPECT_FALSE(table.RefreshTable());
  EXPECT_EQ(table.ChangeCount(), afterFirst);
  EXPECT_TRUE(table.GetProcessActive(0));

  // Not reported: both turn inactive, one change each.
  EXPECT_TRUE(table.RefreshTable());
  EXPECT_EQ(table.ChangeCount(), afterFirst + 2);
  EXPECT_FALSE(table.GetProcessActive(0));
  EXPECT_EQ(table.HighPriorityProcessActive(), nullptr);

  char out[ProcessTable::cMaxNameLength];
  // The lookup by name ignores case and still finds an inactive entry, while the active variant
  // below refuses it.
  EXPECT_TRUE(table.GetProcessByName("SCANDSKW.EXE", 12, out));
  EXPECT_STREQ(out, "/usr/bin/scandskw.exe");
  EXPECT_FALSE(table.GetProcessActiveByName("scandskw.exe", 12, out));
  EXPECT_TRUE(table.GetProcessName(1, out));
  EXPECT_STREQ(out, "/usr/bin/other");
  // Valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_FALSE(table.GetProcessName(2, out));
}

// Two programs match here, and the two queries name different ones: TrickleProcessActive gives
// rtvscan.exe, while entry 0 carries the full path of McShield.exe, the one reported last.
TEST_F(ProcessTableTest, TrickleReportsTheLastMatchingProgramAndMarksAll) {
  ProcessTable& table = Table();
  table.AddEntry(1, "/opt/av/rtvscan.exe");
  table.AddEntry(2, "/opt/av/McShield.exe");
  table.RefreshTable();
  EXPECT_STREQ(table.TrickleProcessActive(), "rtvscan.exe");
  EXPECT_TRUE(table.Trickle());
  EXPECT_TRUE(table.TrickleEntry(0).active);
  EXPECT_STREQ(table.TrickleEntry(0).activeName.GetText(), "/opt/av/McShield.exe");
  EXPECT_TRUE(table.TrickleEntry(11).active);

  table.RefreshTable();  // nothing reported
  EXPECT_EQ(table.TrickleProcessActive(), nullptr);
  EXPECT_FALSE(table.Trickle());
  // The name must be cleared once nothing matches, or entry 0 would go on showing a program that
  // has gone.
  EXPECT_STREQ(table.TrickleEntry(0).activeName.GetText(), "");
}
