// The archive manager in the test process, against a settings file and a storage root
// of its own, on a clock the test sets. What it hands to the upload buffer is judged by
// archive_judge.py (zlib, email, hashlib); where the upload matters, the real upload
// worker posts it to the lab server (demo/lab_server.py), else the test takes the file
// out of the buffer as the worker does once the server has it.
#include "ArchiveManager/ArchiveManager.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveManager/ArchiveFiles.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Time/TimeInterval.h"
#include "Platform/Universe/UploadManager/UploadManager.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"
#include "tests/TestSupport/LabServer.h"
#include "tests/TestSupport/SpawnedChild.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

namespace fs = std::filesystem;

const std::string cJudge = std::string(VYR_SOURCE_DIR) + "/tests/ArchiveManager/archive_judge.py";
constexpr int64_t cSecond = 1000000;        // microseconds
constexpr int64_t cMarch5 = 1709596800;     // 2024-03-05 00:00:00 UTC, seconds
// The id is a whole number of days, so its remainder is 0, yet it is not 0 itself, which
// ArchiveNow refuses.
constexpr unsigned long cComputer = 86400;  // a computer id whose periods begin at 00:00 UTC
// This is 43200 seconds after cMarch5, which is 12:00:00 UTC on that day, the time expected in the
// index's MODIFIED lines.
constexpr time_t cFileTime = 1709640000;    // the sources' modification time

Instant testNow;
// The manager is given this function as its clock, so a test moves time by assigning to testNow,
// without waiting.
Instant TestClock() { return testNow; }

std::vector<std::string> RunPython(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VYR_PYTHON);
  test_support::SpawnedChild child(arguments, false);
  std::string all;
  EXPECT_EQ(child.Finish(all), 0) << all;
  std::vector<std::string> lines;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Sha1(const std::string& path) { return RunPython({cJudge, "sha1", path}).at(0); }

// The error code overload makes a missing folder an empty list instead of an exception. Tests ask
// for the buffer's contents before anything has been put there.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The zeroed buffer keeps the result a terminated string even if the call writes nothing. The
// exists flag is dropped, so callers compare the text alone.
std::string Setting(const char* name) {
  char text[256] = {};
  bool exists = false;
  GetSettingValueString(name, text, sizeof text, exists);
  return text;
}

class ArchiveManagerTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    ASSERT_EQ(mkdir((storage + "/__VYRData").c_str(), 0777), 0);
    // State left by an earlier test is dropped first. The clock is set after the reset, in the
    // same order as in Restarted, and starts at noon on March 5.
    ArchiveManager::ResetForTests();
    testNow = Instant((cMarch5 + 12 * 3600) * cSecond);
    ArchiveManager::SetClockForTests(TestClock);
    fs::create_directories(logs);
    Put("a.log", "first log\n");
    Put("b.log", std::string(3000, 'b'));
    // This name does not match "*.log", so it must not show up in any archive of the set.
    Put("c.txt", "not a log");
  }
  void TearDown() override {
    ArchiveManager::ResetForTests();
    ClientFixture::TearDown();
  }

  // The time is fixed so that a rewrite does not change it by itself. A test can then alter the
  // content alone, or the time alone.
  std::string Put(const std::string& name, const std::string& bytes, time_t modified = cFileTime) {
    const std::string path = logs + "/" + name;
    EXPECT_TRUE(test_support::WriteWholeFile(path, bytes));
    utimbuf times{modified, modified};
    utime(path.c_str(), &times);
    return path;
  }
  // The settings, with the set "Logs" of the *.log files unless others are given.
  void Configure(uint32_t mode, std::vector<client_test::ClientSetting> more = {}, bool logsSet = true) {
    // The mode comes first, then the "Logs" set, then whatever the test adds.
    std::vector<client_test::ClientSetting> settings = {
        {ArchiveManager::cOperatingModeSetting, std::to_string(mode), ""}};
    if (logsSet) settings.push_back({"_VYRClient_ArchiveManager_FileSet-Logs", logs + "/*.log", ""});
    settings.insert(settings.end(), more.begin(), more.end());
    WriteSettings(client_test::SettingsText({}, settings));
  }
  ArchiveManager& Manager() {
    // The directory must be known before The is called, which otherwise throws
    // ArchiveManagerNotConfigured. Tests call this helper repeatedly to reach the manager.
    ArchiveManager::SetBufferDirectory(FileLocation(buffer.c_str()));
    return ArchiveManager::The();
  }
  // A new manager, as after a restart, reading its state from the files.
  ArchiveManager& Restarted() {
    // The reset does not touch the files or the settings, so they are what the new manager can
    // learn its state from. The clock is given again before that manager is made.
    ArchiveManager::ResetForTests();
    ArchiveManager::SetClockForTests(TestClock);
    return Manager();
  }
  std::vector<std::string> Buffered() const { return Entries(buffer + "/sha1"); }
  std::string BufferedArchive() const {
    const std::vector<std::string> names = Buffered();
    // The path is empty unless exactly one archive is waiting, so a test that expects one fails
    // both when there is none and when a second was left beside it.
    return names.size() == 1 ? buffer + "/sha1/" + names[0] : "";
  }
  // The names of the buffered archive's records, after checking its CRC and end.
  std::vector<std::string> RecordNames() {
    const std::vector<std::string> lines = RunPython({cJudge, "records", BufferedArchive()});
    std::vector<std::string> names;
    EXPECT_FALSE(lines.empty());
    // Calling front on an empty vector is undefined, so the check above is followed by a return.
    if (lines.empty()) return names;
    EXPECT_EQ(lines.front(), "crc ok");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "end"), lines.end());
    // The prefix "record " has 7 characters and the name runs to the next space: in "record
    // Logs_0_a.log 13 ..." that space is at 19, which gives 12 characters.
    for (const std::string& line : lines)
      if (line.rfind("record ", 0) == 0) names.push_back(line.substr(7, line.find(' ', 7) - 7));
    return names;
  }
  // What the upload worker does once the server holds the archive.
  void Sent() { fs::remove(BufferedArchive()); }
  void Pass(ArchiveManager& manager, long lastResult = 0, bool paused = false) {
    // A pass that follows the last one too closely does nothing, so the clock moves 61 seconds
    // first. Without this, a test would see an unchanged state and not know why.
    testNow = testNow + TimeInterval(61 * cSecond);
    manager.DoWork(cComputer, lastResult, paused);
  }

  const std::string logs = scratch / "logs";
  const std::string buffer = scratch / "buffer";
  const std::string archiveRoot = storage + "/__VYRData/__Global/Archive";
};

TEST_F(ArchiveManagerTest, ArchiveNowBuildsTheIndexAndArchiveOfASet) {
  Configure(ArchiveManager::cModeManual);
  // A null result means the archive was built and submitted. A refusal returns the text of its
  // reason.
  ASSERT_EQ(Manager().ArchiveNow(7), nullptr);
  const std::string archive = BufferedArchive();
  ASSERT_FALSE(archive.empty());
  const std::string name = fs::path(archive).filename();
  // The buffered file is named after its own SHA-1, and the setting keeps that same name as the
  // last archive.
  EXPECT_EQ(Sha1(archive), name);
  EXPECT_EQ(Setting(ArchiveManager::cLastArchiveSetting), name);
  EXPECT_EQ(Manager().State(), ArchiveManager::e_waitingForArchiveToGoOut);

  const std::string out = scratch / "records";
  fs::create_directory(out);
  // With a folder as its last argument the judge also saves each record's content under the
  // record's number, so "0" is the first one, the index.
  const std::vector<std::string> lines = RunPython({cJudge, "records", archive, out});
  const std::string index = archiveRoot + "/Next/Index.txt";
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "crc ok");
  // Just the first 20 characters are compared, up to the name's length field, because the index's
  // size and digest depend on the scratch path.
  EXPECT_EQ(lines[1].substr(0, 20), "record Index.txt 10 ");
  // An archived name is made of the set's name, the file's number within the set and the file's
  // own name. The field after it is the name's length plus one, 12 + 1 = 13.
  EXPECT_EQ(lines[2], "record Logs_0_a.log 13 " + std::to_string(cFileTime) + " 10 " + Sha1(logs + "/a.log"));
  EXPECT_EQ(lines[3], "record Logs_1_b.log 13 " + std::to_string(cFileTime) + " 3000 " + Sha1(logs + "/b.log"));
  EXPECT_EQ(lines[4], "end");
  EXPECT_EQ(Sha1(out + "/0"), Sha1(index));

  const std::vector<std::string> parsed = RunPython({cJudge, "index", index});
  // Whole lines are looked up wherever they stand, so these checks fix the content of the index
  // but not the order of its lines.
  const auto has = [&](const std::string& line) {
    return std::find(parsed.begin(), parsed.end(), line) != parsed.end();
  };
  EXPECT_TRUE(has("crlf ok"));
  EXPECT_TRUE(has("header MIME-Version: 1.0"));
  EXPECT_TRUE(has("header Content-Type: multipart/x-directory2; boundary=\"===\""));
  EXPECT_TRUE(has("header Unique-ID: 7"));
  // The size counts the source files and not the index: 10 + 3000 = 3010.
  EXPECT_TRUE(has("header Archive-Size: 3010"));
  EXPECT_TRUE(has("header SendAll: 0"));
  EXPECT_TRUE(has("header Date: Tue, 05 Mar 2024 12:00:00 +0000"));
  EXPECT_TRUE(has("header FileSet-Logs: " + logs + "/*.log"));
  EXPECT_FALSE(has("header MaxArchiveSize: Exceeded"));
  EXPECT_TRUE(has("boundary ==="));
  // There is one part for each log, and neither "c.txt" nor the index itself has one.
  EXPECT_EQ(std::count(parsed.begin(), parsed.end(), "part"), 2);
  // The path begins with a slash of its own, so the URL has four slashes in a row.
  EXPECT_TRUE(has("URL: file:///" + logs + "/a.log"));
  EXPECT_TRUE(has("NAME: Logs_0_a.log"));
  EXPECT_TRUE(has("SIZE: 3000"));
  EXPECT_TRUE(has("TYPE: FILE"));
  EXPECT_TRUE(has("HASH: " + Sha1(logs + "/b.log")));
  EXPECT_TRUE(has("MODIFIED: Tue, 05 Mar 2024 12:00:00 +0000"));
}

