/*
 * Checks the trace that EMsg writes: the text of each event, the level from which it appears, and
 * what happens with no level, no file, a symbolic link in the file's place or many threads writing
 * at once. A test names a level and a file through the settings file, has EMsg read them again,
 * calls event functions and compares the lines found in the trace. EMsg is used through static
 * calls, so its level and file name carry over from one configuration to the next within a test.
 * For that reason the order of the configurations is part of what some tests check.
 */
#include "VYRClient/Log/EMsg.h"

#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/URLs/URL.h"
#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using peer_process::RunPython;
using peer_process::SplitLines;
using test_support::ReadWholeFile;

// Gives each test a settings file and a path for its trace. Tests call Configure before raising
// events and Texts afterwards; Texts reads the file afresh on each call, so it can be used
// repeatedly as the trace grows.
class EMsgTest : public SettingsFileFixture {
protected:
  void SetUp() override {
    SettingsFileFixture::SetUp();
    // Only the path is built here, after the base has been set up. The file is not created, so a
    // test can take its existence as proof that EMsg wrote something.
    trace = folder + "/trace.log";
  }
  // Client settings for the level and the file (either left out when null), then
  // SetLogDetail.
  void Configure(const char* detail, const char* file) {
    // Each non-null argument adds a section of its own, so Configure("5", nullptr) yields one
    // section ending in "_VYRClient_EMsg_Detail]" with "value = 5" under it. With two nulls the
    // text is empty and neither setting is given.
    std::string text;
    const std::string key = "[Software\\Vantir\\MarvenClient\\Settings\\Client\\";
    if (detail) text += key + "_VYRClient_EMsg_Detail]\nvalue = " + detail + "\n";
    if (file) text += key + "_VYRClient_EMsg_File]\nvalue = " + file + "\n";
    WriteSettings(text);
    // Needed after the write: the tests count on this call to bring the new settings into effect
    // before the next event.
    EMsg::SetLogDetail();
  }
  // The texts of the trace's lines, after "time: ".
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : SplitLines(ReadWholeFile(trace))) {
      // The search starts at 26, where the zone begins in a stamp such as "Mon, 01 Jan 2024
      // 12:00:00 +0000". A line that lost its stamp is therefore not mistaken for a good one: in
      // "Download success: f (200)" the only ": " is at 16, so nothing is found and the line is
      // marked bad. A line shorter than 26 characters is marked in the same way.
      size_t colon = line.find(": ", 26);
      texts.push_back(colon == std::string::npos ? "(bad line) " + line : line.substr(colon + 2));
    }
    return texts;
  }

  std::string trace;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(EMsgTest, WritesEveryEventWithItsFixedTextOnATimedLine) {
  // 1000 is the highest level in the table of the last test, that of VerboseMessage, so no event
  // below is held back.
  Configure("1000", trace.c_str());
  Stringy site("Patches");
  URL url(ConstData("http://server/site"));
  EMsg::Starting();
  EMsg::MinimumSystemRequirements();
  EMsg::HasRequiredPermissions();
  EMsg::MissingEngine();
  EMsg::IncompatibleEngine();
  EMsg::SetStateRunning();
  EMsg::StorageCreationError();
  EMsg::IncompatibleInspector("libx.so");
  EMsg::ErrorLoadingInspector("liby.so");
  // The URL does not show up in the expected text, which has only the site's name:
  // "MessageLoadSiteFailed (Patches)".
  EMsg::MessageLoadSiteFailed(site, url);
  EMsg::FailedToLoadSite(site, url);
  EMsg::GatheringFromSite(site);
  EMsg::MastheadNotRelevant(site, url);
  EMsg::FailedToLoadActionSite();
  EMsg::Pausing();
  EMsg::Resuming();
  EMsg::UnexpectedEvaluationException();
  // The form with one argument leaves the place before the parentheses empty, hence the two spaces
  // in "Relay Selection:  (T)". The form with two arguments, further down, fills that place with
  // its first.
  EMsg::RelaySelect("T");
  EMsg::MastheadLoadFailure();
  EMsg::MastheadIncompatible();
  EMsg::MastheadInvalidSignature();
  EMsg::MastheadNotRelevant();
  EMsg::DiskFullError();
  EMsg::FilePermissionError();
  EMsg::FormatError();
  EMsg::FileIOError();
  EMsg::UnexpectedError();
  EMsg::DebugMessage("d");
  EMsg::PostReportError("p");
  EMsg::MissingRegistrationUrl();
  EMsg::ReplaceMastheadFailed();
  EMsg::RegistrationFailed();
  EMsg::Unregistered();
  EMsg::VerboseMessage("v");
  EMsg::RelaySelect("Setting control server", "");
  EMsg::DebugMessage("a", "b");
  EMsg::SiteSynchronization(Stringy("s"), Stringy("t"));
  EMsg::DownloadSuccess("f", "200");
  EMsg::DownloadError("g", "404");
  EMsg::NewCommandArrived(1, 2, 3, true);
  // The largest 32-bit unsigned value must come out as 4294967295; formatting it as signed would
  // give -1.
  EMsg::NewCommandArrived(4, 5, 4294967295u, false);
  EMsg::NewCommandUsed(6, 7, 8);
  EMsg::ActionDebugMessage(99, "step");
  EMsg::NewActionSiteVersion(12);
  // An empty string and a null pointer both stand for a missing name, giving "<no site>" and "<no
  // file>" here. The later calls with "" and nullptr check the same for the resume events.
  EMsg::EvaluationSuspend("", nullptr, 77);
  EMsg::EvaluationSuspend("site", "file", 1);
  EMsg::EvaluationResumeSkipSite("s1");
  EMsg::EvaluationResumeSkipFile("");
  EMsg::EvaluationResumeNoSite();
  EMsg::EvaluationResumeNoFile();
  EMsg::EvaluationResumeAtSite("");
  EMsg::EvaluationResumeAtFile("f1");
  EMsg::EvaluationResumeSiteNotMarked(nullptr);
  EMsg::EvaluationResumeAtOffset(5);
  EMsg::ResetResumeState();
  // One entry for each call above, in the same order. The lists are compared whole, so a new call
  // needs its line at the matching place here.
  Lines expected = {
      "Starting client version 4.1.4.7",
      "Vantir will not run on versions of Windows NT before 4.0.",
      "Vantir needs a minimal set of access privileges to operate.",
      "A Vantir component (Engine.dll) is missing.",
      "A Vantir component (Engine.dll) is incompatible or damaged.",
      "Running",
      "Cannot create local working directory.",
      "IncompatibleInspector. (libx.so)",
      "ErrorLoadingInspector (liby.so)",
      "MessageLoadSiteFailed (Patches)",
      "FailedToLoadSite (Patches)",
      "GatheringFromSite (Patches)",
      "MastheadNotRelevant (Patches)",
      "FailedToLoadActionSite",
      "Pausing",
      "Resuming",
      "UnexpectedEvaluationException",
      "Relay Selection:  (T)",
      "MastheadLoadFailure",
      "MastheadIncompatible",
      "MastheadInvalidSignature",
      "MastheadNotRelevant",
      "DiskFullError",
      "FilePermissionError",
      "FormatError",
      "FileIOError",
      "UnexpectedError",
      "DebugMessage (d)",
      "PostReportError (p)",
      "MissingRegistrationUrl",
      "ReplaceMastheadFailed",
      "RegistrationFailed",
      "Running Unregistered",
      "VerboseMessage (v)",
      "Relay Selection: Setting control server ()",
      "DebugMessage a (b)",
      "SiteSynchronization: s (t)",
      "Download success: f (200)",
      "Download error: g (404)",
      "NewCommandArrived 1 2 3 (used)",
      "NewCommandArrived 4 5 4294967295 (not used)",
      "NewCommandUsed 6 7 8",
      "ActionDebugMessage (action 99 ) step",
      "New action site version 12",
      "Evaluation stopped, saving site and file: <no site>, <no file>, offset = 77",
      "Evaluation stopped, saving site and file: site, file, offset = 1",
      "Evaluation resuming, skipping site: s1",
      "Evaluation resuming, skipping file: <no file>",
      "Evaluation resuming, Saved site not found or changed, resuming at start of site loop",
      "Evaluation resuming, Saved file not found or changed, resuming at start of file loop",
      "Evaluation resuming at site: <no site>",
      "Evaluation resuming at file: f1",
      "Evaluation resume postponed, site not marked for evaluation: <no site>",
      "Evaluation resuming at 5",
      "Evaluation resume state reset",
  };
  EXPECT_EQ(Texts(), expected);

  // Every line starts with the RFC 822 local time of its writing.
  std::string checked = RunPython(R"PY(
import sys, email.utils, datetime
now = datetime.datetime.now().astimezone()
for line in open(sys.argv[1]).read().split('\n')[:-1]:
    stamp, text = line.split(': ', 1)
    when = email.utils.parsedate_to_datetime(stamp)
    ok = abs((when - now).total_seconds()) < 300 and when.utcoffset() == now.utcoffset()
    print('ok' if ok else 'bad: ' + line)
)PY",
                                  ReadWholeFile(trace));
  // The script prints one line per trace line, so the expected output is "ok" once per event. A
  // bad stamp changes a line, and a missing or extra trace line changes their number.
  std::string allOk;
  for (size_t i = 0; i < expected.size(); ++i) allOk += "ok\n";
  EXPECT_EQ(checked, allOk);
}

