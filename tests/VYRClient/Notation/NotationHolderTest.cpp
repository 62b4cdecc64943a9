// Carrying notations over a re-read: old notation files made by Python, the holder's
// table driven with TransferNotation and TransferRemaining or through the advice list,
// the new notation files and the "Deleted" list read back by Python.
#include "VYRClient/Notation/NotationHolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VYRClient/AdviceList/MergeAdvisoryReceiver.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationFile.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Notation/NotationRecords.h"

namespace {

using notation_test::ExpectNotation;
using notation_test::Notified;
using notation_test::Record;
using test_support::ExpectedMessage;
using test_support::ReadWholeFile;

// Held as int64_t because a Record maps field names to int64_t, so these bits combine with `|` and
// compare with unpacked fields without casts.
constexpr int64_t leaf = MessageFlags::cLeaf, relevant = MessageFlags::cRelevant, notify = MessageFlags::cUserNotify,
                  read = MessageFlags::cUserRead, trash = MessageFlags::cInTrash;
// Bits of a record's actionFlags. A record with `stopped` alone has no kind bit, which the removal
// test uses as its undecided case.
constexpr int64_t stopped = EvaluationState::cStopped, plain = EvaluationState::cPlainKind,
                  action = EvaluationState::cActionKind, analysis = EvaluationState::cAnalysisKind;
// The date fields take this value as it is, while startTime and endTime hold microseconds and so
// multiply it by 1000000.
constexpr int64_t cOld = 1600000000;  // seconds

// Any failure of stat counts as absence, so a missing parent folder also answers false.
bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// A leaf's old record, every field of its state set.
Record OldLeaf(int64_t key, int64_t flags, int64_t actionFlags = stopped | plain, int64_t dateFalse = 0) {
  // cComplete is added to whatever the caller passes, but the leaf bit is not: a call without
  // `leaf` makes a container's record. dateTrue follows the relevant bit, and a nonzero dateFalse
  // stands for a message that was relevant once. Key 101 gets the range 10100 to 10150. Nearly all
  // the values differ, so a field carried into the wrong place shows up in a comparison.
  return {{"flags", flags | MessageFlags::cComplete},
          {"start", 100 * key},
          {"end", 100 * key + 50},
          {"parentDistance", 1},
          {"id", key},
          {"dateTrue", flags & relevant ? cOld : 0},
          {"dateFalse", dateFalse},
          {"dateChanged", cOld + 1},
          {"dateAnalyzed", cOld + 2},
          {"actionFlags", actionFlags},
          {"status", 3},
          {"relevanceRunCount", 4},
          {"runCount", 5},
          {"scriptLine", 6},
          {"startTime", cOld * 1000000 + 7},
          {"endLine", 8},
          {"endTime", cOld * 1000000 + 9},
          {"distributionStart", -10}};
}

// Builds what a new message brings to a transfer. Its flags hold the leaf bit or nothing, so any
// other bit that comes out of a leaf's transfer must have come from the old record.
PersistentMessageLocationData Data(bool isLeaf, uint32_t start, uint32_t end, uint32_t parentDistance) {
  PersistentMessageLocationData data;
  data.flags = MessageFlags(isLeaf ? MessageFlags::cLeaf : 0);
  data.start = start;
  data.end = end;
  data.parentDistance = parentDistance;
  return data;
}

// Drives a NotationHolder by hand over notation files packed by the script; no content file is
// needed, since only notation records are read and written.
class NotationHolderTest : public notation_test::NotationFixture {
protected:
  // A message file whose notation file holds the records Python packed.
  MessageFile* FileWithRecords(const std::string& name, const std::vector<Record>& records) {
    // The records are written to disk without going through the NotationFile object, so its
    // recordCount has to be set here to match them.
    MessageFile* file = AddFile(name);
    notation_test::WriteRecords(records, NotationPath(file));
    file->GetNotationFile().recordCount = static_cast<uint32_t>(records.size());
    return file;
  }
  // The old record carried to a new message: its flags, dates and state with the new
  // key, range and parent distance.
  static Record Carried(Record old, int64_t key, const PersistentMessageLocationData& data) {
    // `old` is a by-value copy, so the caller's table stays usable for later comparisons. The
    // flags are left alone on purpose: a carried leaf keeps its old ones, not those in `data`.
    old["id"] = key;
    old["start"] = data.start;
    old["end"] = data.end;
    old["parentDistance"] = data.parentDistance;
    return old;
  }
};

// Two separate outcomes are checked for each old record: whether the notification is called, and
// whether a line goes into the list. Each leaf left over is notified, but only some of them are
// listed.
TEST_F(NotationHolderTest, RemovedLeavesAreNotifiedAndTheReportableOnesListed) {
  // One old record and what should become of it. The records of all cases go into a single
  // notation file, so their order here is also the expected order of calls and lines.
  struct Case {
    const char* name;
    Record old;
    bool notified;
    const char* line;  // in the "Deleted" list, or null
  };
  // A line needs a leaf that is relevant or has a dateFalse, and whose kind is neither action nor
  // analysis. The mark is "-" if the user-notify bit is set and "!" if not: 102 gives "-102",
  // while 103, relevant once and without that bit, gives "!103". 109 has the bit but was never
  // relevant, so it gets no line.
  const Case cases[] = {
      {"relevant plain", OldLeaf(101, leaf | relevant), true, "!101"},
      {"relevant plain, user notified", OldLeaf(102, leaf | relevant | notify | read), true, "-102"},
      {"once relevant", OldLeaf(103, leaf, stopped | plain, cOld + 5), true, "!103"},
      {"in the trash, notified", OldLeaf(104, leaf | trash | notify, stopped, cOld + 5), true, "-104"},
      {"relevant, kind not decided", OldLeaf(105, leaf | relevant, stopped), true, "!105"},
      {"relevant action", OldLeaf(106, leaf | relevant, stopped | action), true, nullptr},
      {"once relevant analysis", OldLeaf(107, leaf | notify, analysis, cOld + 5), true, nullptr},
      {"never relevant", OldLeaf(108, leaf), true, nullptr},
      {"never relevant, notified", OldLeaf(109, leaf | notify), true, nullptr},
      {"container", OldLeaf(110, relevant), false, nullptr},
      {"kept", OldLeaf(111, leaf | relevant | notify), false, nullptr},
  };
  std::vector<Record> records;
  std::vector<unsigned long> notified;
  std::vector<std::string> lines;
  // The expectations are collected in table order and compared as whole vectors, so a wrong order
  // fails as well as a wrong set.
  for (const Case& c : cases) {
    records.push_back(c.old);
    if (c.notified) notified.push_back(static_cast<unsigned long>(c.old.at("id")));
    if (c.line) lines.push_back(c.line);
  }
  MessageFile* file = FileWithRecords("content.adv", records);
  {
    NotationHolder holder(*file);
    // Taking key 111 is what keeps it out of the report; its flags alone would have earned it the
    // line "-111".
    holder.TransferNotation(*file, 111, 0, Data(true, 0, 10, 0));
    holder.Commit();
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site->name), &Notified::Record);
  }
  EXPECT_EQ(Notified::Keys(), notified);
  // The notification must receive the very Site object of the fixture, as the recorder keeps its
  // address.
  for (const auto& call : Notified::Calls()) EXPECT_EQ(call.second, site);
  EXPECT_EQ(notation_test::ReadDeleted(DeletedPath()), lines);

  // Without a notification the list is still written, after the lines already there.
  MessageFile* second = FileWithRecords("second.adv", {OldLeaf(201, leaf | relevant | notify), OldLeaf(202, leaf)});
  // The recorder is static and still holds the nine calls of the first half; without this the
  // check for no calls would fail.
  Notified::Reset();
  {
    // Nothing is transferred from this file, so both its leaves are left over. Only 201 is
    // relevant, and its notify bit gives it "-".
    NotationHolder holder(*second);
    holder.Commit();
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site->name), nullptr);
  }
  EXPECT_TRUE(Notified::Calls().empty());
  lines.push_back("-201");
  EXPECT_EQ(notation_test::ReadDeleted(DeletedPath()), lines);
}