TEST_F(ArchiveManagerTest, SentFilesBecomeReferencesAndOnlyChangesGoAgain) {
  Configure(ArchiveManager::cModeManual);
  ArchiveManager& manager = Manager();
  ASSERT_EQ(manager.ArchiveNow(cComputer), nullptr);
  // The archive is still in the buffer, so this pass must leave the state alone.
  Pass(manager);
  EXPECT_EQ(manager.State(), ArchiveManager::e_waitingForArchiveToGoOut) << "resolved before it was sent";
  Sent();
  // Once the buffered file is gone, a pass takes the upload as done and the files of "Next" become
  // the references in "Last".
  Pass(manager);
  EXPECT_EQ(manager.State(), ArchiveManager::e_waitingToMakeNextArchive);
  EXPECT_EQ(Entries(archiveRoot + "/Last"), (std::vector<std::string>{"Index.txt", "Logs_0_a.log", "Logs_1_b.log"}));
  EXPECT_EQ(Entries(archiveRoot + "/Next"), std::vector<std::string>{});

  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> records;
  };
  // The changes build on one another, and each round is compared with the references left by the
  // one before. The touched "a.log" is therefore not sent again with "b.log". A new time with the
  // same bytes counts as a change, and so do new bytes with the same size and time. With no change
  // the index still goes, alone.
  const std::vector<Change> changes = {
      {"nothing", [] {}, {"Index.txt"}},
      {"a.log touched", [&] { Put("a.log", "first log\n", cFileTime + 50); }, {"Index.txt", "Logs_0_a.log"}},
      {"b.log edited in place", [&] { Put("b.log", std::string(3000, 'B')); }, {"Index.txt", "Logs_1_b.log"}},
      {"d.log new", [&] { Put("d.log", "new"); }, {"Index.txt", "Logs_2_d.log"}},
  };
  for (const Change& change : changes) {
    change.make();
    ASSERT_EQ(manager.ArchiveNow(cComputer), nullptr) << change.what;
    EXPECT_EQ(RecordNames(), change.records) << change.what;
    Sent();
    Pass(manager);
    // The reference must match the source after each round, including those rounds in which
    // "b.log" was not sent.
    EXPECT_EQ(Sha1(archiveRoot + "/Last/Logs_1_b.log"), Sha1(logs + "/b.log")) << change.what;
  }
}