TEST_F(EMsgTest, WritesOnlyEventsUpToTheDetailLevel) {
  // Level 3 is itself included: Starting (1), Pausing (3) and SiteSynchronization (3) are written,
  // while RelaySelect (4), DebugMessage (10) and EvaluationResumeAtOffset (20) are dropped.
  Configure("3", trace.c_str());
  EMsg::Starting();
  EMsg::Pausing();
  EMsg::RelaySelect("r");
  EMsg::DebugMessage("x");
  EMsg::EvaluationResumeAtOffset(1);
  EMsg::SiteSynchronization(Stringy("s"), Stringy("t"));
  EXPECT_EQ(Texts(), (Lines{"Starting client version 4.1.4.7", "Pausing", "SiteSynchronization: s (t)"}));
}

TEST_F(EMsgTest, WritesNothingWithoutALevelOrAFile) {
  // This case has to come before those that name the trace. A file name outlasts a later
  // configuration without one, so after them level 10 alone would write to that file.
  Configure("10", nullptr);
  EMsg::Starting();
  Configure(nullptr, trace.c_str());
  EMsg::Starting();
  Configure("0", trace.c_str());
  EMsg::Starting();
  Configure("junk", trace.c_str());  // repaired to the default, 0
  EMsg::Starting();
  // Tests that the file is absent, not just empty, so even opening it without writing a line would
  // fail here. One check at the end covers all four configurations.
  EXPECT_EQ(access(trace.c_str(), F_OK), -1);
}

