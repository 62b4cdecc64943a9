// The report manager's question results: the analysis answers and the retrieved
// properties of the action site, what a report sends of them, what an accepted report
// keeps, and the purging of answers whose questions were revised or whose analyses went.
#include <cstring>
#include <string>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Foundation/MemoryFile.h"
#include "Platform/Universe/Foundation/MemoryFileCloser.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdviceList/AnalysisProcessor.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/Qider.h"
#include "VYRClient/ServerExchange/ReportFile.h"
#include "VYRClient/ServerExchange/ReportManager.h"

namespace {

// Question files are evaluated, and property answers compared, this many bytes at a time.
constexpr size_t cChunkBytes = 1024;
// Property answers longer than this are written as an error line.
constexpr unsigned long cValueLimit = 1024;

bool IsFile(const FileLocation& location) {
  FileItem item;
  return item.TryToGet(location) && item.IsFile();
}

FileLocation LocalFile(const Site& site, const char* name) { return MakeCheckedFileLocation(site.dataFolder, name); }

// "__" + the id in decimal + the extension.
FileLocation AnswerFile(const Site& site, unsigned long id, const char* extension) {
  Stringy name("__");
  name += Stringy(id);
  name += extension;
  return LocalFile(site, name.GetText());
}

// The same name with the other extension; the name ends with `from`.
FileLocation Twin(const Site& site, const char* name, const char* from, const char* to) {
  std::string twin(name, std::strlen(name) - std::strlen(from));
  twin += to;
  return LocalFile(site, twin.c_str());
}

// The name after the last "/".
const char* BaseName(const FileLocation& location) {
  const char* path = location.FullPathName();
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Restores the engine's current site and the advice list's current entry, also when an
// evaluation throws.
class EvaluationScope {
public:
  EvaluationScope() : site(SiteMapHolder::GetCurrentSiteMap()), index(AdviceList::TheAdviceList().currentIndex) {}
  ~EvaluationScope() {
    SiteMapHolder::SetCurrentSiteMap(site);
    AdviceList::TheAdviceList().currentIndex = index;
  }
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;

private:
  const SiteMap* site;
  uint32_t index;
};

}  // namespace

bool EvaluateQuestionFile(const Site* actionSite, const FileLocation& questions, MemoryFile& out) {
  EvaluationScope scope;
  FileReadingPath file(questions);
  if (ControlManager::The().GetStopRequest()) return false;
  SiteMapHolder::SetCurrentSiteMap(actionSite ? actionSite->map : nullptr);
  AdviceList::TheAdviceList().currentIndex = AdviceList::cNoIndex;

  MemoryFileCloser closer(out, MemoryFileCloser::crlf);
  QidReceiver receiver(closer, AdviceListReceiver::context, cValueLimit);
  LineMaker lines(receiver);
  lines.Start();
  unsigned char chunk[cChunkBytes];
  for (FileReadingLoop loop(Data(chunk, sizeof chunk), file, 0); loop.Unfinished(); ++loop) {
    lines.Receive(loop.Current());
    if (ControlManager::The().GetStopRequest()) return false;
  }
  lines.ReceiveEnd();
  return true;
}

void ReportManager::AddAnalysisResults(const Site& actionSite, ReportFile& report) {
  bool header = false;
  auto writeHeader = [&] {
    if (header) return;
    report.AddQuestionResultsHeader(&actionSite, true);
    header = true;
  };
  const bool whole = RefreshPending();
  {
    FileLoop loop;
    for (loop.WildcardStart(actionSite.dataFolder, "__*.qtp"); loop.Unfinished(); ++loop) {
      if (loop.Item().IsDirectory()) continue;
      writeHeader();
      if (whole)
        report.AddFile(loop.Current());
      else
        report.AddQuestionResultsDifferences(
            loop.Current(), Twin(actionSite, BaseName(loop.Current()), cAnalysisTempExtension, cAnalysisExtension));
    }
  }
  if (!whole) return;
  // A complete report carries every analysis's answers, also those already accepted.
  FileLoop loop;
  for (loop.WildcardStart(actionSite.dataFolder, "__*.qid"); loop.Unfinished(); ++loop) {
    if (loop.Item().IsDirectory()) continue;
    if (FileItem::Exists(Twin(actionSite, BaseName(loop.Current()), cAnalysisExtension, cAnalysisTempExtension)))
      continue;
    writeHeader();
    report.AddFile(loop.Current());
  }
}

bool ReportManager::AddRetrievedProperties(const Site& actionSite, ReportFile& report) {
  const FileLocation questions = MakeCheckedFileLocation(actionSite.siteFolder, cPropertyQuestionsName);
  const FileLocation answers = LocalFile(actionSite, cPropertyAnswersNewName);
  const FileLocation accepted = LocalFile(actionSite, cPropertyAnswersName);
  MemoryFile memory(answers, cMaxQidMemorySize);
  if (!FileItem::Exists(questions)) return false;
  // A stop leaves partial answers, which are compared and may be sent; the report
  // itself then stops at its post.
  EvaluateQuestionFile(&actionSite, questions, memory);
  const bool whole = RefreshQuestionResults();
  if (!whole && !DiffQuestionResults(memory)) return false;
  memory.WriteToFile();
  report.AddQuestionResultsHeader(&actionSite, false);
  if (whole)
    report.AddFile(answers);
  else
    report.AddQuestionResultsDifferences(answers, accepted);
  return true;
}

bool ReportManager::DiffQuestionResults(MemoryFile& results) {
  SiteLoop sites;
  while (sites.Unfinished() && !ActionManager::The().IsActionSite(sites.Current())) ++sites;
  const Site* site = sites.Current();
  if (site == nullptr) return false;
  results.Start();
  const FileLocation accepted = LocalFile(*site, cPropertyAnswersName);
  FileItem item;
  const bool exists = item.TryToGet(accepted);
  if (results.Length() == 0) return exists && item.Length() != 0;
  if (!exists || static_cast<uint64_t>(item.Length()) != results.Length()) return true;

  FileReadingPath file(accepted);
  unsigned char stored[cChunkBytes];
  unsigned char fresh[cChunkBytes];
  for (FileReadingLoop loop(Data(stored, sizeof stored), file, 0); loop.Unfinished(); ++loop) {
    const ConstData chunk = loop.Current();
    Buffer mine(fresh, chunk.Length());
    while (!mine.IsFull() && results.Unfinished()) {
      const size_t before = mine.WrittenLength();
      results >> mine;
      if (mine.WrittenLength() == before) return true;
    }
    if (!(mine.Written() == chunk)) return true;
  }
  return false;
}

void ReportManager::ReplacePersistentQuestionResults() {
  const Site* site = ActionManager::The().GetActionSite();
  if (site == nullptr) return;
  const FileLocation accepted = LocalFile(*site, cPropertyAnswersName);
  const FileLocation sent = LocalFile(*site, cPropertyAnswersNewName);
  // Renamed over the old answers in one step, so a failure keeps what the server had.
  if (IsFile(sent))
    FileUtilities::ForceMoveFile(sent, accepted);
  else
    FileUtilities::ForceNonexistence(accepted);
}

void ReportManager::PurgeRevisedQuestionResults(const FileLocation& newQuestions, const FileLocation& oldQuestions) {
  const Site* site = ActionManager::The().GetActionSite();
  if (site == nullptr) return;
  const FileLocation accepted = LocalFile(*site, cPropertyAnswersName);
  const FileLocation temp = LocalFile(*site, cPropertyAnswersNewName);
  try {
    ReportFile::PurgeRevisedQuestionResults(newQuestions, oldQuestions, accepted, temp);
  } catch (...) {
    // Without the accepted answers the next report sends all of them whole.
    try {
      FileUtilities::ForceNonexistence(accepted);
      FileUtilities::ForceNonexistence(temp);
    } catch (const FileIOError&) {
    }
  }
}

void ReportManager::NotifyDeletionAction(unsigned long id, const Site&) {
  // Analysis answers always live with the action site, whichever site the message had.
  const Site* site = ActionManager::The().GetActionSite();
  if (site == nullptr) return;
  FileUtilities::ForceNonexistence(AnswerFile(*site, id, cAnalysisTempExtension));
  FileUtilities::ForceNonexistence(AnswerFile(*site, id, cAnalysisExtension));
}

void ReportManager::NotifyDeletionSite(const Site& site) {
  if (!site.IsOperatorSite()) return;
  AdviceList& list = AdviceList::TheAdviceList();
  const unsigned long count = list.Count();
  for (unsigned long i = 0; i < count; ++i) {
    const MessageLocation& entry = list[i];
    if (entry.flags.Leaf() && entry.flags.Complete() && &entry.GetSite() == &site) NotifyDeletionAction(entry.id, site);
  }
}
