// A site's content files in its site data file: each file's entry and notation block as
// Python reads them, and what Load makes of them again: entries restored from the
// notations when a file is unchanged, re-read with the old notations carried over when it
// changed, dropped when it vanished. Also the site's message-file operations.
#include "Site/Site.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Universe/URLs/URL.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/SiteData.h"

namespace {

using peer_process::RunCapture;
using peer_process::RunPythonWithArguments;
using peer_process::ShellQuote;
using test_support::ExpectedMessage;

// The Python snippets get this folder as their first argument and put it at the front of sys.path,
// so that notation_records and make_content_file are imported from the source tree.
std::string FixtureFolder() { return std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/AdviceList"; }

// The entries of a saved site data file as notation_records.py reads it, each notation
// block split into OUTDIR/<name>.block: "count N", then per file "file name size time
// report count" and per record "record flags start end parentDistance id dateTrue".
const char* cSiteReader = R"(
import sys
sys.path.insert(0, sys.argv[1])
import notation_records as n
site = n.split_site(open(sys.argv[2], 'rb').read(), sys.argv[3])
print('count', site['fields']['fileCount'])
for f in site['files']:
    print('file', f['name'], f['size'], f['time'], f['report'], f['count'])
    for r in f['records']:
        r = n.unpack(bytes.fromhex(r))
        print('record', r['flags'], r['start'], r['end'], r['parentDistance'], r['id'], r['dateTrue'])
)";

// Rewrites a "plain" content file with the same length and modification time but other
// body bytes, and prints the key its new content has.
const char* cSameLengthAndTime = R"(
import os, sys
sys.path.insert(0, sys.argv[1])
import make_content_file as m
path = sys.argv[2]
status = os.stat(path)
raw = open(path, 'rb').read()
new = raw.replace(b'last line', b'LAST LINE')
assert new != raw and len(new) == len(raw)
open(path, 'wb').write(new)
os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns))
print(m.manifest(m.ContentFile(new))['messages'][0]['key'])
)";

// One advice-list entry, or one notation record, as far as both hold it.
struct EntryState {
  // Dates are left out, as an advice-list entry does not supply one here; SavedFile keeps a saved
  // record's date beside its EntryState instead.
  unsigned long start, end;
  uint32_t parentDistance;
  uint8_t flags;
  uint32_t id;
  // Comparing whole vectors of entries with EXPECT_EQ needs this operator, and the stream operator
  // below is what gtest prints when they differ.
  bool operator==(const EntryState& o) const {
    return start == o.start && end == o.end && parentDistance == o.parentDistance && flags == o.flags && id == o.id;
  }
};
std::ostream& operator<<(std::ostream& out, const EntryState& e) {
  // The flags go through int because a uint8_t would be streamed as a character, not as a number.
  return out << "{" << e.start << "-" << e.end << " up " << e.parentDistance << " flags " << int(e.flags) << " id "
             << e.id << "}";
}

// What Python's manifest says a freshly indexed file's entries are.
std::vector<EntryState> FromManifest(const std::vector<ExpectedMessage>& manifest) {
  std::vector<EntryState> entries;
  for (size_t i = 0; i < manifest.size(); ++i) {
    const ExpectedMessage& m = manifest[i];
    // The three leading false values are states that fresh indexing does not set. A test that
    // changes an entry patches the expected flags afterwards instead of passing them here.
    MessageFlags flags(false, false, false, m.relevant, m.leaf, true, m.urgent);
    // The manifest gives the parent's position in the file, while an entry holds how far up the
    // parent lies: entry 4 with its parent at position 1 gets parentDistance 3.
    entries.push_back({m.start, m.end, static_cast<uint32_t>(i - m.parent), flags.bits, m.key});
  }
  return entries;
}

// The file's entries in sequence order; each must sit at its index.
std::vector<EntryState> EntriesOf(const MessageFile* file) {
  // Walks the whole list, since it is shared by the files of every loaded site, and skips the
  // other files' entries. The position checks are EXPECTs, so a misplaced entry is reported and
  // the caller still gets the full vector to compare.
  std::vector<EntryState> entries;
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i) {
    const MessageLocation& e = list[i];
    if (e.file != file) continue;
    EXPECT_EQ(e.sequence, entries.size());
    EXPECT_EQ(e.Index(), i);
    entries.push_back({e.range.start, e.range.end, e.parentDistance, e.flags.bits, e.id});
  }
  return entries;
}

