// ReportManager: decides what the next relevance report holds, builds it with a
// ReportFile, posts it and, once the server accepts it, records that the server knows the
// reported state (messages' notify flags cleared, files' absolute flags cleared, answers
// kept for the next difference). Question results (analysis answers and retrieved
// properties) have their own functions here. One object per process without fields of its
// own; its state is module-level. Service loop thread only; the POST runs on a transfer
// thread while this one waits.
#pragma once

#include "Platform/Universe/HTTP/HeaderHandler.h"
#include "Platform/Universe/Time/Instant.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"

class FileLocation;
class MemoryFile;
class MessageLocation;
class NotationReference;
class ReportFile;
class Site;

// The header hook of the report POST: the registration hook's watched headers on the
// reply, the report's own request headers and its media type on the request.
class PostHeaderHandler : public TESKClientHeaderHandler {
public:
  PostHeaderHandler(const Stringy& agentName, const char* first, const char* second, const char* third,
                    const Stringy& contentType);

  // The base's User-Agent line, then "x-vantir-teskclient: 1", "Pragma: no-cache",
  // "Cache-Control: no-cache" and, when there is a media type, "content-type:" with it.
  void ProcessRequestHeader(Stringy& request) override;

  Stringy contentType;
};

class ReportManager {
public:
  static constexpr const char* cStatusHeader = "x-vantir-teskclient-status:";
  static constexpr const char* cReportContentType = "application/x-vantir-teskclient-report";
  static constexpr const char* cEpochFilename = "ActionSiteEpoch.txt";
  static constexpr const char* cPropertyQuestionsName = "columns_qid";
  static constexpr const char* cPropertyAnswersName = "__results";
  static constexpr const char* cPropertyAnswersNewName = "__resultmp";
  static constexpr const char* cUnsubscribeExtension = ".usd";
  // Property answers are kept in memory up to this many bytes before they spill to disk.
  static constexpr unsigned cMaxQidMemorySize = 32768;

  static ReportManager& The();
  ~ReportManager();
  ReportManager(const ReportManager&) = delete;
  ReportManager& operator=(const ReportManager&) = delete;

  // Puts every flag and time back as at process start. For tests only.
  static void ResetForTests();

  bool SendChanges(bool translate);
  bool SendAll(bool translate);
  // Builds and posts one report; true when the server accepted it (and commit was set).
  bool SendChangesOnce(bool commit, bool translate);

  void SetRefreshPending();
  void SetForceColumnUpdate();
  void ResetLastReportFailureTime();
  // A pending section reporting the site's messages as no longer relevant.
  void UnsubscribeSite(const Site* site);

  bool ReportThisSorvel(bool absolute, const MessageLocation& message);
  void DetermineSorvelType(const MessageLocation& message, NotationReference& notation);
  void AddProblematicFiles(Site* site, Site** lastHeaderSite, ReportFile& report);
  // One POST of the report file; true when the server accepted it.
  bool PostReport(const char* url, const char* reportPath);

  // Question results.
  // Appends the analysis answers section (whole answers with a pending refresh, else
  // differences), when the action site's local folder holds any.
  void AddAnalysisResults(const Site& actionSite, ReportFile& report);
  // Appends the retrieved properties section when they changed (or a refresh is pending);
  // true when it was written.
  bool AddRetrievedProperties(const Site& actionSite, ReportFile& report);
  bool DiffQuestionResults(MemoryFile& results);
  void ReplacePersistentQuestionResults();
  void PurgeRevisedQuestionResults(const FileLocation& newQuestions, const FileLocation& oldQuestions);
  void NotifyDeletionAction(unsigned long id, const Site& site);
  void NotifyDeletionSite(const Site& site);

  // Flags the report builder reads (module state).
  bool ForceColumnUpdate() const;
  bool RefreshQuestionResults() const;
  bool RefreshPending() const;
  // When the first post failed since the last accepted report; never while none did.
  Instant LastReportFailureTime() const;

  // For tests: where "now" comes from (Instant::Now unless set; ResetForTests unsets it).
  using Clock = Instant (*)();
  static void SetClockForTests(Clock clock);

private:
  ReportManager() = default;
};

// Evaluates every question of the file for the action site and writes the answer lines
// into out; false when a stop request interrupted it.
bool EvaluateQuestionFile(const Site* actionSite, const FileLocation& questions, MemoryFile& out);
