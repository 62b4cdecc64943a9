// Loading the engine and the inspector libraries, one probe process per case (loading
// is once per process), over a library folder laid out from the built engine and
// inspector variants.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

namespace fs = std::filesystem;
using peer_process::ShellQuote;

// Gives each test a fresh library folder under the scratch root. Load runs the probe over that
// folder in a process of its own, so cases cannot affect each other through the process-wide
// library list or the entry points.
class EngineLoadingTest : public test_support::ScratchFolderTest {
public:  // the cases' lay-outs use it too
  void SetUp() override {
    // The path is made canonical because it is compared as text. The probe looks for the engine's
    // path at the end of lines in /proc/self/maps, which hold resolved names, so a symbolic link
    // in the root would turn "mapped: yes" into "no".
    lib = fs::canonical(root).string() + "/lib";
    // create_directory returns false for a folder that already exists, so lib must be gone before
    // SetUp runs again.
    ASSERT_TRUE(fs::create_directory(lib));
    // The mode is set explicitly because the umask would otherwise have a say in it, and the
    // loader judges the folder by its write bits.
    ASSERT_EQ(chmod(lib.c_str(), 0755), 0);
  }

  // copy_file does not overwrite, so the target must not exist yet. The chmod comes after the copy
  // and fixes the mode exactly, whatever the built file's mode or the umask.
  void Put(const char* built, const std::string& to, mode_t mode = 0755) {
    ASSERT_TRUE(fs::copy_file(built, to));
    ASSERT_EQ(chmod(to.c_str(), mode), 0);
  }
  void PutEngine(const char* built, mode_t mode = 0755) { Put(built, lib + "/libEngine.so", mode); }
  void MakeInspectors(mode_t mode = 0755) {
    ASSERT_TRUE(fs::create_directory(lib + "/Inspectors"));
    ASSERT_EQ(chmod((lib + "/Inspectors").c_str(), mode), 0);
  }
  void PutInspector(const char* built, const std::string& name, mode_t mode = 0755) {
    Put(built, lib + "/Inspectors/" + name, mode);
  }

  // The probe's report, with the library folder written as {lib}, and what it wrote to
  // standard error.
  std::string Load(const std::string& folder = "") {
    // Kept beside lib, not in it, so the capture never becomes part of the layout under test.
    std::string errors = root + "/errors";
    // The probe starts in root, so the relative name "lib" reaches the same folder as the full
    // path does.
    peer_process::CapturedRun run =
        peer_process::RunCaptureWithStatus("cd " + ShellQuote(root) + " && " + ShellQuote(ENGINE_LOAD_PROBE) + " " +
                                           ShellQuote(folder.empty() ? lib : folder) + " 2> " + ShellQuote(errors));
    // The probe returns 0 even when the engine is refused and 2 only for a wrong argument count,
    // so another status means that the run itself went wrong.
    EXPECT_EQ(run.status, 0);
    standardError = test_support::ReadWholeFile(errors);
    std::string report = run.output;
    // Each search starts again at the front. The loop ends because "{lib}" cannot contain the
    // absolute path it replaces.
    for (size_t at; (at = report.find(lib)) != std::string::npos;) report.replace(at, lib.size(), "{lib}");
    return report;
  }

  std::string lib;
  // Set anew by each Load, so it describes the latest run only.
  std::string standardError;
};

// The probe adds the host to the list before it loads anything, so this entry stands in refused
// reports too.
const char cHostEntry[] = "entry: HostApplication none /probe/EngineLoadProbe\n";
const char cEngineEntry[] = "entry: libEngine.so open {lib}/libEngine.so\n";
const char cInvalid[] =
    "message: Invalid 'Engine shared library'.\\n\\nPlease verify correct installation of Vantir.\n";