TEST_F(EMsgTest, ATraceTurnedOffKeepsItsFileName) {
  Configure("5", trace.c_str());
  EMsg::Pausing();
  // With both settings gone the trace is off, so the second Pausing must leave no line; the
  // expected list holds that text only once.
  Configure(nullptr, nullptr);
  EMsg::Pausing();
  Configure("5", nullptr);  // the level again, without a file: the old file stays
  EMsg::Resuming();
  EXPECT_EQ(Texts(), (Lines{"Pausing", "Resuming"}));
}

TEST_F(EMsgTest, NeverWritesThroughASymbolicLink) {
  std::string target = folder + "/target";
  std::ofstream(target) << "untouched\n";
  // The link takes the trace's own path, so EMsg meets it when it goes to write there. The target
  // already has content, which shows up appending as well as truncation.
  ASSERT_EQ(symlink(target.c_str(), trace.c_str()), 0);
  Configure("5", trace.c_str());
  EMsg::Pausing();
  EXPECT_EQ(ReadWholeFile(target), "untouched\n");
}

TEST_F(EMsgTest, LinesFromManyThreadsStayWhole) {
  Configure("10", trace.c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, because the loop changes t while the threads are
    // running.
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        EMsg::DebugMessage(("thread " + std::to_string(t)).c_str(), std::to_string(i).c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  Lines texts = Texts();
  // 8 threads with 200 messages each make 1600 lines. A lost line or two run together changes the
  // count, and the test stops before looking at single lines.
  ASSERT_EQ(texts.size(), 1600u);
  // The number expected next from each thread, starting at 0. Lines of different threads may mix
  // freely, but "DebugMessage thread 3 (17)" is accepted only as the eighteenth line of thread 3.
  std::vector<int> next(8, 0);
  for (const std::string& text : texts) {
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(text.c_str(), "DebugMessage thread %d (%d)", &t, &i), 2) << text;
    // Must hold before t is used as an index into next, which has 8 elements.
    ASSERT_TRUE(t >= 0 && t < 8);
    EXPECT_EQ(i, next[t]++);  // each thread's lines in its own order
  }
}

// Each event at its own level and one below: it is written at its level (and, as the
// first test shows, above it) and not below. The levels are those of the trace's event
// tables, written out here.
TEST_F(EMsgTest, WritesEachEventFromItsOwnLevelUp) {
  // The lambdas capture nothing, which lets them convert to plain function pointers; each one
  // therefore has to build its own arguments. Overloads have entries of their own, since each
  // could have a different level. Levels start at 1, so level - 1 below does not wrap round.
  const struct {
    uint32_t level;
    void (*write)();
    const char* text;
  } events[] = {
      {1, [] { EMsg::Starting(); }, "Starting client version 4.1.4.7"},
      {1, [] { EMsg::MinimumSystemRequirements(); }, "Vantir will not run on versions of Windows NT before 4.0."},
      {1, [] { EMsg::HasRequiredPermissions(); }, "Vantir needs a minimal set of access privileges to operate."},
      {1, [] { EMsg::MissingEngine(); }, "A Vantir component (Engine.dll) is missing."},
      {1, [] { EMsg::IncompatibleEngine(); }, "A Vantir component (Engine.dll) is incompatible or damaged."},
      {3, [] { EMsg::SetStateRunning(); }, "Running"},
      {1, [] { EMsg::StorageCreationError(); }, "Cannot create local working directory."},
      {1, [] { EMsg::IncompatibleInspector("libx.so"); }, "IncompatibleInspector. (libx.so)"},
      {1, [] { EMsg::ErrorLoadingInspector("liby.so"); }, "ErrorLoadingInspector (liby.so)"},
      {2, [] { EMsg::MessageLoadSiteFailed(Stringy("s"), URL(ConstData("http://h/"))); }, "MessageLoadSiteFailed (s)"},
      {2, [] { EMsg::FailedToLoadSite(Stringy("s"), URL(ConstData("http://h/"))); }, "FailedToLoadSite (s)"},
      {9, [] { EMsg::GatheringFromSite(Stringy("s")); }, "GatheringFromSite (s)"},
      {2, [] { EMsg::MastheadNotRelevant(Stringy("s"), URL(ConstData("http://h/"))); }, "MastheadNotRelevant (s)"},
      {1, [] { EMsg::FailedToLoadActionSite(); }, "FailedToLoadActionSite"},
      {3, [] { EMsg::Pausing(); }, "Pausing"},
      {3, [] { EMsg::Resuming(); }, "Resuming"},
      {1, [] { EMsg::UnexpectedEvaluationException(); }, "UnexpectedEvaluationException"},
      {4, [] { EMsg::RelaySelect("T"); }, "Relay Selection:  (T)"},
      {2, [] { EMsg::MastheadLoadFailure(); }, "MastheadLoadFailure"},
      {2, [] { EMsg::MastheadIncompatible(); }, "MastheadIncompatible"},
      {2, [] { EMsg::MastheadInvalidSignature(); }, "MastheadInvalidSignature"},
      {2, [] { EMsg::MastheadNotRelevant(); }, "MastheadNotRelevant"},
      {1, [] { EMsg::DiskFullError(); }, "DiskFullError"},
      {1, [] { EMsg::FilePermissionError(); }, "FilePermissionError"},
      {2, [] { EMsg::FormatError(); }, "FormatError"},
      {2, [] { EMsg::FileIOError(); }, "FileIOError"},
      {1, [] { EMsg::UnexpectedError(); }, "UnexpectedError"},
      {10, [] { EMsg::DebugMessage("d"); }, "DebugMessage (d)"},
      {5, [] { EMsg::PostReportError("p"); }, "PostReportError (p)"},
      {1, [] { EMsg::MissingRegistrationUrl(); }, "MissingRegistrationUrl"},
      {2, [] { EMsg::ReplaceMastheadFailed(); }, "ReplaceMastheadFailed"},
      {5, [] { EMsg::RegistrationFailed(); }, "RegistrationFailed"},
      {5, [] { EMsg::Unregistered(); }, "Running Unregistered"},
      {1000, [] { EMsg::VerboseMessage("v"); }, "VerboseMessage (v)"},
      {4, [] { EMsg::RelaySelect("a", "b"); }, "Relay Selection: a (b)"},
      {10, [] { EMsg::DebugMessage("a", "b"); }, "DebugMessage a (b)"},
      {3, [] { EMsg::SiteSynchronization(Stringy("s"), Stringy("t")); }, "SiteSynchronization: s (t)"},
      {3, [] { EMsg::DownloadSuccess("f", "200"); }, "Download success: f (200)"},
      {3, [] { EMsg::DownloadError("g", "404"); }, "Download error: g (404)"},
      {10, [] { EMsg::NewCommandArrived(1, 2, 3, true); }, "NewCommandArrived 1 2 3 (used)"},
      {10, [] { EMsg::NewCommandUsed(6, 7, 8); }, "NewCommandUsed 6 7 8"},
      {10, [] { EMsg::ActionDebugMessage(99, "step"); }, "ActionDebugMessage (action 99 ) step"},
      {10, [] { EMsg::NewActionSiteVersion(12); }, "New action site version 12"},
      {20, [] { EMsg::EvaluationSuspend("site", "file", 1); },
       "Evaluation stopped, saving site and file: site, file, offset = 1"},
      {20, [] { EMsg::EvaluationResumeSkipSite("s1"); }, "Evaluation resuming, skipping site: s1"},
      {20, [] { EMsg::EvaluationResumeSkipFile("f1"); }, "Evaluation resuming, skipping file: f1"},
      {20, [] { EMsg::EvaluationResumeNoSite(); },
       "Evaluation resuming, Saved site not found or changed, resuming at start of site loop"},
      {20, [] { EMsg::EvaluationResumeNoFile(); },
       "Evaluation resuming, Saved file not found or changed, resuming at start of file loop"},
      {20, [] { EMsg::EvaluationResumeAtSite("s2"); }, "Evaluation resuming at site: s2"},
      {20, [] { EMsg::EvaluationResumeAtFile("f2"); }, "Evaluation resuming at file: f2"},
      {20, [] { EMsg::EvaluationResumeSiteNotMarked("s3"); },
       "Evaluation resume postponed, site not marked for evaluation: s3"},
      {20, [] { EMsg::EvaluationResumeAtOffset(5); }, "Evaluation resuming at 5"},
      {20, [] { EMsg::ResetResumeState(); }, "Evaluation resume state reset"},
  };
  for (const auto& event : events) {
    SCOPED_TRACE(event.text);
    // Removes the previous event's line, so that each event starts without a trace file. On the
    // first pass there may be nothing to remove, and the result is ignored.
    unlink(trace.c_str());
    // One below the event's level: 999 for VerboseMessage, and 0, which turns the trace off, for
    // events of level 1. The file then stays missing, and Texts is expected to return an empty
    // list for it.
    Configure(std::to_string(event.level - 1).c_str(), trace.c_str());
    event.write();
    EXPECT_EQ(Texts(), Lines{}) << "written at level " << event.level - 1;
    Configure(std::to_string(event.level).c_str(), trace.c_str());
    event.write();
    // Exactly one line is expected, which also confirms that the call at the lower level was
    // dropped and not written late.
    EXPECT_EQ(Texts(), Lines{event.text}) << "at level " << event.level;
  }
}
