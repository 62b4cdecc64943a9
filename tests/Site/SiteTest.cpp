// The Site record and its site data file, judged by Python's struct module: Python
// writes the files the agent loads and reads the files it saves.
#include "Site/Site.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "tests/Platform/Universe/Files/FilesTestSupport.h"
#include "tests/TestSupport/PeerProcess.h"
#include "Platform/Universe/OpenSSL/VantirCertificate.h"
#include "tests/TestSupport/StandInEngine.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using peer_process::RunCapture;
using peer_process::RunPythonWithArguments;
using peer_process::ShellQuote;

// Writes data/<name>/__Local/SiteData from key=value arguments, every field distinct
// by default; "cut" keeps that many bytes, "entries" sets the message-file count and
// "counted=0" leaves out ">LastCountedtag" and its date.
const char* cWriter = R"(
import os, struct, sys
data, name = sys.argv[1], sys.argv[2]
f = dict(identification='>MarvenClient Site Data File', version='>Version 1.0.5',
         type='>Operator Action Site:3:Jane Doe', url='http://127.0.0.1/opsite3#frag', order='5',
         fromtext='Site Owner', creation='1700000001', gather='1700000002', scheduled='1700000003',
         option='2', user='900', publisher='1800', siteversion='77', processing='-1234567',
         evaluations='9', sync='0', carried='7', failed='4', multiplier='6', entries='0',
         counted='1', server='1700000004', cut='-1')
for a in sys.argv[3:]:
    k, v = a.split('=', 1)
    f[k] = v
def s(t):
    t = t.encode('latin-1')
    return b'[' + struct.pack('>I', len(t) + 1) + b']' + t + b'\0'
def u(k):
    return struct.pack('>I', int(f[k]))
body = s(f['identification']) + s(f['version']) + s(f['type']) + s(f['url']) + u('order') + s(f['fromtext'])
body += u('creation') + u('gather') + u('scheduled') + u('option') + u('user') + u('publisher') + u('siteversion')
body += struct.pack('<q', int(f['processing'])) + u('evaluations') + bytes([int(f['sync']), int(f['carried'])])
body += u('failed') + u('multiplier') + u('entries')
if f['counted'] == '1':
    body += s('>LastCountedtag') + u('server')
body += s('>End')
if int(f['cut']) >= 0:
    body = body[:int(f['cut'])]
folder = os.path.join(data, name, '__Local')
os.makedirs(folder, exist_ok=True)
open(os.path.join(folder, 'SiteData'), 'wb').write(body)
print(len(body))
)";

// Prints the fields of a saved site data file, one per line, as Python reads them.
const char* cReader = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
p = 0
def s():
    global p
    assert b[p:p+1] == b'[' and b[p+5:p+6] == b']'
    n = struct.unpack('>I', b[p+1:p+5])[0]
    t = b[p+6:p+6+n]
    assert t[-1:] == b'\0'
    p += 6 + n
    return t[:-1].decode('latin-1')
def u():
    global p
    p += 4
    return struct.unpack('>I', b[p-4:p])[0]
def q():
    global p
    p += 8
    return struct.unpack('<q', b[p-8:p])[0]
def c():
    global p
    p += 1
    return b[p-1]
out = [s(), s(), s(), s(), u(), s(), u(), u(), u(), u(), u(), u(), u(), q(), u(), c(), c(), u(), u(), u(), s(), u(), s()]
assert p == len(b)
print('\n'.join(str(x) for x in out))
)";

// The fixtures chain to the built-in anchor unless the build names an anchor of its own.
bool FixturesChainToTheAnchor() {
  // An unreadable root.der counts as not chaining, so the masthead test is then skipped instead of
  // failing.
  std::string root;
  if (!test_support::ReadWholeFile(std::string(VYR_MASTHEAD_KEYS_DIR) + "/root.der", root)) return false;
  return ConstData(root.data(), root.size()) == VantirCertificateDER();
}

std::string MastheadFixture(const char* name) { return std::string(VYR_SITE_MASTHEADS_DIR) + "/" + name + ".mh"; }

