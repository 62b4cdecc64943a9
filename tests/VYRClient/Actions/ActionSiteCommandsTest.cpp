// The action commands for sites, schedules and inspector modules, run through the
// harness on sites of their own over the stand-in engine: the client log lines they
// write, the state they leave, module files that make_module.py builds with Python's
// zlib and email packages, and the test inspector libraries as the commit installs them.
#include "VYRClient/Actions/ModuleReceiver.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveManager/ArchiveManager.h"
#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServiceLoop/Startup.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Actions/ActionScriptHarness.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

namespace fs = std::filesystem;
using action_test::ActionScriptHarness;
using peer_process::ShellQuote;

// Gives each test one ordinary site, `origin`, holding one content file with one message, plus a
// private library folder, stage path and work folder under the scratch storage. A test runs action
// script text through the harness, then compares the client log entries written since a remembered
// count with the exact lines expected, and checks the sites, libraries or agent flags left behind.
// Module tests put a library in `inspectors` and call LoadInspectors before the script, since a
// commit works on what is loaded and installed.
class ActionSiteCommandsTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    client_test::EvaluationFixture::SetUp();
    // canonical() resolves links and throws when the path does not exist, so only the scratch root
    // goes through it and "/lib" is added afterwards.
    lib = fs::canonical(scratch.Root()).string() + "/lib";
    inspectors = lib + "/Inspectors";
    ASSERT_TRUE(fs::create_directories(inspectors));
    // The modes are set outright because what create_directories leaves depends on the umask of
    // the process running the tests.
    ASSERT_EQ(chmod(lib.c_str(), 0755), 0);
    ASSERT_EQ(chmod(inspectors.c_str(), 0755), 0);
    // The library location is set before a test calls LoadInspectors, which takes no folder of its
    // own, only a version range.
    StoragePath::SetLibLocation(FileLocation(lib.c_str()));
    EngineInspectorInterfaceRange = VerRange(1, 1);
    // Only the path is set here. Tests that call NewModule directly create the folder themselves,
    // while script tests leave that to the module commands.
    stage = storage + "/__VYRData/__Stage";
    work = scratch / "work";
    ASSERT_TRUE(fs::create_directories(work));
    origin = MakeSite("origin");
    ASSERT_NE(origin, nullptr);
    const std::string content = SiteFolderOf(origin) + "/content.adv";
    ASSERT_EQ(test_support::MakeContentFile("plain", content).size(), 1u);
    MessageFile* file = origin->AddMessageFile(FileLocation(content.c_str()));
    ASSERT_NE(file, nullptr);
    // The message must reach the advice list before anything else does: the tests address it as
    // entry 0, and its id ends most of the expected log lines.
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    ASSERT_EQ(AdviceList::TheAdviceList().Count(), 1u);
    messageId = AdviceList::TheAdviceList()[0].id;
    start = Entries().size();  // the message's own line
  }
  void TearDown() override {
    // These are process-wide, so they are put back before the base fixture's teardown; otherwise a
    // library loaded by one test would still be listed in the next.
    UnloadInspectors();
    ResetStartupForTests();
    ArchiveManager::ResetForTests();
    client_test::EvaluationFixture::TearDown();
  }

  static std::string SiteFolderOf(const Site* site) { return site->siteFolder.FullPathName(); }

  // Runs the script in a harness of its own and returns whether it completed; a null site means
  // `origin`. The harness ends with the call, so nothing staged by one Run is there for the next.
  // Steps that depend on each other, such as module add and module commit, must share one script.
  bool Run(const std::string& script, Site* site = nullptr) {
    ActionScriptHarness harness(site != nullptr ? site : origin, 0, messageId);
    return harness.Run(script).completed;
  }

  // The client log's entries after `count` of them, each without its indent.
  static std::vector<std::string> Entries() {
    std::vector<std::string> lines;
    for (std::string line : peer_process::SplitLines(test_support::ClientLogText())) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t start = line.find_first_not_of(' ');
      // Only indented lines count as entries; blank lines and those starting in the first column
      // are dropped. Trailing blanks stay, so "   module commit \r" becomes "module commit " with
      // its last space.
      if (start == std::string::npos || start == 0) continue;
      lines.push_back(line.substr(start));
    }
    return lines;
  }
  static std::vector<std::string> EntriesSince(size_t count) {
    std::vector<std::string> lines = Entries();
    // The count is held to the number of lines, so a log shorter than expected gives an empty list
    // and a failed comparison, not an iterator past the end.
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(count, lines.size())));
    return lines;
  }
  // The suffix begins with a space of its own. Commands logged with no argument already end in
  // one, which is why expected lines such as "module commit " + Id() have two spaces before the
  // bracket.
  std::string Id() const { return " (sorvel " + std::to_string(messageId) + ")"; }

  // Builds a module file at `out` and returns that path whether or not the script worked, so a
  // failed build shows up only in the caller's own checks. `more` goes onto the command line
  // unquoted so that it can carry several arguments; the caller quotes any path in it.
  std::string MakeModule(const std::string& out, const std::string& variant, const std::string& name,
                         const std::string& library, const std::string& more = "") const {
    const std::string script = std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/Actions/make_module.py";
    peer_process::RunCapture(std::string(VYR_PYTHON) + " " + ShellQuote(script) + " " + ShellQuote(out) + " " +
                             variant + " " + ShellQuote(name) + " " + ShellQuote(library) + " " + more);
    return out;
  }
  std::string Library(const std::string& name, const std::string& bytes) const {
    const std::string path = work + "/" + name + ".bin";
    // EXPECT is used because the fatal ASSERT macros can only stand in functions returning void.
    EXPECT_TRUE(test_support::WriteWholeFile(path, bytes));
    return path;
  }
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    // A missing folder gives the same empty list as an empty one, so comparing the stage with no
    // names holds in both cases.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no set order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  void Install(const std::string& from, const std::string& name) {
    const std::string to = inspectors + "/" + name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // copy_file carries over the source's permissions, so the mode is set again on the copy. A
    // failed ASSERT here leaves only Install, and the calling test goes on.
    ASSERT_EQ(chmod(to.c_str(), 0755), 0);
  }
  // The value the loaded library of that module name answers, or "" when none is loaded.
  static std::string Answer(const char* module) {
    const InspectorLibraryEntry* entry = InspectorLibraryList::The().Find(ConstData(module));
    if (entry == nullptr || entry->handle == nullptr) return "";
    // A library without this symbol also answers "". The text returned by the library is copied
    // into a std::string, so the result does not depend on the library staying loaded.
    auto value = reinterpret_cast<const char* (*)()>(dlsym(entry->handle, "Test_Inspector_Value"));
    return value != nullptr ? value() : "";
  }

  std::string lib;
  std::string inspectors;
  std::string stage;
  std::string work;
  // Once a script unsubscribes this site it is gone from the Site list, so anything needed from
  // it, such as its folder, has to be read beforehand.
  Site* origin = nullptr;
  uint32_t messageId = 0;
  size_t start = 0;
};

