// Analyses: the answer files an analysis processor keeps, byte for byte, and the first
// read of an action site's file whose analysis answers changed, which evaluates the
// message the analysis names again.
#include "VYRClient/AdviceList/AnalysisProcessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sys/stat.h>

#include "Platform/Universe/Receivers/LineMaker.h"
#include "VYRClient/Notation/NotationCache.h"
#include "tests/VYRClient/AdviceList/RelevanceFixture.h"

namespace {

using relevance_test::SettingIs;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// An empty file exists too. The tests rely on that to tell an empty answer file from none at all.
bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Question lines and the answer lines they give.
const std::string cQuestions =
    "Q1: \"a%0ab\"\r\n"
    "q2: \"x\";\"y\"\r\n"
    "Subject: not a question\r\n"
    "\r\n"
    "Q3: 1 = 2\r\n";
// An answer takes its number from the question, whether it was asked with Q or q. A question with
// several values gives an empty "2m" line and then one line for each value. Escapes such as %0a
// stay escaped, so an answer cannot break its line.
const std::string cAnswers =
    "1: a%0ab\r\n"
    "2m: \r\n"
    "2m: x\r\n"
    "2m: y\r\n"
    "3: False\r\n";
// None of these lines has the form of a question: the last one speaks of Q and a colon but starts
// with another letter.
const std::string cNoQuestions = "Subject: no questions\r\n\r\nLines that start with Q and hold a colon ask\r\n";

// Answers of more than the 8192 bytes kept in memory.
std::string BigQuestions() {
  // The questions end in a bare line feed, while the answers expected for them end in a carriage
  // return and a line feed.
  std::string text;
  for (int k = 1; k <= 10; ++k) text += "Q" + std::to_string(k) + ": \"" + std::string(1000, 'v') + "\"\n";
  return text;
}
// Nine lines of 1005 bytes and one of 1006 make 10051 bytes, so the limit is crossed within the
// ninth answer.
std::string BigAnswers() {
  std::string text;
  for (int k = 1; k <= 10; ++k) text += std::to_string(k) + ": " + std::string(1000, 'v') + "\r\n";
  return text;
}

// Adds what is needed to drive an analysis processor without an advice file around it. Feed hands
// over the questions but does not save, so a test can look at the state in between or leave the
// saving out.
class AnalysisTest : public relevance_test::RelevanceFixture {
protected:
  std::string LocalFolder(const Site* site) const { return site->dataFolder.FullPathName(); }
  static void Feed(AnalysisProcessor& processor, const std::string& body) {
    // The processor takes whole lines, so the body goes through a line maker. ReceiveEnd closes
    // the input, after which no more lines can follow.
    LineMaker lines(processor.GetLineReceiver());
    lines.Start();
    lines.Receive(ConstData(body.data(), body.size()));
    lines.ReceiveEnd();
  }
};

// The new answers go to the .qtp file, and the .qid file holds the stored ones they are compared
// with. Each case sets up the files, runs one processor and checks what is left on disk.
TEST_F(AnalysisTest, KeepsAnswersThatDifferFromTheStoredOnes) {
  Site* actions = MakeActionSite("actions");
  const std::string pending = LocalFolder(actions) + "/__42.qtp";
  const std::string stored = LocalFolder(actions) + "/__42.qid";
  std::string differing = cAnswers;
  // Index 4 of "1: a%0ab" is the percent sign. The length stays the same, so the bytes themselves
  // have to be compared to find the difference.
  differing[4] = 'A';
  std::string bigDiffering = BigAnswers();
  // The third byte from the end is the last 'v' before the line break. At index 10048 it lies
  // beyond the 8192 bytes held in memory, so a comparison of the first part alone would miss it.
  bigDiffering[bigDiffering.size() - 3] = 'w';
  using Text = std::optional<std::string>;
  struct Case {
    const char* what;
    std::string questions;
    // No value means that the file is absent, an empty string that it exists with no bytes.
    // Without questions, an empty stored file and an absent one both count as unchanged.
    Text stored;
    Text stale;  // a pending file of an earlier analysis
    bool changed;
    // What the pending file must hold afterwards. With no questions but stored answers it is an
    // empty file, which records that the answers have gone.
    Text kept;
  };
  const Case cases[] = {
      {"answers equal to the stored ones", cQuestions, cAnswers, {}, false, {}},
      {"one byte differs", cQuestions, differing, {}, true, cAnswers},
      {"the stored ones are longer", cQuestions, cAnswers + "4: 4\r\n", {}, true, cAnswers},
      {"no stored answers", cQuestions, {}, {}, true, cAnswers},
      {"an earlier pending file, answers equal", cQuestions, cAnswers, "old", false, {}},
      {"an earlier pending file, no stored answers", cQuestions, {}, std::string(9000, 'o'), true, cAnswers},
      {"no questions, no stored answers", cNoQuestions, {}, {}, false, {}},
      {"no questions, stored answers", cNoQuestions, "1: 1\r\n", {}, true, ""},
      {"no questions, an empty stored file", cNoQuestions, "", {}, false, {}},
      {"spilled answers equal to the stored ones", BigQuestions(), BigAnswers(), {}, false, {}},
      {"spilled answers, the last value differs", BigQuestions(), bigDiffering, {}, true, BigAnswers()},
      {"spilled answers, no stored ones", BigQuestions(), {}, "old", true, BigAnswers()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases use the same two paths, so the files of the case before must go first.
    std::remove(pending.c_str());
    std::remove(stored.c_str());
    if (c.stored) {
      ASSERT_TRUE(WriteWholeFile(stored, *c.stored));
    }
    if (c.stale) {
      ASSERT_TRUE(WriteWholeFile(pending, *c.stale));
    }
    {
      // The names come from the key, not from how the id is written.
      AnalysisProcessor processor(ConstData("0042"), actions, &context);
      EXPECT_STREQ(processor.PendingLocation().FullPathName(), pending.c_str());
      Feed(processor, c.questions);
      // True means that the answers differ from the stored ones, and the pending file is then
      // kept. The files are checked after the closing brace, once the processor has been
      // destroyed.
      EXPECT_EQ(processor.SaveDifferentResults(), c.changed);
    }
    EXPECT_EQ(Exists(pending), c.kept.has_value());
    if (c.kept) {
      EXPECT_EQ(ReadWholeFile(pending), *c.kept);
    }
    if (c.stored) {
      // The stored answers are read for the comparison and must come through unaltered, also when
      // the new ones differ.
      EXPECT_EQ(ReadWholeFile(stored), *c.stored);
    }
    EXPECT_FALSE(Exists(LocalFolder(actions) + "/__0042.qtp"));
  }
}

// SaveDifferentResults is never called here, so it falls to the destructor to remove the pending
// file. The big questions are needed for that file to exist before the processor ends.
TEST_F(AnalysisTest, WithoutAKeptResultThePendingFileGoes) {
  Site* actions = MakeActionSite("actions");
  const std::string pending = LocalFolder(actions) + "/__7.qtp";
  {
    AnalysisProcessor processor(ConstData("7"), actions, &context);
    Feed(processor, BigQuestions());
    EXPECT_TRUE(Exists(pending));  // spilled
  }
  EXPECT_FALSE(Exists(pending));
}

// An action-site file: a digest whose first part holds the analysis, followed by two
// parts, the second a container of its own.
std::string AnalysisFile(const std::string& type, const std::string& id, const std::string& clause,
                         const std::string& siteURL) {
  // Gives entries 0 (digest), 1 and 2 (part and analysis), 3 and 4 (part and leaf 901), 5 and 6
  // (part 902 and leaf 903). The two context lines name message 13 of the given site as the one to
  // evaluate again. With an empty id the id line is left out altogether.
  return "Content-Type: multipart/digest; boundary=\"a\"\r\n"
         "\r\n"
         "--a\r\n"
         "\r\n"
         "Content-Type: " +
         type + "\r\n" + (id.empty() ? "" : "X-Sorvel-Id: " + id + "\r\n") + "X-Relevant-When: " + clause +
         "\r\n"
         "Sorvel-Context: 13\r\n"
         "Site-Context: " +
         siteURL +
         "\r\n"
         "Subject: Analysis\r\n"
         "\r\n"
         "Q1: \"a\"\r\n"
         "Q2: 2\r\n"
         "--a\r\n"
         "\r\n"
         "Subject: after\r\n"
         "X-Sorvel-Id: 901\r\n"
         "X-Relevant-When: true\r\n"
         "\r\n"
         "last body\r\n"
         "--a\r\n"
         "X-Sorvel-Id: 902\r\n"
         "\r\n"
         "Subject: inside\r\n"
         "X-Sorvel-Id: 903\r\n"
         "\r\n"
         "inner body\r\n"
         "--a--\r\n";
}
const char* cAnalysisType = "application/x-vantir-teskclient-analysis";
const std::string cAnalysisAnswers = "1: a\r\n2: 2\r\n";
constexpr unsigned long cAnalysisEntries = 7;

// A remote site whose leaf 13 holds while "leaf" is on; read while it is off.
Site* MakeNews(Site* site, MessageFile** file = nullptr) {
  // The clause is evaluated when the file is read, so callers must set "leaf" to off beforehand.
  // The file gives a single entry, which lands at the end of the list.
  std::string bytes =
      "Subject: news\r\nX-Sorvel-Id: 13\r\nX-Relevant-When: " + SettingIs("leaf", "on") + "\r\n\r\nbody\r\n";
  std::string path = std::string(site->siteFolder.FullPathName()) + "/news.adv";
  // An ASSERT needs a function without a return value, so failures are recorded here and the
  // function goes on.
  EXPECT_TRUE(WriteWholeFile(path, bytes));
  MessageFile* made = site->AddMessageFile(FileLocation(path.c_str()));
  EXPECT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*made, 0));
  if (file) *file = made;
  return site;
}