TEST_F(NotationHolderTest, EveryMessageKeptCarriesItsStateAndNothingIsReported) {
  // Each of these leaves would be notified if it were left over, so the absence of calls below
  // shows that all three were taken.
  const std::vector<Record> old = {OldLeaf(7, leaf | relevant | read), OldLeaf(8, leaf | notify, stopped, cOld + 5),
                                   OldLeaf(9, leaf | relevant, stopped | action)};
  MessageFile* file = FileWithRecords("content.adv", old);
  // Worked out before the holder exists, so that the same path can be tested while the old file is
  // set aside and again afterwards.
  const std::string setAside = file->GetTempNotationFileLocation().FullPathName();
  // The same messages in another order and at other places.
  const PersistentMessageLocationData at[] = {Data(true, 5, 50, 0), Data(true, 60, 70, 1), Data(true, 80, 90, 2)};
  // from[i] is the old record that becomes new record i: new 0 takes key 9, new 1 takes key 7 and
  // new 2 takes key 8.
  const size_t from[] = {2, 0, 1};
  {
    // Construction alone moves the old notation file to its temporary place and starts the count
    // again from zero, before any transfer.
    NotationHolder holder(*file);
    EXPECT_TRUE(Exists(setAside));
    EXPECT_EQ(file->GetNotationFile().recordCount, 0u);
    for (unsigned long i = 0; i < 3; ++i) {
      MessageFlags flags = holder.TransferNotation(*file, static_cast<uint32_t>(old[from[i]].at("id")), i, at[i]);
      // The returned flags are the whole old set, cComplete included, although at[i] supplies only
      // the leaf bit.
      EXPECT_EQ(flags.bits, old[from[i]].at("flags"));
    }
    holder.Commit();
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site->name), &Notified::Record);
  }
  EXPECT_TRUE(Notified::Calls().empty());
  // With nothing to report the list is not even created, as opposed to being left empty.
  EXPECT_FALSE(Exists(DeletedPath()));
  EXPECT_FALSE(Exists(setAside));
  EXPECT_EQ(file->GetNotationFile().recordCount, 3u);
  std::vector<Record> now = notation_test::ReadRecords(NotationPath(file));
  ASSERT_EQ(now.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(now[i], Carried(old[from[i]], old[from[i]].at("id"), at[i])) << i;
}