// Finds an entry by arithmetic alone, so it relies on a file's entries lying together from
// firstIndex on in sequence order, and on the sequence being below the file's entry count. The
// result is a reference into the list, so that SetUserRead and its like change the list's own
// entry.
MessageLocation& EntryOf(const MessageFile* file, uint32_t sequence) {
  return AdviceList::TheAdviceList()[file->firstIndex + sequence];
}

// Gives null when the site has no file of that name. Most callers use the result at once, so they
// ask for files the test has just added or found in FileNames.
MessageFile* FileNamed(const Site* site, const std::string& name) {
  for (MessageFile* file = site->firstFile; file; file = file->next)
    if (name == file->Location().Name()) return file;
  return nullptr;
}

// Sorted, because the site's list puts the newest file first and the tests should not depend on
// the order in which files were added or loaded.
std::vector<std::string> FileNames(const Site* site) {
  std::vector<std::string> names;
  for (const MessageFile* file = site->firstFile; file; file = file->next) names.push_back(file->Location().Name());
  std::sort(names.begin(), names.end());
  return names;
}

// One file of the saved site data. The count is the number the file itself states and is kept
// apart from the records read, so a test can check both. datesTrue runs parallel to records: the
// same index means the same record.
struct SavedFile {
  unsigned long size = 0, time = 0, report = 0, count = 0;
  std::vector<EntryState> records;
  std::vector<uint32_t> datesTrue;
};

// cmp succeeds only when both files can be read and agree in every byte and in length, so a
// missing file counts as different here.
bool SameBytes(const std::string& a, const std::string& b) {
  return RunCapture("cmp " + ShellQuote(a) + " " + ShellQuote(b) + " && echo same") == "same\n";
}

// EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. A failed stat is reported and the test goes on.
struct stat StatOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status;
}

// Sets the access time too, and drops any fraction of a second. A failed ASSERT ends only this
// function, not the test that called it.
void SetModificationTime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The three content files of the saved site; "bench 26" has 53 entries, more than one
// run of 51 records.
const std::vector<std::pair<std::string, std::string>> cThreeFiles = {
    {"bench.adv", "bench 26"}, {"nested.adv", "nested"}, {"plain.adv", "plain"}};

