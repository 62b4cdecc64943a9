// The single-file route against the gather server on 127.0.0.1: sites published by
// make_gather_site.py, their lists read straight from the server's root, the fetched
// files checked with sha1sum and their times with Python's os.stat, the requests read
// from the server's log.
#include "Platform/Gather/Gather.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FileList/ReadFileList.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "tests/TestSupport/GatherSite.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using test_support::ExpectedMessage;
using test_support::JsonText;
using test_support::PublishedSite;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace peer = ::peer_process;

constexpr const char* cSite = "byfile";
constexpr const char* cAgent = "Vantir VYRClient";
// Set in the traced child of the fsync test: where it writes the folders it gathers into.
constexpr const char* cTraceChildVariable = "VYR_GATHER_TRACE_PATHS";
constexpr const char* cTraceMarker = "gather-starts";

// What the hook and the deleted-message callback were told.
struct Calls {
  static inline int hook = 0;
  static inline TransportStatusCode answer = cTransportSuccess;
  static inline std::vector<unsigned long> deleted;
  static void Reset() {
    hook = 0;
    answer = cTransportSuccess;
    deleted.clear();
  }
};

TransportStatus Hook(const STDFileList&, const Site&) {
  ++Calls::hook;
  return TransportStatus(Calls::answer);
}

void Deleted(unsigned long id, const Site&) { Calls::deleted.push_back(id); }

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// A list file entry of `size` random bytes with a time of its own; the bytes follow
// the seed, by default the name.
std::string RandomFile(const std::string& name, int size, int second = 9, const std::string& seed = "") {
  char modified[48];  // the date text with any int for the seconds
  std::snprintf(modified, sizeof modified, "Tue, 05 Mar 2024 13:07:%02d +0000", second);
  return "{\"name\": " + JsonText(name) + ", \"random\": " + std::to_string(size) + ", \"modified\": \"" + modified +
         "\"" + (seed.empty() ? "" : ", \"seed\": " + JsonText(seed)) + "}";
}

// An entry carrying the bytes of a file.
std::string BytesFile(const std::string& name, const std::string& bytes) {
  std::string list = "[";
  for (unsigned char c : bytes) list += (list.size() > 1 ? "," : "") + std::to_string(c);
  return "{\"name\": " + JsonText(name) + ", \"text\": " + list +
         "], \"modified\": \"Mon, 04 Mar 2024 08:00:00 +0000\"}";
}

std::string Scenario(const std::vector<std::string>& files, int version = 1) {
  std::string joined;
  for (const std::string& file : files) joined += (joined.empty() ? "" : ", ") + file;
  return "{\"version\": " + std::to_string(version) + ", \"files\": [" + joined + "]}";
}

class GatherByFileTest : public test_support::GatherSiteTest {
protected:
  void SetUp() override {
    GatherSiteTest::SetUp();
    Calls::Reset();
  }
  void TearDown() override {
    Calls::Reset();
    GatherSiteTest::TearDown();
  }

  // Publishes the files and makes the site; list holds what the server lists.
  void Publish(const std::vector<std::string>& files) {
    site = PublishGatherSite(cSite, Scenario(files), &published);
    ASSERT_NE(site, nullptr);
    list.Reset();
    ReadSTDFileList(FileLocation((server.Root() + "/sites/" + cSite).c_str()), 0, list);
    // The kinds come from the signer when the signature is checked; the fixtures'
    // owner signs with SHA-1.
    list.SetHashAlgorithm(cHashSHA1);
    ASSERT_EQ(list.Count(), files.size());
  }

  TransportStatus Sync() {
    Gather gather(AdviceList::TheAdviceList(), *site);
    return gather.SyncSiteByFile(list, Hook, cAgent, Deleted);
  }

  // A whole gather of what the server lists, with the stored list and masthead.
  TransportStatus SyncWhole() {
    const Stringy url(site->gatherURL.TextWithFragment());
    Gather gather(AdviceList::TheAdviceList(), *site);
    return gather.SyncSite(Hook, cAgent, Deleted, StoragePath::SiteMastheadLocation(site->siteFolder), url.GetText());
  }
  // Publishes another version of the site's files on the server.
  void Republish(const std::vector<std::string>& files, int version) {
    published = server.PublishSite("{\"site\": " + JsonText(cSite) + ", " + Scenario(files, version).substr(1));
  }