// A refusal must leave no trace: only the host is listed, no entry point is set and the engine
// file is not mapped. This also holds for an engine that is found lacking an entry point.
std::string Refused(const std::string& message) {
  return message + "result: false\n" + cHostEntry + "pointers: 0\nmapped: no\n";
}
// Messages come first because the probe prints them while loading. The 13 is the number of
// pointers the probe's SetPointers looks at, so an entry point added there changes it here.
std::string Loaded(const std::string& messages, const std::string& inspectors = "") {
  return messages + "result: true\n" + cHostEntry + cEngineEntry + inspectors + "pointers: 13\nmapped: yes\n";
}

TEST_F(EngineLoadingTest, ChecksTheEngineBeforeLoadingIt) {
  struct Case {
    const char* what;
    std::function<void(EngineLoadingTest&)> layOut;
    std::string report;
  };
  // The ranges 5 to 7 and 7 to 9 share the bound 7, yet only the first loads. The cases about
  // write permission use the engine that loads in the first case, so the mode alone decides them.
  const Case cases[] = {
      {"the stand-in", [](EngineLoadingTest& t) { t.PutEngine(FIXTURE_Engine); }, Loaded("")},
      {"a range from 5 to 7", [](EngineLoadingTest& t) { t.PutEngine(FIXTURE_EngineRange5To7); }, Loaded("")},
      {"a range from 7 to 9", [](EngineLoadingTest& t) { t.PutEngine(FIXTURE_EngineRange7To9); }, Refused(cInvalid)},
      {"no plural entry point", [](EngineLoadingTest& t) { t.PutEngine(FIXTURE_EngineWithoutPlural); },
       Refused("message: Corrupt or incompatible 'libEngine'\\n\\nPlease verify correct installation of Vantir.\n")},
      {"no engine", [](EngineLoadingTest&) {},
       Refused("message: Cannot locate 'libEngine'.\\n\\nPlease verify correct installation of Vantir.\n")},
      {"an engine others may write", [](EngineLoadingTest& t) { t.PutEngine(FIXTURE_Engine, 0666); },
       Refused(cInvalid)},
      {"a library folder others may write",
       [](EngineLoadingTest& t) {
         t.PutEngine(FIXTURE_Engine);
         // 0757 gives write permission to others but not to the group; the next case does the
         // reverse with 0775. The engine file keeps 0755 in both.
         ASSERT_EQ(chmod(t.lib.c_str(), 0757), 0);
       },
       Refused(cInvalid)},
      {"a library folder its group may write",
       [](EngineLoadingTest& t) {
         t.PutEngine(FIXTURE_Engine);
         ASSERT_EQ(chmod(t.lib.c_str(), 0775), 0);
       },
       Refused(cInvalid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's files and folder mode. SetUp has already run once for the test
    // and would fail on an existing folder.
    fs::remove_all(lib);
    SetUp();
    c.layOut(*this);
    EXPECT_EQ(Load(), c.report);
  }
}

TEST_F(EngineLoadingTest, LoadsOnlyAnEngineNamedByAFullPath) {
  PutEngine(FIXTURE_Engine);
  // The folder exists under this name and holds a loadable engine, so only the relative form of
  // the path can cause the refusal.
  EXPECT_EQ(Load("lib"),
            "message: Invalid 'Engine shared library'.\\n\\nPlease verify correct installation of "
            "Vantir.\nresult: false\nentry: HostApplication none /probe/EngineLoadProbe\npointers: "
            "0\nmapped: no\n");
  // LoadEngine writes a "dlopen error" line when it refuses a file, so an empty stream shows that
  // the relative path was turned down before that.
  EXPECT_EQ(standardError, "");
}

// In this process: a refused engine leaves the list and every entry point as they were.
TEST_F(EngineLoadingTest, LoadEngineTellsWhyItOpenedNothing) {
  const std::string engine = lib + "/libEngine.so";
  struct Case {
    const char* what;
    std::function<void()> layOut;
    std::string standardError;
  };
  // 0646 lets others write, though not the group, and is refused by the ownership and mode check.
  // The file of 1024 zero bytes gets past that check, and the text is then the dynamic linker's
  // own.
  const Case cases[] = {
      {"others may write it", [&] { Put(FIXTURE_Engine, engine, 0646); },
       "dlopen error: '" + engine +
           ": refused: not a full path to a regular file that it and its folder belong to root or this user and no "
           "one else may write'\n"},
      {"no library", [&] { ASSERT_TRUE(test_support::WriteWholeFile(engine, std::string(1024, '\0'))); },
       "dlopen error: '" + engine + ": invalid ELF header'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Put cannot copy over an existing file. On the first pass there is nothing to remove, which
    // is no error.
    fs::remove(engine);
    c.layOut();
    // Counted before each attempt, so the check does not depend on what the list already holds.
    unsigned entries = InspectorLibraryList::The().Count();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RawInspectorEvaluator::LoadEngine(FileLocation(engine.c_str()), "libEngine.so"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.standardError);
    EXPECT_EQ(InspectorLibraryList::The().Count(), entries);
    // Null here relies on no engine having been loaded in this process, which is why successful
    // loads are left to the probe.
    EXPECT_EQ(RawInspectorEvaluator::Create_New_Inspector_Expression, nullptr);
  }
}

// Each unfit library costs one message and the load goes on. The expected messages follow the
// order of the file names, so the test also fixes that order.
TEST_F(EngineLoadingTest, ReportsEachUnfitInspectorLibraryAndGoesOn) {
  PutEngine(FIXTURE_Engine);
  MakeInspectors();
  PutInspector(FIXTURE_InspectorContext18To20, "libContext.so");
  PutInspector(FIXTURE_InspectorLanguage2, "libLanguage.so");
  PutInspector(FIXTURE_InspectorWithoutSection, "libNoSection.so");
  PutInspector(FIXTURE_TestInspector, "libTestInspector.so");
  // Expected to be passed over without a message or an entry; of the two files, the one first by
  // name is kept.
  PutInspector(FIXTURE_TestInspector, "libTestInspectorCopy.so");  // the same module name
  PutInspector(FIXTURE_InspectorUndefined, "libUndefined.so");
  // The same file as the one that loads, so only its mode can make it unfit.
  PutInspector(FIXTURE_TestInspector, "libWritable.so", 0666);
  // Neither a file without the .so ending nor a folder that has it may produce a message.
  ASSERT_TRUE(test_support::WriteWholeFile(lib + "/Inspectors/notes.txt", "not a library"));
  ASSERT_TRUE(fs::create_directory(lib + "/Inspectors/folder.so"));
  const std::string in = "{lib}/Inspectors/";
  EXPECT_EQ(Load(), Loaded("message: The Inspector Library\\n'" + in +
                               "libContext.so'\\nis not compatible with this application.\n"
                               "message: '" +
                               in + "libLanguage.so'\\nis not compatible with this version of engine.dll.\n" +
                               "message: '" + in + "libNoSection.so'\\nis not a valid Inspector Library.\n" +
                               "message: Failed to load inspector library '" + in + "libUndefined.so' (" + in +
                               "libUndefined.so: undefined symbol: Test_Inspector_Missing_Function)\n" + "message: '" +
                               in + "libWritable.so'\\nis not a valid Inspector Library.\n",
                           "entry: libTestInspector.so open " + in + "libTestInspector.so\n"));
}

TEST_F(EngineLoadingTest, RefusesInspectorsInAFolderOthersMayWrite) {
  PutEngine(FIXTURE_Engine);
  // Only the Inspectors folder is writable by its group. The engine's folder and both files keep
  // 0755, so the engine still loads and the inspector alone is refused.
  MakeInspectors(0775);
  PutInspector(FIXTURE_TestInspector, "libTestInspector.so");
  EXPECT_EQ(Load(), Loaded("message: '{lib}/Inspectors/libTestInspector.so'\\nis not a valid Inspector Library.\n"));
}

TEST_F(EngineLoadingTest, AnEmptyOrMissingInspectorFolderLeavesTheHostAndTheEngine) {
  PutEngine(FIXTURE_Engine);
  // The first run has no Inspectors folder at all, the second an empty one; neither is worth a
  // message.
  EXPECT_EQ(Load(), Loaded(""));
  MakeInspectors();
  EXPECT_EQ(Load(), Loaded(""));
}

}  // namespace
