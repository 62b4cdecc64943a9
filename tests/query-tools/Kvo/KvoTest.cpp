// The real Kvo as a process, over a settings file, a storage root and a library folder
// of its own, with the stand-in engine and the test inspector library.
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/SiteData.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

namespace fs = std::filesystem;
using peer_process::ShellQuote;
using test_support::WriteWholeFile;

class KvoTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    top = fs::canonical(root).string();
    lib = top + "/lib";
    storage = top + "/storage";
    ASSERT_TRUE(fs::create_directories(lib + "/Inspectors"));
    ASSERT_TRUE(fs::create_directories(storage));
    ASSERT_EQ(chmod(lib.c_str(), 0755), 0);
    ASSERT_EQ(chmod((lib + "/Inspectors").c_str(), 0755), 0);
    Put(STAND_IN_ENGINE, lib + "/libEngine.so");
    Put(TEST_INSPECTOR, lib + "/Inspectors/libTestInspector.so");
    ASSERT_TRUE(WriteWholeFile(
        top + "/settings", "[Software\\Vantir\\MarvenClient\\GlobalOptions]\nStoragePath=" + storage + "\nLibPath=" +
                               lib + "\n[Software\\Vantir\\MarvenClient\\Settings\\Client\\_Kvo_Test]\nvalue=42\n"));
  }
  void Put(const char* built, const std::string& to) {
    ASSERT_TRUE(fs::copy_file(built, to));
    ASSERT_EQ(chmod(to.c_str(), 0755), 0);
  }
  std::string Question(const std::string& name, const std::string& text) {
    std::string path = top + "/" + name;
    EXPECT_TRUE(WriteWholeFile(path, text));
    return path;
  }

  // Runs Kvo in the scratch folder with the arguments (shell words) and standard input.
  std::string Kvo(const std::string& arguments, const std::string& input = "") {
    peer_process::TemporaryFile in(input);
    std::string errors = top + "/errors";
    peer_process::CapturedRun run = peer_process::RunCaptureWithStatus(
        "cd " + ShellQuote(top) + " && VYRClientConfigPath=" + ShellQuote(top + "/settings") + " " + KVO + " " +
        arguments + " < " + ShellQuote(in.Path()) + " 2> " + ShellQuote(errors));
    EXPECT_TRUE(WIFEXITED(run.status));
    status = WEXITSTATUS(run.status);
    standardError = test_support::ReadWholeFile(errors);
    return run.output;
  }

  std::string top, lib, storage, standardError;
  int status = -1;
};

TEST_F(KvoTest, AnswersAQuestionFileOnItsStandardOutput) {
  std::string file = Question("questions", "Subject:   hello\nQ: \"ab\" & \"cd\"\nA: stale\n");
  EXPECT_EQ(Kvo(ShellQuote(file)), "Subject:hello\nQ: \"ab\" & \"cd\"\nA: abcd\n\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(standardError, "");
  EXPECT_EQ(test_support::ReadWholeFile(file), "Subject:   hello\nQ: \"ab\" & \"cd\"\nA: stale\n");  // unchanged
  EXPECT_TRUE(fs::is_empty(storage));  // nothing of the agent's is made
}

TEST_F(KvoTest, TimingAddsATimingLineToEveryAnswer) {
  std::string file = Question("questions", "Q: 1\nQ: (1\n");
  std::string output = Kvo("-t " + ShellQuote(file));
  EXPECT_TRUE(std::regex_match(
      output, std::regex("Q: 1\nA: 1\nT: [0-9]+\n\nQ: \\(1\nE: This expression could not be parsed.\n\n")))
      << output;
  EXPECT_EQ(Kvo("-t"), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(standardError, "");
}

TEST_F(KvoTest, AnswersEveryFileInTurnAndReportsOneItCannotRead) {
  std::string a = Question("a", "Q: \"a\"\n"), b = Question("b", "Q: \"b\"");
  EXPECT_EQ(Kvo(ShellQuote(a) + " " + ShellQuote(b)), "Q: \"a\"\nA: a\n\nQ: \"b\"\nA: b\n\n");
  EXPECT_EQ(Kvo("missing b"), "Q: \"b\"\nA: b\n\n");
  EXPECT_EQ(standardError, "missing: No such file or directory\n");
  EXPECT_EQ(status, 0);
}

TEST_F(KvoTest, AnswersTypedLinesAtItsPrompt) {
  std::string output = Kvo("", "1=1\n\"x\";\"y\"\n");
  EXPECT_TRUE(std::regex_match(output, std::regex("Q: 1=1\nA: True\nT: [0-9]+\n\nQ: \"x\";\"y\"\nA: x\nA: y\nT: "
                                                  "[0-9]+\n\nQ: \n")))
      << output;
  EXPECT_EQ(Kvo(""), "Q: \n");  // the end of input at the first prompt
  EXPECT_EQ(status, 0);
}

TEST_F(KvoTest, WithoutAnEngineSaysSoAndFails) {
  fs::remove(lib + "/libEngine.so");
  EXPECT_EQ(Kvo(""), "");
  EXPECT_EQ(standardError, "Cannot locate 'libEngine'.\n\nPlease verify correct installation of Vantir.\n");
  EXPECT_EQ(status, 255);
}

TEST_F(KvoTest, TheEngineReachesTheToolsFoldersLibrariesSitesAndSettings) {
  test_support::WriteSiteFolders({storage + "/__VYRData/Vantir|>Master Action Site|http://vantir/|0|1|1|0|0|0|1",
                                  storage + "/__VYRData/Other|>Sorvel Remote Site|http://other/|1|1|1|0|0|0|1"});
  std::string file =
      Question("questions",
               "Q: folder \"library\"\nQ: libraries\nQ: inspector \"libTestInspector.so\"\nQ: sites\nQ: site instance\n"
               "Q: setting \"HKEY_LOCAL_MACHINE%5cSoftware%5cVantir%5cMarvenClient%5cSettings%5cClient%5c_Kvo_Test\"\n"
               "Q: analysis date\n");
  EXPECT_EQ(Kvo(ShellQuote(file)),
            "Q: folder \"library\"\nA: " + lib +
                "\n\nQ: libraries\nA: HostApplication\nA: libEngine.so\nA: libTestInspector.so\n\n"
                "Q: inspector \"libTestInspector.so\"\nA: inspected by libTestInspector.so\n\n"
                "Q: sites\nA: Vantir\nA: Other\n\nQ: site instance\nA: 2\n\n"
                "Q: setting \"HKEY_LOCAL_MACHINE%5cSoftware%5cVantir%5cMarvenClient%5cSettings%5cClient%5c_Kvo_Test\"\n"
                "A: 42\n\nQ: analysis date\nE: No inspector context.\n\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Kvo(ShellQuote(Question("exe", "Q: folder \"executable\"\n"))),
            "Q: folder \"executable\"\nA: " + fs::canonical(KVO).string() + "\n\n");
}

}  // namespace
