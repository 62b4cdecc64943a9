// The real Kvo as a process, over a settings file, a storage root and a library folder
// of its own, with the stand-in engine and the test inspector library.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/Privilege.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/SiteData.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

namespace fs = std::filesystem;
using peer_process::ShellQuote;
using test_support::WriteWholeFile;

// Serves as both user and group id in the chown below. The same number is spelled out in the
// setpriv prefix and in the expected "uid 65534" message, so the three change together.
constexpr uid_t cNobody = 65534;
// Runs what follows as nobody, in no group but nobody's.
const std::string cAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
// Standard error opens with this text when the engine or its folder is absent, and with the next
// one when something is there but refused. Both are compared letter for letter, blank line
// included.
const char cMissingEngine[] = "Cannot locate 'libEngine'.\n\nPlease verify correct installation of Vantir.\n";
const char cInvalidEngine[] = "Invalid 'Engine shared library'.\n\nPlease verify correct installation of Vantir.\n";

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so without the sort two listings of an unchanged
  // folder could compare unequal.
  std::sort(names.begin(), names.end());
  return names;
}

// SetUp gives each test a fresh tree. A test may then change `settings`, `kvo` or `runAs`, which
// the next Kvo() call picks up, and read `status` and `standardError`, which each call overwrites.
class KvoTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    // The expected texts contain these paths letter for letter, so symbolic links in the scratch
    // path are resolved before anything is built on it.
    top = fs::canonical(root).string();
    lib = top + "/lib";
    storage = top + "/storage";
    ASSERT_TRUE(fs::create_directories(storage));
    MakeLibraryFolder();
    settings = top + "/settings";
    // Both folder settings point into the scratch tree. The value 42 is what the last test reads
    // back through a setting question.
    ASSERT_TRUE(WriteWholeFile(
        settings, "[Software\\Vantir\\MarvenClient\\GlobalOptions]\nStoragePath=" + storage + "\nLibPath=" + lib +
                      "\n[Software\\Vantir\\MarvenClient\\Settings\\Client\\_Kvo_Test]\nvalue=42\n"));
  }
  // The library folder with the stand-in engine and the test inspector, made afresh.
  void MakeLibraryFolder() {
    // Clears whatever an earlier case left, even a folder in the engine's place. It also lets
    // create_directories return true, which it does only when it makes something.
    fs::remove_all(lib);
    ASSERT_TRUE(fs::create_directories(lib + "/Inspectors"));
    // The mode of a new folder depends on the umask: with 002 it would be 0775, and Kvo refuses a
    // library folder its group may write.
    ASSERT_EQ(chmod(lib.c_str(), 0755), 0);
    ASSERT_EQ(chmod((lib + "/Inspectors").c_str(), 0755), 0);
    Put(STAND_IN_ENGINE, lib + "/libEngine.so");
    Put(TEST_INSPECTOR, lib + "/Inspectors/libTestInspector.so");
  }
  // The target must not exist yet, since copy_file without options does not overwrite. The fixed
  // mode replaces the one copied from the build, so the group has no write access and other users
  // can still read and run the file.
  void Put(const char* built, const std::string& to) {
    ASSERT_TRUE(fs::copy_file(built, to));
    ASSERT_EQ(chmod(to.c_str(), 0755), 0);
  }
  // Returns the full path. The check is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  std::string Question(const std::string& name, const std::string& text) {
    std::string path = top + "/" + name;
    EXPECT_TRUE(WriteWholeFile(path, text));
    return path;
  }

  // Runs Kvo in the scratch folder with the arguments (shell words) and standard input,
  // its settings file named by `settings`, after `runAs` (a command prefix). Its standard
  // error goes to a file outside the scratch folder, which then holds only what Kvo made.
  std::string Kvo(const std::string& arguments, const std::string& input = "") {
    peer_process::TemporaryFile in(input), errors("");
    // The shell opens the redirected files before `runAs` changes the user, so nobody needs no
    // access to them. The settings variable stands before the prefix and is inherited through it.
    // `arguments` goes in unquoted, so callers quote their paths, and the cd makes bare names such
    // as "missing b" work.
    peer_process::CapturedRun run = peer_process::RunCaptureWithStatus(
        "cd " + ShellQuote(top) + " && VYRClientConfigPath=" + ShellQuote(settings) + " " + runAs + kvo + " " +
        arguments + " < " + ShellQuote(in.Path()) + " 2> " + ShellQuote(errors.Path()));
    // A run killed by a signal fails here. The status below keeps only the low eight bits, so an
    // exit with -1 reads as 255.
    EXPECT_TRUE(WIFEXITED(run.status));
    status = WEXITSTATUS(run.status);
    standardError = test_support::ReadWholeFile(errors.Path());
    return run.output;
  }

  std::string top, lib, storage, settings, standardError;
  std::string kvo = KVO, runAs;
  // No exit status can be -1, so a test that forgot to run Kvo would not pass for a success.
  int status = -1;
};