  std::string Local(const std::string& name) const { return SiteFolder(site) + "/" + name; }
  std::string Staged(const std::string& name) const {
    return std::string(site->gatherFolder.FullPathName()) + "/" + name;
  }

  // The names of the files fetched so far, in order.
  std::vector<std::string> Fetched() const {
    std::vector<std::string> names;
    const std::string prefix = std::string("GET /files/") + cSite + "/";
    for (const std::string& line : server.Requests()) {
      size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      size_t from = at + prefix.size();
      names.push_back(line.substr(from, line.find_first_of(" ?", from) - from));
    }
    return names;
  }

  // Every entry of a folder but "__Local", with its size, modification time and SHA-1,
  // as Python sees them.
  static std::string Snapshot(const std::string& folder) {
    return peer::RunPythonWithArguments(R"(
import hashlib, os, sys
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    p = os.path.join(d, n)
    if n == "__Local" or not os.path.isfile(p):
        continue
    s = os.stat(p)
    print(n, s.st_size, s.st_mtime_ns, hashlib.sha1(open(p, "rb").read()).hexdigest())
)",
                                        peer::ShellQuote(folder));
  }
  std::vector<std::string> StagedNames() const {
    std::vector<std::string> names;
    for (const std::string& line : peer::SplitLines(Snapshot(site->gatherFolder.FullPathName())))
      names.push_back(line.substr(0, line.find(' ')));
    return names;
  }

  // Each published file is in the site folder with its SHA-1 (by sha1sum) and its
  // listed time (by os.stat against the RFC 822 text read by Python).
  void ExpectPublishedInSiteFolder(const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
      const test_support::PublishedFile* file = published.File(name);
      ASSERT_NE(file, nullptr) << name;
      std::string sum = peer::RunCapture("sha1sum " + peer::ShellQuote(Local(name)));
      EXPECT_EQ(sum.substr(0, 40), file->sha1) << name;
      std::string offset =
          peer::RunPythonWithArguments(R"(
import email.utils, os, sys
print(os.stat(sys.argv[1]).st_mtime - email.utils.parsedate_to_datetime(sys.argv[2]).timestamp())
)",
                                       peer::ShellQuote(Local(name)) + " " + peer::ShellQuote(file->modified));
      EXPECT_EQ(offset, "0.0\n") << name;
    }
  }

  // One system call of a traced gather: its name, the path of its first argument (a
  // descriptor's, as the kernel names it, or the first quoted name) and the second
  // quoted name, if any.
  struct TracedCall {
    std::string name;
    std::string path;
    std::string to;
  };
  struct GatherTrace {
    bool child = false;             // this run is the traced one; it did the gather
    std::string stage;              // the stage folder, links resolved
    std::string siteFolder;         // the site folder, links resolved
    std::string siteFolderAsNamed;  // the site folder as the gather names it
    std::vector<TracedCall> calls;  // from the marker's fsync on, in order
    std::string text;               // the whole trace, for failure messages
  };

  static TracedCall ParseTracedCall(const std::string& line) {
    TracedCall call;
    const size_t open = line.find('(');
    if (open == std::string::npos) return call;
    size_t nameStart = line.rfind(' ', open);
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    call.name = line.substr(nameStart, open - nameStart);
    const size_t descriptor = line.find('<', open);
    const size_t quote = line.find('"', open);
    if (descriptor != std::string::npos && (quote == std::string::npos || descriptor < quote)) {
      const size_t end = line.find('>', descriptor);
      if (end != std::string::npos) call.path = line.substr(descriptor + 1, end - descriptor - 1);
    }
    std::vector<std::string> quoted;
    for (size_t at = quote; at != std::string::npos && quoted.size() < 2;) {
      const size_t end = line.find('"', at + 1);
      if (end == std::string::npos) break;
      quoted.push_back(line.substr(at + 1, end - at - 1));
      at = line.find('"', end + 1);
    }
    if (call.path.empty() && !quoted.empty()) call.path = quoted[0];
    if (quoted.size() == 2) call.to = quoted[1];
    return call;
  }

  // Gathers the files in a child that runs this same test under strace, tracing the
  // calls with the paths of their descriptors. In that child (trace.child) it publishes
  // the files, fsyncs a marker file, so that what setting the site up did is not
  // counted, and gathers. Here it reads the traced calls from the marker's fsync on.
  void TraceGather(const std::vector<std::string>& files, const std::string& calls, GatherTrace& trace) {
    if (const char* childPaths = std::getenv(cTraceChildVariable)) {
      trace.child = true;
      Publish(files);
      WriteWholeFile(childPaths, std::filesystem::canonical(site->gatherFolder.FullPathName()).string() + "\n" +
                                     std::filesystem::canonical(SiteFolder(site)).string() + "\n" +
                                     site->siteFolder.FullPathName() + "\n");
      const std::string marker = root + "/" + cTraceMarker;
      UniqueFd markerFd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      ASSERT_GE(markerFd.Get(), 0);
      ::fsync(markerFd.Get());
      ASSERT_EQ(Sync().Code(), cTransportSuccess);
      return;
    }
    if (peer::RunCaptureWithStatus("command -v strace >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no strace";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string paths = root + "/traced-paths";
    const std::string traceFile = root + "/gather-trace";
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leak checking cannot run under a tracer.
    peer::CapturedRun run = peer::RunCaptureWithStatus(
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " + std::string(cTraceChildVariable) + "=" +
        peer::ShellQuote(paths) + " strace -f -qq -y -e trace=" + calls + " -e signal=none -o " +
        peer::ShellQuote(traceFile) + " " + peer::ShellQuote(self) + " --gtest_filter=GatherByFileTest." + test +
        " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> folders = peer::SplitLines(ReadWholeFile(paths));
    ASSERT_EQ(folders.size(), 3u) << run.output;
    trace.stage = folders[0];
    trace.siteFolder = folders[1];
    trace.siteFolderAsNamed = folders[2];
    trace.text = ReadWholeFile(traceFile);
    bool started = false;
    for (const std::string& line : peer::SplitLines(trace.text)) {
      TracedCall call = ParseTracedCall(line);
      if (call.name.empty()) continue;
      if (started) trace.calls.push_back(call);
      const std::string& path = call.path;
      if (call.name == "fsync" && path.size() > std::strlen(cTraceMarker) &&
          path.compare(path.size() - std::strlen(cTraceMarker), std::string::npos, cTraceMarker) == 0)
        started = true;
    }
    ASSERT_TRUE(started) << trace.text;
  }

  Site* site = nullptr;
  PublishedSite published;
  STDFileList list;
};

TEST_F(GatherByFileTest, FetchesEveryMissingFileWithItsDigestAndTimeAndReadsNewContent) {
  std::vector<ExpectedMessage> expected = test_support::MakeContentFile("bench 2", std::string(root) + "/content.slf");
  std::string content = ReadWholeFile(root + "/content.slf");
  ASSERT_FALSE(content.empty());
  const std::string masthead = ReadWholeFile(MastheadFile());
  Publish({RandomFile("a.txt", 300), RandomFile("b.bin", 70000, 17), BytesFile("c.slf", content)});

  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"a.txt", "b.bin", "c.slf"}));
  EXPECT_EQ(Calls::hook, 1);
  ExpectPublishedInSiteFolder({"a.txt", "b.bin", "c.slf"});
  EXPECT_TRUE(StagedNames().empty());
  EXPECT_EQ(ReadWholeFile(StoredMasthead(site)), masthead);

  MessageFile* file = site->FindMessageFile(FileLocation(Local("c.slf").c_str()));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->missing);
  EXPECT_EQ(AdviceList::TheAdviceList().Count(), expected.size());
  EXPECT_EQ(site->FindMessageFile(FileLocation(Local("a.txt").c_str())), nullptr);
}