// Gives every test an empty storage folder of its own and clears the process-wide site list, site
// maps and storage path before and after it, so that no site or path carries over from one test to
// the next.
class SiteTest : public test_support::StandInEngineTest {
protected:
  void SetUp() override {
    test_support::StandInEngineTest::SetUp();
    // mkdtemp writes the chosen name over the XXXXXX, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/vyr-site-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
    // mkdtemp makes the folder with mode 0700; this opens it to other users as well.
    chmod(root.c_str(), 0777);
    // The sites, the maps and the storage path are static state, so they are emptied before the
    // storage location is pointed at the new folder.
    Site::ReleaseAll();
    SiteMapHolder::ReleaseAll();
    StoragePath::ResetForTests();
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    data = root + "/__VYRData";
    ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
  }
  void TearDown() override {
    // The sites and maps go first, while the folder they refer to still exists; the tree is
    // deleted last.
    Site::ReleaseAll();
    SiteMapHolder::ReleaseAll();
    StoragePath::ResetForTests();
    RunCapture("rm -rf " + ShellQuote(root));
  }

  // Returns what the script prints, the byte count of the file and a newline. Each field is
  // key=value, split at the first "=", so "version=>Version 1.0.6" sets version to ">Version
  // 1.0.6". Writing the same name again replaces the file, which lets a test loop over variants of
  // one site.
  std::string Write(const std::string& name, const std::vector<std::string>& fields = {}) {
    std::string arguments = ShellQuote(data) + " " + ShellQuote(name);
    for (const std::string& field : fields) arguments += " " + ShellQuote(field);
    return RunPythonWithArguments(cWriter, arguments);
  }
  std::string DataFile(const std::string& name) const { return data + "/" + name + "/__Local/SiteData"; }
  // The reader script asserts the string framing and that no bytes are left over. A malformed file
  // therefore stops it before it prints, and the comparison with the expected fields fails.
  std::vector<std::string> Fields(const std::string& name) const {
    return peer_process::SplitLines(RunPythonWithArguments(cReader, ShellQuote(DataFile(name))));
  }
  bool Exists(const std::string& path) const { return files_test::PathExists(path); }
  // The masthead lies beside __Local in the site's folder. Call Write first: it creates that
  // folder, and cp does not.
  void StoreMasthead(const std::string& name, const char* fixture) {
    RunCapture("cp " + ShellQuote(MastheadFixture(fixture)) + " " + ShellQuote(data + "/" + name + "/Masthead"));
  }
  // Follows the next pointers by hand rather than through SiteLoop, so the loop can be checked
  // against an independent walk.
  static std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    for (const Site* site = Site::list; site != nullptr; site = site->next) names.push_back(site->name.GetText());
    return names;
  }
  static URL MakeURL(const char* text) { return URL(ConstData(text)); }
  // Without a url the locator is derived from the name, so sites with different names also get
  // different locators. The result is null when the name is already taken, as with "alpha" after
  // "Alpha".
  static Site* MakeSite(const char* name, const char* url = nullptr) {
    std::string text = url ? url : std::string("http://127.0.0.1/") + name;
    return Site::CreateSite(SiteType(), MakeURL(text.c_str()), name, "from");
  }
  // Operator sites need this site to load and take their organization and masthead type from it.
  // Both are set by hand here because no masthead is read for it.
  static Site* ActionSite() {
    Site* action =
        Site::CreateSite(SiteType(true, false, 0, ""), MakeURL("http://127.0.0.1/actionsite"), "actionsite", "");
    action->organizationDisplay = "Action Org";
    action->mastheadType = cActionSiteMasthead;
    return action;
  }

  std::string root;
  std::string data;
};

TEST_F(SiteTest, SavesTheLoadedFileByteForByte) {
  Write("opsite3");
  ASSERT_TRUE(SiteMapHolder::FindAll(true, nullptr, nullptr));
  Site* action = ActionSite();
  // Save overwrites the file at the same path, so the bytes Python wrote are set aside first for
  // the comparison.
  RunCapture("cp " + ShellQuote(DataFile("opsite3")) + " " + ShellQuote(root + "/written"));
  Site* site = Site::Load(Stringy("opsite3"), action);
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->changed);  // the version is set again
  EXPECT_EQ(site->organizationDisplay, "Action Org");
  EXPECT_EQ(site->mastheadType, cActionSiteMasthead);
  // The processing time is the one signed, 64-bit, little-endian number in the file; the others
  // are unsigned and big-endian. A negative value shows a wrong sign or byte order at once.
  EXPECT_EQ(site->statistics.processingTime.Microseconds(), -1234567);
  EXPECT_EQ(site->lastServerDate.Microseconds(), 1700000004LL * 1000000);
  // Called without an order, Save has to write back the 5 that was loaded, or the files would
  // differ.
  site->Save();
  EXPECT_FALSE(site->changed);
  // cmp prints the first difference and fails, so "same" is the whole output only when the two
  // files are identical.
  EXPECT_EQ(
      RunCapture("cmp " + ShellQuote(root + "/written") + " " + ShellQuote(DataFile("opsite3")) + " && echo same"),
      "same\n");
}

