// The download states of an action's start, against the scripted HTTP peer
// (http_server.py) through the process's download manager: a submitted job, one in
// progress, one whose files move into the site's download folder (checked by sha1sum),
// a failed one, and an action that needs downloads but names none.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "DownloadManager/DownloadManager.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/ActiveAction.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

// Drives an action through its download states by calling the managers' DoWork by hand in place of
// the service loop. A test publishes one action message with MakeAction, then calls Scan, which
// submits the download job. WaitForJob collects the finished job, and a second Scan lets the
// action start, wait or fail. Results are read from the action's evaluation state, the pending
// list and the trace. The order matters: Run finds an action only after MakeAction has put it in
// the advice list, and a Scan before WaitForJob may meet a job still in progress.
constexpr auto cJobLimit = std::chrono::seconds(60);
const std::string cContext = "Site-Context: http://127.0.0.1/actionsite\r\nSorvel-Context: 5\r\n";

// Each test gets a new fixture with its own server and folders, but the action manager, download
// manager and advice list belong to the process. TearDown therefore resets both managers, or a job
// or action left by one test would reach the next.
class ActionDownloadTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    // WriteWholeFile makes files but no folders, so this one must exist before Prefetch writes
    // into it.
    std::filesystem::create_directories(peerFolder + "/files");
    DownloadManager::The().SetStoragePath(FileLocation((scratch / "jobs").c_str()));
    WriteSettingsWithTrace({});
  }
  void TearDown() override {
    ActionManager::ResetForTests();
    DownloadManager::The().Reset();
    // Job threads end once cancelled; wait for them so none outlives the test.
    while (ThreadCount() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Comes last, once the thread count is down to 1, so no job thread still works on what the
    // base fixture takes down.
    EvaluationFixture::TearDown();
  }
  // Linux lists one directory per thread in /proc/self/task, so a result of 1 means that only the
  // calling thread is left.
  static size_t ThreadCount() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.is_directory();
    return count;
  }

  // One action message on the action site.
  void MakeAction(uint32_t id, const std::string& fields, const std::string& script = "// x") {
    site = MakeSite("actionsite", true);
    ASSERT_NE(site, nullptr);
    // Three layers: the message's own header, a multipart body, and an action part whose content
    // starts with a second header block. The fields must end in CRLF, because the CRLF added after
    // them makes the blank line that separates this block from the script.
    const std::string message =
        "Subject: Download\r\nX-Sorvel-Id: " + std::to_string(id) +
        "\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\nContent-Type: text/plain\r\n\r\n"
        "Text\r\n--rel\r\nContent-Type: application/x-Vantir-TeskClient-Action\r\n\r\n"
        "Content-Type: application/x-Sorvel-Windows-Shell\r\n" +
        cContext + fields + "\r\n" + script + "\r\n--rel--\r\n";
    const std::string path = scratch / "message";
    ASSERT_TRUE(test_support::WriteWholeFile(path, message));
    const std::string content = std::string(site->siteFolder.FullPathName()) + "/actions.adv";
    ASSERT_EQ(std::system((std::string(VYR_PYTHON) + " " + peer_process::ShellQuote(test_support::ContentScript()) +
                           " messages " + peer_process::ShellQuote(content) + " " + peer_process::ShellQuote(path) +
                           " >/dev/null")
                              .c_str()),
              0);
    std::remove((content + ".json").c_str());
    MessageFile* file = site->AddMessageFile(FileLocation(content.c_str()));
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
  }
  // Puts the file where the peer serves it and returns the matching header field. For 3000 bytes
  // as slow.bin that is "Action-Download-Prefetch: 3000,sha1:", the 40 digits, a comma, the URL
  // and CRLF. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string Prefetch(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(test_support::WriteWholeFile(peerFolder + "/files/" + name, bytes));
    return "Action-Download-Prefetch: " + std::to_string(bytes.size()) +
           ",sha1:" + Sha1(peerFolder + "/files/" + name) + "," + server.URL("/files/" + name) + "\r\n";
  }
  // sha1sum prints 40 hex digits and then the path; cutting the path off lets digests of files in
  // different places be compared.
  static std::string Sha1(const std::string& path) {
    return peer_process::RunCapture("sha1sum " + peer_process::ShellQuote(path)).substr(0, 40);
  }
  // Returns a copy of the state, so a test that wants later values must call it again after the
  // next Scan.
  static EvaluationState Run(uint32_t id) {
    AdviceList& list = AdviceList::TheAdviceList();
    for (unsigned long i = 0; i < list.Count(); ++i)
      if (list[i].flags.Leaf() && list[i].id == id) {
        NotationReference notation(list[i]);
        return notation->state;
      }
    ADD_FAILURE() << "no entry " << id;
    return EvaluationState();
  }
  static void Scan(unsigned long id) {
    TimeInterval budget = TimeInterval::Second();
    ActionManager::The().DoWork(id, budget);
  }
  // Collects finished jobs, as the service loop does, until the action's is collected.
  static bool WaitForJob(unsigned long id) {
    const auto until = std::chrono::steady_clock::now() + cJobLimit;
    while (std::chrono::steady_clock::now() < until) {
      // Cleared in each round, so a round that collects nothing cannot match; the ids used here
      // are never 0.
      unsigned long finished = 0;
      DownloadManager::The().DoWork(finished, Stringy());
      if (finished == id) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  static bool RunToEnd() {
    const auto until = std::chrono::steady_clock::now() + cJobLimit;
    TimeInterval budget;
    while (ActionManager::The().IsActiveAction() && std::chrono::steady_clock::now() < until)
      ActionManager::The().DoWork(0, budget);
    // Asks again instead of assuming a timeout, so an action that ends in the last round still
    // counts. With no active action the result is true at once, which is why tests assert
    // IsActiveAction first.
    return !ActionManager::The().IsActiveAction();
  }
  std::string LogLine(uint32_t id, const std::string& text) const {
    return "DebugMessage (ActionLogMessage: (action " + std::to_string(id) + " ) " + text + ")";
  }

  // Must stay above server: members are initialised in the order of their declaration, and the
  // server is given this path.
  const std::string peerFolder = scratch / "peer";
  const http_test::HttpTestServer server{peerFolder};
  Site* site = nullptr;
};

TEST_F(ActionDownloadTest, ASubmittedJobMovesItsFilesIntoTheDownloadFolderAndStarts) {
  const std::string payload = "The bytes an action needs.\n" + std::string(5000, 'x');
  MakeAction(300, "Action-Requires-Downloads: 1\r\n" + Prefetch("needed.bin", payload));
  Scan(300);
  EXPECT_FALSE(ActionManager::The().IsActiveAction());
  EXPECT_EQ(Run(300).status, 209);
  EXPECT_FALSE(ActionManager::The().IsDownloadPending(300));  // a submission waits for no time
  EXPECT_EQ(TraceCount(LogLine(300, "Submitting download request")), 1u);
  EXPECT_EQ(TraceCount(LogLine(300, "Download url: '" + server.URL("/files/needed.bin") + "'")), 1u);
  ASSERT_TRUE(WaitForJob(300));
  Scan(300);
  ASSERT_TRUE(ActionManager::The().IsActiveAction());
  EXPECT_EQ(TraceCount(LogLine(300, "JobReady - ok to start")), 1u);
  const std::string moved = std::string(site->downloadFolder.FullPathName()) + "/needed.bin";
  EXPECT_EQ(Sha1(moved), Sha1(peerFolder + "/files/needed.bin"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Run(300).status, 0);
}

TEST_F(ActionDownloadTest, AJobInProgressWaitsAnHour) {
  // Written before the first Scan, so the stall is in force when the job asks for slow.bin and the
  // second Scan still finds it running.
  ASSERT_TRUE(test_support::WriteWholeFile(peerFolder + "/control.json", R"({"slow.bin": {"stall_after": 1}})"));
  MakeAction(301, "Action-Requires-Downloads: 1\r\n" + Prefetch("slow.bin", std::string(3000, 's')));
  Scan(301);
  EXPECT_EQ(Run(301).status, 209);
  Scan(301);
  EXPECT_EQ(Run(301).status, 209);
  const PendingList::Entry* entry = PendingList::Find(301);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->interval, TimeInterval::Second() * 3600);
  EXPECT_EQ(TraceCount(LogLine(301, "JobInProgress - add to pending list")), 1u);
}

TEST_F(ActionDownloadTest, AFailedDownloadEndsTheActionStoppedWith213) {
  // With no retries allowed, the first failed attempt is final; the test of action 304 leaves the
  // limit alone and gets a wait instead.
  WriteSettingsWithTrace({}, {{"_VYRClient_Download_RetryLimit", "0", ""}});
  // No file missing.bin is put in the peer's folder, so the download fails whatever size and
  // digest the field gives.
  MakeAction(302, "Action-Requires-Downloads: 1\r\nAction-Download-Prefetch: 10,sha1:" + std::string(40, '0') + "," +
                      server.URL("/files/missing.bin") + "\r\n");
  Scan(302);
  ASSERT_TRUE(WaitForJob(302));
  Scan(302);
  ASSERT_TRUE(ActionManager::The().IsActiveAction());  // the failed form, so its end is recorded
  ASSERT_TRUE(RunToEnd());
  const EvaluationState run = Run(302);
  EXPECT_NE(run.actionFlags & EvaluationState::cStopped, 0);
  EXPECT_EQ(run.status, 213);
  EXPECT_EQ(run.endLine, 0);
  EXPECT_EQ(TraceCount(LogLine(302, "JobFailed - cancel and fail action")), 1u);
  // Nothing is left of it: no job holds a slot and nothing waits on the pending list.
  EXPECT_FALSE(DownloadManager::The().ExistsActiveJob());
  EXPECT_FALSE(ActionManager::The().IsDownloadPending(302));
}

TEST_F(ActionDownloadTest, AJobWaitingForItsRetryWaitsThatLongAndTenSeconds) {
  WriteSettingsWithTrace({}, {{"_VYRClient_Download_RetryMinutes", "2", ""}});
  MakeAction(304, "Action-Requires-Downloads: 1\r\nAction-Download-Prefetch: 10,sha1:" + std::string(40, '0') + "," +
                      server.URL("/files/missing.bin") + "\r\n");
  Scan(304);
  // The failed attempt is reported under the action's id as well, although a retry is still due.
  ASSERT_TRUE(WaitForJob(304));
  Scan(304);
  EXPECT_FALSE(ActionManager::The().IsActiveAction());
  EXPECT_EQ(Run(304).status, 209);
  const PendingList::Entry* entry = PendingList::Find(304);
  ASSERT_NE(entry, nullptr);
  // Two minutes are 120 seconds, and the ten on top make 130.
  EXPECT_EQ(entry->interval, TimeInterval::Second() * 130);
}

TEST_F(ActionDownloadTest, AnActionWithoutDownloadsStartsAtOnce) {
  // Neither the fields nor the default script, a lone comment, names a download, so the list is
  // empty although the action asks for downloads.
  MakeAction(303, "Action-Requires-Downloads: 1\r\n");
  Scan(303);
  ASSERT_TRUE(ActionManager::The().IsActiveAction());
  EXPECT_EQ(TraceCount(LogLine(303, "Empty download list, starting anyway")), 1u);
}

}  // namespace