// The gather runs again in a child of strace, which logs every fsync with the path of
// its descriptor. The child fsyncs a marker file just before the gather, so that what
// setting the site up synced is not counted. Each fetched file is fsynced before the
// commit; the stage and site folders only once each, after the last file.
TEST_F(GatherByFileTest, TheCommitSyncsEachFolderOnceAfterEveryFileIsSynced) {
  const std::vector<std::string> files = {RandomFile("a.txt", 300), RandomFile("b.bin", 70000, 17),
                                          RandomFile("c.dat", 5000, 21)};
  GatherTrace trace;
  TraceGather(files, "fsync", trace);
  if (trace.child || HasFatalFailure() || IsSkipped()) return;
  const std::string& stage = trace.stage;
  const std::string& siteFolder = trace.siteFolder;

  std::vector<size_t> fileSyncs, stageSyncs, siteSyncs;
  for (size_t at = 0; at < trace.calls.size(); ++at) {
    const std::string& synced = trace.calls[at].path;
    if (synced == stage) stageSyncs.push_back(at);
    if (synced == siteFolder) siteSyncs.push_back(at);
    if (synced.rfind(stage + "/", 0) == 0) fileSyncs.push_back(at);
  }
  EXPECT_EQ(fileSyncs.size(), files.size()) << trace.text;
  ASSERT_EQ(stageSyncs.size(), 1u) << trace.text;
  ASSERT_EQ(siteSyncs.size(), 1u) << trace.text;
  ASSERT_FALSE(fileSyncs.empty());
  EXPECT_GT(stageSyncs[0], fileSyncs.back());
  EXPECT_GT(siteSyncs[0], fileSyncs.back());
}