TEST_F(SiteTest, SavesEveryFieldAsPythonReadsIt) {
  Site* site = MakeSite("Alpha", "http://127.0.0.1/a%20b#f");
  site->SetPublisherRepeat(3600);
  site->SetUserRepeat(600);
  site->SetScheduleOption(cScheduleCustomRepeat);
  // One below the largest 32-bit value, so a conversion through a signed type or a clamp placed
  // too low would show in the file.
  site->SetVersion(4294967294u);
  Instant scheduled(-5 * 1000000LL);  // before 1970: stored as 0
  site->SetLastScheduled(scheduled);
  site->FinishedSync(false);
  site->statistics.lastGatherTime = Instant(5000000000LL * 1000000);  // past 2106: the last second
  site->AddProcessingTime(TimeInterval(1000000));
  site->FinishedSiteEvaluation();
  site->carried = 1;
  // Times are held in microseconds and stored in whole seconds, rounded down: 1234.999999 seconds
  // is saved as 1234.
  site->lastServerDate = Instant(1234LL * 1000000 + 999999);
  // The argument becomes the order field, the "42" after the locator in the expected list.
  site->Save(42);
  std::vector<std::string> fields = Fields("Alpha");
  const std::vector<std::string> expected = {">MarvenClient Site Data File",
                                             ">Version 1.0.5",
                                             ">Sorvel Remote Site",
                                             "http://127.0.0.1/a%20b#f",
                                             "42",
                                             "from",
                                             std::to_string(site->statistics.creationTime.Microseconds() / 1000000),
                                             "4294967295",
                                             "0",
                                             "1",
                                             "600",
                                             "3600",
                                             "4294967294",
                                             "1000000",
                                             "1",
                                             "0",
                                             "1",
                                             "1",
                                             "0",
                                             "0",
                                             ">LastCountedtag",
                                             "1234",
                                             ">End"};
  EXPECT_EQ(fields, expected);
  // The file keeps the locator escaped as "a%20b"; the decoded form is made on request.
  EXPECT_EQ(site->SiteLocatorDecoded(), "http://127.0.0.1/a b#f");
}

TEST_F(SiteTest, LoadsTheVariantsOfAFile) {
  Site* action = ActionSite();
  Write("zero", {"creation=0"});
  Write("end", {"counted=0"});
  Site* zero = Site::Load(Stringy("zero"), action);
  ASSERT_NE(zero, nullptr);
  // A stored creation time of 0 is not kept: the load puts a real time in its place.
  EXPECT_GT(zero->statistics.creationTime.Microseconds(), 1700000000LL * 1000000);
  EXPECT_TRUE(zero->changed);
  Site* end = Site::Load(Stringy("end"), action);
  ASSERT_NE(end, nullptr);
  // With no ">LastCountedtag" the next string is ">End", and the server date stays at 0.
  EXPECT_EQ(end->lastServerDate.Microseconds(), 0);
}

TEST_F(SiteTest, RefusesAWrongFileAndRemovesItsSiteButKeepsTheFolder) {
  const std::vector<std::vector<std::string>> cases = {
      {"identification=>MarvenClient Site Data Fil"},
      {"version=>Version 1.0.6"},
      {},  // an operator site without the action site
  };
  for (const std::vector<std::string>& fields : cases) {
    Write("opsite3", fields);
    // A refused load takes the site's map with it, so the folder is scanned again on each pass to
    // give the next load a map to remove.
    SiteMapHolder::FindAll(false, nullptr, nullptr);
    EXPECT_THROW(Site::Load(Stringy("opsite3"), nullptr), FormatError) << (fields.empty() ? "" : fields[0]);
    EXPECT_TRUE(Site::IsEmpty());
    EXPECT_EQ(SiteMapHolder::SearchForSiteName(Stringy("opsite3")), nullptr);
    // A file that cannot be accepted is left on disk; just the site and its map in memory are
    // dropped.
    EXPECT_TRUE(Exists(DataFile("opsite3")));
  }
}

