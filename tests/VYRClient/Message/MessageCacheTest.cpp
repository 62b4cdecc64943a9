// The cache of parsed message headers: its 1250-message limit, least recently released
// first out, emptying one file's released messages, and the subjects it gives, checked
// against Python's reading of the same content files.
#include "VYRClient/Message/MessageCache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

// Tests name messages by their index in the global advice list and watch the cache through that
// entry's cachedMessage pointer. Reading a file can itself fill the cache, since relevant messages
// are logged with their subjects, so tests that count or order messages call ReleaseAll first.
class MessageCacheTest : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    site = MakeSite("cache");
  }
  // A file of the scenario, read for the first time; its first entry's index.
  unsigned long ReadContentFile(const std::string& scenario, const std::string& name) {
    // firstIndex is read after NewAdviceFile, which puts the file's entries in the list.
    MessageFile* file = AddContentFile(site, scenario, name);
    EXPECT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    return file->firstIndex;
  }
  MessageFile* ReadFile(const std::string& name, const std::string& bytes) {
    std::string path = SiteFolder(site) + "/" + name;
    EXPECT_TRUE(test_support::WriteWholeFile(path, bytes));
    MessageFile* file = site->AddMessageFile(FileLocation(path.c_str()));
    EXPECT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    // The read logged relevant messages with their subjects; read them again here.
    MessageCache::TheMessageCache().ReleaseAll();
    return file;
  }
  // Looks at the pointer without making a reference, so the check doesn't change the order of
  // release.
  static bool Cached(unsigned long index) { return AdviceList::TheAdviceList()[index].cachedMessage != nullptr; }
  // The reference ends with the function, which loads the message if needed and makes it the most
  // recently released.
  static void Touch(unsigned long index) { MessageReference reference(AdviceList::TheAdviceList()[index]); }

  Site* site = nullptr;
};

TEST_F(MessageCacheTest, MessageBeyondTheLimitEvictsTheLeastRecentlyReleased) {
  // 626 messages of a digest: 1253 entries, more than the cache holds.
  ReadContentFile("bench 626", "bench.adv");
  AdviceList& list = AdviceList::TheAdviceList();
  // A digest of n messages gives 2n + 1 entries, here 2 * 626 + 1 = 1253. Message n stands at
  // index 2n, so index 1252 is "Message 626".
  ASSERT_EQ(list.Count(), 1253u);
  // The first read logged the relevant leaves with their subjects: start empty.
  MessageCache& cache = MessageCache::TheMessageCache();
  cache.ReleaseAll();
  ASSERT_EQ(cache.Count(), 0u);
  // Fills the cache exactly to its limit, with release order equal to index order.
  for (unsigned long i = 0; i < MessageCache::cCapacity; ++i) Touch(i);
  EXPECT_EQ(cache.Count(), 1250u);
  for (unsigned long i = 0; i < MessageCache::cCapacity; ++i) ASSERT_TRUE(Cached(i)) << i;

  // Referenced again, entry 1 is the most recently released; entry 0 stays the least.
  const CachedMessage* one = list[1].cachedMessage;
  Touch(1);
  // The same pointer shows that the cached message was used again, not read anew.
  EXPECT_EQ(list[1].cachedMessage, one);

  Touch(1250);
  EXPECT_EQ(cache.Count(), 1250u);
  EXPECT_FALSE(Cached(0));
  EXPECT_TRUE(Cached(1250));
  // Entry 1250 pushed out 0. Entry 1 was released again after the rest, so 2 is now the oldest and
  // goes for 1251.
  Touch(1251);
  EXPECT_EQ(cache.Count(), 1250u);
  EXPECT_TRUE(Cached(1));
  EXPECT_FALSE(Cached(2));
  EXPECT_TRUE(Cached(3));
  EXPECT_EQ(std::string(list.GetWindowTitle(1252).GetText()), "Message 626");
}

