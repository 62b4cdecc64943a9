#include "VYRClient/ServerExchange/ReportManager.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "Platform/Universe/Time/Instant.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionContent.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationFile.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/ReportFile.h"
#include "VYRClient/ServerExchange/TranslateReport.h"

namespace {

// The report manager's module state.
struct ReportState {
  bool forceColumnUpdate = false;
  bool refreshQuestionResults = false;
  bool refreshPending = false;
  Instant lastReportFailureTime = Instant::Never();
  Instant lastReportTime = Instant(0);
  bool reportedBefore = false;  // whether SendChangesOnce ran in this process
  ReportManager::Clock clock = nullptr;
};

ReportState state;

Instant Now() { return state.clock ? state.clock() : Instant::Now(); }

constexpr int64_t cMicrosecondsPerSecond = 1000000;
constexpr const char* cUnsubscribePattern = "__*.usd";
constexpr const char* cPendingAnswersPattern = "__*.qtp";
constexpr const char* cPendingAnswersExtension = ".qtp";
constexpr const char* cAnswersExtension = ".qid";
constexpr unsigned cUnsubscribeSlots = 10;

bool StopRequested() { return ControlManager::The().GetStopRequest(); }

FileLocation EpochFileOf(const Site* actionSite) {
  if (actionSite == nullptr) return FileLocation();
  return FileLocation(actionSite->siteFolder, ReportManager::cEpochFilename);
}

// The kind bit the message's content gives it.
uint8_t KindOfContent(const MessageLocation& message) {
  const MIMEType related = MIMEType::Lookup(MIMEMajorType::cMultipart, ConstData("related"));
  const MIMEType action = MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-vantir-teskclient-action"));
  const MIMEType analysis = MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-vantir-teskclient-analysis"));
  ActionContent content;
  try {
    ActionContentFiller filler(content, *message.file, message.range.start, message.range.Length());
  } catch (const MessageFormatError&) {
    return EvaluationState::cPlainKind;
  }
  if (content.topType == analysis) return EvaluationState::cAnalysisKind;
  if (content.topType == related && content.furtherParts.Count() == 1 && content.furtherParts[0].type == action)
    return EvaluationState::cActionKind;
  return EvaluationState::cPlainKind;
}

// Writes a site's header before the site's first line, so a run of one site's lines
// has one header. It borrows the report and the slot naming the last site given one.
class SiteHeaderWriter {
public:
  SiteHeaderWriter(ReportFile& report, Site*& lastHeaderSite) : report(report), last(lastHeaderSite) {}

  void Before(Site* site) {
    if (last == site) return;
    report.AddSiteHeader(site);
    last = site;
  }
  bool Wrote(const Site* site) const { return last == site; }

private:
  ReportFile& report;
  Site*& last;
};

// The pending answer files "__<id>.qtp", each with the sent answers "__<id>.qid" it
// replaces.
std::vector<std::pair<FileLocation, FileLocation>> PendingAnswers(const FileLocation& folder) {
  std::vector<std::pair<FileLocation, FileLocation>> moves;
  FileLoop loop;
  for (loop.WildcardStart(folder, cPendingAnswersPattern); loop.Unfinished(); ++loop) {
    const char* name = loop.Item().Name();
    const size_t stem = std::strlen(name) - std::strlen(cPendingAnswersExtension);
    Stringy target(name, static_cast<unsigned long>(stem));
    target += cAnswersExtension;
    moves.emplace_back(loop.Current(), MakeCheckedFileLocation(folder, target.GetText()));
  }
  return moves;
}

// The files of the folder that match the pattern, listed before any is touched.
std::vector<FileLocation> Matching(const FileLocation& folder, const char* pattern) {
  std::vector<FileLocation> found;
  FileLoop loop;
  for (loop.WildcardStart(folder, pattern); loop.Unfinished(); ++loop) found.push_back(loop.Current());
  return found;
}

// The recording of a posted report's acceptance, step by step: a step that fails is
// named in the trace with the error, and the steps after it still run, so one site that
// cannot be saved or one file that cannot be removed leaves the rest recorded.
class AcceptanceRecording {
public:
  template <class Step>
  void Run(const std::string& what, Step step) {
    try {
      step();
    } catch (...) {
      Failed(what);
    }
  }
  // Inside a handler: names the step and the error being handled.
  static void Failed(const std::string& what) {
    const char* error = "unexpected error";
    try {
      error = FileErrorMessage::GetErrorMessage();
    } catch (...) {
    }
    const std::string line =
        "ReportManager - report posted; recording its acceptance failed: " + what + " (" + error + ")";
    EMsg::DebugMessage(line.c_str());
  }
};

std::string Named(const char* what, const FileLocation& location) {
  return std::string(what) + " " + location.FullPathName();
}

std::string Named(const char* what, const Site& site) {
  return std::string(what) + " " + (site.name.GetText() ? site.name.GetText() : "");
}

}  // namespace

