// Notation files and their blocks in the site data file, against the records Python
// writes and reads: records by index with holes reading as zero, blocks of a count and
// the first N records, read back and skipped.
#include "VYRClient/Notation/NotationFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Notation/NotationRecords.h"

namespace {

using notation_test::ExpectNotation;
using notation_test::Record;
using test_support::ExpectedMessage;
using test_support::ReadWholeFile;

class NotationFileTest : public notation_test::NotationFixture {};

constexpr size_t cRecord = NotationBuffer::cBytes;

std::string CountBytes(uint32_t n) {
  return {char(n >> 24), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)};
}

TEST_F(NotationFileTest, RecordFiveInAnEmptyFileLeavesFiveZeroRecordsBeforeIt) {
  std::vector<Record> fields = notation_test::RandomRecords(1, 5, scratch / "one.dat");
  ASSERT_EQ(fields.size(), 1u);
  NotationBuffer buffer;
  std::string bytes = ReadWholeFile(scratch / "one.dat");
  std::copy(bytes.begin(), bytes.end(), buffer.bytes);
  Notation notation;
  notation.Unpack(buffer);

  NotationFile& file = AddFile("content.adv")->GetNotationFile();
  ASSERT_EQ(file.recordCount, 0u);
  file.Write(notation, 5);
  EXPECT_EQ(file.recordCount, 6u);
  const std::string path = file.Location().FullPathName();
  EXPECT_EQ(ReadWholeFile(path).size(), 6 * cRecord);
  std::vector<Record> records = notation_test::ReadRecords(path);
  ASSERT_EQ(records.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("hole " + std::to_string(i));
    for (const auto& field : records[i]) EXPECT_EQ(field.second, 0) << field.first;
  }
  EXPECT_EQ(records[5], fields[0]);

  Notation back;
  file.Read(back, 5);
  ExpectNotation(back, fields[0]);
  file.Read(back, 2);
  ExpectNotation(back, Record());
  EXPECT_THROW(file.Read(back, 6), FileIOError);

  // Announcing a record counts it but writes nothing; a lower index changes no count.
  file.New(notation, 9);
  EXPECT_EQ(file.recordCount, 10u);
  file.New(notation, 3);
  file.Write(notation, 1);
  EXPECT_EQ(file.recordCount, 10u);
  EXPECT_EQ(ReadWholeFile(path).size(), 6 * cRecord);
}

// A block between other bytes of a site data file: written from the notation file, read
// back into another one and skipped, each leaving the reader just after it.
TEST_F(NotationFileTest, ABlockIsTheCountAndTheFirstRecordsReadBackOrSkipped) {
  struct Case {
    uint32_t inFile, count;
  };
  // Runs of 51 records: none, one, one whole run, a run and one, two and one; a file cut
  // short (read as zero records past its end) and one longer than its count.
  const Case cases[] = {{0, 0}, {1, 1}, {51, 51}, {52, 52}, {103, 103}, {3, 5}, {7, 4}};
  const std::string prefix = "site data before", suffix = "and after";
  for (const Case& c : cases) {
    const std::string name = "c" + std::to_string(c.inFile) + "-" + std::to_string(c.count);
    SCOPED_TRACE(name);
    MessageFile* from = AddFile(name + ".adv");
    notation_test::RandomRecords(c.inFile, c.inFile + 1, NotationPath(from));
    std::string records = ReadWholeFile(NotationPath(from));
    ASSERT_EQ(records.size(), c.inFile * cRecord);
    records.resize(c.count * cRecord, '\0');
    from->GetNotationFile().recordCount = c.count;

    const std::string blockPath = scratch / (name + ".block");
    {
      FileWritingPath out(FileLocation(blockPath.c_str()), FileWritingPath::OpenNewFile());
      FileWriter writer(out, 0);
      writer << ConstData(prefix.data(), prefix.size());
      from->GetNotationFile().WriteNotations(writer);
      writer << ConstData(suffix.data(), suffix.size());
    }
    const std::string block = CountBytes(c.count) + records;
    ASSERT_EQ(ReadWholeFile(blockPath), prefix + block + suffix);
    EXPECT_EQ(from->GetNotationFile().recordCount, c.count);

    FileReadingPath in(FileLocation(blockPath.c_str()));
    FileReader skipping(in, prefix.size());
    NotationFile::SkipNotations(skipping);
    EXPECT_EQ(skipping.Position(), prefix.size() + block.size());

    MessageFile* to = AddFile(name + "-back.adv");
    FileReader reading(in, prefix.size());
    to->GetNotationFile().ReadNotations(reading);
    EXPECT_EQ(reading.Position(), prefix.size() + block.size());
    EXPECT_EQ(to->GetNotationFile().recordCount, c.count);
    EXPECT_EQ(ReadWholeFile(NotationPath(to)), records);
  }
}

TEST_F(NotationFileTest, ABlockCutInsideItsRecordsFailsToReadAndToSkip) {
  const std::string path = scratch / "short.block";
  ASSERT_TRUE(test_support::WriteWholeFile(path, CountBytes(3) + std::string(2 * cRecord + 79, 'x')));
  FileReadingPath in(FileLocation(path.c_str()));
  FileReader skipping(in, 0);
  EXPECT_THROW(NotationFile::SkipNotations(skipping), FileIOError);
  FileReader reading(in, 0);
  EXPECT_THROW(AddFile("short.adv")->GetNotationFile().ReadNotations(reading), FileIOError);
}

// Indexing leaves every new notation dirty in the cache; the block holds them all the same.
TEST_F(NotationFileTest, WritingTheBlockWritesTheCachedNotationsBackFirst) {
  std::vector<ExpectedMessage> expected;
  MessageFile* file = AddContentFile(site, "bench 2", "content.adv", &expected);
  const Instant before = Instant::Now();
  ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_TRUE(ReadWholeFile(NotationPath(file)).empty());

  const std::string blockPath = scratch / "content.block";
  {
    FileWritingPath out(FileLocation(blockPath.c_str()), FileWritingPath::OpenNewFile());
    FileWriter writer(out, 0);
    file->GetNotationFile().WriteNotations(writer);
  }
  std::string block = ReadWholeFile(blockPath);
  ASSERT_EQ(block.substr(0, 4), CountBytes(5));
  ASSERT_TRUE(test_support::WriteWholeFile(scratch / "content.records", block.substr(4)));
  EXPECT_EQ(block.substr(4), ReadWholeFile(NotationPath(file)));
  std::vector<Record> records = notation_test::ReadRecords(scratch / "content.records");
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    Record& r = records[i];
    EXPECT_EQ(r["id"], expected[i].key);
    EXPECT_EQ(r["start"], expected[i].start);
    EXPECT_EQ(r["end"], expected[i].end);
    EXPECT_EQ(r["parentDistance"], i - expected[i].parent);
    EXPECT_EQ((r["flags"] & MessageFlags::cLeaf) != 0, expected[i].leaf);
    EXPECT_EQ((r["flags"] & MessageFlags::cRelevant) != 0, expected[i].relevant);
    EXPECT_EQ(r["actionFlags"], EvaluationState::cStopped);
    // A new relevant message became relevant now.
    EXPECT_GE(r["dateTrue"], before.Microseconds() / 1000000);
    EXPECT_EQ(r["dateFalse"], 0);
  }
}

}  // namespace