TEST_F(ActionSiteCommandsTest, NewModuleStagesTheFirstBase64ModulePartOnly) {
  // NewModule is called directly here, with no script command before it to make the stage folder.
  fs::create_directories(stage);
  const std::string temp = work + "/__temp";
  const FileLocation stageFolder(stage.c_str());
  // The explicit length keeps the bytes after the NUL: 13 characters of text plus three control
  // bytes make 16. Without it the string would end at "library" and the test would no longer cover
  // binary content.
  const std::string first = Library("first", std::string("first library\0\x01\x02", 16));
  const std::string second = Library("second", "second library");
  // The file carries two modules, libA.so and libB.so; only libA.so may appear in the stage.
  const std::string two = MakeModule(work + "/two.mod", "second", "libA.so", first, "libB.so " + ShellQuote(second));
  ASSERT_TRUE(NewModule(FileLocation(two.c_str()), stageFolder, FileLocation(temp.c_str())));
  EXPECT_EQ(Names(stage), std::vector<std::string>{"libA.so"});
  EXPECT_EQ(test_support::ReadWholeFile(stage + "/libA.so"), test_support::ReadWholeFile(first));
  // The temporary file stays after a success, so the second call below starts with it already
  // present. After a refused module it must not exist, as the next test checks.
  EXPECT_TRUE(fs::exists(temp));

  // Staging under a name already staged replaces the earlier file.
  const std::string again = MakeModule(work + "/again.mod", "plain", "libA.so", second);
  ASSERT_TRUE(NewModule(FileLocation(again.c_str()), stageFolder, FileLocation(temp.c_str())));
  EXPECT_EQ(Names(stage), std::vector<std::string>{"libA.so"});
  EXPECT_EQ(test_support::ReadWholeFile(stage + "/libA.so"), "second library");
}