PostHeaderHandler::PostHeaderHandler(const Stringy& agentName, const char* first, const char* second, const char* third,
                                     const Stringy& contentType)
    : TESKClientHeaderHandler(agentName, first, second, third), contentType(contentType) {}

void PostHeaderHandler::ProcessRequestHeader(Stringy& request) {
  TESKClientHeaderHandler::ProcessRequestHeader(request);
  request += "x-vantir-teskclient: 1\r\n";
  request += "Pragma: no-cache\r\n";
  request += "Cache-Control: no-cache\r\n";
  if (contentType.GetLength() != 0) {
    request += "content-type:";
    request += contentType;
    request += "\r\n";
  }
}

ReportManager& ReportManager::The() {
  static ReportManager manager;
  return manager;
}

ReportManager::~ReportManager() { EMsg::DebugMessage("ReportManager destructor"); }

void ReportManager::ResetForTests() { state = ReportState(); }

void ReportManager::SetClockForTests(Clock clock) { state.clock = clock; }

void ReportManager::SetRefreshPending() {
  for (SiteLoop sites; sites.Unfinished(); ++sites)
    for (MessageFileLoop files(sites); files.Unfinished(); ++files) files.Current()->reportAbsolute = true;
  state.forceColumnUpdate = true;
  state.refreshQuestionResults = true;
  state.refreshPending = true;
}

bool ReportManager::SendChanges(bool translate) { return SendChangesOnce(true, translate); }

bool ReportManager::SendAll(bool translate) {
  SetRefreshPending();
  return SendChanges(translate);
}

namespace {

// Whether a report may be built now: none while a client reset is pending or the agent
// is unregistered, nor within the minimum interval after the last accepted one.
bool ReadyToReport(const Instant& now) {
  if (!state.reportedBefore) {
    state.reportedBefore = true;
    state.lastReportTime = Instant(0);
  }
  EMsg::VerboseMessage("Entering Reporting Logic.");
  ControlManager& control = ControlManager::The();
  if (control.GetClientResetPending()) {
    EMsg::VerboseMessage("Not sending report because client reset is pending.");
    return false;
  }
  if (control.IsUnregistered()) {
    EMsg::VerboseMessage("Not sending report because client is not registered.");
    return false;
  }
  int64_t distance = (now - state.lastReportTime).Microseconds();
  if (distance < 0) distance = -distance;  // a clock set back must not hold reports up
  if (distance < static_cast<int64_t>(OptionsManager::The().MinimumReportInterval()) * cMicrosecondsPerSecond) {
    EMsg::VerboseMessage("Not sending report because client minimum report interval has not yet been reached.");
    return false;
  }
  return true;
}

// The lines of one site's messages among the first `count` entries; true when the
// running action (activeId, 0 for none) is one of them.
bool AddSiteMessageLines(Site& site, uint32_t activeId, unsigned long count, SiteHeaderWriter& headers,
                         ReportFile& report) {
  ReportManager& reports = ReportManager::The();
  AdviceList& list = AdvicePool::TheAdvicePool().list;
  bool found = false;
  for (unsigned long i = 0; i < count; ++i) {
    MessageLocation& entry = list[i];
    if (!entry.flags.Leaf() || entry.file->site != &site) continue;
    if (activeId != 0 && site.IsAnyActionSite() && entry.id == activeId) found = true;
    if (site.IsOperatorSite()) continue;
    const bool absolute = entry.file->reportAbsolute;
    if (!reports.ReportThisSorvel(absolute, entry)) continue;
    headers.Before(&site);
    if (!absolute || entry.flags.UserNotify())
      report.AddSorvelStateDiff(entry);
    else
      report.AddSorvelStateAbsolute(entry);
  }
  return found;
}

// Every site's message lines, then its changed or missing files; a site with lines or
// changes is saved.
void AddMessageLines(ReportFile& report, unsigned long count) {
  OptionsManager& options = OptionsManager::The();
  Site* lastHeaderSite = nullptr;
  SiteHeaderWriter headers(report, lastHeaderSite);
  uint32_t activeId = options.GetActiveActionId();
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    const bool found = AddSiteMessageLines(*site, activeId, count, headers, report);
    if (!site->IsAnyActionSite()) ReportManager::The().AddProblematicFiles(site, &lastHeaderSite, report);
    if (headers.Wrote(site) || site->changed) {
      site->Save();
      // The saved site holds the running action's state: its id is let go.
      if (found) {
        options.SetActiveActionId(0);
        activeId = 0;
      }
    }
  }
}

