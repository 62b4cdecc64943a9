// Question results: the differences of answer files, the purge of revised property
// questions, the analysis and property sections of a report, what an accepted report
// keeps, and the removal of answers whose analyses or operator sites went. Expected
// bytes are written out from the answer-line and report formats.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/FileList/STDFileList/STDFileList.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/TemporaryFolder.h"
#include "Platform/Universe/Foundation/MemoryFile.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServiceLoop/GatherManager.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/ReportFile.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/AdviceList/RelevanceFixture.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

class QuestionResultsTest : public relevance_test::RelevanceFixture {
protected:
  void SetUp() override {
    RelevanceFixture::SetUp();
    // The managers are reset before the action site is made, since they are process-wide and may
    // hold an earlier test's site, settings or pending refresh. From here on local is the folder
    // of the answer files and content the folder with the question file columns_qid.
    OptionsManager::ResetForTests();
    ControlManager::ResetForTests();
    ReportManager::ResetForTests();
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    SetTemporaryFolder(FileLocation(temporary.c_str()));
    ASSERT_TRUE(WriteWholeFile(epochPath, "4711\r\n"));
    site = MakeActionSite("actions");
    ASSERT_NE(site, nullptr);
    ActionManager::The().SetActionSite(site);
    local = site->dataFolder.FullPathName();
    content = site->siteFolder.FullPathName();
  }
  void TearDown() override {
    ReportManager::ResetForTests();
    ControlManager::ResetForTests();
    SetTemporaryFolder(FileLocation());
    OptionsManager::ResetForTests();
    RelevanceFixture::TearDown();
  }

  // A report file without a file header, so its content is only what the step wrote.
  std::string Written(const std::function<void(ReportFile&)>& step) {
    ReportFile report(site, epoch, false);
    step(report);
    // The report is closed before it is read, so the text is complete; its path stays usable after
    // the close.
    report.ReportClose();
    return ReadWholeFile(report.GetPath());
  }
  std::string Differences(const std::string& newPath, const std::string& oldPath) {
    return Written([&](ReportFile& report) {
      report.AddQuestionResultsDifferences(FileLocation(newPath.c_str()), FileLocation(oldPath.c_str()));
    });
  }
  // The section header expected for the action site. Its subtype is the only part that varies:
  // ActionResults for analyses and RetrievedProperties for property questions.
  std::string Header(const char* subType) const {
    return std::string(
               "===\r\nSiteName: actions\r\nSiteVersion: 0\r\nSiteURL: http://127.0.0.1/actions\r\n"
               "SiteType: Questions\r\nSiteSubType: ") +
           subType + "\r\n\r\n";
  }
  std::string Local(const char* name) const { return local + "/" + name; }

  const std::string temporary = root + "/tmp";
  const std::string epochPath = root + "/ActionSiteEpoch.txt";
  // Built from epochPath, so it must stay declared after it: members are initialised in the order
  // of declaration.
  const FileLocation epoch{epochPath.c_str()};
  Site* site = nullptr;
  std::string local;
  std::string content;
};