TEST_F(SiteTest, EveryTruncationEndsAtTheEndOfTheFile) {
  Site* action = ActionSite();
  // stoul stops at the newline after the printed count.
  unsigned long length = std::stoul(Write("opsite3"));
  // The closing ">End" takes 11 bytes: 6 for the bracketed length, 4 for the text and 1 for the
  // zero byte. The loop's last cut, length - 12, therefore loses one byte of the server date.
  for (unsigned long cut = 0; cut < length - 11; ++cut) {  // ">End" is never compared
    Write("opsite3", {"cut=" + std::to_string(cut)});
    EXPECT_THROW(Site::Load(Stringy("opsite3"), action), EndOfFileError) << cut;
    // The one site left is the action site, so the half-read site has been taken out of the list
    // again.
    EXPECT_EQ(Site::Count(), 1u) << cut;
  }
}

TEST_F(SiteTest, ANameAlreadyLoadedLeavesTheLiveSiteAndItsMap) {
  Site* action = ActionSite();
  Write("opsite3");
  SiteMapHolder::FindAll(false, nullptr, nullptr);
  Site* live = Site::Load(Stringy("opsite3"), action);
  ASSERT_NE(live, nullptr);
  // The pointer is kept so that the last check proves it is the same map object, not an equal one
  // built again after the refusal.
  const SiteMap* map = SiteMapHolder::SearchForSiteName(Stringy("opsite3"));
  EXPECT_THROW(Site::Load(Stringy("opsite3"), action), FormatError);
  EXPECT_EQ(Site::FindSite(MakeURL("http://127.0.0.1/opsite3#frag")), live);
  EXPECT_EQ(SiteMapHolder::SearchForSiteName(Stringy("opsite3")), map);
}

TEST_F(SiteTest, ChecksTheStoredMastheadOfARemoteSite) {
  // The mastheads must chain to the certificate built into the program; with another anchor the
  // results below would not hold.
  if (!FixturesChainToTheAnchor()) GTEST_SKIP() << "the build's trust anchor is configured";
  const std::vector<std::string> remote = {"type=>Sorvel Remote Site", "url=http://127.0.0.1/a"};
  Write("loads", remote);
  StoreMasthead("loads", "relevant");
  Site* site = Site::Load(Stringy("loads"), nullptr);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->organizationDisplay, "Org Unit");  // up to the ","
  EXPECT_EQ(site->mastheadType, cSiteMasthead);

  Write("irrelevant", remote);
  StoreMasthead("irrelevant", "not-relevant");
  EXPECT_THROW(Site::Load(Stringy("irrelevant"), nullptr), MastheadNotRelevant);
  // Unlike a file of the wrong format, a masthead that is not relevant makes the load delete the
  // site's __Local folder.
  EXPECT_FALSE(Exists(data + "/irrelevant/__Local"));

  Write("moved", remote);
  StoreMasthead("moved", "other-gather");
  // A masthead that names another gather address ends in a null result instead of an exception,
  // but __Local is deleted here too.
  EXPECT_EQ(Site::Load(Stringy("moved"), nullptr), nullptr);
  EXPECT_FALSE(Exists(data + "/moved/__Local"));

  EXPECT_EQ(ListedNames(), std::vector<std::string>{"loads"});
}

