// EMsg: the debug trace, an optional text file with one line per event, "RFC 822 local
// time: text", filtered by a detail level (the client setting _VYRClient_EMsg_Detail; 0,
// the default, writes nothing) and written to the file the client setting
// _VYRClient_EMsg_File names. Each event function has a fixed text and level; a composed
// text is built only when it will be written. Any thread may write: each line is one
// append of its own, opened without following a symbolic link. Tracing never fails its
// caller: a line that cannot be written is dropped.
#pragma once

#include <cstdint>

class Stringy;
class URL;

class EMsg {
public:
  // Levels of the events below.
  static constexpr uint32_t cStartupLevel = 1;
  static constexpr uint32_t cSiteLevel = 2;
  static constexpr uint32_t cStateLevel = 3;
  static constexpr uint32_t cRelayLevel = 4;
  static constexpr uint32_t cReportLevel = 5;
  static constexpr uint32_t cGatherLevel = 9;
  static constexpr uint32_t cDebugLevel = 10;
  static constexpr uint32_t cEvaluationLevel = 20;
  static constexpr uint32_t cVerboseLevel = 1000;
  // The longest trace file name taken from the settings, NUL included, in bytes.
  static constexpr unsigned long cFileNameBytes = 1024;
  // The buffer the time text is written into, in bytes.
  static constexpr unsigned cTimeTextBytes = 256;

  // Reads the detail level and, when tracing is on, the trace file from the settings.
  static void SetLogDetail();

  static void Starting();
  static void MinimumSystemRequirements();
  static void HasRequiredPermissions();
  static void MissingEngine();
  static void IncompatibleEngine();
  // The same start-up failures with what is missing or wrong: the fixed text, " (", the
  // path, ")".
  static void HasRequiredPermissions(const char* path);
  static void MissingEngine(const char* path);
  static void IncompatibleEngine(const char* path);
  static void StorageCreationError(const char* path);
  static void FailedToLoadActionSite(const char* path);
  static void SetStateRunning();
  static void StorageCreationError();
  static void IncompatibleInspector(const char* name);
  static void ErrorLoadingInspector(const char* name);
  static void MessageLoadSiteFailed(const Stringy& site, const URL& url);
  static void FailedToLoadSite(const Stringy& site, const URL& url);
  static void GatheringFromSite(const Stringy& site);
  static void MastheadNotRelevant(const Stringy& site, const URL& url);
  static void FailedToLoadActionSite();
  static void Pausing();
  static void Resuming();
  static void UnexpectedEvaluationException();
  static void RelaySelect(const char* text);
  static void MastheadLoadFailure();
  static void MastheadIncompatible();
  static void MastheadInvalidSignature();
  static void MastheadNotRelevant();
  static void DiskFullError();
  static void FilePermissionError();
  static void FormatError();
  static void FileIOError();
  static void UnexpectedError();
  static void DebugMessage(const char* text);
  static void PostReportError(const char* text);
  static void MissingRegistrationUrl();
  static void ReplaceMastheadFailed();
  static void RegistrationFailed();
  static void Unregistered();
  static void VerboseMessage(const char* text);

  static void RelaySelect(const char* a, const char* b);
  static void DebugMessage(const char* a, const char* b);
  static void SiteSynchronization(const Stringy& a, const Stringy& b);
  static void DownloadSuccess(const char* a, const char* b);
  static void DownloadError(const char* a, const char* b);
  // A server command: its type and two arguments; `used` when it was taken at once.
  static void NewCommandArrived(uint32_t type, uint32_t arg1, uint32_t arg2, bool used);
  static void NewCommandUsed(uint32_t type, uint32_t arg1, uint32_t arg2);
  static void ActionDebugMessage(uint32_t action, const char* text);
  static void NewActionSiteVersion(uint32_t version);

  // Background evaluation; an empty site is written "<no site>", an empty file "<no file>".
  static void EvaluationSuspend(const char* site, const char* file, uint32_t offset);
  static void EvaluationResumeSkipSite(const char* site);
  static void EvaluationResumeSkipFile(const char* file);
  static void EvaluationResumeNoSite();
  static void EvaluationResumeNoFile();
  static void EvaluationResumeAtSite(const char* site);
  static void EvaluationResumeAtFile(const char* file);
  static void EvaluationResumeSiteNotMarked(const char* site);
  static void EvaluationResumeAtOffset(uint32_t offset);
  static void ResetResumeState();
};