TEST_F(AnalysisTest, AnAnalysisWithNewAnswersEvaluatesTheMessageItNamesAgain) {
  enum Where { cActionSite, cOperatorSite, cRemoteSite, cNoActionSite };
  struct Case {
    const char* what;
    Where where;
    const char* type;
    const char* id;
    const char* clause;
    bool storedEqual;
    // Whether the analysis counts. If it does, three things show it together: a pending answer
    // file, message 13 evaluated again, and a date of analysis in the notation.
    bool analysed;
  };
  const Case cases[] = {
      {"new answers", cActionSite, cAnalysisType, "900", "true", false, true},
      {"an operator site's, answers in the action site", cOperatorSite, cAnalysisType, "900", "true", false, true},
      {"answers equal to the stored ones", cActionSite, cAnalysisType, "900", "true", true, false},
      {"in a remote site", cRemoteSite, cAnalysisType, "900", "true", false, false},
      {"without an action site", cNoActionSite, cAnalysisType, "900", "true", false, false},
      {"another content type", cActionSite, "text/plain", "900", "true", false, false},
      {"no id", cActionSite, cAnalysisType, "", "true", false, false},
      {"id 0", cActionSite, cAnalysisType, "0", "true", false, false},
      {"a lettered id", cActionSite, cAnalysisType, "900a", "true", false, false},
      {"not relevant", cActionSite, cAnalysisType, "900", "false", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sites and list entries of earlier cases stay, so every case gets sites with names of its
    // own.
    const std::string suffix = std::to_string(n++);
    SetFlag("leaf", "off");
    Site* news = MakeNews(MakeSite(("news" + suffix).c_str()));
    // The news file was read last and has one entry, so its leaf is the last in the list.
    unsigned long leaf = AdviceList::TheAdviceList().Count() - 1;
    ASSERT_FALSE(AdviceList::TheAdviceList()[leaf].flags.Relevant());
    // Switched on after the read. The entry stays not relevant until something evaluates it again,
    // so its flag tells whether the analysis did.
    SetFlag("leaf", "on");

    Site* actions = MakeActionSite(("actions" + suffix).c_str());
    // The site whose file holds the analysis. It may differ from the action site, but the answers
    // are looked for in the action site's folder in every case.
    Site* holder = actions;
    if (c.where == cOperatorSite)
      holder = Site::CreateSite(SiteType(true, true, 5, "op"), URL(ConstData(("http://127.0.0.1/op" + suffix).c_str())),
                                ("op" + suffix).c_str(), "from");
    if (c.where == cRemoteSite) holder = MakeSite(("remote" + suffix).c_str());
    ASSERT_NE(holder, nullptr);
    ActionManager::The().SetActionSite(c.where == cNoActionSite ? nullptr : actions);
    const std::string pending = LocalFolder(actions) + "/__900.qtp";
    const std::string stored = LocalFolder(actions) + "/__900.qid";
    if (c.storedEqual) {
      ASSERT_TRUE(WriteWholeFile(stored, cAnalysisAnswers));
    }

    std::string url = "http://127.0.0.1/news" + suffix;
    unsigned long first = AdviceList::TheAdviceList().Count();
    MessageFile* file = IndexFile(holder, "actions.adv", AnalysisFile(c.type, c.id, c.clause, url));
    AdviceList& list = AdviceList::TheAdviceList();
    ASSERT_EQ(list.Count(), first + cAnalysisEntries);
    const MessageLocation& analysis = list[first + 2];
    EXPECT_EQ(analysis.file, file);

    EXPECT_EQ(Exists(pending), c.analysed);
    if (c.analysed) {
      EXPECT_EQ(ReadWholeFile(pending), cAnalysisAnswers);
    }
    // The index found earlier still holds, because the new file's entries were added behind it.
    EXPECT_EQ(list[leaf].flags.Relevant(), c.analysed);
    EXPECT_EQ(NotationReference(analysis)->dateAnalyzed != Instant(), c.analysed);
    // The holder can be the action site itself, where the pending file is expected, so that one is
    // skipped.
    for (const Site* other : {news, holder})
      if (other != actions) {
        EXPECT_FALSE(Exists(LocalFolder(other) + "/__900.qtp"));
      }
    // The analysis' body is no part of anything else.
    EXPECT_EQ(list[first + 4].id, 901u);
    EXPECT_TRUE(list[first + 4].flags.Relevant());
    std::remove(pending.c_str());
  }
}

// Evaluating message 13 again finds its file gone and drops that file's entry. It stood in front
// of the entries being made, so those move down by one in the middle of the read.
TEST_F(AnalysisTest, AnEarlierFileLeavingDuringTheReadMovesTheEntriesBeingMade) {
  SetFlag("leaf", "off");
  MessageFile* newsFile = nullptr;
  MakeNews(MakeSite("news"), &newsFile);
  // Deleted from disk after it was indexed: the list still holds its entry and learns of the loss
  // when the analysis leads back to it.
  ASSERT_EQ(std::remove(newsFile->Location().FullPathName()), 0);
  SetFlag("leaf", "on");
  Site* actions = MakeActionSite("actions");
  ActionManager::The().SetActionSite(actions);
  const std::string bytes = AnalysisFile(cAnalysisType, "900", "true", "http://127.0.0.1/news");
  MessageFile* file = IndexFile(actions, "actions.adv", bytes);

  EXPECT_TRUE(newsFile->missing);
  AdviceList& list = AdviceList::TheAdviceList();
  // Seven and not eight, since the news entry is gone. The new file, which began at index 1, now
  // begins at 0.
  ASSERT_EQ(list.Count(), cAnalysisEntries);
  EXPECT_EQ(file->firstIndex, 0u);
  // Where each message lies, from the bytes: a part starts after its delimiter line,
  // its message after the part's header, and both end at the break before the next
  // delimiter.
  struct Expected {
    unsigned long start, end, parent;
    uint32_t id;
  };
  std::vector<Expected> expected = {{0, bytes.size(), 0, 0}};
  // The closing delimiter "--a--" does not match this text, so the loop runs once for each of the
  // three parts.
  for (size_t at = bytes.find("--a\r\n"); at != std::string::npos; at = bytes.find("--a\r\n", at + 1)) {
    unsigned long part = at + 5;
    unsigned long end = bytes.find("\r\n--a", part);
    // A part that starts with an empty line has no header, and its message begins 2 bytes on. The
    // third part has the header X-Sorvel-Id: 902, so its message begins after the blank line that
    // ends this header.
    unsigned long message = bytes.compare(part, 2, "\r\n") == 0 ? part + 2 : bytes.find("\r\n\r\n", part) + 4;
    // Taken before the part is added, so it is the part's own index, which its message then names
    // as parent.
    unsigned long partIndex = expected.size();
    expected.push_back({part, end, 0, 0});
    expected.push_back({message, end, partIndex, 0});
  }
  expected[2].id = 900;
  expected[3].id = 0;
  expected[4].id = 901;
  expected[5].id = 902;
  expected[6].id = 903;
  ASSERT_EQ(expected.size(), cAnalysisEntries);
  for (unsigned long i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].file, file);
    EXPECT_EQ(list[i].sequence, i);
    EXPECT_EQ(list[i].range.start, expected[i].start);
    EXPECT_EQ(list[i].range.end, expected[i].end);
    EXPECT_EQ(i - list[i].parentDistance, expected[i].parent);
    // An id of 0 in the table means that the id is not checked, as for the digest and the first
    // two parts.
    if (expected[i].id) {
      EXPECT_EQ(list[i].id, expected[i].id);
    }
    EXPECT_TRUE(list[i].flags.Complete());
    EXPECT_TRUE(list[i].flags.Relevant());
  }
  EXPECT_EQ(ReadWholeFile(LocalFolder(actions) + "/__900.qtp"), cAnalysisAnswers);
}