// The same trace with the writeback starts and the renames. A fetched file only has its
// writeback started as it is staged; its fsync waits until every file is fetched, and
// comes, under its staged name, before anything is renamed into the site folder.
TEST_F(GatherByFileTest, FetchedFilesAreSyncedUnderTheirStagedNamesBeforeAnyMovesIn) {
  const std::vector<std::string> names = {"a.txt", "b.bin", "c.dat"};
  const std::vector<std::string> files = {RandomFile(names[0], 300), RandomFile(names[1], 70000, 17),
                                          RandomFile(names[2], 5000, 21)};
  GatherTrace trace;
  TraceGather(files, "fsync,sync_file_range,rename,renameat,renameat2", trace);
  if (trace.child || HasFatalFailure() || IsSkipped()) return;

  std::vector<size_t> writebacks, fileSyncs, movesIn;
  std::vector<std::string> syncedNames;
  for (size_t at = 0; at < trace.calls.size(); ++at) {
    const TracedCall& call = trace.calls[at];
    const bool inStage = call.path.rfind(trace.stage + "/", 0) == 0;
    if (call.name == "sync_file_range" && inStage) writebacks.push_back(at);
    if (call.name == "fsync" && inStage) {
      fileSyncs.push_back(at);
      syncedNames.push_back(call.path.substr(trace.stage.size() + 1));
    }
    // The stage folder lies inside the site folder: a move in names the site folder as
    // the new name's own.
    const std::string folder = trace.siteFolderAsNamed + "/";
    if (call.name.rfind("rename", 0) == 0 && call.to.rfind(folder, 0) == 0 &&
        call.to.find('/', folder.size()) == std::string::npos)
      movesIn.push_back(at);
  }
  EXPECT_EQ(writebacks.size(), files.size()) << trace.text;
  std::sort(syncedNames.begin(), syncedNames.end());
  EXPECT_EQ(syncedNames, names) << trace.text;
  ASSERT_EQ(movesIn.size(), files.size()) << trace.text;
  ASSERT_FALSE(writebacks.empty());
  ASSERT_FALSE(fileSyncs.empty());
  EXPECT_GT(fileSyncs.front(), writebacks.back()) << trace.text;
  EXPECT_GT(movesIn.front(), fileSyncs.back()) << trace.text;
}

TEST_F(GatherByFileTest, AListWhoseFilesAreAllCurrentFetchesNothingAndChangesNothing) {
  Publish({RandomFile("a.txt", 300), RandomFile("b.bin", 5000, 11)});
  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  const std::string before = Snapshot(SiteFolder(site));
  const size_t requests = server.Requests().size();

  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  EXPECT_EQ(server.Requests().size(), requests);
  EXPECT_EQ(Calls::hook, 2);
  EXPECT_EQ(Snapshot(SiteFolder(site)), before);
}

TEST_F(GatherByFileTest, ALocalFileOfTheRightSizeButAnOlderTimeIsFetchedAgainAndReplaced) {
  Publish({RandomFile("a.txt", 300), RandomFile("b.bin", 5000, 11)});
  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  ASSERT_TRUE(WriteWholeFile(Local("b.bin"), std::string(5000, 'x')));
  peer::RunPythonWithArguments("import os, sys\nos.utime(sys.argv[1], (1600000000, 1600000000))",
                               peer::ShellQuote(Local("b.bin")));

  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"a.txt", "b.bin", "b.bin"}));
  ExpectPublishedInSiteFolder({"a.txt", "b.bin"});
}