// The fixture's round trip is: IndexedSite builds a site and keeps Python's manifests, Save writes
// the site data file, Saved reads that file through Python, and Reload loads it afresh. Expected
// entries come from the manifests, so the program's indexing is checked against a second
// implementation and not against itself.
class SiteContentTest : public test_support::ContentStoreTest {
protected:
  // An operator site: it loads without a stored masthead, given an action site.
  Site* OperatorSite(const char* name) {
    std::string url = std::string("http://127.0.0.1/") + name;
    return Site::CreateSite(SiteType(true, true, 3, "Jane Doe"), URL(ConstData(url.c_str())), name, "from");
  }
  // A site of the named content files, each made by Python and indexed as new.
  Site* IndexedSite(const char* name, const std::vector<std::pair<std::string, std::string>>& files) {
    // Each file is indexed right after it is added, so its entries exist before a test changes or
    // saves them.
    Site* site = OperatorSite(name);
    for (const auto& [file, scenario] : files) {
      MessageFile* added = AddContentFile(site, scenario, file, &manifests[file]);
      EXPECT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*added, 0));
    }
    return site;
  }
  std::string ContentPath(const char* site, const std::string& file) const { return data + "/" + site + "/" + file; }
  // Ends the process-wide store as a shut-down does and loads the site again.
  Site* Reload(const char* name) {
    // The order matters: the reset comes first, then the storage location is set again, and the
    // action site is made before Load because Load takes it as an argument. Nothing is saved here,
    // so a test saves beforehand what it wants to find. Site and file pointers from before the
    // call must be fetched anew from the returned site.
    test_support::ResetContentStore();
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    Site* action =
        Site::CreateSite(SiteType(true, false, 0, ""), URL(ConstData("http://127.0.0.1/actionsite")), "actionsite", "");
    return Site::Load(Stringy(name), action);
  }
  // The saved site data file as Python reads it; its blocks go to a new folder, returned
  // in `blocks`.
  std::map<std::string, SavedFile> Saved(const char* name, std::string* blocks = nullptr) {
    // Each reading gets its own numbered folder, so a test can read the site data twice and
    // compare the blocks of both readings.
    std::string folder = root + "/blocks" + std::to_string(++readings);
    if (blocks) *blocks = folder;
    std::istringstream lines(RunPythonWithArguments(
        cSiteReader, ShellQuote(FixtureFolder()) + " " + ShellQuote(data + "/" + name + "/__Local/SiteData") + " " +
                         ShellQuote(folder)));
    std::map<std::string, SavedFile> files;
    std::string word, file;
    // Starts at the largest value so that a script that fails and prints nothing is noticed: zero
    // files would match a count that started at 0, but not this one.
    unsigned long count = ~0ul;
    SavedFile* current = nullptr;
    while (lines >> word) {
      if (word == "count") {
        lines >> count;
      } else if (word == "file") {
        lines >> file;
        // Later record lines are stored through this pointer. It stays good while further files
        // are inserted, since a std::map does not move its elements.
        current = &files[file];
        lines >> current->size >> current->time >> current->report >> current->count;
      } else if (word == "record" && current) {
        EntryState r{};
        // Read as unsigned and narrowed below, because extracting straight into a uint8_t would
        // take a single character of the number.
        unsigned flags;
        uint32_t dateTrue;
        lines >> flags >> r.start >> r.end >> r.parentDistance >> r.id >> dateTrue;
        r.flags = static_cast<uint8_t>(flags);
        current->records.push_back(r);
        current->datesTrue.push_back(dateTrue);
      }
    }
    EXPECT_EQ(count, files.size()) << "Python could not read the site data file";
    return files;
  }

  // Keyed by the file name alone, without the site, so two sites in one test need different file
  // names or the later manifest replaces the earlier one.
  std::map<std::string, std::vector<ExpectedMessage>> manifests;
  int readings = 0;
};

TEST_F(SiteContentTest, SavesEachFileWithItsNotationsAsPythonReadsThem) {
  Site* site = IndexedSite("ops", cThreeFiles);
  MessageFile* bench = FileNamed(site, "bench.adv");
  // Changes one entry after indexing, so the saved record must come from the entry's present state
  // and not just from the content.
  EntryOf(bench, 4).SetUserRead(true);
  site->Save(7);

  std::string blocks;
  std::map<std::string, SavedFile> saved = Saved("ops", &blocks);
  ASSERT_EQ(saved.size(), 3u);
  for (const auto& [name, scenario] : cThreeFiles) {
    SCOPED_TRACE(name);
    const SavedFile& file = saved[name];
    struct stat status = StatOf(ContentPath("ops", name));
    EXPECT_EQ(file.size, static_cast<unsigned long>(status.st_size));
    EXPECT_EQ(file.time, static_cast<unsigned long>(status.st_mtime));
    EXPECT_EQ(file.report, 1u);
    std::vector<EntryState> expected = FromManifest(manifests[name]);
    // Only the user-read bit is added to what the manifest gives; any other flag that changed
    // along with it would fail the comparison below.
    if (name == "bench.adv") expected[4].flags |= MessageFlags::cUserRead;
    EXPECT_EQ(file.count, expected.size());
    EXPECT_EQ(file.records, expected);
    // The block inside the site data file must equal the file's own notation file byte for byte,
    // which also covers the fields that EntryState leaves out.
    EXPECT_TRUE(
        SameBytes(blocks + "/" + name + ".block", FileNamed(site, name)->GetNotationFileLocation().FullPathName()));
  }
  EXPECT_EQ(saved["bench.adv"].count, 53u);
  EXPECT_FALSE(site->changed);
}