// The whole report: deleted messages, message lines, pending sections and question
// results, then its end. True when the retrieved properties were written.
bool BuildReport(ReportFile& report, Site* actionSite, unsigned long count) {
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    const FileLocation deleted = StoragePath::GetSiteDeletedStoreLocation(site->name);
    if (!FileItem::Exists(deleted)) continue;
    report.AddSiteHeader(site);
    report.AddFile(deleted);
  }
  AddMessageLines(report, count);

  bool propertiesWritten = false;
  if (actionSite != nullptr) {
    ReportManager& reports = ReportManager::The();
    FileLoop pending;
    for (pending.WildcardStart(actionSite->dataFolder, cUnsubscribePattern); pending.Unfinished(); ++pending)
      report.AddFile(pending.Current());
    reports.AddAnalysisResults(*actionSite, report);
    if (state.forceColumnUpdate || report.Created())
      propertiesWritten = reports.AddRetrievedProperties(*actionSite, report);
  }
  report.ReportEnd();
  return propertiesWritten;
}

// Whether the built report goes out: it has content, and is in the old format when
// asked for.
bool ReadyToPost(ReportFile& report, bool translate) {
  if (!report.Created()) {
    EMsg::VerboseMessage("Not sending report because nothing changed on client.");
    return false;
  }
  if (!translate) return true;
  try {
    TranslateReport(FileLocation(report.GetPath()));
  } catch (...) {
    EMsg::DebugMessage("Not sending report because unable to translate report to old format");
    return false;
  }
  return true;
}

// The server knows the notified states now; actions and analyses report otherwise.
// Only the first message that fails is named, the others are still tried.
void ClearReportedNotifyFlags(unsigned long count) {
  AdviceList& list = AdvicePool::TheAdvicePool().list;
  bool notifyFailed = false;
  for (unsigned long i = 0; i < count; ++i) {
    const MessageLocation& entry = list[i];
    if (entry.file->site != nullptr && entry.file->site->IsOperatorSite()) continue;
    try {
      bool clear;
      {
        NotationReference notation(entry);
        clear = notation->Flags().UserNotify() &&
                (notation->state.actionFlags & EvaluationState::cActionOrAnalysisKind) == 0;
      }
      if (clear) list.SetUserNotify(i, false);
    } catch (...) {
      if (!notifyFailed) AcceptanceRecording::Failed("clearing the notify flag of message " + std::to_string(entry.id));
      notifyFailed = true;
    }
  }
}

// Records that the server has the report: the time, the flags, the sequence number,
// then each reported state as known.
void RecordAcceptance(const Instant& now, const Site* actionSite, bool propertiesWritten, unsigned long count) {
  ReportManager& reports = ReportManager::The();
  state.lastReportTime = now;
  reports.ResetLastReportFailureTime();
  state.forceColumnUpdate = state.refreshQuestionResults = state.refreshPending = false;
  // The server has the report: from here on a failure is one of recording, and it must
  // not skip the steps after it.
  AcceptanceRecording recording;
  OptionsManager& options = OptionsManager::The();
  recording.Run("storing the report sequence number",
                [&] { options.SetReportSequenceNumber(options.GetReportSequenceNumber() + 1); });
  EMsg::DebugMessage("ReportManager - report sent successfully.");

  ClearReportedNotifyFlags(count);
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    for (MessageFileLoop files(sites); files.Unfinished(); ++files) files.Current()->reportAbsolute = false;
    recording.Run(Named("removing the deleted-message list of site", *site),
                  [&] { FileUtilities::ForceNonexistence(StoragePath::GetSiteDeletedStoreLocation(site->name)); });
  }
  if (actionSite != nullptr) {
    for (const FileLocation& sent : Matching(actionSite->dataFolder, cUnsubscribePattern))
      recording.Run(Named("removing", sent), [&] { FileUtilities::ForceNonexistence(sent); });
    for (const auto& move : PendingAnswers(actionSite->dataFolder))
      recording.Run(Named("keeping", move.first), [&] { FileUtilities::ForceMoveFile(move.first, move.second); });
    if (propertiesWritten)
      recording.Run("keeping the retrieved properties", [&] { reports.ReplacePersistentQuestionResults(); });
  }
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    if (site->changed) recording.Run(Named("saving site", *site), [&] { site->Save(); });
  }
}