TEST_F(KvoTest, AnswersAQuestionFileOnItsStandardOutput) {
  std::string file = Question("questions", "Subject:   hello\nQ: \"ab\" & \"cd\"\nA: stale\n");
  // The blanks after "Subject:" are dropped, and the old answer line gives way to a freshly worked
  // out one.
  EXPECT_EQ(Kvo(ShellQuote(file)), "Subject:hello\nQ: \"ab\" & \"cd\"\nA: abcd\n\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(standardError, "");
  EXPECT_EQ(test_support::ReadWholeFile(file), "Subject:   hello\nQ: \"ab\" & \"cd\"\nA: stale\n");  // unchanged
  EXPECT_TRUE(fs::is_empty(storage));  // nothing of the agent's is made
}

TEST_F(KvoTest, TimingAddsATimingLineToEveryAnswer) {
  std::string file = Question("questions", "Q: 1\nQ: (1\n");
  std::string output = Kvo("-t " + ShellQuote(file));
  // The time varies, so only its digits are matched. regex_match must cover the whole output,
  // which shows that a question with an error gets its timing line too.
  EXPECT_TRUE(std::regex_match(
      output, std::regex("Q: 1\nA: 1\nT: [0-9]+\n\nQ: \\(1\nE: This expression could not be parsed.\n\n")))
      << output;
  // With the option but no file there is no prompt either, unlike a call without arguments, which
  // prints "Q: ".
  EXPECT_EQ(Kvo("-t"), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(standardError, "");
}

TEST_F(KvoTest, AnswersEveryFileInTurnAndReportsOneItCannotRead) {
  // The second file has no line feed at its end, and its last question must still be answered.
  std::string a = Question("a", "Q: \"a\"\n"), b = Question("b", "Q: \"b\"");
  EXPECT_EQ(Kvo(ShellQuote(a) + " " + ShellQuote(b)), "Q: \"a\"\nA: a\n\nQ: \"b\"\nA: b\n\n");
  // The unreadable file costs one line on standard error. The file after it is still answered, and
  // the exit status stays 0.
  EXPECT_EQ(Kvo("missing b"), "Q: \"b\"\nA: b\n\n");
  EXPECT_EQ(standardError, "missing: No such file or directory\n");
  EXPECT_EQ(status, 0);
}

TEST_F(KvoTest, AnswersTypedLinesAtItsPrompt) {
  std::string output = Kvo("", "1=1\n\"x\";\"y\"\n");
  // Standard input is a file, so no terminal echoes the lines: Kvo writes them after its prompt
  // itself. Timing lines come without -t here, a question with two results gets two answer lines,
  // and the last "Q: " is the prompt that meets the end of input.
  EXPECT_TRUE(std::regex_match(output, std::regex("Q: 1=1\nA: True\nT: [0-9]+\n\nQ: \"x\";\"y\"\nA: x\nA: y\nT: "
                                                  "[0-9]+\n\nQ: \n")))
      << output;
  EXPECT_EQ(Kvo(""), "Q: \n");  // the end of input at the first prompt
  EXPECT_EQ(status, 0);
}

// Each refusal of the engine is followed by the folder or file at fault and why.
TEST_F(KvoTest, ARefusedEngineIsNamedWithTheReason) {
  const std::string engine = lib + "/libEngine.so";
  const struct {
    const char* name;
    void (*spoil)(const std::string& lib, const std::string& engine);
    std::string errors;
  } cases[] = {
      {"missing", [](const std::string&, const std::string& e) { fs::remove(e); },
       cMissingEngine + std::string("The engine '") + engine + "' is missing.\n"},
      {"library folder missing", [](const std::string& l, const std::string&) { fs::remove_all(l); },
       cMissingEngine + std::string("The library folder '") + lib + "' is missing.\n"},
      {"writable by its group", [](const std::string&, const std::string& e) { chmod(e.c_str(), 0775); },
       cInvalidEngine + std::string("The engine '") + engine +
           "' may be written by its group or others (mode 0775).\n"},
      {"folder writable by others", [](const std::string& l, const std::string&) { chmod(l.c_str(), 0757); },
       cInvalidEngine + std::string("The library folder '") + lib +
           "' may be written by its group or others (mode 0757).\n"},
      {"a folder",
       [](const std::string&, const std::string& e) {
         fs::remove(e);
         fs::create_directory(e);
         // With an acceptable mode, the file type is the only thing left to refuse.
         chmod(e.c_str(), 0755);
       },
       cInvalidEngine + std::string("The engine '") + engine + "' is not a regular file.\n"},
      {"no library", [](const std::string&, const std::string& e) { WriteWholeFile(e, "not a library\n"); },
       cInvalidEngine + std::string("The engine '") + engine +
           "' has no version section with EvaluatorRange, LanguageRegistrationRange and ModuleName.\n"},
      {"another range",
       [](const std::string&, const std::string& e) {
         fs::copy_file(ENGINE_RANGE_7_TO_9, e, fs::copy_options::overwrite_existing);
       },
       cInvalidEngine + std::string("The engine '") + engine +
           "' has EvaluatorRange 7-9, outside this program's 6-6.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils a fresh folder, so faults do not add up and the message names this case's
    // fault alone.
    MakeLibraryFolder();
    // A failed ASSERT leaves only the helper it stands in, so the loop has to look for it and
    // stop.
    if (HasFatalFailure()) return;
    c.spoil(lib, engine);
    // A healthy start with the same empty input prints "Q: ", so empty output shows that the
    // refusal comes before the first prompt.
    EXPECT_EQ(Kvo(""), "");
    EXPECT_EQ(standardError, c.errors);
    EXPECT_EQ(status, 255);
  }
}

// Someone else's engine is refused with its owner.
TEST_F(KvoTest, AnEngineOfAnotherUserIsNamedWithItsOwner) {
  VYR_REQUIRE_OR_SKIP(geteuid() == 0, "needs root to give the engine to another user");
  // The mode stays 0755, so the owner alone is at fault. Kvo still runs as root here, hence "uid
  // 0" in the message.
  ASSERT_EQ(chown((lib + "/libEngine.so").c_str(), cNobody, cNobody), 0);
  EXPECT_EQ(Kvo(""), "");
  EXPECT_EQ(standardError, cInvalidEngine + std::string("The engine '") + lib +
                               "/libEngine.so' is owned by uid 65534, neither root nor this user (uid 0).\n");
  EXPECT_EQ(status, 255);
}

// A mistyped settings path, or one that names no file, is an error, and nothing is made
// there: not the file, not a copy of its ".default" twin.
TEST_F(KvoTest, ASettingsFileItCannotReadIsAnErrorAndNothingIsMade) {
  const std::string missing = top + "/setings";
  ASSERT_TRUE(WriteWholeFile(missing + ".default", "[Software\\Vantir\\MarvenClient\\GlobalOptions]\n"));
  const struct {
    const char* name;
    std::string path;
    std::string reason;
  } cases[] = {
      {"missing", missing, "No such file or directory"},
      {"in a missing folder", top + "/nowhere/settings", "No such file or directory"},
      {"a folder", storage, "Is a directory"},
  };
  // Taken after the ".default" twin is written, so the twin belongs to the expected names and any
  // further name is a failure.
  const std::vector<std::string> before = Names(top);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings = c.path;
    // The input holds a question that would be answered if Kvo went on without its settings.
    EXPECT_EQ(Kvo("", "1\n"), "");
    EXPECT_EQ(standardError, "Error: Can't read the settings file '" + c.path + "': " + c.reason + ".\n");
    EXPECT_EQ(status, 255);
    EXPECT_EQ(Names(top), before);
    EXPECT_TRUE(fs::is_empty(storage));
  }
}

// Settings that only root may write and everyone may read serve an unprivileged user as
// they are: nothing is opened for writing, nothing changes.
TEST_F(KvoTest, AReadOnlySettingsFileServesAnUnprivilegedUser) {
  VYR_REQUIRE_OR_SKIP(geteuid() == 0, "needs root to run Kvo as another user");
  // Nobody must be able to pass through the scratch folder to reach the settings, the library
  // folder and the copied program.
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);
  ASSERT_EQ(chmod(storage.c_str(), 0755), 0);
  ASSERT_EQ(chmod(settings.c_str(), 0444), 0);
  // The build tree may be closed to nobody: a copy of Kvo beside the settings.
  Put(KVO, top + "/Kvo");
  kvo = top + "/Kvo";
  std::string file = Question("questions", "Q: folder \"library\"\n");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  const std::string text = test_support::ReadWholeFile(settings);
  struct stat was;
  ASSERT_EQ(stat(settings.c_str(), &was), 0);
  // The listing and the stat above come after the last change the test makes itself, so any
  // difference later is Kvo's doing.
  const std::vector<std::string> before = Names(top);

  // The engine still belongs to root, an owner Kvo accepts whoever runs it.
  runAs = cAsNobody;
  EXPECT_EQ(Kvo(ShellQuote(file)), "Q: folder \"library\"\nA: " + lib + "\n\n");
  EXPECT_EQ(standardError, "");
  EXPECT_EQ(status, 0);

  struct stat now;
  ASSERT_EQ(stat(settings.c_str(), &now), 0);
  EXPECT_EQ(test_support::ReadWholeFile(settings), text);
  // Rewriting the file with the same bytes would pass the text comparison, but it would move the
  // modification time.
  EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  // The mask removes the file type bits, leaving the permissions to compare.
  EXPECT_EQ(now.st_mode & 07777, 0444u);
  EXPECT_EQ(Names(top), before);
}

TEST_F(KvoTest, TheEngineReachesTheToolsFoldersLibrariesSitesAndSettings) {
  // SetUp leaves the storage root empty, so the sites named in the answers can only come from
  // these two folders.
  test_support::WriteSiteFolders({storage + "/__VYRData/Vantir|>Master Action Site|http://vantir/|0|1|1|0|0|0|1",
                                  storage + "/__VYRData/Other|>Sorvel Remote Site|http://other/|1|1|1|0|0|0|1"});
  // %5c stands for a backslash. Decoded and without its HKEY_LOCAL_MACHINE prefix, the key is the
  // section SetUp wrote to the settings file.
  std::string file =
      Question("questions",
               "Q: folder \"library\"\nQ: libraries\nQ: inspector \"libTestInspector.so\"\nQ: sites\nQ: site instance\n"
               "Q: setting \"HKEY_LOCAL_MACHINE%5cSoftware%5cVantir%5cMarvenClient%5cSettings%5cClient%5c_Kvo_Test\"\n"
               "Q: analysis date\n");
  // The last question needs an inspector context and gets an error line, yet the run still ends
  // with status 0.
  EXPECT_EQ(Kvo(ShellQuote(file)),
            "Q: folder \"library\"\nA: " + lib +
                "\n\nQ: libraries\nA: HostApplication\nA: libEngine.so\nA: libTestInspector.so\n\n"
                "Q: inspector \"libTestInspector.so\"\nA: inspected by libTestInspector.so\n\n"
                "Q: sites\nA: Vantir\nA: Other\n\nQ: site instance\nA: 2\n\n"
                "Q: setting \"HKEY_LOCAL_MACHINE%5cSoftware%5cVantir%5cMarvenClient%5cSettings%5cClient%5c_Kvo_Test\"\n"
                "A: 42\n\nQ: analysis date\nE: No inspector context.\n\n");
  EXPECT_EQ(status, 0);
  // The answer is the program's own path with links resolved, so the expected path goes through
  // canonical as well.
  EXPECT_EQ(Kvo(ShellQuote(Question("exe", "Q: folder \"executable\"\n"))),
            "Q: folder \"executable\"\nA: " + fs::canonical(KVO).string() + "\n\n");
}

}  // namespace