// A container's notation is made anew even when its key is in the table: the flags returned are
// the relevant bit alone, without the old read, notify or complete bits.
TEST_F(NotationHolderTest, AParentIsRewrittenRelevantWithFreshDates) {
  // An old leaf and an old container with the parents' keys: neither is taken.
  MessageFile* file = FileWithRecords("content.adv", {OldLeaf(30, leaf | read), OldLeaf(31, relevant | notify)});
  // Together with `now`, read after the holder is gone, this brackets the fresh dates. Both are
  // divided down to whole seconds because that is how dates are stored.
  const Instant before = Instant::Now();
  {
    NotationHolder holder(*file);
    for (uint32_t key : {30u, 31u}) {
      // Key 30 becomes record 0 with range 30 to 60 and parent distance 0; key 31 becomes record 1
      // with range 31 to 62 and distance 1.
      MessageFlags flags = holder.TransferNotation(*file, key, key - 30, Data(false, key, 2 * key, key - 30));
      EXPECT_EQ(flags.bits, relevant);
    }
    holder.Commit();
    // The old leaf was not taken, so it is reported; never relevant, it is not listed.
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site->name), &Notified::Record);
  }
  // Key 31 is left over too, but it was a container, and containers are not notified.
  EXPECT_EQ(Notified::Keys(), std::vector<unsigned long>{30});
  EXPECT_FALSE(Exists(DeletedPath()));
  const int64_t now = Instant::Now().Microseconds() / 1000000;
  std::vector<Record> records = notation_test::ReadRecords(NotationPath(file));
  ASSERT_EQ(records.size(), 2u);
  for (int64_t key : {30, 31}) {
    SCOPED_TRACE(key);
    Record& r = records[key - 30];
    for (const char* date : {"dateTrue", "dateChanged"}) {
      EXPECT_GE(r[date], before.Microseconds() / 1000000) << date;
      EXPECT_LE(r[date], now) << date;
    }
    // The two dates are copied from the record itself, since their bounds were checked just above.
    // Fields not named here, such as dateFalse and runCount, are expected to be 0 because
    // ExpectNotation reads a missing field as 0.
    Record fresh = {{"flags", relevant},
                    {"start", key},
                    {"end", 2 * key},
                    {"parentDistance", key - 30},
                    {"id", key},
                    {"actionFlags", stopped},
                    {"dateTrue", r["dateTrue"]},
                    {"dateChanged", r["dateChanged"]}};
    Notation back;
    NotationBuffer buffer;
    // Records have a fixed size, so key 31 starts one cBytes into the file. Unpacking it here
    // checks the product's own reader on the same bytes the script has read.
    std::string bytes = ReadWholeFile(NotationPath(file)).substr((key - 30) * NotationBuffer::cBytes);
    std::copy(bytes.begin(), bytes.begin() + NotationBuffer::cBytes, buffer.bytes);
    back.Unpack(buffer);
    ExpectNotation(back, fresh);
  }
}