TEST_F(GatherByFileTest, TheCommitRemovesUnlistedFilesListsTheirMessagesAndKeepsMastheadsAndReservedNames) {
  Publish({RandomFile("a.txt", 300), RandomFile("__y", 40)});
  std::vector<ExpectedMessage> expected;
  MessageFile* old = AddContentFile(site, "bench 3", "old.slf", &expected);
  ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*old, 0));
  ASSERT_TRUE(WriteWholeFile(Local("stray.txt"), "stray"));
  ASSERT_TRUE(WriteWholeFile(Local("masthead"), "second masthead"));
  ASSERT_TRUE(WriteWholeFile(Local("__x"), "reserved"));
  const std::string masthead = ReadWholeFile(StoredMasthead(site));

  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  EXPECT_EQ(Fetched(), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(Exists(Local("old.slf")));
  EXPECT_FALSE(Exists(Local("stray.txt")));
  EXPECT_FALSE(Exists(Local("__y")));
  EXPECT_EQ(site->FindMessageFile(FileLocation(Local("old.slf").c_str())), nullptr);
  EXPECT_EQ(AdviceList::TheAdviceList().Count(), 0u);
  EXPECT_EQ(ReadWholeFile(StoredMasthead(site)), masthead);
  EXPECT_EQ(ReadWholeFile(Local("masthead")), "second masthead");
  EXPECT_EQ(ReadWholeFile(Local("__x")), "reserved");

  // Every leaf is told of; the relevant ones are listed for the next report.
  std::vector<unsigned long> leaves;
  std::vector<std::string> listed;
  for (const ExpectedMessage& message : expected) {
    if (!message.leaf) continue;
    leaves.push_back(message.key);
    if (message.relevant) listed.push_back(std::to_string(message.key));
  }
  ASSERT_FALSE(listed.empty());
  std::vector<unsigned long> told = Calls::deleted;
  std::sort(told.begin(), told.end());
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(told, leaves);
  std::vector<std::string> lines;
  for (const std::string& line :
       peer::SplitLines(ReadWholeFile(StoragePath::GetSiteDeletedStoreLocation(site->name).FullPathName()))) {
    ASSERT_TRUE(!line.empty() && (line[0] == '!' || line[0] == '-') && line.back() == '\r') << line;
    lines.push_back(line.substr(1, line.size() - 2));
  }
  std::sort(lines.begin(), lines.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(lines, listed);
}

// The server's control for the third file: a missing file, a body cut short.
class GatherByFileFailureTest : public GatherByFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GatherByFileFailureTest, ATransferFailingAtTheThirdOfFiveFilesResumesThereNextTime) {
  const std::vector<std::string> names = {"f1", "f2", "f3", "f4", "f5"};
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(RandomFile(names[i], 3000 + i, 10 + i));
  Publish(files);
  const std::string third = JsonText(std::string("/files/") + cSite + "/f3");
  server.Control(std::string(GetParam()) == "missing" ? "{\"missing\": [" + third + "]}"
                                                      : "{\"cut\": {" + third + ": 100}}");

  EXPECT_FALSE(Sync().GetSuccess());
  EXPECT_EQ(Calls::hook, 0);
  EXPECT_EQ(StagedNames(), (std::vector<std::string>{"f1", "f2"}));
  for (const std::string& name : names) EXPECT_FALSE(Exists(Local(name))) << name;

  server.Control("{}");
  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"f1", "f2", "f3", "f3", "f4", "f5"}));
  ExpectPublishedInSiteFolder(names);
  EXPECT_TRUE(StagedNames().empty());
}

INSTANTIATE_TEST_SUITE_P(GatherByFileTest, GatherByFileFailureTest, ::testing::Values("missing", "cut"));

// A file system that tells names apart by case holds both files.
TEST_F(GatherByFileTest, NamesThatDifferOnlyInCaseAreCommittedEachWithItsOwnBytes) {
  Publish({RandomFile("Twin.txt", 300), RandomFile("twin.txt", 300), RandomFile("TWIN.txt", 400, 11)});

  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"Twin.txt", "twin.txt", "TWIN.txt"}));
  ExpectPublishedInSiteFolder({"Twin.txt", "twin.txt", "TWIN.txt"});
  EXPECT_TRUE(StagedNames().empty());
}