TEST_F(SiteContentTest, LoadRestoresEveryEntryWithoutReadingUnchangedContent) {
  Site* site = IndexedSite("ops", cThreeFiles);
  EntryOf(FileNamed(site, "bench.adv"), 4).SetUserRead(true);
  EntryOf(FileNamed(site, "nested.adv"), 2).SetInTrash(true, false);
  {
    // With runs of 51 records, entry 50 is the last of the first run and entries 51 and 52 fall
    // into the second, so the change sits right at the edge. The braces end the reference before
    // the site is saved.
    NotationReference notation(EntryOf(FileNamed(site, "bench.adv"), 50));
    notation.Set()->state.runCount = 3;
    // The time has a part below one second, 123,457 microseconds, so a save that kept only whole
    // seconds would show after the reload.
    notation.Set()->state.startTime = Instant(1700000000123457);
  }
  std::map<std::string, std::vector<EntryState>> before;
  for (const auto& file : cThreeFiles) before[file.first] = EntriesOf(FileNamed(site, file.first));
  site->Save(7);
  std::string firstBlocks;
  Saved("ops", &firstBlocks);

  // Were the plain file read again, its message would get the key of its new bytes.
  uint32_t rewrittenKey = static_cast<uint32_t>(std::stoul(RunPythonWithArguments(
      cSameLengthAndTime, ShellQuote(FixtureFolder()) + " " + ShellQuote(ContentPath("ops", "plain.adv")))));
  // Guards the test itself: were both keys equal, a file read again by mistake would look just
  // like one restored from its notations.
  ASSERT_NE(rewrittenKey, manifests["plain.adv"][0].key);

  site = Reload("ops");
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(FileNames(site), (std::vector<std::string>{"bench.adv", "nested.adv", "plain.adv"}));
  for (const auto& file : cThreeFiles) {
    SCOPED_TRACE(file.first);
    MessageFile* loaded = FileNamed(site, file.first);
    // The plain file now holds other bytes under the same size and modification time, so its old
    // key can only have come from the saved records.
    EXPECT_EQ(EntriesOf(loaded), before[file.first]);
    EXPECT_FALSE(loaded->missing);
    EXPECT_EQ(loaded->recordedSize, uint32_t(StatOf(ContentPath("ops", file.first)).st_size));
  }
  EXPECT_FALSE(site->FileChangedOrMissing());
  {
    NotationReference notation(EntryOf(FileNamed(site, "bench.adv"), 50));
    EXPECT_EQ(notation->state.runCount, 3);
    EXPECT_EQ(notation->state.startTime, Instant(1700000000123457));
    EXPECT_TRUE(NotationReference(EntryOf(FileNamed(site, "nested.adv"), 2))->Flags().InTrash());
  }

  // Saved again, every block is the one saved before the restart.
  site->Save(7);
  std::string secondBlocks;
  std::map<std::string, SavedFile> saved = Saved("ops", &secondBlocks);
  ASSERT_EQ(saved.size(), 3u);
  for (const auto& file : cThreeFiles)
    EXPECT_TRUE(SameBytes(firstBlocks + "/" + file.first + ".block", secondBlocks + "/" + file.first + ".block"))
        << file.first;
}

TEST_F(SiteContentTest, AVanishedFileIsDroppedWithItsNotations) {
  Site* site = IndexedSite("ops", cThreeFiles);
  std::vector<EntryState> bench = EntriesOf(FileNamed(site, "bench.adv"));
  std::vector<EntryState> plain = EntriesOf(FileNamed(site, "plain.adv"));
  // Taken now because the file object is gone after the reload, while its notation path is still
  // needed to see that the notation file went too.
  std::string nestedNotations = FileNamed(site, "nested.adv")->GetNotationFileLocation().FullPathName();
  site->Save(7);
  ASSERT_EQ(unlink(ContentPath("ops", "nested.adv").c_str()), 0);

  site = Reload("ops");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(FileNames(site), (std::vector<std::string>{"bench.adv", "plain.adv"}));
  EXPECT_EQ(AdviceList::TheAdviceList().Count(), bench.size() + plain.size());
  EXPECT_EQ(EntriesOf(FileNamed(site, "bench.adv")), bench);
  EXPECT_EQ(EntriesOf(FileNamed(site, "plain.adv")), plain);
  EXPECT_NE(access(nestedNotations.c_str(), F_OK), 0);
  // The site data on disk still lists the dropped file, so the site must count as changed until
  // the next save writes the shorter list.
  EXPECT_TRUE(site->changed);

  site->Save(7);
  std::string blocks;
  std::map<std::string, SavedFile> saved = Saved("ops", &blocks);
  ASSERT_EQ(saved.size(), 2u);
  for (const char* name : {"bench.adv", "plain.adv"})
    EXPECT_TRUE(
        SameBytes(blocks + "/" + name + ".block", FileNamed(site, name)->GetNotationFileLocation().FullPathName()))
        << name;
}