TEST_F(ActionSiteCommandsTest, ABadModuleFileOrNameStagesNothing) {
  fs::create_directories(stage);
  // A file staged earlier shows that a refusal neither removes nor alters what is already there.
  ASSERT_TRUE(test_support::WriteWholeFile(stage + "/libKept.so", "kept"));
  const std::string temp = work + "/__temp";
  const std::string library = Library("lib", "library bytes");
  struct Case {
    std::string variant;
    std::string name;
  };
  // The first three cases pair a good name with a faulty module file. The other five pair a
  // well-formed file with a refused name: empty, holding a slash, starting with "__del", or "..".
  const Case cases[] = {
      {"capitals", "libX.so"}, {"badcrc", "libX.so"}, {"noname", "libX.so"}, {"plain", ""},
      {"plain", "../x"},       {"plain", "__delx"},   {"plain", "a/b"},      {"plain", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant + " " + c.name);
    const std::string module = MakeModule(work + "/bad.mod", c.variant, c.name, library);
    EXPECT_FALSE(NewModule(FileLocation(module.c_str()), FileLocation(stage.c_str()), FileLocation(temp.c_str())));
    EXPECT_EQ(Names(stage), std::vector<std::string>{"libKept.so"});
    EXPECT_EQ(test_support::ReadWholeFile(stage + "/libKept.so"), "kept");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(work + "/x"));
  }
  EXPECT_FALSE(NewModule(FileLocation((work + "/missing.mod").c_str()), FileLocation(stage.c_str()),
                         FileLocation(temp.c_str())));
}

TEST_F(ActionSiteCommandsTest, AnInstalledModuleIsReplacedOnlyAfterItsDelete) {
  Install(TEST_INSPECTOR, "libTestInspector.so");
  ASSERT_TRUE(LoadInspectors(EngineInspectorInterfaceRange));
  // The module file bears the installed library's name while the module inside is called
  // libWide.so, which is not installed. The refusal therefore follows the file's own name.
  const std::string wide = MakeModule(work + "/libTestInspector.so", "plain", "libWide.so", INSPECTOR_CONTEXT_10_20);
  const size_t logged = Entries().size();
  EXPECT_FALSE(Run("module add " + wide + "\r\n"));
  EXPECT_EQ(EntriesSince(logged), std::vector<std::string>{"Command failed (Stage file should already exist) "
                                                           "module add " +
                                                           wide + Id()});
  const size_t more = Entries().size();
  // The first failing command ends the script: the delete on the second row is never reached, so
  // this run leaves one log entry, not two.
  EXPECT_FALSE(Run("module add " + work + "/none.mod\r\nmodule delete libNone.so\r\n"));
  // The name leads back to a library that really is installed, yet a name with folders in it is
  // refused while staging.
  EXPECT_FALSE(Run("module delete ../lib/Inspectors/libTestInspector.so\r\n"));
  EXPECT_EQ(EntriesSince(more),
            (std::vector<std::string>{"Command failed (New module not found) module add " + work + "/none.mod" + Id(),
                                      "Command failed (Failed writing to stage file) module delete "
                                      "../lib/Inspectors/libTestInspector.so" +
                                          Id()}));
  EXPECT_EQ(Names(stage), std::vector<std::string>{});
}