namespace {

TEST_F(ActionDownloadTest, WithoutPrefetchFieldsTheScriptsDownloadsAreFetched) {
  const std::string payload(7000, 'p');
  ASSERT_TRUE(test_support::WriteWholeFile(peerFolder + "/files/from-script.bin", payload));
  const std::string sha1 = Sha1(peerFolder + "/files/from-script.bin");
  const std::string url = server.URL("/files/from-script.bin");
  // The URL stands only in the script's download line, and the continue line after it carries the
  // size, 7000, and the digest.
  MakeAction(305, "Action-Requires-Downloads: 1\r\n",
             "download " + url + "\r\ncontinue if {(size of file \"from-script.bin\" = " +
                 std::to_string(payload.size()) + ") and (sha1 of file \"from-script.bin\" = \"" + sha1 + "\")}\r\n");
  Scan(305);
  EXPECT_EQ(Run(305).status, 209);
  EXPECT_EQ(TraceCount(LogLine(305, "Download url: '" + url + "'")), 1u);
  ASSERT_TRUE(WaitForJob(305));
  Scan(305);
  ASSERT_TRUE(ActionManager::The().IsActiveAction());
  // Compared with the digest taken before the download. The action is not run to its end here, so
  // this checks the fetched file and not the script's outcome.
  EXPECT_EQ(Sha1(std::string(site->downloadFolder.FullPathName()) + "/from-script.bin"), sha1);
}

}  // namespace