// Being taken does not remove an entry from lookup: the second transfer of key 5 finds entry 0
// again and does not move on to entry 2, whose flags, kind and dateFalse differ.
TEST_F(NotationHolderTest, TwoNewMessagesWithOneKeyBothGetTheFirstEntrysNotation) {
  const std::vector<Record> old = {OldLeaf(5, leaf | relevant | notify), OldLeaf(6, leaf),
                                   OldLeaf(5, leaf | read, stopped | action, cOld + 9)};
  MessageFile* file = FileWithRecords("content.adv", old);
  const PersistentMessageLocationData at[] = {Data(true, 0, 10, 0), Data(true, 10, 20, 1)};
  {
    NotationHolder holder(*file);
    for (unsigned long i = 0; i < 2; ++i) holder.TransferNotation(*file, 5, i, at[i]);
    holder.Commit();
  }
  std::vector<Record> records = notation_test::ReadRecords(NotationPath(file));
  ASSERT_EQ(records.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(records[i], Carried(old[0], 5, at[i])) << i;
}

// Many keys, each held twice, in an order unlike the keys' own: every lookup finds the
// first entry of its key in table order, so exactly the second entries are left over.
TEST_F(NotationHolderTest, AmongManyRepeatedKeysTheFirstEntryInTheTableIsFound) {
  // The steps 37 and 11 are odd and so share no factor with 64, which makes each loop below visit
  // every key exactly once in a scrambled order. With 37, p = 1 gives 1037 and p = 2 gives 74 % 64
  // = 10, so 1010.
  constexpr int64_t cKeys = 64, cFirstKey = 1000;
  std::vector<Record> old;
  for (int64_t p = 0; p < cKeys; ++p) old.push_back(OldLeaf(cFirstKey + p * 37 % cKeys, leaf | relevant | notify));
  // The second entries carry the read bit in place of relevant and notify, so a carried record
  // shows which of the two entries was found.
  for (int64_t p = 0; p < cKeys; ++p) old.push_back(OldLeaf(cFirstKey + p * 11 % cKeys, leaf | read));
  MessageFile* file = FileWithRecords("content.adv", old);
  std::vector<int64_t> newKeys;  // every key twice, from the highest down
  // This overload of insert appends two copies of one value, giving 1063, 1063, 1062, 1062 and so
  // on down to 1000.
  for (int64_t k = cKeys - 1; k >= 0; --k) newKeys.insert(newKeys.end(), 2, cFirstKey + k);
  std::vector<PersistentMessageLocationData> at;
  {
    NotationHolder holder(*file);
    for (size_t i = 0; i < newKeys.size(); ++i) {
      // The location is stored before the transfer because both the call and the later comparison
      // use at[i].
      at.push_back(Data(true, static_cast<uint32_t>(10 * i), static_cast<uint32_t>(10 * i + 10), 1));
      holder.TransferNotation(*file, static_cast<uint32_t>(newKeys[i]), i, at[i]);
    }
    holder.Commit();
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site->name), &Notified::Record);
  }
  std::vector<Record> records = notation_test::ReadRecords(NotationPath(file));
  ASSERT_EQ(records.size(), newKeys.size());
  for (size_t i = 0; i < newKeys.size(); ++i) {
    // A plain scan from the front serves as the reference for the holder's lookup. It ends because
    // each new key is also in the old table.
    size_t first = 0;
    while (old[first].at("id") != newKeys[i]) ++first;
    // Confirms the setup: the first entry of any key must lie in the first 64, or the leftovers
    // worked out below would be wrong.
    ASSERT_LT(first, static_cast<size_t>(cKeys)) << i;
    EXPECT_EQ(records[i], Carried(old[first], newKeys[i], at[i])) << i;
  }
  // The second half of the table, in table order. These leaves are notified even though another
  // entry with the same key was taken.
  std::vector<unsigned long> leftOver;
  for (size_t p = cKeys; p < old.size(); ++p) leftOver.push_back(static_cast<unsigned long>(old[p].at("id")));
  EXPECT_EQ(Notified::Keys(), leftOver);
}