TEST_F(ActionSiteCommandsTest, ACommitChecksEveryStagedLibraryBeforeUnloading) {
  Install(TEST_INSPECTOR, "libTestInspector.so");
  ASSERT_TRUE(LoadInspectors(EngineInspectorInterfaceRange));
  // One library was installed but three are listed, so two come from elsewhere. The entry at index
  // 2 is the one followed below.
  ASSERT_EQ(InspectorLibraryList::The().Count(), 3u);
  // Any value other than cNoFingerprint will do; it makes visible that a commit clears it, so that
  // the message is evaluated afresh with the new inspectors.
  AdviceList::TheAdviceList()[0].fingerprint = InspectionFingerprint{7, 7};

  // Nothing staged: the libraries go and come back.
  size_t logged = Entries().size();
  ASSERT_TRUE(Run("module commit\r\n"));
  EXPECT_EQ(EntriesSince(logged),
            (std::vector<std::string>{"module commit " + Id(), "Command succeeded module commit " + Id()}));
  EXPECT_EQ(Answer("libTestInspector.so"), "inspected by libTestInspector.so");
  EXPECT_TRUE(AdviceList::TheAdviceList()[0].fingerprint == cNoFingerprint);

  // A staged file that is no library: nothing is unloaded.
  const std::string text = Library("text", "not a library\n");
  const std::string module = MakeModule(work + "/libText.so", "plain", "libText.so", text);
  // Taken before the refused commit. The same handle and the same count afterwards show that the
  // loaded libraries were left alone.
  const void* handle = InspectorLibraryList::The()[2].handle;
  logged = Entries().size();
  EXPECT_FALSE(Run("module add " + module + "\r\nmodule commit\r\n"));
  // The add succeeds because it does not examine whether the bytes form a library; that is found
  // out only by the commit.
  EXPECT_EQ(EntriesSince(logged),
            (std::vector<std::string>{"Command succeeded module add " + module + Id(),
                                      "Command failed (Incompatible module '') module commit " + Id()}));
  ASSERT_EQ(InspectorLibraryList::The().Count(), 3u);
  EXPECT_EQ(InspectorLibraryList::The()[2].handle, handle);
  EXPECT_EQ(Names(inspectors), std::vector<std::string>{"libTestInspector.so"});
}

TEST_F(ActionSiteCommandsTest, DeleteAddAndCommitReplaceTheInspector) {
  Install(TEST_INSPECTOR, "libTestInspector.so");
  ASSERT_TRUE(LoadInspectors(EngineInspectorInterfaceRange));
  AdviceList::TheAdviceList()[0].fingerprint = InspectionFingerprint{7, 7};
  const std::string wide = MakeModule(work + "/libWide.so", "plain", "libWide.so", INSPECTOR_CONTEXT_10_20);
  const size_t logged = Entries().size();
  // All three commands are in one script because the stage is emptied when the interpreter ends; a
  // commit in a later Run would find nothing staged.
  ASSERT_TRUE(Run("module delete libTestInspector.so\r\nmodule add " + wide + "\r\nmodule commit\r\n"));
  // The commit reports its deletions before its additions, between its own opening and closing
  // lines.
  EXPECT_EQ(EntriesSince(logged), (std::vector<std::string>{
                                      "Command succeeded module delete libTestInspector.so" + Id(),
                                      "Command succeeded module add " + wide + Id(),
                                      "module commit " + Id(),
                                      "deleted module libTestInspector.so",
                                      "added module libWide.so",
                                      "Command succeeded module commit " + Id(),
                                  }));
  EXPECT_EQ(Names(inspectors), std::vector<std::string>{"libWide.so"});
  EXPECT_EQ(Answer("libWide.so"), "inspected by libWide.so");
  EXPECT_EQ(Answer("libTestInspector.so"), "");
  EXPECT_TRUE(AdviceList::TheAdviceList()[0].fingerprint == cNoFingerprint);
  // The interpreter's end emptied the stage folder.
  EXPECT_FALSE(fs::exists(stage));
}

