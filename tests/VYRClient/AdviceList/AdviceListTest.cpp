// The advice list built from content files, entry by entry against Python's reading of
// the same bytes.
#include "VYRClient/AdviceList/AdviceList.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "Platform/Universe/Basics/Stringy.h"
#include "VYRClient/AdviceList/AdviceListMaker.h"
#include "VYRClient/AdviceList/MergeAdvisoryReceiver.h"
#include "VYRClient/AdviceList/OldAdvisoryReceiver.h"
#include "VYRClient/Log/LogMessage.h"
#include "VYRClient/Notation/NotationHolder.h"
#include "tests/TestSupport/ContentStore.h"

namespace {

using test_support::ExpectedMessage;

// Fixture for tests that write their own advice bytes. AddFile stops at registering the file with
// the site, so the list holds no entries for it until a test calls NewAdviceFile or drives a
// reader itself.
class AdviceListTest : public test_support::ContentStoreTest {
protected:
  // A content file of the given bytes in the site's folder, added to the site as new.
  MessageFile* AddFile(Site* site, const std::string& name, const std::string& bytes) {
    std::string path = SiteFolder(site) + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the site is told of the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return site->AddMessageFile(FileLocation(path.c_str()));
  }
  // Everything the client log holds today.
  std::string ClientLog() const {
    std::string text;
    // Directory order is unspecified, so the joined text suits searches for a phrase but not
    // checks of order between log files.
    for (const auto& entry : std::filesystem::directory_iterator(data + "/__Global/Logs")) {
      std::ifstream in(entry.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
};

// A digest of two leaves and an empty container-free part: entries 0 (digest), 1 (part
// container), 2 (leaf "One", key 11), 3 (part container), 4 (leaf "Two", key 12).
const char* cTwoMessages =
    "Content-Type: multipart/digest; boundary=\"b\"\r\n"
    "\r\n"
    "--b\r\n"
    "\r\n"
    "Subject: One\r\n"
    "X-Sorvel-Id: 11\r\n"
    "X-Relevant-When: true\r\n"
    "\r\n"
    "body one\r\n"
    "--b\r\n"
    "\r\n"
    "Subject: Two\r\n"
    "X-Sorvel-Id: 12\r\n"
    "X-Relevant-When: false\r\n"
    "\r\n"
    "body two\r\n"
    "--b--\r\n";

// Compares the entries from `first` to the end of the list, so the file under test must be the
// last one indexed. Sequence numbers and parents count from the start of the file, not of the
// list.
void ExpectEntries(const std::vector<ExpectedMessage>& expected, unsigned long first = 0) {
  AdviceList& list = AdviceList::TheAdviceList();
  // A failed assertion leaves this helper, not the test that called it. It also keeps the loop
  // below from indexing past the end of the list.
  ASSERT_EQ(list.Count(), first + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const MessageLocation& entry = list[first + i];
    const ExpectedMessage& m = expected[i];
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(entry.sequence, i);
    EXPECT_EQ(entry.range.start, m.start);
    EXPECT_EQ(entry.range.end, m.end);
    // An entry stores how far back its parent lies, not the parent's index. In cTwoMessages entry
    // 4 has distance 1 (its part, 3) and entry 3 has distance 3 (the digest, 0). The root has
    // distance 0 and so is its own parent.
    EXPECT_EQ(i - entry.parentDistance, m.parent);
    EXPECT_EQ(entry.flags.Leaf(), m.leaf);
    EXPECT_EQ(entry.id, m.key);
    EXPECT_EQ(entry.flags.Urgent(), m.urgent);
    EXPECT_EQ(entry.flags.Relevant(), m.relevant);
    EXPECT_TRUE(entry.flags.Complete());
  }
}

// The scenarios share one growing list, which is why each file is compared from the count taken
// just before it was read.
TEST_F(AdviceListTest, EveryScenarioIndexesAsPythonReadsIt) {
  for (const char* scenario : {"plain", "signed", "keys", "nested", "notrelevant"}) {
    SCOPED_TRACE(scenario);
    Site* site = MakeSite(scenario);
    std::vector<ExpectedMessage> expected;
    MessageFile* file = AddContentFile(site, scenario, "content.adv", &expected);
    unsigned long first = AdviceList::TheAdviceList().Count();
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    ExpectEntries(expected, first);
    EXPECT_FALSE(file->missing);
  }
}

// A message nested in `levels` message/rfc822 wrappers, each of which opens one level.
std::string Wrapped(size_t levels) {
  // Wrapped(n) gives n + 1 entries: one for each wrapper, then the inner leaf with id 7 as the
  // last.
  std::string bytes;
  for (size_t i = 0; i < levels; ++i) bytes += "Content-Type: message/rfc822\r\n\r\n";
  return bytes + "Subject: inner\r\nX-Sorvel-Id: 7\r\n\r\nbody\r\n";
}

// The levels a masthead reader opens at most, and so a content reader too.
constexpr size_t cMastheadLevels = 16;

// Nested to the cap, every message is indexed; one level more is a fault of that file
// alone: it keeps no entries and the files beside it are indexed as before.
TEST_F(AdviceListTest, NestingIsIndexedToTheCapAndRefusedBeyondIt) {
  AdviceList& list = AdviceList::TheAdviceList();
  Site* site = MakeSite("nesting");
  MessageFile* before = AddFile(site, "before.adv", cTwoMessages);
  ASSERT_TRUE(list.NewAdviceFile(*before, 0));
  // Two parts and two leaves under one digest make 5 entries, which places the next file's first
  // entry at index 5.
  ASSERT_EQ(list.Count(), 5u);

  MessageFile* atCap = AddFile(site, "at-cap.adv", Wrapped(cMastheadLevels));
  ASSERT_TRUE(list.NewAdviceFile(*atCap, 0));
  // 5 + 16 wrappers + 1 leaf = 22 entries, so the innermost message is at index 21, with sequence
  // 16 in its own file.
  ASSERT_EQ(list.Count(), 5u + cMastheadLevels + 1);
  const MessageLocation& innermost = list[5 + cMastheadLevels];
  EXPECT_EQ(innermost.file, atCap);
  EXPECT_TRUE(innermost.flags.Leaf());
  EXPECT_EQ(innermost.id, 7u);
  EXPECT_EQ(innermost.sequence, cMastheadLevels);
  EXPECT_EQ(innermost.parentDistance, 1u);

  MessageFile* deeper = AddFile(site, "deeper.adv", Wrapped(cMastheadLevels + 1));
  EXPECT_THROW(list.NewAdviceFile(*deeper, 0), MessageFileError);
  // The count is still 22: entries made before the fault was met must be taken out again, not left
  // half built at the end of the list.
  EXPECT_EQ(list.Count(), 5u + cMastheadLevels + 1);

  MessageFile* after = AddFile(site, "after.adv", cTwoMessages);
  ASSERT_TRUE(list.NewAdviceFile(*after, 0));
  ASSERT_EQ(list.Count(), 5u + cMastheadLevels + 1 + 5u);
  // The loop covers all 27 entries (5 + 17 + 5). A leftover of the refused file would show here
  // even if the counts happened to agree.
  for (unsigned long i = 0; i < list.Count(); ++i) EXPECT_NE(list[i].file, deeper) << i;
  EXPECT_EQ(list[list.Count() - 1].file, after);
  EXPECT_EQ(list[list.Count() - 1].id, 12u);
  EXPECT_EQ(list[4].id, 12u);
}

// 100,000 levels (3.3 MB) in a child whose stack may not pass 1 MiB: the read is
// refused as a fault of the file, and the child neither overflows its stack nor runs
// until its alarm.
TEST_F(AdviceListTest, AHundredThousandLevelsAreRefusedWithinASmallStack) {
  constexpr rlim_t cStackBytes = 1024 * 1024;
  constexpr unsigned cChildSeconds = 60;  // far beyond a refused read; ends a stuck child
  Site* site = MakeSite("deep");
  MessageFile* deep = AddFile(site, "deep.adv", Wrapped(100000));
  // The read runs in a forked child because a stack overflow would kill the whole test program,
  // and because the lowered stack limit must not reach the tests that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A handler or an ignored signal is inherited across fork. The default action makes sure the
    // alarm ends the child.
    signal(SIGALRM, SIG_DFL);
    alarm(cChildSeconds);
    struct rlimit limit = {cStackBytes, cStackBytes};
    if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(3);
    // The exit code carries the outcome to the parent. It stays 1 if the read returns without
    // throwing, whatever it returns.
    int code = 1;
    try {
      AdviceList::TheAdviceList().NewAdviceFile(*deep, 0);
    } catch (const MessageFileError&) {
      // The list was empty before this read, so a count of 0 shows that the refused file left
      // nothing behind.
      code = AdviceList::TheAdviceList().Count() == 0 ? 0 : 4;
    } catch (...) {
      code = 2;
    }
    // _exit skips exit handlers and does not flush output buffers copied from the parent, which
    // would otherwise be printed twice. It also keeps the child from running on into the rest of
    // the test program.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only for a child that exited. An overflow or the alarm shows up here
  // as a signal number instead.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: indexed, 2: another failure, 3: no stack limit, 4: entries kept";
}

// Feeds the maker by hand in place of NewAdviceFile to control where the input is cut. With chunks
// of 1 byte every line break and delimiter is split between calls, so the maker has to keep its
// state from one Receive to the next.
TEST_F(AdviceListTest, ChunksOfAnySizeGiveTheSameEntries) {
  Site* site = MakeSite("chunks");
  for (size_t chunk : {size_t(1), size_t(7), size_t(1024)}) {
    SCOPED_TRACE(chunk);
    std::vector<ExpectedMessage> expected;
    // The chunk size is part of the name, so each round adds a file of its own to the site.
    MessageFile* file = AddContentFile(site, "signed", "signed" + std::to_string(chunk) + ".adv", &expected);
    std::ifstream in(file->Location().FullPathName(), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned long first = AdviceList::TheAdviceList().Count();
    NewAdvisoryReceiver receiver(AdviceList::TheAdviceList(), *file);
    AdviceListMaker maker(receiver);
    // Start comes before the first chunk and End after the last, since the ends of entries still
    // open are known only when the input ends.
    maker.Start();
    for (size_t at = 0; at < bytes.size(); at += chunk)
      maker.Receive(ConstData(bytes.data() + at, std::min(chunk, bytes.size() - at)));
    maker.End();
    ExpectEntries(expected, first);
  }
}

TEST_F(AdviceListTest, AStopRequestEndsTheReadUnsynced) {
  Site* site = MakeSite("stop");
  MessageFile* file = AddContentFile(site, "keys", "keys.adv");
  // The request is set before the read begins. The read answers false instead of throwing, and the
  // file still counts as unparsed and changed.
  ControlManager::SetStopRequest();
  EXPECT_FALSE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
  EXPECT_TRUE(file->UnparsedFile());
  EXPECT_TRUE(file->FileChanged());
}

TEST_F(AdviceListTest, UnderAParentNotRelevantPeriodsAreIgnored) {
  Site* site = MakeSite("periods");
  MessageFile* file = AddContentFile(site, "notrelevant", "n.adv");
  ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
  EXPECT_EQ(file->period0, TimeInterval::Second());
  AdviceList& list = AdviceList::TheAdviceList();
  // What lies under a parent that is not relevant was never evaluated.
  for (unsigned long i = 1; i < list.Count(); ++i) {
    if (!list[i - list[i].parentDistance].flags.Relevant()) {
      EXPECT_FALSE(list[i].flags.Relevant()) << i;
      EXPECT_EQ(list[i].fingerprint, cNoFingerprint) << i;
    }
  }
}

TEST_F(AdviceListTest, StartFileOfAFileWithoutEntriesAnswersTheCount) {
  Site* site = MakeSite("start");
  MessageFile* a = AddFile(site, "a.adv", cTwoMessages);
  MessageFile* b = AddFile(site, "b.adv", cTwoMessages);
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_TRUE(list.NewAdviceFile(*a, 0));
  // File b belongs to the site but was never indexed. The answer is the count, one past the last
  // entry, so callers must compare it with Count() before using it as an index.
  EXPECT_EQ(list.StartFile(*b), list.Count());
  EXPECT_EQ(list.StartFile(*a), 0u);
}

// Files a, b and c take entries 0-4, 5-9 and 10-14. Dropping b moves c down by 5, and whatever
// refers to c's entries by index or by address has to follow.
TEST_F(AdviceListTest, ProblematicClosesTheGapAndKeepsTheLinksOfMovedEntries) {
  Site* site = MakeSite("gap");
  MessageFile* files[3] = {AddFile(site, "a.adv", cTwoMessages), AddFile(site, "b.adv", cTwoMessages),
                           AddFile(site, "c.adv", cTwoMessages)};
  AdviceList& list = AdviceList::TheAdviceList();
  for (MessageFile* file : files) ASSERT_TRUE(list.NewAdviceFile(*file, 0));
  ASSERT_EQ(list.Count(), 15u);
  // Static, so that the lambda can reach it without a capture. It therefore outlives the test and
  // is cleared first in case the test is run again.
  static std::vector<std::pair<int, int>> removed;
  removed.clear();
  UIConnect::SetRemoveAdviceIndicesHook([](int first, int last) { removed.emplace_back(first, last); });

  // Entry 12 of file c: cached message and notation, a fingerprint and flags of its own.
  const MessageLocation* before = &list[12];
  // Asking for the title makes the list load the message, which gives entry 12 the cached message
  // asserted below.
  EXPECT_EQ(list.GetWindowTitle(12), Stringy("One"));
  list.SetUserRead(12, true);
  list[12].fingerprint = InspectionFingerprint{7, 9};
  ASSERT_NE(before->cachedMessage, nullptr);
  // Flags and id are copied out because the address in `before` no longer stands for this entry
  // once the list has closed the gap.
  const MessageFlags flags = before->flags;
  const uint32_t id = before->id;

  list.Problematic(*files[1]);
  ASSERT_EQ(removed.size(), 1u);
  // The range is half open: first removed entry 5, first entry kept 10.
  EXPECT_EQ(removed[0], std::make_pair(5, 10));
  ASSERT_EQ(list.Count(), 10u);
  // Old index 12 less the 5 removed entries is 7.
  const MessageLocation& moved = list[7];
  EXPECT_EQ(moved.file, files[2]);
  EXPECT_EQ(moved.flags, flags);
  EXPECT_EQ(moved.id, id);
  EXPECT_EQ(moved.fingerprint, (InspectionFingerprint{7, 9}));
  ASSERT_NE(moved.cachedMessage, nullptr);
  // The cached message points back at its entry. If the move did not set this link anew, it would
  // still point to the old place.
  EXPECT_EQ(moved.cachedMessage->location, &moved);
  EXPECT_EQ(files[2]->firstIndex, 5u);
  EXPECT_EQ(moved.Index(), 7u);
  EXPECT_TRUE(files[1]->missing);

  // Once missing, nothing happens, not even the notification.
  list.Problematic(*files[1]);
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_EQ(list.Count(), 10u);
}

// Follows leaf One (entry 2, id 11) and leaf Two (entry 4, id 12) through each setter, then looks
// for the log lines those changes must have left.
TEST_F(AdviceListTest, FlagSettersGoThroughTheNotationAndTheClientLog) {
  ASSERT_TRUE(StoragePath::Create());
  Site* site = MakeSite("flags");
  MessageFile* file = AddFile(site, "f.adv", cTwoMessages);
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_TRUE(list.NewAdviceFile(*file, 0));
  // A static is usable in the lambda without a capture. It keeps its value between runs, hence the
  // reset on the next line.
  static int relevanceCalls;
  relevanceCalls = 0;
  UIConnect::SetLocationRelevantHook([](const MessageLocation&, bool) { ++relevanceCalls; });
  ASSERT_TRUE(list[2].flags.Relevant());
  ASSERT_FALSE(list[4].flags.Relevant());

  list.SetUserRead(2, true);
  EXPECT_TRUE(list[2].flags.UserRead());
  list[2].SetRelevant(true);  // no difference, yet a relevant message is unread
  EXPECT_FALSE(list[2].flags.UserRead());
  EXPECT_EQ(relevanceCalls, 0);
  list.SetUserRead(2, true);
  list[2].SetRelevant(false);  // clearing leaves the read flag
  EXPECT_TRUE(list[2].flags.UserRead());
  EXPECT_EQ(relevanceCalls, 1);
  EXPECT_TRUE(list[2].flags.UserNotify());  // flipped on by the relevance change
  list[2].SetRelevant(true);
  EXPECT_FALSE(list[2].flags.UserRead());
  EXPECT_FALSE(list[2].flags.UserNotify());  // and off again
  EXPECT_EQ(relevanceCalls, 2);

  // A container's change reaches its notation but neither the hook nor the log.
  list[1].SetRelevant(false);
  EXPECT_EQ(relevanceCalls, 2);
  {
    NotationReference notation(list[1]);
    EXPECT_FALSE(notation->Flags().Relevant());
  }
  list.SetInTrash(4, true, false);
  list.SetBitBucket(4, true);
  EXPECT_TRUE(list[4].flags.InTrash());
  EXPECT_TRUE(list[4].flags.BitBucket());

  const std::string log = ClientLog();
  EXPECT_NE(log.find("Read - One (sorvel:11)"), std::string::npos) << log;
  // One change of relevance has two wordings: turning it off is logged as "Fixed", turning it on
  // as "Relevant".
  EXPECT_NE(log.find("Fixed - One (sorvel:11)"), std::string::npos) << log;
  EXPECT_NE(log.find("Relevant - One (sorvel:11)"), std::string::npos) << log;
  EXPECT_NE(log.find("Deleted - Two (sorvel:12)"), std::string::npos) << log;
  EXPECT_EQ(log.find("(sorvel:0)"), std::string::npos) << log;
}

TEST_F(AdviceListTest, StatusMessagesAreNotLogged) {
  ASSERT_TRUE(StoragePath::Create());
  Site* site = MakeSite("status");
  MessageFile* file = AddFile(site, "s.adv", "Subject: Status Of Action 7\r\nX-Sorvel-Id: 5\r\n\r\nbody\r\n");
  ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
  // The log functions are called directly, on a message whose subject marks it as a status. Lines
  // for other messages end in "(sorvel:<id>)", so the absence of "sorvel:5" shows that neither
  // call wrote one.
  LogMessage::LocationUserRead(AdviceList::TheAdviceList()[0], true);
  LogMessage::LocationRelevant(AdviceList::TheAdviceList()[0], false);
  EXPECT_EQ(ClientLog().find("sorvel:5"), std::string::npos);
}

// The first site holds entries 0-4 and the second 5-9, each with a relevant leaf One and a leaf
// Two that is not relevant.
TEST_F(AdviceListTest, RelevanceResultsAndCounts) {
  Site* site = MakeSite("counts");
  Site* other = MakeSite("other");
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_TRUE(list.NewAdviceFile(*AddFile(site, "c.adv", cTwoMessages), 0));
  ASSERT_TRUE(list.NewAdviceFile(*AddFile(other, "o.adv", cTwoMessages), 0));

  // Cleared by hand, since the reads above may have set it. From here it shows whether an update
  // altered an entry's relevance.
  list.changed = false;
  GuardResult same;
  same.relevant = true;
  same.fingerprint = InspectionFingerprint{3, 4};
  // Leaf One is relevant already, so this result brings just a new fingerprint. That is stored
  // without marking the list as changed.
  list.UpdateRelevance(list[2], same);
  EXPECT_FALSE(list.changed);
  EXPECT_EQ(list[2].fingerprint, (InspectionFingerprint{3, 4}));
  // Leaf Two goes from not relevant to relevant, which does mark the list. Its file is the first
  // in the list, so 4 is both its index and its sequence.
  list.EasyBackgroundAdvice(*list[4].file, 4, true, cNoFingerprint);
  EXPECT_TRUE(list.changed);
  EXPECT_TRUE(list[4].flags.Relevant());

  unsigned long relevant, unread, total;
  list.GetCounts(site, relevant, unread, total);
  EXPECT_EQ(total, 2u);  // the containers do not count
  EXPECT_EQ(relevant, 2u);
  EXPECT_EQ(unread, 2u);
  list.SetUserRead(2, true);
  list.SetInTrash(4, true, false);
  // Leaf One is now read and leaf Two is in the trash. A trashed message drops out of all three
  // counts, leaving 1, 1 and 0.
  list.GetCounts(site, relevant, unread, total);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(relevant, 1u);
  EXPECT_EQ(unread, 0u);
  list.GetCounts(relevant, unread, total);
  // Across both sites: 1 left in the first plus 2 in the second. Relevant are leaf One of each
  // site, which makes 2.
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(relevant, 2u);

  list.InvalidateFingerprints();
  for (unsigned long i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i].fingerprint, cNoFingerprint);
  list.SetInDisplay(2, true);
  // Being on display adds 1 to the value: 5 while shown, 4 again afterwards, with the rest left
  // alone.
  EXPECT_EQ(list[2].display, 5);
  list.SetInDisplay(2, false);
  EXPECT_EQ(list[2].display, 4);
}

// The user's state must follow a message by its id when its position in the file changes, and must
// then be readable again by the reader for files already known.
TEST_F(AdviceListTest, AMergeCarriesStateAndTheOldReaderRestoresIt) {
  Site* site = MakeSite("merge");
  MessageFile* file = AddFile(site, "m.adv", cTwoMessages);
  AdviceList& list = AdviceList::TheAdviceList();
  ASSERT_TRUE(list.NewAdviceFile(*file, 0));
  list.SetUserRead(2, true);
  list.FlushDirty(*site);
  // A copy, because the entry itself is removed with the file's other entries before the merge.
  const MessageFlags leafFlags = list[2].flags;

  // The file changes: a message is added in front of both.
  std::string changed = cTwoMessages;
  // The first "--b" line is the delimiter ahead of One. The new part adds a container and a leaf,
  // so One moves from entry 2 to 4 and Two from 4 to 6.
  changed.insert(changed.find("--b\r\n"), "--b\r\n\r\nSubject: Zero\r\nX-Sorvel-Id: 10\r\n\r\nnew\r\n");
  std::ofstream(file->Location().FullPathName(), std::ios::binary) << changed;
  // Takes out the 5 old entries, so the merge does not add to them. It also marks the file
  // missing, which is undone after the merge.
  list.Problematic(*file);
  {
    NotationHolder holder(*file);
    MergeAdvisoryReceiver receiver(holder, list, *file);
    ASSERT_TRUE(list.ReadAdviceFile(receiver));
    // Committed after the whole file has been read. If the read fails, the assertion leaves the
    // block before this line is reached.
    holder.Commit();
  }
  file->SetFileMissing(false);
  ASSERT_EQ(list.Count(), 7u);
  EXPECT_EQ(list[2].id, 10u);
  // Zero now sits at index 2, where One was marked read. An unread flag here shows that state was
  // not carried over by position.
  EXPECT_FALSE(list[2].flags.UserRead());
  EXPECT_EQ(list[4].id, 11u);
  EXPECT_EQ(list[4].flags, leafFlags);
  EXPECT_EQ(list[6].id, 12u);
  EXPECT_EQ(list[4].fingerprint, cNoFingerprint);

  // Re-indexed from the notations alone, every entry comes back the same.
  std::vector<std::pair<uint32_t, uint8_t>> merged;
  for (unsigned long i = 0; i < list.Count(); ++i) merged.emplace_back(list[i].id, list[i].flags.bits);
  list.RemoveFileEntries(*file);
  // This reader is told its file by StartFile before the read, unlike the receivers above, which
  // take the file when they are built.
  OldAdvisoryReceiver old(list);
  old.StartFile(*file);
  ASSERT_TRUE(list.ReadAdviceFile(old));
  ASSERT_EQ(list.Count(), merged.size());
  for (unsigned long i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list[i].id, merged[i].first) << i;
    EXPECT_EQ(list[i].flags.bits, merged[i].second) << i;
  }
}

TEST(AdviceListReceiverNumbers, DecimalReadings) {
  // One text with the value each of the two readers must give for it.
  struct Case {
    const char* text;
    uint32_t u32;
    uint8_t u8;
  };
  // The 32-bit reader allows spaces around the number but gives 0 for "12a" and for anything above
  // 4294967294. The 8-bit reader stops at the first character that is no digit, so "12a" is 12 and
  // " 77 " is 0, and it gives 0 above 255.
  const Case cases[] = {
      {"", 0, 0},           {"0", 0, 0},           {"12a", 0, 12},    {" 77 ", 77, 0}, {"4294967294", 4294967294u, 0},
      {"4294967295", 0, 0}, {"99999999999", 0, 0}, {"255", 255, 255}, {"256", 256, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdviceListReceiver::ConstDataToUint32(ConstData(c.text)), c.u32) << c.text;
    EXPECT_EQ(AdviceListReceiver::ConstDataToUint8(ConstData(c.text)), c.u8) << c.text;
  }
  EXPECT_EQ(tfloor(7, 2), 3);
  // Rounds toward minus infinity, where plain integer division would cut -3.5 to -3. An exact
  // quotient such as -8 / 2 is left as it is.
  EXPECT_EQ(tfloor(-7, 2), -4);
  EXPECT_EQ(tfloor(-8, 2), -4);
}

}  // namespace