// A post that failed: the first failure is timed; one past the failure limit (or
// timed in the future) forces a new registration, which chooses a relay anew.
void RecordFailure(const Instant& now) {
  if (state.lastReportFailureTime == Instant::Never()) {
    EMsg::DebugMessage("ReportManager - Post Report First Failure.");
    state.lastReportFailureTime = now;
  } else if (state.lastReportFailureTime > now ||
             (now - state.lastReportFailureTime).Microseconds() >
                 static_cast<int64_t>(OptionsManager::The().GetResistFailureIntervalSeconds()) *
                     cMicrosecondsPerSecond) {
    EMsg::DebugMessage("ReportManager - Post Report Failure limit exceeded. Triggering relay selection.");
    state.lastReportFailureTime = Instant::Never();
    ControlManager::The().ForceRegister();
  } else {
    EMsg::DebugMessage("ReportManager - Post Report Failure.  Waiting for limit to be exceeded.");
  }
}

}  // namespace

bool ReportManager::SendChangesOnce(bool commit, bool translate) {
  const Instant now = Now();
  if (!ReadyToReport(now)) return false;

  const unsigned long count = AdvicePool::TheAdvicePool().list.Count();
  Stringy url;
  OptionsManager::The().BuildReportUrl(url);
  Site* const actionSite = ActionManager::The().GetActionSite();
  const FileLocation epochFile = EpochFileOf(actionSite);
  ReportFile report(epochFile, state.refreshPending);
  bool accepted = false;
  try {
    const bool propertiesWritten = BuildReport(report, actionSite, count);
    if (!ReadyToPost(report, translate)) return false;
    EMsg::DebugMessage("ReportManager - Attempting to post report");
    if (!PostReport(url.GetText(), report.GetPath())) {
      RecordFailure(now);
      return false;
    }
    if (!commit) return false;
    accepted = true;
    RecordAcceptance(now, actionSite, propertiesWritten, count);
    return true;
  } catch (...) {
    // The report is dropped and no failure time is kept: nothing was posted (recording
    // an accepted report reports its own failures). A missing epoch file does this to
    // every report, so it is named.
    if (actionSite != nullptr && !FileItem::Exists(epochFile))
      EMsg::DebugMessage("ReportManager - report dropped: the action site has no ActionSiteEpoch.txt");
    else
      EMsg::DebugMessage("ReportManager - report dropped: it could not be built");
    return accepted;
  }
}

void ReportManager::UnsubscribeSite(const Site* site) {
  Site* const actionSite = ActionManager::The().GetActionSite();
  if (site == nullptr || actionSite == nullptr || site->IsOperatorSite()) return;
  FileLocation target;
  for (unsigned n = 0; n < cUnsubscribeSlots && target.IsEmpty(); ++n) {
    Stringy name("__");
    name += Stringy(n);
    name += cUnsubscribeExtension;
    FileLocation candidate = MakeCheckedFileLocation(actionSite->dataFolder, name.GetText());
    if (!FileItem::Exists(candidate)) target = candidate;
  }
  if (target.IsEmpty()) return;

  const FileLocation epochFile = EpochFileOf(actionSite);
  ReportFile report(site, epochFile, true);
  report.AddSiteHeader(site);
  const FileLocation deleted = StoragePath::GetSiteDeletedStoreLocation(site->name);
  if (FileItem::Exists(deleted)) {
    report.AddFile(deleted);
    FileUtilities::ForceNonexistence(deleted);
  }
  AdviceList& list = AdvicePool::TheAdvicePool().list;
  for (unsigned long i = 0; i < list.Count(); ++i) {
    MessageLocation& entry = list[i];
    if (!entry.flags.Leaf() || entry.file->site != site) continue;
    if (!ReportThisSorvel(true, entry)) continue;
    if (entry.flags.Relevant()) entry.SetRelevant(false);
    if (entry.flags.UserNotify())
      report.AddSorvelStateDiff(entry);
    else
      report.AddSorvelStateAbsolute(entry);
  }
  report.ReportClose();
  FileUtilities::ForceMoveFile(FileLocation(report.GetPath()), target);
}