TEST_F(GatherByFileTest, AFileThatKeptItsSizeAndTimeButChangedItsDigestIsFetchedAgain) {
  Publish({RandomFile("a.txt", 300, 9, "first"), RandomFile("b.bin", 5000, 11)});
  ASSERT_EQ(SyncWhole().Code(), cTransportSuccess);
  ASSERT_EQ(site->version, 1u);
  const std::string before = published.File("a.txt")->sha1;
  Republish({RandomFile("a.txt", 300, 9, "second"), RandomFile("b.bin", 5000, 11)}, 2);
  ASSERT_NE(published.File("a.txt")->sha1, before);

  ASSERT_EQ(SyncWhole().Code(), cTransportSuccess);
  EXPECT_EQ(site->version, 2u);
  // b.bin kept its digest too, so it stays current.
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"a.txt", "b.bin", "a.txt"}));
  ExpectPublishedInSiteFolder({"a.txt", "b.bin"});
  EXPECT_TRUE(StagedNames().empty());
}

// The stored masthead under each spelling a list may give it.
class GatherByFileMastheadTest : public GatherByFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GatherByFileMastheadTest, AListedMastheadIsNeverFetchedAndTheNextVersionGathers) {
  const std::string spelling = GetParam();
  Publish({RandomFile("a.txt", 300), "{\"name\": " + JsonText(spelling) + ", \"text\": \"forged\"}"});
  const std::string masthead = ReadWholeFile(StoredMasthead(site));
  ASSERT_FALSE(masthead.empty());

  ASSERT_EQ(SyncWhole().Code(), cTransportSuccess);
  EXPECT_EQ(Fetched(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadWholeFile(StoredMasthead(site)), masthead);
  std::vector<std::string> names;
  for (const std::string& line : peer::SplitLines(Snapshot(SiteFolder(site))))
    names.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(names, (std::vector<std::string>{"Masthead", "a.txt"}));
  EXPECT_TRUE(StagedNames().empty());

  Republish({RandomFile("a.txt", 300, 9, "second"), RandomFile("b.txt", 200)}, 2);
  TransportStatus next = SyncWhole();
  ASSERT_EQ(next.Code(), cTransportSuccess) << next.GetText().GetText();
  EXPECT_EQ(site->version, 2u);
  ExpectPublishedInSiteFolder({"a.txt", "b.txt"});
  EXPECT_EQ(ReadWholeFile(StoredMasthead(site)), masthead);
}

INSTANTIATE_TEST_SUITE_P(GatherByFileTest, GatherByFileMastheadTest,
                         ::testing::Values("Masthead", "masthead", "MASTHEAD"));

// The most bytes the kernel lets a TCP socket's receive buffer grow to (the third
// value of tcp_rmem).
long long MostReceiveBufferBytes() {
  std::istringstream in(ReadWholeFile("/proc/sys/net/ipv4/tcp_rmem"));
  long long least = 0, initial = 0, most = 0;
  in >> least >> initial >> most;
  return most;
}

TEST_F(GatherByFileTest, AnEndlessBodyFailsItsTransferNearTheListedSizeAndLeavesNothingStaged) {
  constexpr int cSize = 100000;
  Publish({RandomFile("a.bin", cSize), RandomFile("b.txt", 300, 11)});
  const std::string path = std::string("/files/") + cSite + "/a.bin";
  server.Control("{\"endless\": [" + JsonText(path) + "]}");

  TransportStatus status = Sync();
  // A failed receive, not a file fetched whole and then found to differ (17).
  EXPECT_EQ(status.Code(), cTransportGeneralFailure) << status.GetText().GetText();
  EXPECT_EQ(Fetched(), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(Calls::hook, 0);
  EXPECT_TRUE(StagedNames().empty());
  EXPECT_FALSE(Exists(Local("a.bin")));

  // The server logs what its socket took once the agent has gone.
  std::string line;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       line.empty() && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    for (const std::string& logged : peer::SplitLines(server.LogFile("sent.log")))
      if (logged.rfind(path + " ", 0) == 0) line = logged;
  ASSERT_FALSE(line.empty()) << "the server never stopped sending";
  std::istringstream fields(line.substr(path.size()));
  long long sent = 0, sendBuffer = 0;
  fields >> sent >> sendBuffer;
  // What the agent read, and at most what the two sockets held when it stopped.
  constexpr long long cReadPieceSlack = 1 << 20;
  EXPECT_LE(sent, cSize + sendBuffer + MostReceiveBufferBytes() + cReadPieceSlack) << line;
}

TEST_F(GatherByFileTest, ATamperedFileEndsWithAChecksumErrorAndNothingUnderItsName) {
  Publish({RandomFile("a.txt", 300), RandomFile("b.bin", 5000, 11), RandomFile("c.bin", 10)});
  ASSERT_TRUE(WriteWholeFile(Local("stray.txt"), "stray"));
  const std::string before = Snapshot(SiteFolder(site));
  server.Control("{\"tamper\": [" + JsonText(std::string("/files/") + cSite + "/b.bin") + "]}");

  EXPECT_EQ(Sync().Code(), cTransportChecksumError);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"a.txt", "b.bin"}));
  // No temporary is left behind either.
  EXPECT_EQ(StagedNames(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Calls::hook, 0);
  EXPECT_EQ(Snapshot(SiteFolder(site)), before);
}