TEST_F(MessageCacheTest, MessageBeyondTheLimitWhileAllAreReferencedGoesWhenReleased) {
  ReadContentFile("bench 626", "bench.adv");
  AdviceList& list = AdviceList::TheAdviceList();
  MessageCache& cache = MessageCache::TheMessageCache();
  cache.ReleaseAll();
  // The references live until held.clear(), so none of these 1250 messages may be evicted before
  // that.
  std::vector<std::unique_ptr<MessageReference>> held;
  for (unsigned long i = 0; i < MessageCache::cCapacity; ++i) held.emplace_back(new MessageReference(list[i]));
  {
    MessageReference beyond(list[1250]);
    // With all others referenced the cache goes over its limit instead of failing or dropping a
    // message in use.
    EXPECT_EQ(cache.Count(), 1251u);
    EXPECT_STREQ(beyond->Subject(), "Message 625");
    for (unsigned long i = 0; i < MessageCache::cCapacity; ++i) ASSERT_TRUE(Cached(i)) << i;
  }
  EXPECT_EQ(cache.Count(), 1250u);
  // Its release leaves 1251 messages with one of them free, so that one goes at once.
  EXPECT_FALSE(Cached(1250));
  held.clear();
  // At the limit, not over it, released messages stay cached.
  EXPECT_EQ(cache.Count(), 1250u);
  for (unsigned long i = 0; i < MessageCache::cCapacity; ++i) ASSERT_TRUE(Cached(i)) << i;
}

TEST_F(MessageCacheTest, EmptyingOneFileKeepsItsReferencedMessages) {
  const unsigned long first = ReadContentFile("bench 3", "a.adv");
  const unsigned long other = ReadContentFile("bench 3", "b.adv");
  AdviceList& list = AdviceList::TheAdviceList();
  // Three messages give 2 * 3 + 1 = 7 entries per file.
  ASSERT_EQ(other - first, 7u);
  ASSERT_EQ(list.Count(), 14u);
  MessageFile& file = *list[first].file;
  for (unsigned long i = 0; i < list.Count(); ++i) Touch(i);
  {
    MessageReference kept1(list[first + 1]);
    MessageReference kept4(list[first + 4]);
    MessageCache::TheMessageCache().ReleaseAll(file);
    for (unsigned long i = first; i < other; ++i) EXPECT_EQ(Cached(i), i == first + 1 || i == first + 4) << i;
    for (unsigned long i = other; i < list.Count(); ++i) EXPECT_TRUE(Cached(i)) << i;
    // The first file loses 5 of its 7 and keeps the two referenced; with the 7 of the other file
    // that makes 9.
    EXPECT_EQ(MessageCache::TheMessageCache().Count(), 9u);
    EXPECT_STREQ(kept4->Subject(), "Message 2");
  }
  // Released again, they are free like the others.
  MessageCache::TheMessageCache().ReleaseAll();
  EXPECT_EQ(MessageCache::TheMessageCache().Count(), 0u);
  for (unsigned long i = 0; i < list.Count(); ++i) EXPECT_FALSE(Cached(i)) << i;
}