TEST_F(SiteContentTest, AFileChangedBeforeLoadIsMergedWithItsOldNotations) {
  // Messages are found again by their x-sorvel-id, which is their number.
  Site* site = IndexedSite("ops", {{"bench.adv", "bench 26"}});
  MessageFile* file = FileNamed(site, "bench.adv");
  const std::vector<ExpectedMessage>& old = manifests["bench.adv"];
  // Positions differ between the old and the new manifest, so a message is looked up by its key in
  // whichever manifest is meant. Only leaves are compared, so a container with the same key is not
  // taken for the message.
  auto sequenceOf = [](const std::vector<ExpectedMessage>& manifest, uint32_t key) {
    for (size_t i = 0; i < manifest.size(); ++i)
      if (manifest[i].leaf && manifest[i].key == key) return static_cast<uint32_t>(i);
    ADD_FAILURE() << "no message " << key;
    return 0u;
  };
  EntryOf(file, sequenceOf(old, 5)).SetUserRead(true);
  EntryOf(file, sequenceOf(old, 3)).SetRelevant(false);  // also flips its notify bit
  // The flags are copied from the live entries instead of being worked out here, since one setter
  // may change more than one bit.
  uint8_t readFlags = EntryOf(file, sequenceOf(old, 5)).flags.bits;
  uint8_t fixedFlags = EntryOf(file, sequenceOf(old, 3)).flags.bits;
  ASSERT_FALSE(MessageFlags(fixedFlags).Relevant());
  Instant readSince = NotationReference(EntryOf(file, sequenceOf(old, 5)))->dateTrue;
  site->Save(7);

  // Message 26 goes; the others move.
  std::vector<ExpectedMessage> now = test_support::MakeContentFile("bench 25", ContentPath("ops", "bench.adv"));
  // MakeContentFile leaves its manifest beside the content file; it is removed so that the site's
  // folder holds only the content when the site is loaded.
  std::remove((ContentPath("ops", "bench.adv") + ".json").c_str());
  site = Reload("ops");
  ASSERT_NE(site, nullptr);
  file = FileNamed(site, "bench.adv");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->missing);
  EXPECT_EQ(file->recordedSize, uint32_t(StatOf(ContentPath("ops", "bench.adv")).st_size));
  EXPECT_FALSE(site->FileChangedOrMissing());

  // Positions, ranges and keys must come from the new content; only the flags of messages 5 and 3
  // are carried over from the old notations.
  std::vector<EntryState> expected = FromManifest(now);
  expected[sequenceOf(now, 5)].flags = readFlags;
  expected[sequenceOf(now, 3)].flags = fixedFlags;
  EXPECT_EQ(EntriesOf(file), expected);
  // Dates are kept in whole seconds.
  Instant readSinceSeconds(readSince.Microseconds() / 1000000 * 1000000);
  // The whole-second value comes from integer division and multiplication: 1700000000123457
  // microseconds would become 1700000000000000.
  EXPECT_EQ(NotationReference(EntryOf(file, sequenceOf(now, 5)))->dateTrue, readSinceSeconds);

  // The merged notations are what the next save writes; the set-aside file is gone.
  site->Save(7);
  std::map<std::string, SavedFile> saved = Saved("ops");
  EXPECT_EQ(saved["bench.adv"].size, static_cast<unsigned long>(StatOf(ContentPath("ops", "bench.adv")).st_size));
  // A container's record is written fresh, before its entry is marked complete.
  for (size_t i = 0; i < now.size(); ++i)
    if (!now[i].leaf) expected[i].flags &= ~MessageFlags::cComplete;
  EXPECT_EQ(saved["bench.adv"].records, expected);
  EXPECT_EQ(saved["bench.adv"].datesTrue[sequenceOf(now, 5)], readSince.Microseconds() / 1000000);
  EXPECT_NE(access(file->GetTempNotationFileLocation().FullPathName(), F_OK), 0);
}