TEST_F(GatherByFileTest, DigestKindsWithoutSHA1EndEveryFetchWithAChecksumError) {
  Publish({RandomFile("a.txt", 300), RandomFile("b.bin", 5000, 11)});
  list.SetHashAlgorithm(list.HashAlgorithm() & ~cHashSHA1);

  EXPECT_EQ(Sync().Code(), cTransportChecksumError);
  EXPECT_EQ(Fetched(), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(StagedNames().empty());
  EXPECT_FALSE(Exists(Local("a.txt")));
}

TEST_F(GatherByFileTest, AHookRefusalReturnsItsStatusAndLeavesTheSiteFolder) {
  Publish({RandomFile("a.txt", 300), RandomFile("b.bin", 5000, 11)});
  ASSERT_TRUE(WriteWholeFile(Local("stray.txt"), "stray"));
  const std::string before = Snapshot(SiteFolder(site));
  Calls::answer = cTransportActiveAction;

  EXPECT_EQ(Sync().Code(), cTransportActiveAction);
  EXPECT_EQ(Calls::hook, 1);
  EXPECT_EQ(Snapshot(SiteFolder(site)), before);
  EXPECT_EQ(StagedNames(), (std::vector<std::string>{"a.txt", "b.bin"}));
}

TEST_F(GatherByFileTest, NamesTheCheckedJoinRefusesAreNeverFetchedNorMadePaths) {
  Publish({RandomFile("a.txt", 300)});
  const STDFileItem good = list[0];
  for (const char* name : {"..", "", "x/y", "."})
    list.AddItem(STDFileItem(good.GetURL(), ConstData(name), good.ModificationTime(), good.Size(), good.Digest()));
  const std::string data = Snapshot(root + "/__VYRData");

  EXPECT_EQ(Gather(AdviceList::TheAdviceList(), *site).SyncSiteByFileCost(list), Gather::SyncCost(1, 300));
  ASSERT_EQ(Sync().Code(), cTransportSuccess);
  EXPECT_EQ(Fetched(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Snapshot(root + "/__VYRData"), data);
  ExpectPublishedInSiteFolder({"a.txt"});
}

TEST_F(GatherByFileTest, TheCostCountsOnlyFilesNeitherCurrentNorStagedNorReserved) {
  Publish({RandomFile("a", 10240), RandomFile("b", 10240), RandomFile("c", 10240, 30), RandomFile("d", 10240),
           RandomFile("__r", 10240)});
  Gather gather(AdviceList::TheAdviceList(), *site);
  // bytes / 5120 + 2 per file.
  EXPECT_EQ(gather.SyncSiteByFileCost(list), 4u * 2 + 40960 / 5120);
  ASSERT_TRUE(WriteWholeFile(Staged("b"), "anything"));
  EXPECT_EQ(gather.SyncSiteByFileCost(list), 3u * 2 + 30720 / 5120);
  // A local file of the listed size and time is current, whatever it holds.
  ASSERT_TRUE(WriteWholeFile(Local("c"), std::string(10240, 'c')));
  peer::RunPythonWithArguments(R"(
import email.utils, os, sys
t = email.utils.parsedate_to_datetime(sys.argv[2]).timestamp()
os.utime(sys.argv[1], (t, t))
)",
                               peer::ShellQuote(Local("c")) + " " + peer::ShellQuote(published.File("c")->modified));
  EXPECT_EQ(gather.SyncSiteByFileCost(list), 2u * 2 + 20480 / 5120);
  EXPECT_TRUE(Fetched().empty());
}

}  // namespace