TEST_F(MessageCacheTest, SubjectsAndOffsetsAreThoseThatPythonReads) {
  for (const char* scenario : {"keys", "nested", "signed"}) {
    SCOPED_TRACE(scenario);
    const std::string path = SiteFolder(site) + "/" + scenario + ".adv";
    // Has to come before the script below, which reads the JSON file beside the content file.
    const std::vector<test_support::ExpectedMessage> expected = test_support::MakeContentFile(scenario, path);
    // One line per message: "-" without a subject, else "=" and the subject.
    std::istringstream subjects(peer_process::RunCapture(std::string(VYR_PYTHON) + " -c " + peer_process::ShellQuote(R"(
import json, sys
for m in json.load(open(sys.argv[1]))['messages']:
    print('-' if m['subject'] is None else '=' + m['subject'])
)") + " " + peer_process::ShellQuote(path + ".json")));
    MessageFile* file = site->AddMessageFile(FileLocation(path.c_str()));
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    MessageCache::TheMessageCache().ReleaseAll();
    AdviceList& list = AdviceList::TheAdviceList();
    bool sawNone = false;
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      std::string line;
      ASSERT_TRUE(std::getline(subjects, line));
      // The files of earlier scenarios stay in the list, so this file's entries needn't start at
      // 0.
      const unsigned long index = file->firstIndex + i;
      {
        MessageReference message(list[index]);
        if (line == "-") {
          EXPECT_EQ(message->Subject(), nullptr);
          sawNone = true;
        } else {
          ASSERT_NE(message->Subject(), nullptr);
          EXPECT_EQ(std::string(message->Subject()), line.substr(1));
        }
        EXPECT_EQ(message->headerStart, 0u);
        // Python's offsets count from the start of the file, bodyOffset from the start of the
        // message: a message at 100 with its body at 180 gives 80.
        EXPECT_EQ(message->bodyOffset, expected[i].bodyStart - expected[i].start);
        EXPECT_FALSE(message->reading);
      }
      EXPECT_EQ(std::string(list.GetWindowTitle(index).GetText()), line == "-" ? "" : line.substr(1));
    }
    // Makes sure that the branch for a missing subject ran in this scenario.
    EXPECT_TRUE(sawNone);
  }
}

TEST_F(MessageCacheTest, SubjectIsCutTo256Bytes) {
  // 256 bytes are kept whole and 257 lose the last one. Length 0 gives an empty subject, not null.
  for (size_t length : {0, 1, 255, 256, 257, 300, 900}) {
    SCOPED_TRACE(length);
    std::string subject;
    // Cycles through the 90 characters from '!' to 'z', with no space or line break among them;
    // neighbours differ, so a shifted copy would show.
    for (size_t i = 0; i < length; ++i) subject += char('!' + i % 90);
    MessageFile* file = ReadFile("long" + std::to_string(length) + ".adv",
                                 "Subject: " + subject + "\r\nX-Relevant-When: true\r\n\r\nbody\r\n");
    MessageReference message(AdviceList::TheAdviceList()[file->firstIndex]);
    ASSERT_NE(message->Subject(), nullptr);
    EXPECT_EQ(std::string(message->Subject()), subject.substr(0, Message::cSubjectBytes));
  }
  MessageFile* file = ReadFile("none.adv", "X-Relevant-When: true\r\n\r\nno subject field\r\n");
  // Without the field the subject is null, yet the window title is an empty text.
  EXPECT_EQ(MessageReference(AdviceList::TheAdviceList()[file->firstIndex])->Subject(), nullptr);
  EXPECT_EQ(std::string(AdviceList::TheAdviceList().GetWindowTitle(file->firstIndex).GetText()), "");
}

TEST_F(MessageCacheTest, HeaderIsReadWithoutTheBody) {
  const std::string header = "Subject: Large body\r\nX-Relevant-When: true\r\n\r\n";
  std::string body;
  while (body.size() < 64 * 1024) body += std::string(62, 'b') + "\r\n";
  MessageFile* file = ReadFile("large.adv", header + body);
  const MessageLocation& entry = AdviceList::TheAdviceList()[file->firstIndex];
  // The header has 46 bytes and the body 1024 lines of 64, so the range ends at 65582. The entry
  // keeps this range when the file is cut below.
  ASSERT_EQ(entry.range.end, header.size() + body.size());
  // Cut after the first chunk read: any read of the body beyond it fails.
  ASSERT_EQ(truncate((SiteFolder(site) + "/large.adv").c_str(), Message::cChunkBytes), 0);
  // A cached message would answer without touching the cut file, and the test would prove nothing.
  ASSERT_FALSE(entry.cachedMessage);
  MessageReference message(entry);
  EXPECT_STREQ(message->Subject(), "Large body");
  EXPECT_EQ(message->bodyOffset, header.size());
}

}  // namespace