bool ReportManager::ReportThisSorvel(bool absolute, const MessageLocation& message) {
  NotationReference notation(message);
  if (absolute) {
    if (!message.flags.Relevant() && notation->dateFalse == Instant()) return false;
  } else if (!message.flags.UserNotify()) {
    return false;
  }
  const Site* site = message.file != nullptr ? message.file->site : nullptr;
  if (site == nullptr || !site->IsAnyActionSite()) return true;
  if ((notation->state.actionFlags & EvaluationState::cKindBits) == 0) DetermineSorvelType(message, notation);
  return (notation->state.actionFlags & EvaluationState::cActionOrAnalysisKind) == 0;
}

void ReportManager::DetermineSorvelType(const MessageLocation& message, NotationReference& notation) {
  if ((notation->state.actionFlags & EvaluationState::cKindBits) != 0) return;
  const uint8_t kind = KindOfContent(message);
  Notation* writable = notation.Set();
  writable->state.actionFlags = static_cast<uint8_t>(writable->state.actionFlags | kind);
}

void ReportManager::AddProblematicFiles(Site* site, Site** lastHeaderSite, ReportFile& report) {
  SiteHeaderWriter headers(report, *lastHeaderSite);
  for (MessageFileLoop files(site); files.Unfinished(); ++files) {
    MessageFile* file = files.Current();
    if (!file->reportAbsolute) continue;
    if (!file->missing && !file->FileChanged()) continue;
    NotationFile& notations = file->GetNotationFile();
    OpenNotationFile open(notations);
    for (unsigned long i = 0; i < notations.recordCount; ++i) {
      Notation record;
      notations.Read(record, i);
      const MessageFlags flags = record.Flags();
      if (!flags.Leaf()) continue;
      if (!flags.Relevant() && record.dateFalse == Instant()) continue;
      headers.Before(site);
      if (!flags.UserNotify()) report.AddSorvelStateAbsolute(record.id, flags.Relevant());
    }
  }
}

bool ReportManager::PostReport(const char* url, const char* reportPath) {
  if (url == nullptr || *url == '\0') return false;
  FileLocation answer;
  FileUtilities::MakeTemporaryFileLocation(answer, ReportFile::cTemporaryTag);
  PostHeaderHandler hook(Stringy(RegistrationManager::cAgentName), cStatusHeader, "", "", Stringy(cReportContentType));
  Download transfer(url, reportPath);
  const TransportStatus status = transfer.DoDownload(answer, hook, nullptr, nullptr, StopRequested);
  try {
    FileUtilities::ForceNonexistence(answer);
  } catch (...) {
    // The answer is not used; a file left behind is only litter in the temporary folder.
  }
  if (status.GetSuccess() && std::atoi(hook.values[0].GetText()) == 1) {
    Log::MakeEntry("Report posted successfully.");
    return true;
  }
  Stringy entry("Error posting report to: ");
  entry += url;
  Log::MakeEntry(entry.GetText());
  if (hook.values[0].GetLength() != 0)
    EMsg::PostReportError(hook.values[0].GetText());
  else
    EMsg::PostReportError(status.GetText().GetText());
  return false;
}

void ReportManager::SetForceColumnUpdate() { state.forceColumnUpdate = true; }

void ReportManager::ResetLastReportFailureTime() { state.lastReportFailureTime = Instant::Never(); }

bool ReportManager::ForceColumnUpdate() const { return state.forceColumnUpdate; }
bool ReportManager::RefreshQuestionResults() const { return state.refreshQuestionResults; }
bool ReportManager::RefreshPending() const { return state.refreshPending; }
Instant ReportManager::LastReportFailureTime() const { return state.lastReportFailureTime; }