// Answers are compared in blocks, a block being the lines in a row with the same id. A block that
// is new or differs in a single byte is written whole, an equal one is left out, and one missing
// from the new file is not mentioned. In the second case 5 is gone and 7 is equal, so nothing is
// written.
TEST_F(QuestionResultsTest, DifferencesHoldEveryNewOrChangedBlockWhole) {
  const std::string longValue(3100, 'a');
  // A line far longer than any read buffer whose later bytes look like another answer.
  const std::string longLine = "5: " + longValue + "12: z" + std::string(1000, 'b') + "\r\n";
  std::string changedLong = longLine;
  // Offset 4000 lies among the b characters (3108 to 4107), past the false 12, so the difference
  // is found only if the comparison goes on through the long line, and it then belongs to block 5.
  changedLong[4000] = 'c';
  struct Case {
    const char* what;
    std::string oldAnswers;
    std::string newAnswers;
    std::string written;
  };
  // The pair 9 and 10 needs numeric order, since as text 10 would sort first and the two files
  // would fall out of step. The line break is part of the block, so 4: 1 ending in a bare newline
  // counts as changed.
  const Case cases[] = {
      {"6 added, 7 changed, 5 unchanged", "5: a\r\n7: old\r\n", "5: a\r\n6: b\r\n7: new\r\n", "6: b\r\n7: new\r\n"},
      {"5 gone is not reported", "5: a\r\n7: c\r\n", "7: c\r\n", ""},
      {"a block cut short differs in length", "9m: \r\n9m: x\r\n9m: y\r\n", "9m: \r\n9m: x\r\n", "9m: \r\n9m: x\r\n"},
      {"a longer block is written whole", "9m: \r\n9m: x\r\n10: t\r\n", "9m: \r\n9m: x\r\n9m: y\r\n10: t\r\n",
       "9m: \r\n9m: x\r\n9m: y\r\n"},
      {"a change inside a block writes all of it", "3m: \r\n3m: p\r\n3m: q\r\n", "3m: \r\n3m: P\r\n3m: q\r\n",
       "3m: \r\n3m: P\r\n3m: q\r\n"},
      {"an answer turned error", "4: 1\r\n", "4e: None.\r\n", "4e: None.\r\n"},
      {"the line break counts", "4: 1\r\n", "4: 1\n", "4: 1\n"},
      {"a new question after the last old one", "2: x\r\n", "2: x\r\n30: y\r\n", "30: y\r\n"},
      {"ids compare as numbers", "9: a\r\n10: b\r\n", "9: a\r\n10: c\r\n", "10: c\r\n"},
      {"a long line equal in both", longLine + "12: q\r\n", longLine + "12: q\r\n", ""},
      {"a long line differing late is written whole", longLine + "12: q\r\n", changedLong + "12: q\r\n", changedLong},
      {"an empty new file", "1: a\r\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteWholeFile(Local("old"), c.oldAnswers));
    ASSERT_TRUE(WriteWholeFile(Local("new"), c.newAnswers));
    EXPECT_EQ(Differences(Local("new"), Local("old")), c.written);
  }
}

TEST_F(QuestionResultsTest, AMissingOldFileSendsTheNewOneWholeAndAMissingNewOneNothing) {
  ASSERT_TRUE(WriteWholeFile(Local("new"), "1: a\r\n2: b\r\n"));
  EXPECT_EQ(Differences(Local("new"), Local("absent")), "1: a\r\n2: b\r\n");
  EXPECT_EQ(Differences(Local("absent"), Local("new")), "");
}

TEST_F(QuestionResultsTest, PurgeRemovesTheAnswersOfRevisedQuestionsOnly) {
  // One long line belongs to the purged block and one to a kept block, so both dropping and
  // copying must run to the end of the line.
  const std::string longAnswer = "2m: " + std::string(1000, 'x') + "\r\n";
  const std::string keptLong = "3: " + std::string(1000, 'y') + "\r\n";
  const std::string answers = "1: a\r\n2m: \r\n" + longAnswer + keptLong + "12: z\r\n";
  struct Case {
    const char* what;
    const char* oldQuestions;
    const char* newQuestions;
    std::string left;
  };
  // A question is revised when both files have its id and the lines differ, even just in q against
  // Q. Questions in one file alone do not count, so their answers stay. Revising 1 and 12 takes
  // those two and leaves 2 and 3; revising 2 must not touch 12.
  const Case cases[] = {
      {"question 2 revised", "Q1: \"a\"\r\nQ2: \"x\"\r\nQ3: 3\r\nQ12: 1\r\n",
       "Q1: \"a\"\r\nQ2: \"w\"\r\nQ3: 3\r\nQ12: 1\r\n", "1: a\r\n" + keptLong + "12: z\r\n"},
      {"1 and 12 revised", "Q1: 1\r\nQ12: 1\r\n", "Q1: 2\r\nQ12: 2\r\n", "2m: \r\n" + longAnswer + keptLong},
      {"only added", "Q1: 1\r\n", "Q1: 1\r\nQ2: 2\r\n", answers},
      {"only removed", "Q1: 1\r\nQ2: 2\r\n", "Q1: 1\r\n", answers},
      {"the marker is not compared by id but by line", "Q2: 2\r\n", "q2: 2\r\n", "1: a\r\n" + keptLong + "12: z\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteWholeFile(Local("old_qid"), c.oldQuestions));
    ASSERT_TRUE(WriteWholeFile(Local("new_qid"), c.newQuestions));
    ASSERT_TRUE(WriteWholeFile(Local("__results"), answers));
    ReportFile::PurgeRevisedQuestionResults(
        FileLocation(Local("new_qid").c_str()), FileLocation(Local("old_qid").c_str()),
        FileLocation(Local("__results").c_str()), FileLocation(Local("__resultmp").c_str()));
    EXPECT_EQ(ReadWholeFile(Local("__results")), c.left);
    // The temporary path given to the purge must not be left behind, also in the cases that remove
    // nothing.
    EXPECT_FALSE(Exists(Local("__resultmp")));
  }
}

TEST_F(QuestionResultsTest, PurgeWithoutAnswersDoesNothingAndBadFilesRaiseErrors) {
  const FileLocation newQuestions(Local("new_qid").c_str());
  const FileLocation oldQuestions(Local("old_qid").c_str());
  const FileLocation results(Local("__results").c_str());
  const FileLocation temp(Local("__resultmp").c_str());
  ASSERT_TRUE(WriteWholeFile(Local("old_qid"), "Q1: 1\r\n"));
  ASSERT_TRUE(WriteWholeFile(Local("new_qid"), "Q1: 2\r\n"));
  ReportFile::PurgeRevisedQuestionResults(newQuestions, oldQuestions, results, temp);
  EXPECT_FALSE(Exists(Local("__results")));
  EXPECT_FALSE(Exists(Local("__resultmp")));

  ASSERT_TRUE(WriteWholeFile(Local("__results"), "1: a\r\nx: no id\r\n"));
  // The second line has no numeric id, so the purge gives up, and the answers stay as they were
  // although question 1 was revised and its answer came first.
  EXPECT_THROW(ReportFile::PurgeRevisedQuestionResults(newQuestions, oldQuestions, results, temp), FormatError);
  EXPECT_EQ(ReadWholeFile(Local("__results")), "1: a\r\nx: no id\r\n");

  // The length is given because the text starts with a zero byte, at which the constructor from a
  // plain literal would stop. The 8 bytes are the zero, the five of Q1: 2 and the two of the line
  // break.
  ASSERT_TRUE(WriteWholeFile(Local("new_qid"), std::string("\0Q1: 2\r\n", 8)));
  EXPECT_THROW(ReportFile::PurgeRevisedQuestionResults(newQuestions, oldQuestions, results, temp), FormatError);
  const FileLocation missing(Local("missing_qid").c_str());
  EXPECT_THROW(ReportFile::PurgeRevisedQuestionResults(missing, oldQuestions, results, temp), FileIOError);
}

TEST_F(QuestionResultsTest, TheManagersPurgeUsesTheActionSitesFilesAndDropsThemOnAnError) {
  const std::string oldQuestions = content + "/columns_qid";
  // The gathered questions are the new ones and those in the site folder the old ones. The answer
  // files are not passed: the manager finds them through the current action site.
  const std::string newQuestions = std::string(site->gatherFolder.FullPathName()) + "/columns_qid";
  ASSERT_TRUE(WriteWholeFile(oldQuestions, "Q1: 1\r\nQ2: 2\r\n"));
  ASSERT_TRUE(WriteWholeFile(newQuestions, "Q1: 1\r\nQ2: 3\r\n"));
  ASSERT_TRUE(WriteWholeFile(Local("__results"), "1: 1\r\n2: 2\r\n"));
  ReportManager::The().PurgeRevisedQuestionResults(FileLocation(newQuestions.c_str()),
                                                   FileLocation(oldQuestions.c_str()));
  EXPECT_EQ(ReadWholeFile(Local("__results")), "1: 1\r\n");

  // An answer without an id: both property answer files go.
  ASSERT_TRUE(WriteWholeFile(Local("__results"), "2: 2\r\n: x\r\n"));
  ASSERT_TRUE(WriteWholeFile(Local("__resultmp"), "1: 1\r\n"));
  // Where ReportFile throws for a line without an id, the manager lets no exception out and
  // removes both files. With no accepted answers left, the next report counts the property answers
  // as new.
  ReportManager::The().PurgeRevisedQuestionResults(FileLocation(newQuestions.c_str()),
                                                   FileLocation(oldQuestions.c_str()));
  EXPECT_FALSE(Exists(Local("__results")));
  EXPECT_FALSE(Exists(Local("__resultmp")));

  // Without an action site nothing is touched.
  ASSERT_TRUE(WriteWholeFile(Local("__results"), "2: 2\r\n"));
  ActionManager::The().SetActionSite(nullptr);
  ReportManager::The().PurgeRevisedQuestionResults(FileLocation(newQuestions.c_str()),
                                                   FileLocation(oldQuestions.c_str()));
  EXPECT_EQ(ReadWholeFile(Local("__results")), "2: 2\r\n");
}

// The gather compares the question file it brought with the one in the site folder. A revised
// question has two effects: its answer is purged, and ForceColumnUpdate turns true. If nothing was
// gathered, neither happens.
TEST_F(QuestionResultsTest, AGatherWithRevisedPropertyQuestionsPurgesAndForcesTheColumns) {
  struct Case {
    const char* what;
    const char* current;   // null: none
    const char* gathered;  // null: none
    bool revised;
  };
  const Case cases[] = {
      {"revised", "Q1: 1\r\nQ2: 2\r\n", "Q1: 1\r\nQ2: 5\r\n", true},
      {"unchanged", "Q1: 1\r\nQ2: 2\r\n", "Q1: 1\r\nQ2: 2\r\n", false},
      {"none gathered", "Q1: 1\r\nQ2: 2\r\n", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh manager for each case, because the forced update of the first could still be set in
    // the others.
    ReportManager::ResetForTests();
    const std::string current = content + "/columns_qid";
    const std::string gathered = std::string(site->gatherFolder.FullPathName()) + "/columns_qid";
    std::remove(gathered.c_str());
    if (c.current) {
      ASSERT_TRUE(WriteWholeFile(current, c.current));
    }
    if (c.gathered) {
      ASSERT_TRUE(WriteWholeFile(gathered, c.gathered));
    }
    ASSERT_TRUE(WriteWholeFile(Local("__results"), "1: 1\r\n2: 2\r\n"));
    STDFileList list;
    GatherManager::CheckActionSiteEpoch(list, *site);
    EXPECT_EQ(ReadWholeFile(Local("__results")), c.revised ? "1: 1\r\n" : "1: 1\r\n2: 2\r\n");
    EXPECT_EQ(ReportManager::The().ForceColumnUpdate(), c.revised);
  }
}

TEST_F(QuestionResultsTest, AnalysisAnswersGoAsDifferencesOrWholeWithAPendingRefresh) {
  // A .qtp file holds the newly evaluated answers and the .qid file of the same name the accepted
  // ones. Here 42 has both, 7 has new answers alone and 9 accepted ones alone.
  ASSERT_TRUE(WriteWholeFile(Local("__42.qtp"), "1: same\r\n2: new\r\n"));
  ASSERT_TRUE(WriteWholeFile(Local("__42.qid"), "1: same\r\n2: old\r\n"));
  ASSERT_TRUE(WriteWholeFile(Local("__7.qtp"), "1: fresh\r\n"));
  ASSERT_TRUE(WriteWholeFile(Local("__9.qid"), "3: kept\r\n"));
  ASSERT_EQ(mkdir(Local("__dir.qtp").c_str(), 0700), 0);  // folders are passed over
  auto analysis = [&](ReportFile& report) { ReportManager::The().AddAnalysisResults(*site, report); };

  // Directory order: "__42.qtp" before "__7.qtp".
  EXPECT_EQ(Written(analysis), Header("ActionResults") + "2: new\r\n" + "1: fresh\r\n");

  // A refresh turns the comparison off: 42 now includes its unchanged answer 1, with answer 2
  // taken from the new file, and 9 is sent from its accepted file.
  ReportManager::The().SetRefreshPending();
  EXPECT_EQ(Written(analysis), Header("ActionResults") + "1: same\r\n2: new\r\n" + "1: fresh\r\n" + "3: kept\r\n");
}

TEST_F(QuestionResultsTest, UnchangedAnalysisAnswersStillWriteTheSectionHeader) {
  auto analysis = [&](ReportFile& report) { ReportManager::The().AddAnalysisResults(*site, report); };
  EXPECT_EQ(Written(analysis), "");  // no answer files: no section
  ASSERT_TRUE(WriteWholeFile(Local("__42.qtp"), "1: same\r\n"));
  ASSERT_TRUE(WriteWholeFile(Local("__42.qid"), "1: same\r\n"));
  // A .qtp file is enough for the header, even if the comparison then adds no line below it.
  EXPECT_EQ(Written(analysis), Header("ActionResults"));
  // Accepted answers alone are sent only with a pending refresh.
  std::remove(Local("__42.qtp").c_str());
  EXPECT_EQ(Written(analysis), "");
}

// The questions are the same in all cases and give the same answers, so the accepted file and the
// refresh flag decide the outcome. When anything is reported, __resultmp holds the full answers,
// not the differences, because it later replaces __results.
TEST_F(QuestionResultsTest, RetrievedPropertiesAreEvaluatedComparedAndSentWhenTheyChanged) {
  ASSERT_TRUE(WriteWholeFile(content + "/columns_qid", "Q1: \"one\"\r\nQ2: \"a\";\"b\"\r\n"));
  const std::string answers = "1: one\r\n2m: \r\n2m: a\r\n2m: b\r\n";
  struct Case {
    const char* what;
    const char* accepted;  // "__results"; null: none
    bool refresh;
    bool reported;
    std::string body;
  };
  const Case cases[] = {
      {"nothing accepted yet: all answers", nullptr, false, true, answers},
      {"unchanged: nothing", answers.c_str(), false, false, ""},
      {"one block changed", "1: two\r\n2m: \r\n2m: a\r\n2m: b\r\n", false, true, "1: one\r\n"},
      {"the plural changed", "1: one\r\n2m: \r\n2m: a\r\n", false, true, "2m: \r\n2m: a\r\n2m: b\r\n"},
      {"a refresh sends them whole", answers.c_str(), true, true, answers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportManager::ResetForTests();
    if (c.refresh) ReportManager::The().SetRefreshPending();
    std::remove(Local("__results").c_str());
    std::remove(Local("__resultmp").c_str());
    if (c.accepted) {
      ASSERT_TRUE(WriteWholeFile(Local("__results"), c.accepted));
    }
    bool reported = !c.reported;
    const std::string written =
        Written([&](ReportFile& report) { reported = ReportManager::The().AddRetrievedProperties(*site, report); });
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(written, c.reported ? Header("RetrievedProperties") + c.body : "");
    // "__resultmp" stays exactly when the properties were reported.
    EXPECT_EQ(Exists(Local("__resultmp")), c.reported);
    if (c.reported) {
      EXPECT_EQ(ReadWholeFile(Local("__resultmp")), answers);
    }
  }
}

TEST_F(QuestionResultsTest, EmptyPropertyAnswersCountAsChangedOnlyAgainstNonEmptyOnes) {
  // A question file without a question line evaluates to no answers. Next to an empty accepted
  // file that is no change; next to 1: one it is, and the report then has a section header with no
  // answers below it.
  ASSERT_TRUE(WriteWholeFile(content + "/columns_qid", "no questions here\r\n"));
  auto properties = [&](bool* reported) {
    return Written([&](ReportFile& report) { *reported = ReportManager::The().AddRetrievedProperties(*site, report); });
  };
  bool reported = true;
  ASSERT_TRUE(WriteWholeFile(Local("__results"), ""));
  EXPECT_EQ(properties(&reported), "");
  EXPECT_FALSE(reported);
  ASSERT_TRUE(WriteWholeFile(Local("__results"), "1: one\r\n"));
  EXPECT_EQ(properties(&reported), Header("RetrievedProperties"));
  EXPECT_TRUE(reported);
  EXPECT_EQ(ReadWholeFile(Local("__resultmp")), "");

  std::remove((content + "/columns_qid").c_str());  // no question file: nothing at all
  std::remove(Local("__resultmp").c_str());
  EXPECT_EQ(properties(&reported), "");
  EXPECT_FALSE(reported);
  EXPECT_FALSE(Exists(Local("__resultmp")));
}

TEST_F(QuestionResultsTest, DiffComparesWithTheAcceptedAnswersInMemoryOrSpilled) {
  const std::string big(40000, 'v');  // beyond the memory capacity: spilled to disk
  std::string bigChanged = big;
  // Just the last of the 40000 bytes differs, so the comparison has to read the spilled answers to
  // their end.
  bigChanged[39999] = 'w';
  struct Case {
    const char* what;
    std::string fresh;
    // Used as a flag: null means no __results file, and any text means one with acceptedText in
    // it, which may be empty.
    const char* accepted;  // null: none
    std::string acceptedText;
    bool differs;
  };
  // A missing accepted file counts as empty, so it differs from fresh answers but not from none.
  const Case cases[] = {
      {"both empty", "", "", "", false},
      {"fresh empty, accepted not", "", "x", "1: a\r\n", true},
      {"fresh empty, none accepted", "", nullptr, "", false},
      {"none accepted", "1: a\r\n", nullptr, "", true},
      {"equal", "1: a\r\n", "x", "1: a\r\n", false},
      {"same length, other bytes", "1: a\r\n", "x", "1: b\r\n", true},
      {"other length", "1: a\r\n", "x", "1: ab\r\n", true},
      {"spilled and equal", big, "x", big, false},
      {"spilled, last byte differs", big, "x", bigChanged, true},
  };
  const std::string temp = Local("__resultmp");
  const FileLocation tempLocation(temp.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(Local("__results").c_str());
    if (c.accepted) {
      ASSERT_TRUE(WriteWholeFile(Local("__results"), c.acceptedText));
    }
    MemoryFile fresh(tempLocation, ReportManager::cMaxQidMemorySize);
    fresh << ConstData(c.fresh.data(), c.fresh.size());
    EXPECT_EQ(ReportManager::The().DiffQuestionResults(fresh), c.differs);
  }
  ActionManager::The().SetActionSite(nullptr);
  MemoryFile fresh(tempLocation, ReportManager::cMaxQidMemorySize);
  fresh << ConstData("1: a\r\n");
  EXPECT_FALSE(ReportManager::The().DiffQuestionResults(fresh));  // no action site
}

TEST_F(QuestionResultsTest, EvaluationRunsUnderTheActionSiteAndRestoresTheContext) {
  Site* other = MakeSite("other");
  ASSERT_NE(other, nullptr);
  const std::string questions = content + "/columns_qid";
  ASSERT_TRUE(WriteWholeFile(questions, "Q1: current site\r\nQ2: \"two\"\r\n"));
  // Another site is made current and the index set to 5 beforehand. The answer "actions" to
  // question 1 shows that the evaluation switched to the action site, and the checks after it show
  // that both values came back.
  SiteMapHolder::SetCurrentSiteMap(other->map);
  AdviceList::TheAdviceList().currentIndex = 5;
  const std::string temp = Local("__resultmp");
  const FileLocation tempLocation(temp.c_str());
  {
    MemoryFile out(tempLocation, ReportManager::cMaxQidMemorySize);
    EXPECT_TRUE(EvaluateQuestionFile(site, FileLocation(questions.c_str()), out));
    out.WriteToFile();
  }
  EXPECT_EQ(ReadWholeFile(temp), "1: actions\r\n2: two\r\n");
  EXPECT_EQ(SiteMapHolder::GetCurrentSiteMap(), other->map);
  EXPECT_EQ(AdviceList::TheAdviceList().currentIndex, 5u);

  // A stop request ends it early and still restores the context.
  ControlManager::SetStopRequest();
  {
    MemoryFile out(tempLocation, ReportManager::cMaxQidMemorySize);
    EXPECT_FALSE(EvaluateQuestionFile(site, FileLocation(questions.c_str()), out));
  }
  EXPECT_EQ(SiteMapHolder::GetCurrentSiteMap(), other->map);
  EXPECT_EQ(AdviceList::TheAdviceList().currentIndex, 5u);
  // Both are process-wide and one points at this test's site, so they are set back to none by
  // hand.
  SiteMapHolder::SetCurrentSiteMap(nullptr);
  AdviceList::TheAdviceList().currentIndex = AdviceList::cNoIndex;
}

TEST_F(QuestionResultsTest, AcceptedPropertiesReplaceTheKeptOnesByRenaming) {
  ASSERT_TRUE(WriteWholeFile(Local("__results"), "1: old\r\n"));
  ASSERT_TRUE(WriteWholeFile(Local("__resultmp"), "1: new\r\n"));
  struct stat sent;
  ASSERT_EQ(stat(Local("__resultmp").c_str(), &sent), 0);
  ReportManager::The().ReplacePersistentQuestionResults();
  struct stat kept;
  ASSERT_EQ(stat(Local("__results").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, sent.st_ino);  // the same file, renamed, not a copy
  EXPECT_EQ(ReadWholeFile(Local("__results")), "1: new\r\n");
  EXPECT_FALSE(Exists(Local("__resultmp")));

  // Nothing was sent: no answers are known to the server.
  ReportManager::The().ReplacePersistentQuestionResults();
  EXPECT_FALSE(Exists(Local("__results")));
}

TEST_F(QuestionResultsTest, DeletingAnAnalysisRemovesItsAnswerFiles) {
  // Ids 421 and 4 share digits with 42 and must survive its deletion, which rules out matching
  // file names by prefix.
  for (const char* name : {"__42.qtp", "__42.qid", "__421.qid", "__4.qtp"})
    ASSERT_TRUE(WriteWholeFile(Local(name), "1: x\r\n"));
  Site* content = MakeSite("content");
  ASSERT_NE(content, nullptr);
  ReportManager::The().NotifyDeletionAction(42, *content);  // the answers live with the action site
  EXPECT_FALSE(Exists(Local("__42.qtp")));
  EXPECT_FALSE(Exists(Local("__42.qid")));
  EXPECT_TRUE(Exists(Local("__421.qid")));
  EXPECT_TRUE(Exists(Local("__4.qtp")));
  ReportManager::The().NotifyDeletionAction(42, *site);  // already gone: no error

  // Through the gather's deletion hook.
  GatherManager::NotifyActionDeleted(4, *site);
  EXPECT_FALSE(Exists(Local("__4.qtp")));

  ActionManager::The().SetActionSite(nullptr);
  ReportManager::The().NotifyDeletionAction(421, *site);
  EXPECT_TRUE(Exists(Local("__421.qid")));
}

TEST_F(QuestionResultsTest, ARemovedOperatorSiteTakesTheAnswersOfItsCompletedMessages) {
  // A digest with id 1 that holds two messages, 11 and 12. The two inner ones are the leaves,
  // whose answers the removal of an operator site can take.
  constexpr const char cTwoActions[] =
      "Content-Type: multipart/digest; boundary=\"f\"\r\n"
      "X-Sorvel-Id: 1\r\n"
      "\r\n"
      "--f\r\n"
      "\r\n"
      "X-Sorvel-Id: 11\r\n"
      "\r\n"
      "a\r\n"
      "--f\r\n"
      "\r\n"
      "X-Sorvel-Id: 12\r\n"
      "\r\n"
      "b\r\n"
      "--f--\r\n";
  Site* operatorSite =
      Site::CreateSite(SiteType(true, true, 3, "op"), URL(ConstData("http://127.0.0.1/operator")), "op", "from");
  ASSERT_NE(operatorSite, nullptr);
  Site* plain = MakeSite("plain");
  ASSERT_NE(plain, nullptr);
  // Both sites carry the same ids, so the first removal would delete the answer files if it did
  // not look at the kind of site.
  IndexFile(operatorSite, "actions.fxf", cTwoActions);
  IndexFile(plain, "plain.fxf", cTwoActions);
  for (const char* name : {"__1.qid", "__11.qtp", "__11.qid", "__12.qid"})
    ASSERT_TRUE(WriteWholeFile(Local(name), "1: x\r\n"));

  ReportManager::The().NotifyDeletionSite(*plain);  // not an operator site: nothing
  EXPECT_TRUE(Exists(Local("__11.qtp")));

  // Message 12's entry is not complete: its answers stay. The digest (1) is no leaf.
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i) {
    // The id alone is not enough, because the plain site has a message 12 too.
    if (&list[i].GetSite() != operatorSite || list[i].id != 12) continue;
    // The flags are changed on a copy, so the entry is not updated until PatchFlags is given that
    // copy.
    MessageFlags flags = list[i].flags;
    flags.Set(MessageFlags::cComplete, false);
    list[i].PatchFlags(flags);
  }
  ReportManager::The().NotifyDeletionSite(*operatorSite);
  EXPECT_FALSE(Exists(Local("__11.qtp")));
  EXPECT_FALSE(Exists(Local("__11.qid")));
  EXPECT_TRUE(Exists(Local("__12.qid")));
  EXPECT_TRUE(Exists(Local("__1.qid")));
}

}  // namespace