// Leaving the scope without Commit is the failure. The holder's destructor must then discard the
// new file and restore both the old bytes and the old count.
TEST_F(NotationHolderTest, AFailureBeforeCommitPutsTheOldFileAndItsCountBack) {
  MessageFile* file = FileWithRecords(
      "content.adv", {OldLeaf(1, leaf | relevant), OldLeaf(2, leaf), OldLeaf(3, 0), OldLeaf(4, leaf | notify)});
  // Kept as raw bytes, so that the restored file is compared exactly and not merely field by
  // field.
  const std::string bytes = ReadWholeFile(NotationPath(file));
  ASSERT_EQ(bytes.size(), 4 * NotationBuffer::cBytes);
  // The file announced a record it never wrote: its count is kept as it was.
  file->GetNotationFile().recordCount = 6;
  {
    NotationHolder holder(*file);
    holder.TransferNotation(*file, 2, 0, Data(true, 0, 5, 0));
    // Key 9 is not in the old table, yet its record is still written, which is why the new file
    // holds two records before the rollback.
    holder.TransferNotation(*file, 9, 1, Data(true, 5, 9, 1));
    EXPECT_EQ(ReadWholeFile(NotationPath(file)).size(), 2 * NotationBuffer::cBytes);
    // The new count is 2 here and must go back to 6, not to the 4 records that the old file really
    // holds.
    EXPECT_EQ(file->GetNotationFile().recordCount, 2u);
  }
  EXPECT_EQ(ReadWholeFile(NotationPath(file)), bytes);
  EXPECT_EQ(file->GetNotationFile().recordCount, 6u);
  EXPECT_FALSE(Exists(file->GetTempNotationFileLocation().FullPathName()));
  EXPECT_FALSE(Exists(DeletedPath()));
}