TEST_F(SiteTest, ASaveCutShortKeepsTheOldFile) {
  Site* site = MakeSite("Alpha");
  site->Save(0);
  RunCapture("cp " + ShellQuote(DataFile("Alpha")) + " " + ShellQuote(root + "/old"));
  // The text grows from 4 to 1000 characters, so the new file would be 996 bytes longer than the
  // old one. A limit 100 bytes above the old size stops the write partway.
  site->fromText = Stringy(std::string(1000, 'x').c_str());
  struct stat status;
  ASSERT_EQ(stat(DataFile("Alpha").c_str(), &status), 0);
  files_test::LimitedWrite result = files_test::RunUnderFileSizeLimit(status.st_size + 100, [&] { site->Save(0); });
  EXPECT_EQ(result, files_test::LimitedWrite::failedWithFileError);
  EXPECT_EQ(RunCapture("cmp " + ShellQuote(root + "/old") + " " + ShellQuote(DataFile("Alpha")) + " && echo same"),
            "same\n");
  // grep -c prints 0 when nothing matches, so this shows that the failed save left no staged file
  // behind.
  EXPECT_EQ(RunCapture("ls " + ShellQuote(data + "/Alpha/__Local") + " | grep -c staged"), "0\n");
  // Releasing a site that still has unsaved changes must not remove its file either.
  site->changed = true;
  Site::ReleaseAll();
  EXPECT_TRUE(SiteMapHolder::FindAll(true, nullptr, nullptr));
  EXPECT_TRUE(Exists(DataFile("Alpha")));
}

TEST_F(SiteTest, AReaderNeverSeesAPartialFile) {
  Site* site = MakeSite("Alpha");
  // The file has to exist before the child starts, or the reader's first open would fail.
  site->Save(0);
  // Checks both ends of the file on each read. 0x1d is 29, the 28 characters of the identification
  // and its zero byte; 5 is ">End" with its zero byte.
  const char* reader = R"(
import struct, sys, time
bad = 0
for i in range(10000):
    b = open(sys.argv[1], 'rb').read()
    if not b.endswith(b'[' + struct.pack('>I', 5) + b']>End\0') or not b.startswith(b'[\0\0\0\x1d]>MarvenClient'):
        bad += 1
print(bad)
)";
  pid_t child = fork();
  if (child == 0) {
    std::string result = RunPythonWithArguments(reader, ShellQuote(DataFile("Alpha")));
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // inherited from the test process.
    _exit(result == "0\n" ? 0 : 1);
  }
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child is still reading, so the saves go on for as
  // long as the reader runs. The changing count gives each save different contents.
  for (int i = 0; waitpid(child, &status, WNOHANG) == 0; ++i) {
    site->statistics.evaluationCount = i;
    site->Save(0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SiteTest, KeepsTheListInNameOrderAndNamesUniqueIgnoringCase) {
  // The sites are created out of order, so the sorted result comes from the list and not from the
  // order of creation.
  MakeSite("b");
  MakeSite("a");
  MakeSite("c");
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Site::Count(), 3u);
  EXPECT_EQ(Site::CountSelected(), 0u);
  ASSERT_NE(MakeSite("Alpha"), nullptr);
  EXPECT_EQ(MakeSite("alpha"), nullptr);
  EXPECT_FALSE(Site::SiteNameAvailable(""));
  EXPECT_FALSE(Site::SiteNameAvailable(nullptr));
  Site::ReleaseAll();
  EXPECT_TRUE(Site::IsEmpty());
  EXPECT_EQ(Site::Count(), 0u);
}

TEST_F(SiteTest, TheSiteLoopWalksTheListInNameOrder) {
  // On an empty list a new loop is finished at once, so a caller need not check for that first.
  EXPECT_FALSE(SiteLoop().Unfinished());
  for (const char* name : {"m", "b", "x", "a"}) MakeSite(name);
  std::vector<std::string> walked;
  for (SiteLoop loop; loop.Unfinished(); ++loop) walked.push_back(loop.Current()->name.GetText());
  EXPECT_EQ(walked, (std::vector<std::string>{"a", "b", "m", "x"}));
  EXPECT_EQ(walked, ListedNames());
  // A site removed behind the loop is not met; the rest still are.
  SiteLoop loop;
  // The loop now stands on "b", with "m" next. Deleting "m" must relink the list so that the
  // following step goes straight to "x".
  ++loop;
  Site::DeleteSite(*Site::FindSite(MakeURL("http://127.0.0.1/m")));
  walked.clear();
  for (; loop.Unfinished(); ++loop) walked.push_back(loop.Current()->name.GetText());
  EXPECT_EQ(walked, (std::vector<std::string>{"b", "x"}));
}