TEST_F(SiteContentTest, AMergedMessageKeepsTheUrgencyOfItsNewContentAfterARestart) {
  // The urgent field is not part of a message's key: the same message, made not urgent.
  const std::string urgent = "Subject: Patch\r\nX-Sorvel-Id: 9\r\nX-Sorvel-Urgent: true\r\n\r\nbody\r\n";
  const std::string calm = "Subject: Patch\r\nX-Sorvel-Id: 9\r\n\r\nbody\r\n";
  Site* site = OperatorSite("ops");
  std::string path = ContentPath("ops", "one.adv");
  // The temporary stream closes at the end of this statement, so the whole content is on disk
  // before the file is added and indexed.
  std::ofstream(path, std::ios::binary) << urgent;
  MessageFile* file = site->AddMessageFile(FileLocation(path.c_str()));
  ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
  ASSERT_TRUE(EntryOf(file, 0).flags.Urgent());
  site->Save(7);

  // The calm text is 23 bytes shorter, the length of the urgent line, so the change shows in the
  // file's size even if both writes fall within the same second.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << calm;
  site = Reload("ops");  // merged
  ASSERT_NE(site, nullptr);
  EXPECT_FALSE(EntryOf(site->firstFile, 0).flags.Urgent());
  site->Save(7);
  // The first reload reads the new content, while this one relies on the saved record. An old
  // urgent bit left in that record by the merge would come back only here.
  site = Reload("ops");  // restored from the notations
  ASSERT_NE(site, nullptr);
  EXPECT_FALSE(EntryOf(site->firstFile, 0).flags.Urgent());
  EXPECT_EQ(EntryOf(site->firstFile, 0).id, 9u);
}

TEST_F(SiteContentTest, DeletingAFileOrItsSiteRemovesItsEntries) {
  Site* first = IndexedSite("first", {{"a.adv", "nested"}, {"b.adv", "plain"}});
  Site* second = IndexedSite("second", {{"c.adv", "bench 3"}});
  MessageFile* a = FileNamed(first, "a.adv");
  std::string aNotations = a->GetNotationFileLocation().FullPathName();
  // Writes the notation files out first, so that the later check that a's file is gone has a file
  // to be about.
  AdviceList::TheAdviceList().FlushDirty(*first);
  ASSERT_EQ(access(aNotations.c_str(), F_OK), 0);
  // Cleared by hand so that the flag seen after the deletion can only have been set by
  // DeleteMessageFile.
  first->changed = false;

  first->DeleteMessageFile(a);
  EXPECT_TRUE(first->changed);
  EXPECT_EQ(first->MessageFileCount(), 1u);
  EXPECT_EQ(first->FindMessageFile(FileLocation(ContentPath("first", "a.adv").c_str())), nullptr);
  EXPECT_EQ(first->FindMessageFile(FileLocation(ContentPath("first", "b.adv").c_str())), FileNamed(first, "b.adv"));
  // Names are matched with their case, so B.ADV does not find b.adv.
  EXPECT_EQ(first->FindMessageFile(FileLocation(ContentPath("first", "B.ADV").c_str())), nullptr);
  EXPECT_NE(access(aNotations.c_str(), F_OK), 0);
  EXPECT_EQ(AdviceList::TheAdviceList().Count(), manifests["b.adv"].size() + manifests["c.adv"].size());
  EXPECT_EQ(EntriesOf(FileNamed(first, "b.adv")), FromManifest(manifests["b.adv"]));

  delete first;
  MessageFile* c = FileNamed(second, "c.adv");
  // The entries of the first site stood before these; with that site deleted, the second site's
  // file must have moved up to index 0.
  EXPECT_EQ(c->firstIndex, 0u);
  EXPECT_EQ(EntriesOf(c), FromManifest(manifests["c.adv"]));
  // Read back from the notation file, each moved entry still finds its own record.
  AdviceList::TheAdviceList().FlushDirty(*second);
  // Empties the cache so that the loop below has to read the records from the notation file and
  // cannot be answered from memory.
  NotationCache::TheNotationCache().ReleaseAll();
  for (uint32_t i = 0; i < manifests["c.adv"].size(); ++i)
    EXPECT_EQ(NotationReference(EntryOf(c, i))->id, manifests["c.adv"][i].key) << i;
}