TEST_F(ActionSiteCommandsTest, TheGatherScheduleRowsSetTheOriginsSchedule) {
  struct Case {
    std::string line;
    ScheduleOption option;
    uint32_t repeat;
  };
  // The rows run in this order on the same site, and some expect what an earlier row left.
  // 4294967296 is one more than 32 bits hold, so the repeat stays at 600 from the row before,
  // though the option is still set. "-1" wraps to 4294967295, "   +42x" is read as 42 with the
  // blanks, sign and tail ignored, and "none" gives 0. The 0 expected for disable and publisher is
  // also what "none" left.
  const Case cases[] = {
      {"site gather schedule manual", cScheduleManual, SiteSchedule::cDefaultRepeat},
      {"site gather schedule seconds 600", cScheduleCustomRepeat, 600},
      {"site gather schedule seconds 4294967296", cScheduleCustomRepeat, 600},
      {"site gather schedule seconds -1", cScheduleCustomRepeat, 4294967295u},
      {"site gather schedule seconds   +42x", cScheduleCustomRepeat, 42},
      {"site gather schedule seconds none", cScheduleCustomRepeat, 0},
      {"site gather schedule disable", cScheduleDisabled, 0},
      {"site gather schedule publisher", cSchedulePublisherRepeat, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(Run(c.line + "\r\n"));
    EXPECT_EQ(origin->schedule.option, c.option);
    EXPECT_EQ(origin->schedule.userRepeat, c.repeat);
  }
  // Schedule rows that succeed write nothing to the client log, unlike most commands here.
  EXPECT_EQ(EntriesSince(start), std::vector<std::string>{});
}

TEST_F(ActionSiteCommandsTest, GatheringRelayAndClockRowsAskTheAgent) {
  OptionsManager::The().SetGatherManualOnly(true);
  ControlManager::The().NeedToRegister();
  // Clears any wish to register, so that a true answer later can come only from the command just
  // run. The same is done again between relay select and set clock.
  ControlManager::The().Registered();
  ASSERT_TRUE(Run("enable gathering\r\n"));
  EXPECT_FALSE(OptionsManager::The().GatherManualOnly());
  EXPECT_TRUE(ControlManager::The().GetGatherAllPending());
  EXPECT_FALSE(ControlManager::The().NeedToRegister());
  ASSERT_TRUE(Run("relay select\r\n"));
  EXPECT_TRUE(ControlManager::The().NeedToRegister());
  ControlManager::The().Registered();
  ASSERT_TRUE(Run("set clock\r\n"));
  EXPECT_TRUE(ControlManager::The().NeedToRegister());
  // There are two entries for three commands, because set clock succeeds without a line of its
  // own.
  EXPECT_EQ(EntriesSince(start), (std::vector<std::string>{"Command succeeded enable gathering " + Id(),
                                                           "Command succeeded relay select " + Id()}));
}

TEST_F(ActionSiteCommandsTest, SiteRowsNeedASiteThatMayBeRemoved) {
  Site* action = MakeSite("action", true);
  ASSERT_NE(action, nullptr);
  action->SetMasterActionType();
  // The script runs on the action site itself, which may not be removed.
  EXPECT_FALSE(Run("unsubscribe x\r\n", action));
  // Only the master action site subscribes; a content origin fails without a line.
  EXPECT_FALSE(Run("subscribe " + work + "/site.mh\r\n"));
  EXPECT_FALSE(Run("subscribe \"" + work + "/missing.mh\"\r\n", action));
  EXPECT_EQ(EntriesSince(start), (std::vector<std::string>{
                                     "Command failed (Cannot unsubscribe from action site) unsubscribe x" + Id(),
                                     "Command failed (Masthead not found) subscribe \"" + work + "/missing.mh\"" + Id(),
                                 }));

  // A signed masthead subscribes its site, to be gathered on the next pass.
  ControlManager::The().SetGatherSelectedPending(false);
  const size_t sites = Site::Count();
  ASSERT_TRUE(Run("subscribe \"" + std::string(VYR_SITE_MASTHEADS_DIR) + "/relevant.mh\"\r\n", action));
  ASSERT_EQ(Site::Count(), sites + 1);
  Site* added = nullptr;
  // The new site is found by elimination: the count rose by exactly one, so whichever site is
  // neither `origin` nor `action` is the added one.
  for (SiteLoop loop; loop.Unfinished(); ++loop)
    if (loop.Current() != origin && loop.Current() != action) added = loop.Current();
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(added->MarkedForAutomaticGather());
  EXPECT_EQ(added->GetActionAfterGather(), cGatherAfterActionFastRestart);
  EXPECT_TRUE(ControlManager::The().GetGatherSelectedPending());

  // The flags are cleared on every file of the site, so that the command has to be what sets them
  // again.
  for (MessageFileLoop loop(origin); loop.Unfinished(); ++loop) loop.Current()->resetPeriod = false;
  ASSERT_TRUE(Run("site force evaluation\r\n"));
  for (MessageFileLoop loop(origin); loop.Unfinished(); ++loop) EXPECT_TRUE(loop.Current()->resetPeriod);
}

TEST_F(ActionSiteCommandsTest, AnUnsubscribedOriginIsForgottenByTheRestOfTheScript) {
  Site* action = MakeSite("action", true);
  ASSERT_NE(action, nullptr);
  action->SetMasterActionType();
  ActionManager::The().SetActionSite(action);
  // Read now, because after the script `origin` is no longer a site whose folder can be asked for.
  const std::string folder = SiteFolderOf(origin);
  const size_t logged = Entries().size();
  // One harness serves all the scripts below, unlike Run(), so the command object keeps its
  // cleared origin from one script to the next.
  ActionScriptHarness harness(origin, 0, messageId);
  // The unsubscribe and the comment row both pass; the run is incomplete because the schedule row
  // no longer has a site to act on.
  EXPECT_FALSE(harness.Run("unsubscribe now\r\n// still here\r\nsite gather schedule manual\r\n").completed);
  EXPECT_EQ(harness.command.OriginSite(), nullptr);
  EXPECT_EQ(Site::Count(), 1u);
  // The next report tells the server the site's messages no longer apply.
  EXPECT_TRUE(fs::exists(std::string(action->dataFolder.FullPathName()) + "/__0.usd"));
  EXPECT_FALSE(fs::exists(folder));
  // Evaluating a condition still works without an origin site; only commands that need the site or
  // its folder fail.
  EXPECT_TRUE(harness.Run("continue if {true}\r\n").completed);
  EXPECT_FALSE(harness.Run("appendfile line\r\n").completed);
  EXPECT_FALSE(harness.Run("site force evaluation\r\n").completed);
  EXPECT_FALSE(harness.Run("unsubscribe again\r\n").completed);
  // A successful unsubscribe writes the "Fixed" and "Unsubscribed" lines in place of a "Command
  // succeeded" line.
  EXPECT_EQ(EntriesSince(logged), (std::vector<std::string>{
                                      "Fixed - A plain message (sorvel:" + std::to_string(messageId) + ")",
                                      "Unsubscribed from SorvelSite and delete sorvels.",
                                      "Command failed (Site not found) site gather schedule manual " + Id(),
                                      "Command succeeded (evaluated true) continue if {true}" + Id(),
                                      "Command failed (Failed writing to file) appendfile line" + Id(),
                                      "Command failed (Site not found) site force evaluation " + Id(),
                                      "Command failed (Site not found) unsubscribe again" + Id(),
                                  }));
}

TEST_F(ActionSiteCommandsTest, RestartRowsMarkTheActionAndTheAgent) {
  // Takes a new notation reference at each call, so it reads the flags as they stand after the
  // latest script.
  const auto restartBit = [] {
    NotationReference notation(AdviceList::TheAdviceList()[0]);
    return (notation->state.actionFlags & EvaluationState::cRestartPending) != 0;
  };
  // No restart was asked for since this boot.
  ActionManager::The().InitPendingRestart();
  ASSERT_FALSE(ActionManager::The().GetPendingRestart());
  // With no restart pending this command succeeds but marks nothing, neither the action nor the
  // agent.
  ASSERT_TRUE(Run("action may require restart\r\n"));
  EXPECT_FALSE(restartBit());
  EXPECT_FALSE(ActionManager::The().GetPendingRestart());
  // The first row makes a restart pending, and the second then reports it as already set. The
  // trailing "x" does not fail the command; it is only repeated in the log.
  ASSERT_TRUE(Run("action requires restart\r\naction may require restart x\r\n"));
  EXPECT_TRUE(restartBit());
  EXPECT_TRUE(ActionManager::The().GetPendingRestart());
  EXPECT_EQ(EntriesSince(start),
            (std::vector<std::string>{
                "Command succeeded (No pending restart) action may require restart " + Id(),
                "Command succeeded action requires restart " + Id(),
                "Command succeeded (Pending restart already set) action may require restart x" + Id(),
            }));
}

TEST_F(ActionSiteCommandsTest, ArchiveNowOutsideManualModeFailsWithTheManagersText) {
  // The buffer is placed in the work folder; TearDown resets the manager so that the setting does
  // not reach other tests.
  ArchiveManager::SetBufferDirectory(FileLocation((work + "/buffer").c_str()));
  OptionsManager::The().SetComputerId(5);
  // The command passes the manager's refusal on word for word inside its own "Command failed"
  // line, so a change to that text breaks this test too.
  EXPECT_FALSE(Run("archive now\r\n"));
  EXPECT_EQ(EntriesSince(start),
            std::vector<std::string>{"Command failed (Unable to archive now because ArchiveManager not in Manual "
                                     "Operating Mode) archive now " +
                                     Id()});
}

}  // namespace