TEST_F(SiteTest, SettersAndStatistics) {
  Site* site = MakeSite("a");
  site->SetActionAfterGather(2);
  // Nonzero values are combined as bits, 2 | 4 giving 6, while 0 clears them all.
  site->SetActionAfterGather(4);
  EXPECT_EQ(site->GetActionAfterGather(), 6u);
  site->SetActionAfterGather(0);
  EXPECT_EQ(site->GetActionAfterGather(), 0u);

  for (int i = 0; i < 3; ++i) site->FinishedSync(false);
  EXPECT_EQ(site->statistics.failedSyncCount, 3u);
  // A failed sync adds to the failure count but leaves the last gather time untouched.
  EXPECT_EQ(site->statistics.lastGatherTime.Microseconds(), 0);
  site->MarkForAutomaticGather();
  EXPECT_TRUE(site->MarkedForAutomaticGather());
  site->SetRequiredVersion(9);
  // A successful sync clears both the automatic gather mark and the required version, and copies
  // the gather time to the site's map.
  site->FinishedSync(true);
  EXPECT_FALSE(site->MarkedForAutomaticGather());
  EXPECT_EQ(site->requiredVersion, 0u);
  EXPECT_EQ(SiteMapHolder::SearchForSiteName(Stringy("a"))->gatherTime.Microseconds(),
            site->statistics.lastGatherTime.Microseconds());

  site->changed = false;
  site->statistics.evaluationCount = 4;
  site->statistics.processingTime = TimeInterval(10000000);
  // The totals shrink to one average evaluation: 10 seconds over 4 evaluations become 2.5 seconds
  // over 1.
  site->ResetStatistics();
  EXPECT_EQ(site->statistics.processingTime.Microseconds(), 2500000);
  EXPECT_EQ(site->statistics.evaluationCount, 1u);
  EXPECT_TRUE(site->changed);
  site->statistics.evaluationCount = 0;
  // With no evaluations there is nothing to divide by, so the time stays as it is and the count
  // becomes 1.
  site->ResetStatistics();
  EXPECT_EQ(site->statistics.processingTime.Microseconds(), 2500000);
  EXPECT_EQ(site->statistics.evaluationCount, 1u);

  site->SetSiteLocator(MakeURL("http://127.0.0.1/new"));
  EXPECT_EQ(Site::FindSite(MakeURL("http://127.0.0.1/new")), site);
  // The map has to follow the new locator as well, or a lookup through the holder would miss the
  // site.
  EXPECT_NE(SiteMapHolder::SearchForSiteLocator(MakeURL("http://127.0.0.1/new")), nullptr);
}

TEST_F(SiteTest, DeletingASiteRemovesItsTreeAndItsMap) {
  Site* site = MakeSite("gone");
  site->Save(0);
  // A file that the site did not write itself, to show that the whole tree is removed and not just
  // the site data.
  RunCapture("touch " + ShellQuote(data + "/gone/content.slf"));
  Site::DeleteSite(*site);
  // os.walk yields one entry per folder, so 1 means that the data folder is left without
  // subfolders.
  EXPECT_EQ(RunPythonWithArguments("import os, sys\nprint(len(list(os.walk(sys.argv[1]))))", ShellQuote(data)), "1\n");
  EXPECT_EQ(SiteMapHolder::SearchForSiteName(Stringy("gone")), nullptr);
  EXPECT_TRUE(Site::IsEmpty());
}

TEST_F(SiteTest, ScheduleLookups) {
  EXPECT_STREQ(SiteSchedule::PeriodAt(0).description, "Fifteen Minutes");
  EXPECT_EQ(SiteSchedule::PeriodAt(11).seconds, 86400u);
  // A length between two periods is rounded up, 901 to 1800. An exact one is kept, and one beyond
  // the longest period gets the longest, 4838400 seconds or 56 days.
  EXPECT_EQ(SiteSchedule::PeriodForSeconds(901).seconds, 1800u);
  EXPECT_EQ(SiteSchedule::PeriodForSeconds(3600).seconds, 3600u);
  EXPECT_EQ(SiteSchedule::PeriodForSeconds(99999999).seconds, 4838400u);
  EXPECT_EQ(SiteSchedule::SecondsForDescription("Hour"), 3600u);
  // Text after a known description is ignored, so this still gives 14 days. An unknown description
  // falls back to one day, 86400 seconds.
  EXPECT_EQ(SiteSchedule::SecondsForDescription("Two Weeks or so"), 1209600u);
  EXPECT_EQ(SiteSchedule::SecondsForDescription("Fortnight"), 86400u);
}

}  // namespace