// The path removed when a clause reads the setting "vanish".
std::string vanishing;
// Stands in for the settings reader of the evaluation context. It deletes the file at a known
// point of the read and then answers as usual, so the clause itself still evaluates normally.
bool GetSettingDataAndVanish(const char* path, InspectorSettingData& data) {
  if (std::string(path).find("_Relevance_Test_vanish") != std::string::npos) std::remove(vanishing.c_str());
  return SettingsManager::GetSettingData(path, data);
}

// The clause of message 13 deletes the file while it is being read, and the analysis after it
// names that same message. The file is thus found missing from within its own read, which must end
// in an error with all its entries removed.
TEST_F(AnalysisTest, AFileThatGoesWhileItsAnalysisIsReadLeavesNoEntries) {
  SetFlag("vanish", "x");
  Site* actions = MakeActionSite("actions");
  ActionManager::The().SetActionSite(actions);
  const std::string bytes =
      "Content-Type: multipart/digest; boundary=\"a\"\r\n"
      "\r\n"
      "--a\r\n"
      "\r\n"
      "X-Sorvel-Id: 13\r\n"
      "X-Relevant-When: " +
      SettingIs("vanish", "x") +
      "\r\n"
      "\r\n"
      "--a\r\n"
      "\r\n"
      "Content-Type: application/x-vantir-teskclient-analysis\r\n"
      "X-Sorvel-Id: 900\r\n"
      "Sorvel-Context: 13\r\n"
      "Site-Context: http://127.0.0.1/actions\r\n"
      "\r\n"
      "Q1: 1\r\n"
      "--a\r\n"
      "\r\n"
      "Subject: never read\r\n"
      "\r\n"
      "--a--\r\n";
  // Added without being indexed, because the path to delete and the settings hook must both be in
  // place before the read starts.
  MessageFile* file = AddFile(actions, "actions.adv", bytes);
  vanishing = file->Location().FullPathName();
  context.GetSettingData = GetSettingDataAndVanish;
  EXPECT_THROW(AdviceList::TheAdviceList().NewAdviceFile(*file, 0), MessageFileError);
  EXPECT_EQ(AdviceList::TheAdviceList().Count(), 0u);
  EXPECT_TRUE(file->missing);
}

}  // namespace