TEST_F(ArchiveManagerTest, SendAllAndMaxArchiveSize) {
  Configure(ArchiveManager::cModeManual);
  ArchiveManager& manager = Manager();
  ASSERT_EQ(manager.ArchiveNow(cComputer), nullptr);
  Sent();
  Pass(manager);

  // The setting is changed under a running manager, which must use it for the next archive without
  // a restart. Both logs go although neither has changed.
  ASSERT_TRUE(SetSettingValueNumeric(ArchiveManager::cSendAllSetting, 1));
  ASSERT_EQ(manager.ArchiveNow(cComputer), nullptr);
  EXPECT_EQ(RecordNames(), (std::vector<std::string>{"Index.txt", "Logs_0_a.log", "Logs_1_b.log"}));
  Sent();
  Pass(manager);

  ASSERT_TRUE(SetSettingValueNumeric(ArchiveManager::cSendAllSetting, 0));
  // The limit is 10 bytes and the changed "a.log" is longer, so the archive carries the index
  // alone, and the index says that the limit was exceeded.
  ASSERT_TRUE(SetSettingValueNumeric(ArchiveManager::cMaxArchiveSizeSetting, 10));
  Put("a.log", "changed, and more than ten bytes", cFileTime + 100);
  ASSERT_EQ(manager.ArchiveNow(cComputer), nullptr);
  EXPECT_EQ(RecordNames(), std::vector<std::string>{"Index.txt"});
  const std::vector<std::string> parsed = RunPython({cJudge, "index", archiveRoot + "/Next/Index.txt"});
  EXPECT_NE(std::find(parsed.begin(), parsed.end(), "header MaxArchiveSize: Exceeded"), parsed.end());
  Sent();
  Pass(manager);

  // The change it did not carry still goes once it fits.
  ASSERT_TRUE(SetSettingValueNumeric(ArchiveManager::cMaxArchiveSizeSetting, 1000000));
  // The earlier archives did not carry the new "a.log", so it still differs from what was sent.
  // Now that the limit allows it, it goes without another edit.
  ASSERT_EQ(manager.ArchiveNow(cComputer), nullptr);
  EXPECT_EQ(RecordNames(), (std::vector<std::string>{"Index.txt", "Logs_0_a.log"}));
}

TEST_F(ArchiveManagerTest, ArchiveNowRefusals) {
  Configure(ArchiveManager::cModeManual);
  EXPECT_STREQ(Manager().ArchiveNow(0), ArchiveManager::cNoComputerId);
  // A request by hand is refused in both other modes, with the same text, and the setting is read
  // again for each call.
  for (uint32_t mode : {ArchiveManager::cModeOff, ArchiveManager::cModePeriodic}) {
    ASSERT_TRUE(SetSettingValueNumeric(ArchiveManager::cOperatingModeSetting, mode));
    EXPECT_STREQ(Manager().ArchiveNow(cComputer), ArchiveManager::cNotManual) << mode;
  }
  EXPECT_TRUE(Buffered().empty());
  ASSERT_TRUE(SetSettingValueNumeric(ArchiveManager::cOperatingModeSetting, ArchiveManager::cModeManual));
  ASSERT_EQ(Manager().ArchiveNow(cComputer), nullptr);
  const std::vector<std::string> first = Buffered();
  // The first archive has not left the buffer yet, so the second request is refused and must not
  // replace or remove it.
  EXPECT_STREQ(Manager().ArchiveNow(cComputer), ArchiveManager::cStillQueued);
  EXPECT_EQ(Buffered(), first);
}

