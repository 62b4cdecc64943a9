// Notations and their 80-byte records, against Python's struct reading and writing of
// the same bytes; the setters' effects on flags, dates and the evaluation state.
#include "VYRClient/Notation/Notation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Notation/NotationRecords.h"

namespace {

using notation_test::ExpectNotation;
using notation_test::Record;

// The scratch folder behind Path() holds the record files these tests pass between the C++ code
// and Python.
class NotationTest : public test_support::ScratchFolderTest {};

// Copies out the 80-byte record at the given index, so index 2 starts at byte 160. The bounds are
// not checked: the caller must know that bytes holds at least index + 1 whole records, which is
// why the tests assert sizes before they loop.
NotationBuffer BufferAt(const std::string& bytes, size_t index) {
  NotationBuffer buffer;
  std::memcpy(buffer.bytes, bytes.data() + index * NotationBuffer::cBytes, NotationBuffer::cBytes);
  return buffer;
}

// The length is passed explicitly because a record may hold zero bytes, at which a string built
// from a plain pointer would end.
std::string BytesOf(const NotationBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.bytes), sizeof buffer.bytes);
}

TEST_F(NotationTest, RandomRecordsUnpackAndPackBackByteForByte) {
  // The seeds are fixed, so a failure can be repeated. The same path serves each seed, so its
  // bytes have to be read after that seed's RandomRecords call.
  for (unsigned seed : {1u, 20u, 300u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string path = Path("random.dat");
    std::vector<Record> records = notation_test::RandomRecords(64, seed, path);
    std::string bytes = test_support::ReadWholeFile(path);
    ASSERT_EQ(records.size(), 64u);
    ASSERT_EQ(bytes.size(), 64u * NotationBuffer::cBytes);
    for (size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      Notation notation;
      notation.Unpack(BufferAt(bytes, i));
      ExpectNotation(notation, records[i]);
      NotationBuffer packed;
      notation.Pack(packed);
      // Comparing the whole record, and not just its fields, also catches a byte that Pack leaves
      // unset or that Unpack loses while ExpectNotation still passes.
      EXPECT_EQ(BytesOf(packed), bytes.substr(i * NotationBuffer::cBytes, NotationBuffer::cBytes));
    }
  }
}

// Dates are kept as truncated u32 seconds; the three evaluation-state times keep every
// microsecond. Python gives each case's microseconds and the seconds it must store.
TEST_F(NotationTest, DatesKeepWholeSecondsAndTheStateTimesEveryMicrosecond) {
  // stored() divides the absolute value and then puts the sign back, because Python's // rounds
  // down: -1500000 would give -2, where truncation gives -1, kept as 4294967295. The case past
  // 2106 wraps to 5. Spaces in the names become underscores because the sscanf below ends a name
  // at white space.
  const std::string cases = peer_process::RunPython(R"(
import calendar, datetime
def at(*t):
    return calendar.timegm(datetime.datetime(*t).timetuple())
noon = at(2024, 2, 29, 12, 0, 0)
def stored(us):  # signed division truncated toward zero, the low 32 bits
    return (abs(us) // 10**6 * (1 if us >= 0 else -1)) & 0xFFFFFFFF
for name, us in (("zero", 0), ("noon", noon * 10**6), ("noon and 0.9 s", noon * 10**6 + 900000),
                 ("a second and a half before 1970", -1500000), ("past 2106", (2**32 + 5) * 10**6 + 999999)):
    print(name.replace(" ", "_"), us, stored(us))
print("noon_seconds", noon, noon)
)");
  struct Case {
    std::string name;
    int64_t microseconds;
    int64_t stored;
  };
  std::vector<Case> table;
  for (const std::string& line : peer_process::SplitLines(cases)) {
    Case c;
    char name[64];
    // The casts are there because int64_t may be long, while %lld expects a pointer to long long.
    // The width 63 leaves room in name for the terminating zero.
    ASSERT_EQ(std::sscanf(line.c_str(), "%63s %lld %lld", name, reinterpret_cast<long long*>(&c.microseconds),
                          reinterpret_cast<long long*>(&c.stored)),
              3);
    c.name = name;
    table.push_back(c);
  }
  ASSERT_EQ(table.size(), 6u);
  // The last line is no case but noon in seconds, computed without stored(). Taking it off leaves
  // five cases, one for each row of times, which is indexed alongside them.
  const int64_t noonSeconds = table.back().stored;
  table.pop_back();
  // These rows are independent of the date cases. The 64-bit extremes and -1 would show a narrowed
  // or unsigned field, and the values ending in 900001 and 999999 would show any rounding to
  // seconds.
  const int64_t times[][3] = {{0, 0, 0},
                              {INT64_MIN, INT64_MAX, -1},
                              {1, -1, 1709208000900001},
                              {1709208000900001, 0, INT64_MIN},
                              {INT64_MAX, 1709208000999999, 0}};

  std::string file;
  for (size_t i = 0; i < table.size(); ++i) {
    Notation notation(7, PersistentMessageLocationData());
    notation.SetDateTrue(Instant(table[i].microseconds));
    notation.SetDateFalse(Instant(table[i].microseconds));
    notation.SetDateChanged(Instant(table[i].microseconds));
    notation.SetDateAnalyzed(Instant(table[i].microseconds));
    notation.state.startTime = Instant(times[i][0]);
    notation.state.endTime = Instant(times[i][1]);
    notation.state.distributionStart = Instant(times[i][2]);
    NotationBuffer buffer;
    notation.Pack(buffer);
    file += BytesOf(buffer);
  }
  ASSERT_TRUE(test_support::WriteWholeFile(Path("dates.dat"), file));
  std::vector<Record> records = notation_test::ReadRecords(Path("dates.dat"));
  ASSERT_EQ(records.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    Record& r = records[i];
    for (const char* date : {"dateTrue", "dateFalse", "dateChanged", "dateAnalyzed"})
      EXPECT_EQ(r[date], table[i].stored);
    EXPECT_EQ(r["startTime"], times[i][0]);
    EXPECT_EQ(r["endTime"], times[i][1]);
    EXPECT_EQ(r["distributionStart"], times[i][2]);
    Notation back;
    back.Unpack(BufferAt(file, i));
    ExpectNotation(back, r);
    // The stored seconds are read back as unsigned: a second and a half before 1970 returns as
    // 4294967295 s, far in the future, and the case past 2106 returns as 5 s.
    EXPECT_EQ(back.dateTrue, Instant(table[i].stored * 1000000));
  }
  // 12:00:00.9 reads back as 12:00:00, and zero as zero.
  Notation noon;
  // Records 2 and 0 are picked by the order of the Python list, so a case added before them shifts
  // these indexes.
  noon.Unpack(BufferAt(file, 2));
  EXPECT_EQ(noon.dateTrue, Instant(noonSeconds * 1000000));
  Notation zero;
  zero.Unpack(BufferAt(file, 0));
  EXPECT_EQ(zero.dateChanged, Instant(0));
}

TEST_F(NotationTest, TransferKeepsTheKeyRangeAndParentDistance) {
  std::vector<Record> records = notation_test::RandomRecords(8, 77, Path("random.dat"));
  std::string bytes = test_support::ReadWholeFile(Path("random.dat"));
  ASSERT_EQ(records.size(), 8u);
  PersistentMessageLocationData data;
  // These flags are left out of the expected values below: Transfer must replace them with the
  // record's own, unlike the range and the distance.
  data.flags = MessageFlags(MessageFlags::cLeaf | MessageFlags::cComplete);
  data.start = 1000;
  data.end = 2345;
  data.parentDistance = 3;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    Notation notation(0x12345678u, data);
    notation.Transfer(BufferAt(bytes, i));
    Record expected = records[i];
    expected["id"] = 0x12345678;
    expected["start"] = 1000;
    expected["end"] = 2345;
    expected["parentDistance"] = 3;
    ExpectNotation(notation, expected);
  }
}

TEST_F(NotationTest, ANewNotationIsStoppedWithOnlyItsChangeDateSet) {
  const Instant before = Instant::Now();
  Notation notation;
  const Instant after = Instant::Now();
  NotationBuffer buffer;
  notation.Pack(buffer);
  // A record holds whole seconds, so the expected date is cut to seconds. The full time is checked
  // separately against the two clock readings.
  Record expected = {{"actionFlags", 1}, {"dateChanged", notation.dateChanged.Microseconds() / 1000000}};
  ExpectNotation(notation, expected);
  EXPECT_LE(before, notation.dateChanged);
  EXPECT_LE(notation.dateChanged, after);

  PersistentMessageLocationData data;
  data.flags = MessageFlags(MessageFlags::cLeaf | MessageFlags::cRelevant);
  data.start = 5;
  data.end = 9;
  data.parentDistance = 2;
  Notation keyed(42, data);
  expected.insert({{"id", 42}, {"flags", data.flags.bits}, {"start", 5}, {"end", 9}, {"parentDistance", 2}});
  // Assigned, since insert would leave the existing dateChanged entry alone, and the second
  // notation may have been made in a later second.
  expected["dateChanged"] = keyed.dateChanged.Microseconds() / 1000000;
  ExpectNotation(keyed, expected);
}

// What each setter changes in a notation whose every field is set: the rest stays.
TEST_F(NotationTest, SettersChangeTheirFlagAndTheDatesAndStateTheirEpisodeNeeds) {
  enum DateEffect { kept, now, zero };
  struct Case {
    const char* name;
    void (*set)(Notation&);
    uint8_t flagsBefore, flagsAfter;
    DateEffect dateTrue, dateFalse;
    bool newEpisode;  // stopped, status, run count and distribution start reset
  };
  const uint8_t read = MessageFlags::cUserRead, trash = MessageFlags::cInTrash, bucket = MessageFlags::cBitBucket,
                relevant = MessageFlags::cRelevant, leaf = MessageFlags::cLeaf, notify = MessageFlags::cUserNotify,
                urgent = MessageFlags::cUrgent, complete = MessageFlags::cComplete;
  const uint8_t base = leaf | complete | urgent;
  // Setting relevant clears the read flag and begins a new episode even when the message was
  // relevant already, while clearing it leaves read alone. dateFalse is set on losing relevance or
  // entering the trash, and zeroed on leaving the trash. The remaining setters touch only their
  // own flag.
  const Case cases[] = {
      {"relevant on a read message", [](Notation& n) { n.SetRelevant(true); }, uint8_t(base | read),
       uint8_t(base | relevant), now, kept, true},
      {"relevant again", [](Notation& n) { n.SetRelevant(true); }, uint8_t(base | relevant), uint8_t(base | relevant),
       now, kept, true},
      {"not relevant", [](Notation& n) { n.SetRelevant(false); }, uint8_t(base | relevant | read), uint8_t(base | read),
       kept, now, false},
      {"into the trash", [](Notation& n) { n.SetInTrash(true); }, base, uint8_t(base | trash), kept, now, false},
      {"out of the trash", [](Notation& n) { n.SetInTrash(false); }, uint8_t(base | trash), base, kept, zero, false},
      {"read", [](Notation& n) { n.SetUserRead(true); }, base, uint8_t(base | read), kept, kept, false},
      {"unread", [](Notation& n) { n.SetUserRead(false); }, uint8_t(base | read), base, kept, kept, false},
      {"not a leaf", [](Notation& n) { n.SetLeaf(false); }, base, uint8_t(complete | urgent), kept, kept, false},
      {"bit bucket", [](Notation& n) { n.SetBitBucket(true); }, base, uint8_t(base | bucket), kept, kept, false},
      {"notify", [](Notation& n) { n.SetUserNotify(true); }, base, uint8_t(base | notify), kept, kept, false},
      {"no notify", [](Notation& n) { n.SetUserNotify(false); }, uint8_t(base | notify), base, kept, kept, false},
  };
  // A non-zero time in 2001, so that a kept date can be mistaken neither for a zeroed one nor for
  // the present.
  const Instant old(1000000000000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Notation n(9, PersistentMessageLocationData());
    // The fields are written directly because the setters would change dates and state as well.
    n.location.flags = MessageFlags(c.flagsBefore);
    n.dateTrue = n.dateFalse = n.dateChanged = n.dateAnalyzed = old;
    // cStopped is left out, so that its appearance afterwards can only come from the setter.
    n.state.actionFlags =
        EvaluationState::cRestartPending | EvaluationState::cLoginPending | EvaluationState::cPlainKind;
    // Each value is non-zero, so a field reset by mistake shows up.
    n.state.status = 7;
    n.state.relevanceRunCount = 2;
    n.state.runCount = 3;
    n.state.scriptLine = 4;
    n.state.startTime = Instant(5);
    n.state.endLine = 6;
    n.state.endTime = Instant(7);
    n.state.distributionStart = Instant(8);
    const Instant before = Instant::Now();
    c.set(n);
    const Instant after = Instant::Now();
    EXPECT_EQ(n.location.flags.bits, c.flagsAfter);
    auto expectDate = [&](const Instant& date, DateEffect effect) {
      if (effect == kept) {
        EXPECT_EQ(date, old);
      } else if (effect == zero) {
        EXPECT_EQ(date, Instant(0));
      } else {
        // Both bounds are inclusive, since the clock may give the same microsecond twice.
        EXPECT_LE(before, date);
        EXPECT_LE(date, after);
      }
    };
    expectDate(n.dateTrue, c.dateTrue);
    expectDate(n.dateFalse, c.dateFalse);
    // No setter here moves dateChanged, even when it changes the flags.
    EXPECT_EQ(n.dateChanged, old);
    EXPECT_EQ(n.dateAnalyzed, old);
    // A new episode adds cStopped to the three flags set above and must not clear them; otherwise
    // just those three remain.
    EXPECT_EQ(n.state.actionFlags, (c.newEpisode ? EvaluationState::cStopped : 0) | EvaluationState::cRestartPending |
                                       EvaluationState::cLoginPending | EvaluationState::cPlainKind);
    EXPECT_EQ(n.state.status, c.newEpisode ? 0 : 7);
    EXPECT_EQ(n.state.runCount, c.newEpisode ? 0 : 3);
    EXPECT_EQ(n.state.distributionStart, Instant(c.newEpisode ? 0 : 8));
    // The relevance run count is separate from runCount: it stays 2 even where a new episode takes
    // runCount from 3 to 0.
    EXPECT_EQ(n.state.relevanceRunCount, 2);
    EXPECT_EQ(n.state.scriptLine, 4);
    EXPECT_EQ(n.state.startTime, Instant(5));
    EXPECT_EQ(n.state.endLine, 6);
    EXPECT_EQ(n.state.endTime, Instant(7));
    EXPECT_EQ(n.id, 9u);
  }
}

}  // namespace
