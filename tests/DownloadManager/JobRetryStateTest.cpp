/*
 * Checks how a job's failure count and last failure minute, kept in a file named retry, decide
 * when the job may run again. The tests pass the current minute in, so the waiting rule is checked
 * without a real clock.
 */
#include "DownloadManager/JobRetryState.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/DownloadManager/DownloadTestFiles.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// A retry file of the given words, packed by Python's struct.
void WriteWords(const std::string& folder, uint32_t failures, uint32_t minute) {
  peer_process::RunPythonWithArguments(
      "import os,struct,sys\nopen(os.path.join(sys.argv[1],'retry'),'wb').write("
      "struct.pack('>III',16," +
          std::to_string(failures) + "," + std::to_string(minute) + "))\n",
      folder);
}

TEST(JobRetryStateTest, WaitsOutTheDoubledIntervalAndABackwardClock) {
  const download_test::DownloadRoot root;
  const std::string folder = root.Folder("7");
  const FileLocation location(folder.c_str());
  WriteWords(folder, 3, 1000);
  // Three failures at interval 1 give 1 * 2^2 = 4 minutes, so 1004 is the first ready minute.
  // Distance counts in both directions: 997 is 3 away and waits, 996 is 4 away and runs, so a
  // clock set far back does not block the job.
  struct Case {
    uint32_t now;
    bool ready;
  } cases[] = {{1000, false}, {1001, false}, {1003, false}, {1004, true},
               {5000, true},  {997, false},  {996, true},   {995, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    JobRetryState state(location);
    unsigned long wait = 0;
    EXPECT_EQ(state.TimeToRetry(1, wait, c.now), c.ready);
    EXPECT_EQ(wait, 4u);
  }
}

TEST(JobRetryStateTest, WaitDoublesPerFailureUpTo480Minutes) {
  struct Case {
    uint32_t interval;
    // Doubling starts with the second failure: interval 100 gives 100, 200, 400, and then 800 is
    // cut to 480.
    uint32_t waits[7];  // after 0 to 6 failures
  } cases[] = {{1, {1, 1, 2, 4, 8, 16, 32}},
               {100, {100, 100, 200, 400, 480, 480, 480}},
               {0, {0, 0, 0, 0, 0, 0, 0}},
               {480, {480, 480, 480, 480, 480, 480, 480}}};
  for (const Case& c : cases)
    for (uint32_t failures = 0; failures <= 6; ++failures)
      EXPECT_EQ(JobRetryState::RetryWaitMinutes(c.interval, failures), c.waits[failures])
          << c.interval << " " << failures;
  // A shift by this count would exceed the integer's width, so the cap has to hold without one.
  EXPECT_EQ(JobRetryState::RetryWaitMinutes(1, 4000000000u), 480u);
}

TEST(JobRetryStateTest, ShortFileReadsAsNoStateAndWritesAreWhole) {
  const download_test::DownloadRoot root;
  const std::string folder = root.Folder("7");
  const FileLocation location(folder.c_str());
  // Eleven bytes are one short of the three 32-bit words, so none of them may be used.
  ASSERT_TRUE(WriteWholeFile(folder + "/retry", std::string(11, '\x01')));
  JobRetryState state(location);
  unsigned long wait = 99;
  EXPECT_FALSE(state.ReadRetryData());
  EXPECT_EQ(state.failures, 0u);
  EXPECT_TRUE(state.TimeToRetry(1, wait, 0));
  state.failures = 5;
  // Four different bytes, so a wrong byte order would change the number read back, 16909060.
  state.lastFailure = 0x01020304;
  // This value does not reach the file: the first word written is still 16.
  state.version = 3;
  state.WriteRetryData();
  EXPECT_EQ(download_test::RetryWords(folder), "16 5 16909060\n");
  // Nothing of the staging is left beside it.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    entries += entry.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 1u);
  state.DeleteRetryState();
  EXPECT_FALSE(download_test::Exists(folder + "/retry"));
}

}  // namespace