// Indexing leaves the notations in the cache, unwritten; the last one is still referenced
// and changed when the file is set aside.
TEST_F(NotationHolderTest, ALastNotationStillDirtyInTheCacheIsCarriedOver) {
  // Entry 6 is the last of the seven messages and a leaf, which is checked below because the
  // transfer relies on it.
  std::vector<ExpectedMessage> expected;
  MessageFile* file = AddContentFile(site, "bench 3", "content.adv", &expected);
  ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
  ASSERT_EQ(expected.size(), 7u);
  ASSERT_TRUE(expected.back().leaf);
  // An empty file shows that the notations exist only in the cache, so whatever is carried over
  // must have been written back when the file was set aside.
  EXPECT_TRUE(ReadWholeFile(NotationPath(file)).empty());
  // Held through a pointer so that it can be released at a chosen moment: after the holder has set
  // the file aside, but before the transfer.
  auto reference = std::make_unique<NotationReference>(AdviceList::TheAdviceList()[6]);
  reference->Set()->state.runCount = 42;
  reference->Set()->SetUserNotify(true);
  {
    NotationHolder holder(*file);
    reference.reset();
    // Message 6 becomes record 0 of the new file, so the changed runCount and notify bit are
    // looked for there.
    MessageFlags flags = holder.TransferNotation(*file, expected[6].key, 0, Data(true, 1, 2, 0));
    EXPECT_TRUE(flags.UserNotify());
    holder.Commit();
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site->name), &Notified::Record);
  }
  std::vector<Record> records = notation_test::ReadRecords(NotationPath(file));
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(records[0]["runCount"], 42);
  EXPECT_EQ(records[0]["flags"] & (leaf | relevant | notify), leaf | relevant | notify);
  // Entries 2 and 4 are the other leaves. They are relevant and the user was not notified of them,
  // hence the "!" marks.
  EXPECT_EQ(Notified::Keys(), (std::vector<unsigned long>{expected[2].key, expected[4].key}));
  EXPECT_EQ(notation_test::ReadDeleted(DeletedPath()),
            (std::vector<std::string>{"!" + std::to_string(expected[2].key), "!" + std::to_string(expected[4].key)}));
}

// The cut leaves two whole records and 40 bytes of the third, while recordCount still says 4.
// Reading must not fail on the shortfall.
TEST_F(NotationHolderTest, ANotationFileCutShortCarriesEveryReadableRecord) {
  const std::vector<Record> old = {OldLeaf(11, leaf | relevant), OldLeaf(12, leaf | relevant | notify),
                                   OldLeaf(13, leaf | relevant), OldLeaf(14, leaf | relevant)};
  MessageFile* file = FileWithRecords("content.adv", old);
  // Record 2 keeps its flags, range, key and dates; its state and record 3 are gone.
  ASSERT_EQ(truncate(NotationPath(file).c_str(), 2 * NotationBuffer::cBytes + 40), 0);
  {
    NotationHolder holder(*file);
    // Key 13 is the partly cut record 2; it can still be found because its key lies within the
    // bytes that remain.
    holder.TransferNotation(*file, 13, 0, Data(true, 0, 9, 0));
    holder.Commit();
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site->name), &Notified::Record);
  }
  // Key 14 was in the lost record, so it is neither notified nor listed.
  EXPECT_EQ(Notified::Keys(), (std::vector<unsigned long>{11, 12}));
  EXPECT_EQ(notation_test::ReadDeleted(DeletedPath()), (std::vector<std::string>{"!11", "-12"}));
  std::vector<Record> records = notation_test::ReadRecords(NotationPath(file));
  ASSERT_EQ(records.size(), 1u);
  // Starts from a full carry and then clears the state fields, since bytes past the end of the
  // file read as zero.
  Record expected = Carried(old[2], 13, Data(true, 0, 9, 0));
  for (const char* gone : {"actionFlags", "status", "relevanceRunCount", "runCount", "scriptLine", "startTime",
                           "endLine", "endTime", "distributionStart"})
    expected[gone] = 0;
  EXPECT_EQ(records[0], expected);
}