TEST_F(SiteContentTest, FileChangedOrMissingStopsAtTheFirstSuchFile) {
  Site* site = OperatorSite("ops");
  MessageFile* older = AddContentFile(site, "plain", "older.adv");
  EXPECT_TRUE(site->FileChangedOrMissing());  // never read
  ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*older, 0));
  EXPECT_FALSE(site->FileChangedOrMissing());

  time_t read = StatOf(ContentPath("ops", "older.adv")).st_mtime;
  SetModificationTime(ContentPath("ops", "older.adv"), read + 10);
  EXPECT_TRUE(site->FileChangedOrMissing());
  // Only the whole second is put back, not the fraction the file may have had, and the file must
  // still count as unchanged: the comparison is in seconds.
  SetModificationTime(ContentPath("ops", "older.adv"), read);
  EXPECT_FALSE(site->FileChangedOrMissing());
  older->SetFileMissing(true);
  EXPECT_TRUE(site->FileChangedOrMissing());
  // Cleared again, since a file marked missing already answers true and the walk would not get as
  // far as looking for the deleted file on disk.
  older->SetFileMissing(false);

  ASSERT_EQ(unlink(ContentPath("ops", "older.adv").c_str()), 0);
  EXPECT_THROW(site->FileChangedOrMissing(), MessageFileError);
  // The walk answers at a new file, first in the list, before the one that is gone.
  AddContentFile(site, "plain", "newer.adv");
  EXPECT_TRUE(site->FileChangedOrMissing());
}

TEST_F(SiteContentTest, InternalizeLocationNamesTheFirstFile) {
  Site* site = OperatorSite("ops");
  URL before = site->gatherURL;
  site->InternalizeLocation();
  // Without any file there is nothing to name, so the gather URL must stay as it was.
  EXPECT_TRUE(site->gatherURL == before);

  AddContentFile(site, "plain", "a.adv");
  MessageFile* newest = AddContentFile(site, "plain", "b.adv");
  ASSERT_EQ(site->firstFile, newest);
  // Reset after the files are added, so the last check shows that InternalizeLocation itself
  // leaves the flag alone.
  site->changed = false;
  site->InternalizeLocation();
  ConstData text = site->gatherURL.TextWithFragment();
  // rfind with position 0 can match only at the start, so this checks the prefix. The string is
  // built from pointer and length, without relying on a closing NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Start()), text.Length()).rfind("file://", 0), 0u);
  EXPECT_TRUE(ResolveFileURL(site->gatherURL) == newest->Location());
  EXPECT_FALSE(site->changed);
}