TEST_F(ArchiveManagerTest, PeriodsBeginAtTheComputersHour) {
  // Period numbers as the formula gives them: (now + P - id mod P) / P, whole.
  const struct {
    unsigned long computer;
    // The two times lie two seconds apart, one on each side of the start. For id 3600 that start
    // is 01:00:00, so they are 3599 and 3601.
    int64_t before, after;  // seconds after midnight of March 5 around the period's start
  } cases[] = {{cComputer, -1, 1}, {3600, 3599, 3601}};
  for (const auto& c : cases) {
    // The last interval number is kept in the settings, so they are cleared along with the files.
    // Otherwise the second computer would start from the first one's period.
    WriteSettings("");
    fs::remove_all(archiveRoot);
    fs::remove_all(buffer);
    Configure(ArchiveManager::cModePeriodic);
    ArchiveManager& manager = Restarted();
    // For id 3600 at 3599 seconds the sum is 86399 past day 19787, which gives 19787. At 3661
    // seconds it is 86461 past, which gives 19788. The unsigned remainder is cast so that the
    // arithmetic stays signed.
    const auto numberAt = [&](int64_t seconds) {
      return std::to_string((cMarch5 + seconds + 86400 - static_cast<int64_t>(c.computer % 86400)) / 86400);
    };
    testNow = Instant((cMarch5 + c.before) * cSecond);
    manager.DoWork(c.computer, 0, false);
    EXPECT_EQ(Setting(ArchiveManager::cLastIntervalNumberSetting), numberAt(c.before)) << c.computer;
    const std::vector<std::string> first = Buffered();
    ASSERT_EQ(first.size(), 1u) << c.computer;
    testNow = Instant((cMarch5 + c.after) * cSecond);
    manager.DoWork(c.computer, 0, false);  // too soon after the last pass
    EXPECT_EQ(Buffered(), first) << c.computer;
    // This is now 62 seconds after the first pass, far enough for the manager to work again and
    // see the new period.
    testNow = testNow + TimeInterval(60 * cSecond);
    manager.DoWork(c.computer, 0, false);
    EXPECT_EQ(Setting(ArchiveManager::cLastIntervalNumberSetting), numberAt(c.after + 60)) << c.computer;
    EXPECT_NE(numberAt(c.before), numberAt(c.after + 60));
    EXPECT_EQ(Buffered().size(), 1u);
    EXPECT_NE(Buffered(), first) << "the unsent archive of the last period is replaced";
    Sent();
  }
}

TEST_F(ArchiveManagerTest, ModeZeroAndAPausedWorkerNeverBuild) {
  // Manual mode is included because passes alone must not build there, and periodic mode with a
  // paused worker because a due period must not build either.
  for (const auto& [mode, paused] :
       {std::pair{ArchiveManager::cModeOff, false}, std::pair{ArchiveManager::cModeManual, false},
        std::pair{ArchiveManager::cModePeriodic, true}}) {
    Configure(mode);
    ArchiveManager& manager = Restarted();
    for (int day = 0; day < 3; ++day) {
      // Each step is a whole period, so in periodic mode an unpaused worker would have something
      // to build on each of the three days.
      testNow = testNow + TimeInterval(86400 * cSecond);
      manager.DoWork(cComputer, 0, paused);
    }
    EXPECT_TRUE(Buffered().empty()) << mode;
  }
}

TEST_F(ArchiveManagerTest, WaitingArchiveIsReplacedUnlessTheWorkerIsSendingIt) {
  const struct {
    long lastResult;
    bool replaced;
  } cases[] = {{0, true}, {-500, true}, {200, false}};
  for (const auto& c : cases) {
    WriteSettings("");
    fs::remove_all(archiveRoot);
    fs::remove_all(buffer);
    Configure(ArchiveManager::cModePeriodic);
    ArchiveManager& manager = Restarted();
    manager.DoWork(cComputer, 0, false);
    const std::vector<std::string> first = Buffered();
    ASSERT_EQ(first.size(), 1u);
    // The new content gives a rebuilt archive another digest and so another name, which is how the
    // comparison below can tell that it was replaced.
    Put("a.log", "grown " + std::to_string(c.lastResult));
    // One day is one period, so a new archive is due whatever the last result was.
    testNow = testNow + TimeInterval(86400 * cSecond);
    manager.DoWork(cComputer, c.lastResult, false);
    // In either case exactly one archive is waiting: a new one takes the old one's place and does
    // not join it.
    EXPECT_EQ(Buffered().size(), 1u) << c.lastResult;
    EXPECT_EQ(Buffered() != first, c.replaced) << c.lastResult;
    EXPECT_EQ(manager.State(), ArchiveManager::e_waitingForArchiveToGoOut);
  }
}