// Goes through the advice list instead of calling the transfers directly: a MergeAdvisoryReceiver
// feeds the holder while the content file is read again.
class NotationRereadTest : public NotationHolderTest {
protected:
  // "bench 3" indexed, its notations written: message i (1 to 3) is entry 2 i.
  void SetUp() override {
    // The base must run first, because it creates the site to which the content file is added.
    NotationHolderTest::SetUp();
    file = AddContentFile(site, "bench 3", "content.adv");
    path = file->Location().FullPathName();
    ASSERT_TRUE(List().NewAdviceFile(*file, 0));
    ASSERT_EQ(List().Count(), 7u);
  }
  // Reads the file again as the agent does once it changed, the old notations set aside.
  bool Reread(NotationHolder& holder) {
    // The content file was replaced: the descriptor kept open on the old one goes.
    file->RealClose();
    // The old entries leave the list before the file is read again. The holder must have the file
    // added before the read starts, so that the old notations are there to be carried over. Commit
    // is left to the caller, which lets a test choose between success and rollback.
    List().RemoveFileEntries(*file);
    holder.Add(*file);
    MergeAdvisoryReceiver receiver(holder, List(), *file);
    return List().ReadAdviceFile(receiver);
  }

  static AdviceList& List() { return AdviceList::TheAdviceList(); }

  MessageFile* file = nullptr;
  std::string path;
};

TEST_F(NotationRereadTest, TheMessagesThatRemainKeepTheirNotationsAndTheOthersAreReported) {
  // Entry 2 is message 1 and entry 6 is message 3, by the 2 i rule. Message 3 will vanish, so its
  // notify bit should turn up as the "-" mark.
  List().SetUserRead(2, true);
  List().SetUserNotify(6, true);
  {
    // The inner scope drops the reference before the file is read again, leaving the change to
    // runCount for the holder to pick up.
    NotationReference second(List()[4]);
    second.Set()->state.runCount = 12;
  }
  // Overwrites the content file in place with a shorter one, which ends before entry 6 of the old
  // list.
  std::vector<ExpectedMessage> expected = test_support::MakeContentFile("bench 2", path);
  {
    NotationHolder holder;
    ASSERT_TRUE(Reread(holder));
    holder.Commit();
    holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site->name), &Notified::Record);
  }
  ASSERT_EQ(List().Count(), expected.size());
  for (unsigned long i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(List()[i].id, expected[i].key);
    EXPECT_EQ(List()[i].range.end, expected[i].end);
    // The read bit must show in the advice list's own entry, not only in the notation file.
    EXPECT_EQ(List()[i].flags.UserRead(), i == 2);
    NotationReference notation(List()[i]);
    EXPECT_EQ(notation->id, expected[i].key);
    // Only message 2, at entry 4, was given a count; the others must still be 0.
    EXPECT_EQ(notation->state.runCount, i == 4 ? 12 : 0);
  }
  EXPECT_EQ(file->GetNotationFile().recordCount, expected.size());
  EXPECT_EQ(Notified::Keys(), std::vector<unsigned long>{3});
  EXPECT_EQ(notation_test::ReadDeleted(DeletedPath()), std::vector<std::string>{"-3"});
}

// The exception leaves the inner scope's holder uncommitted, so its destructor does the restoring.
TEST_F(NotationRereadTest, AReadThatFailsPutsTheOldNotationsBack) {
  // Forces the cached notations out to disk first; otherwise the bytes taken for comparison would
  // not hold all 7 records.
  NotationCache::TheNotationCache().ReleaseAll();
  const std::string bytes = ReadWholeFile(NotationPath(file));
  ASSERT_EQ(bytes.size(), 7 * NotationBuffer::cBytes);
  // With the content file gone, the read inside Reread throws after the old notations have already
  // been set aside.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  {
    NotationHolder holder;
    EXPECT_THROW(Reread(holder), MessageFileError);
  }
  EXPECT_EQ(ReadWholeFile(NotationPath(file)), bytes);
  EXPECT_EQ(file->GetNotationFile().recordCount, 7u);
  EXPECT_FALSE(Exists(file->GetTempNotationFileLocation().FullPathName()));
}

}  // namespace