TEST_F(SiteContentTest, NewAdviceFilesToAdviceListCountsAnEvaluationUnlessStopped) {
  struct Case {
    const char* site;
    std::vector<std::pair<std::string, std::string>> files;
    bool stop;
    bool answer;
    uint32_t evaluations;
  };
  const std::vector<Case> cases = {
      {"none", {}, false, true, 1},
      {"two", {{"a.adv", "nested"}, {"b.adv", "bench 3"}}, false, true, 1},
      {"stopped", {{"c.adv", "nested"}, {"d.adv", "bench 3"}}, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    Site* site = OperatorSite(c.site);
    size_t messages = 0;
    for (const auto& [name, scenario] : c.files) {
      AddContentFile(site, scenario, name, &manifests[name]);
      messages += manifests[name].size();
    }
    // The list is shared with the sites of earlier cases, so the new entries are counted from
    // where it stood before this one.
    unsigned long first = AdviceList::TheAdviceList().Count();
    if (c.stop) ControlManager::SetStopRequest();
    EXPECT_EQ(site->NewAdviceFilesToAdviceList(), c.answer);
    // The stop request is process-wide; it is withdrawn before the checks so that it cannot reach
    // the next case or test, whatever they find.
    ControlManager::ResetForTests();
    EXPECT_EQ(site->statistics.evaluationCount, c.evaluations);
    // Zero is allowed, as a short evaluation may take less than one step of the clock.
    EXPECT_GE(site->statistics.processingTime.Microseconds(), 0);
    if (c.stop) {
      EXPECT_EQ(site->statistics.processingTime.Microseconds(), 0);
      continue;
    }
    EXPECT_EQ(AdviceList::TheAdviceList().Count(), first + messages);
    for (const auto& file : c.files)
      EXPECT_EQ(EntriesOf(FileNamed(site, file.first)), FromManifest(manifests[file.first])) << file.first;
  }
}

TEST_F(SiteContentTest, LoadsTheFileListPythonWrites) {
  // Python makes the content file and the records; a first entry names a file that is
  // gone, with a block of 52 records to skip.
  std::string folder = data + "/pysite";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  std::vector<ExpectedMessage> manifest = test_support::MakeContentFile("bench 2", folder + "/content.adv");
  // Nearly every field varies with the record's index, so swapped records or fields show. A
  // relevant leaf at index 2 gets flags 0x20 + 0x10 + 0x08 + 0x01 = 0x39. Negative end times and a
  // start of 1 << 40 test signed and wide values. The printed lines are the expected values, read
  // back below in the same order.
  const char* cRecords = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
import notation_records as n
messages = json.load(open(sys.argv[2] + '.json'))['messages']
records = []
for i, m in enumerate(messages):
    flags = 0x20 | (0x10 if m['leaf'] else 0) | (0x08 if m['relevant'] else 0) | (0x01 if i == 2 else 0)
    records.append(dict(flags=flags, start=m['start'], end=m['end'], parentDistance=i - m['parent'], id=m['key'],
                        dateTrue=1700000000 + i, dateChanged=1700000100 + i, actionFlags=0x21, status=i,
                        runCount=2 * i, scriptLine=7, startTime=1700000000123456 + i, endLine=9,
                        endTime=-1 - i, distributionStart=1 << 40))
open(sys.argv[3], 'wb').write(b''.join(n.pack(r) for r in records))
n.random_records(52, 20, sys.argv[4])
for r in records:
    print(r['flags'], r['start'], r['end'], r['parentDistance'], r['id'], r['dateTrue'], r['status'], r['runCount'],
          r['startTime'], r['endTime'])
)";
  std::istringstream lines(
      RunPythonWithArguments(cRecords, ShellQuote(FixtureFolder()) + " " + ShellQuote(folder + "/content.adv") + " " +
                                           ShellQuote(root + "/kept.block") + " " + ShellQuote(root + "/gone.block")));
  std::remove((folder + "/content.adv.json").c_str());
  // The vanished file is listed first, so its 52 records, one more than a run of 51, must be
  // skipped exactly for the next entry to be read from the right place.
  test_support::WriteSiteFolders(
      {folder + "|>Operator Action Site:3:Jane Doe|http://127.0.0.1/pysite|5|1700000001|" +
       "1700000002|2|900|1800|77|>MarvenClient Site Data File|>Version 1.0.5|-1|gone.adv,1," + root +
       "/gone.block;content.adv,0," + root + "/kept.block"});

  Site* site = Reload("pysite");
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(FileNames(site), std::vector<std::string>{"content.adv"});
  MessageFile* file = site->firstFile;
  EXPECT_FALSE(file->report);
  EXPECT_FALSE(file->missing);
  EXPECT_EQ(site->lastServerDate, Instant(0));
  std::vector<EntryState> entries = EntriesOf(file);
  ASSERT_EQ(entries.size(), manifest.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EntryState record{};
    unsigned flags, status, runCount;
    uint32_t dateTrue;
    int64_t startTime, endTime;
    // The order of the extractions must match the order in which the script prints its fields.
    // Running out of lines ends the test, as the values after that would mean nothing.
    ASSERT_TRUE(lines >> flags >> record.start >> record.end >> record.parentDistance >> record.id >> dateTrue >>
                status >> runCount >> startTime >> endTime);
    record.flags = static_cast<uint8_t>(flags);
    EXPECT_EQ(entries[i], record);
    NotationReference notation(EntryOf(file, i));
    // Widened before multiplying, since 1700000000 seconds in microseconds does not fit in 32
    // bits.
    EXPECT_EQ(notation->dateTrue, Instant(int64_t(dateTrue) * 1000000));
    EXPECT_EQ(notation->state.status, status);
    EXPECT_EQ(notation->state.runCount, runCount);
    EXPECT_EQ(notation->state.startTime, Instant(startTime));
    EXPECT_EQ(notation->state.endTime, Instant(endTime));
  }
  // The script sets bit 0x01 only for the record at index 2, and this ties that bit to the flag's
  // own accessor.
  EXPECT_TRUE(EntryOf(file, 2).flags.UserRead());
}

}  // namespace