TEST_F(ArchiveManagerTest, UnsafeSetNamesAreIgnored) {
  // The first four names are turned down for a leading underscore, a slash written as %2F, two
  // dots, and a null written as %00. The fifth has a plain name but no path. The escapes matter
  // because names are judged after decoding.
  Configure(ArchiveManager::cModeManual, {{"_VYRClient_ArchiveManager_FileSet-_x", logs, ""},
                                          {"_VYRClient_ArchiveManager_FileSet-a%2Fb", logs, ""},
                                          {"_VYRClient_ArchiveManager_FileSet-a..b", logs, ""},
                                          {"_VYRClient_ArchiveManager_FileSet-a%00b", logs, ""},
                                          {"_VYRClient_ArchiveManager_FileSet-Empty", "", ""}});
  ASSERT_EQ(Manager().ArchiveNow(cComputer), nullptr);
  EXPECT_EQ(RecordNames(), (std::vector<std::string>{"Index.txt", "Logs_0_a.log", "Logs_1_b.log"}));
  const std::vector<std::string> parsed = RunPython({cJudge, "index", archiveRoot + "/Next/Index.txt"});
  // An ignored set leaves no trace in the index either, so "Logs" has the only FileSet header.
  EXPECT_EQ(std::count_if(parsed.begin(), parsed.end(),
                          [](const std::string& line) { return line.rfind("header FileSet-", 0) == 0; }),
            1);
  EXPECT_EQ(Entries(archiveRoot + "/Next"), (std::vector<std::string>{"Index.txt", "Logs_0_a.log", "Logs_1_b.log"}));
  Stringy decoded;
  // An escape is not a reason for refusal in itself: %20 decodes to a space, which a name may
  // contain.
  EXPECT_TRUE(SafeArchiveName("Web%20logs", decoded));
  EXPECT_STREQ(decoded.GetText(), "Web logs");
}

TEST_F(ArchiveManagerTest, RestartRecoversTheStateFromTheFiles) {
  Configure(ArchiveManager::cModeManual);
  const std::string next = archiveRoot + "/Next";
  ASSERT_EQ(Manager().ArchiveNow(cComputer), nullptr);
  const std::string name = fs::path(BufferedArchive()).filename();

  // Stopped between the two renames of the submission: the archive takes its name.
  fs::rename(buffer + "/sha1/" + name, buffer + "/sha1/_" + name);
  // The new manager finds the archive under its name with a leading underscore, completes the
  // rename and goes on waiting for the upload.
  EXPECT_EQ(Restarted().State(), ArchiveManager::e_waitingForArchiveToGoOut);
  EXPECT_EQ(Buffered(), std::vector<std::string>{name});

  Sent();
  // "Next" still holds the finished build but the buffer has no archive, which can be told apart
  // from an interrupted build and means it was uploaded. The pass after it moves the files to
  // "Last".
  EXPECT_EQ(Restarted().State(), ArchiveManager::e_uploaded);
  Pass(Manager());
  EXPECT_EQ(Entries(archiveRoot + "/Last"), (std::vector<std::string>{"Index.txt", "Logs_0_a.log", "Logs_1_b.log"}));

  // Interrupted builds are discarded.
  for (const std::vector<std::string>& left :
       {std::vector<std::string>{"Index.tmp"}, std::vector<std::string>{"Index.tmp", "Archive.dat", "Logs_0_a.log"},
        std::vector<std::string>{"Index.txt", "Archive.dat"}}) {
    // Each list is what a build could leave at a different point: a temporary index, copies beside
    // it, or a finished index with an archive that was not yet submitted. The content does not
    // matter to the result, so one letter is enough.
    for (const std::string& file : left) ASSERT_TRUE(test_support::WriteWholeFile(next + "/" + file, "x"));
    EXPECT_EQ(Restarted().State(), ArchiveManager::e_waitingToMakeNextArchive);
    EXPECT_EQ(Entries(next), std::vector<std::string>{});
  }
  // Discarding a build must not touch the references, or the next archive would have nothing to
  // compare with.
  EXPECT_EQ(Entries(archiveRoot + "/Last"), (std::vector<std::string>{"Index.txt", "Logs_0_a.log", "Logs_1_b.log"}));
}

TEST_F(ArchiveManagerTest, TheConfiguredBufferIsNeeded) {
  // This test does not call Manager, so no buffer directory has been set since the reset in SetUp.
  EXPECT_THROW(ArchiveManager::The(), ArchiveManagerNotConfigured);
  ArchiveSettingsList none;
  // The list is empty, so even index 0 is out of range and is answered with an exception.
  EXPECT_THROW(none.GetSettingItem(0), BadArchiveIndex);
}

}  // namespace
