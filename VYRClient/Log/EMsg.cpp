/*
 * Writes the client's trace: one time-stamped line per event, appended to a file named in the
 * settings. Each event function supplies its fixed text and a level; the helpers Plain,
 * WithArgument and WithTwo compare that level with the current detail and only then build the
 * line, which WriteLine stamps and appends. SetLogDetail loads the detail and the file name, and
 * until it has found both nothing is written. Threads share these two values, the detail as an
 * atomic and the name under a mutex. A line that cannot be stamped or written is dropped without
 * telling the caller.
 */
#include "VYRClient/Log/EMsg.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <string>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/CheckedArithmetic.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"

namespace {

// Zero means the trace is off, which is also the state before the settings are read.
std::atomic<uint32_t> detailLevel{0};
// The file name is read by writing threads while the main thread may replace it.
std::mutex traceFileLock;
// Empty until SetLogDetail has read a name; WriteLine drops lines while it is.
std::string traceFile;

// A higher detail lets more through: detail 5 admits levels 1 to 5 but not 6, and detail 0 admits
// nothing, not even level 0. The value is loaded once, so both tests see the same detail. Relaxed
// order is enough because the path has its own lock.
bool Enabled(uint32_t level) {
  uint32_t detail = detailLevel.load(std::memory_order_relaxed);
  return detail != 0 && detail >= level;
}

void WriteLine(const std::string& text) {
  std::string path;
  {
    // Held only for the copy, so that no thread waits for the lock while another one formats or
    // writes to the disk.
    std::lock_guard<std::mutex> hold(traceFileLock);
    path = traceFile;
  }
  if (path.empty()) return;
  std::string line;
  try {
    // The stamp goes through a fixed buffer. If formatting it throws, the line is given up here,
    // so that a trace call does not fail its caller over the time.
    unsigned char time[EMsg::cTimeTextBytes];
    Buffer out(time, sizeof time);
    out << TimeObject(Instant::Now(), TimeZone::Local());
    line.assign(reinterpret_cast<const char*>(time), out.WrittenLength());
  } catch (...) {
    return;
  }
  line += ": ";
  line += text;
  line += '\n';
  // One write per line in append mode keeps lines from different threads whole.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  // The file is opened anew for each line, so a changed name takes effect with the next line and a
  // deleted file is created again. O_NOFOLLOW makes the open fail when the last part of the path
  // is a symbolic link, and the line is then dropped.
  if (!fd) return;
  WriteAll(fd.Get(), line.data(), line.size());  // a trace that cannot be written is dropped
}

void Plain(uint32_t level, const char* text) {
  if (Enabled(level)) WriteLine(text);
}

// A null pointer becomes empty text, as a std::string must not be constructed from null;
// WithArgument then ends the line with " ()".
std::string Text(const char* text) { return text ? text : ""; }
std::string Text(const Stringy& text) { return text.GetText(); }

// The fixed text, " (", the argument, ")".
template <typename T>
void WithArgument(uint32_t level, const char* text, const T& argument) {
  // The level is tested before any string is put together, so a disabled message costs little more
  // than the test.
  if (Enabled(level)) WriteLine(std::string(text) + " (" + Text(argument) + ")");
}

// A fixed prefix, the first argument, " (", the second argument, ")".
template <typename T>
void WithTwo(uint32_t level, const char* prefix, const T& a, const T& b) {
  // Nothing is put between prefix and first argument, so each prefix brings its own trailing
  // blank. Both arguments must have the same type.
  if (Enabled(level)) WriteLine(prefix + Text(a) + " (" + Text(b) + ")");
}

// Null and empty both give the placeholder, so that a resume line never ends in a blank where a
// name belongs.
std::string SiteName(const char* site) { return site && *site ? site : "<no site>"; }
std::string FileName(const char* file) { return file && *file ? file : "<no file>"; }

}  // namespace

// Can be called again at any time to pick up changed settings; ClientMain does so at start-up and
// after some evaluation cycles. The detail is stored first, even when it is 0, so that removing it
// from the settings turns the trace off. The earlier file name stays in place if the detail is
// missing or 0, or if the name cannot be read.
void EMsg::SetLogDetail() {
  uint32_t level = 0;
  bool exists = GetSettingValueNumeric("_VYRClient_EMsg_Detail", level, 0, cMaximumU32, 0);
  detailLevel.store(level, std::memory_order_relaxed);
  if (!exists || level == 0) return;
  char file[cFileNameBytes];
  bool fileExists = false;
  if (!GetSettingValueString("_VYRClient_EMsg_File", file, sizeof file, fileExists)) return;
  // Taken only after the settings have been read, so that writing threads do not wait for that.
  std::lock_guard<std::mutex> hold(traceFileLock);
  if (traceFile != file) traceFile = file;
}

void EMsg::Starting() { Plain(cStartupLevel, "Starting client version 4.1.4.7"); }
void EMsg::MinimumSystemRequirements() {
  Plain(cStartupLevel, "Vantir will not run on versions of Windows NT before 4.0.");
}
void EMsg::HasRequiredPermissions() {
  Plain(cStartupLevel, "Vantir needs a minimal set of access privileges to operate.");
}
// Same fixed text as the form without a path, with the path added in brackets.
void EMsg::HasRequiredPermissions(const char* path) {
  WithArgument(cStartupLevel, "Vantir needs a minimal set of access privileges to operate.", path);
}
void EMsg::MissingEngine(const char* path) {
  WithArgument(cStartupLevel, "A Vantir component (Engine.dll) is missing.", path);
}
void EMsg::IncompatibleEngine(const char* path) {
  WithArgument(cStartupLevel, "A Vantir component (Engine.dll) is incompatible or damaged.", path);
}
void EMsg::StorageCreationError(const char* path) {
  WithArgument(cStartupLevel, "Cannot create local working directory.", path);
}
void EMsg::FailedToLoadActionSite(const char* path) { WithArgument(cStartupLevel, "FailedToLoadActionSite", path); }
// The forms without a path go through Plain, so their lines carry no empty brackets.
void EMsg::MissingEngine() { Plain(cStartupLevel, "A Vantir component (Engine.dll) is missing."); }
void EMsg::IncompatibleEngine() { Plain(cStartupLevel, "A Vantir component (Engine.dll) is incompatible or damaged."); }
void EMsg::SetStateRunning() { Plain(cStateLevel, "Running"); }
void EMsg::StorageCreationError() { Plain(cStartupLevel, "Cannot create local working directory."); }
void EMsg::IncompatibleInspector(const char* name) { WithArgument(cStartupLevel, "IncompatibleInspector.", name); }
void EMsg::ErrorLoadingInspector(const char* name) { WithArgument(cStartupLevel, "ErrorLoadingInspector", name); }
// The URL is accepted but does not appear in the line; only the site does.
void EMsg::MessageLoadSiteFailed(const Stringy& site, const URL&) {
  WithArgument(cSiteLevel, "MessageLoadSiteFailed", site);
}
void EMsg::FailedToLoadSite(const Stringy& site, const URL&) { WithArgument(cSiteLevel, "FailedToLoadSite", site); }
void EMsg::GatheringFromSite(const Stringy& site) { WithArgument(cGatherLevel, "GatheringFromSite", site); }
void EMsg::MastheadNotRelevant(const Stringy& site, const URL&) {
  WithArgument(cSiteLevel, "MastheadNotRelevant", site);
}
void EMsg::FailedToLoadActionSite() { Plain(cStartupLevel, "FailedToLoadActionSite"); }
void EMsg::Pausing() { Plain(cStateLevel, "Pausing"); }
void EMsg::Resuming() { Plain(cStateLevel, "Resuming"); }
void EMsg::UnexpectedEvaluationException() { Plain(cStartupLevel, "UnexpectedEvaluationException"); }
void EMsg::RelaySelect(const char* text) { WithArgument(cRelayLevel, "Relay Selection: ", text); }
void EMsg::MastheadLoadFailure() { Plain(cSiteLevel, "MastheadLoadFailure"); }
void EMsg::MastheadIncompatible() { Plain(cSiteLevel, "MastheadIncompatible"); }
void EMsg::MastheadInvalidSignature() { Plain(cSiteLevel, "MastheadInvalidSignature"); }
void EMsg::MastheadNotRelevant() { Plain(cSiteLevel, "MastheadNotRelevant"); }
void EMsg::DiskFullError() { Plain(cStartupLevel, "DiskFullError"); }
void EMsg::FilePermissionError() { Plain(cStartupLevel, "FilePermissionError"); }
void EMsg::FormatError() { Plain(cSiteLevel, "FormatError"); }
void EMsg::FileIOError() { Plain(cSiteLevel, "FileIOError"); }
void EMsg::UnexpectedError() { Plain(cStartupLevel, "UnexpectedError"); }
// For the text "Entering service loop" the line reads, after its time, "DebugMessage (Entering
// service loop)".
void EMsg::DebugMessage(const char* text) { WithArgument(cDebugLevel, "DebugMessage", text); }
void EMsg::PostReportError(const char* text) { WithArgument(cReportLevel, "PostReportError", text); }
void EMsg::MissingRegistrationUrl() { Plain(cStartupLevel, "MissingRegistrationUrl"); }
void EMsg::ReplaceMastheadFailed() { Plain(cSiteLevel, "ReplaceMastheadFailed"); }
void EMsg::RegistrationFailed() { Plain(cReportLevel, "RegistrationFailed"); }
void EMsg::Unregistered() { Plain(cReportLevel, "Running Unregistered"); }
void EMsg::VerboseMessage(const char* text) { WithArgument(cVerboseLevel, "VerboseMessage", text); }

void EMsg::RelaySelect(const char* a, const char* b) { WithTwo(cRelayLevel, "Relay Selection: ", a, b); }
// Arguments "a" and "b" give "DebugMessage a (b)".
void EMsg::DebugMessage(const char* a, const char* b) { WithTwo(cDebugLevel, "DebugMessage ", a, b); }
void EMsg::SiteSynchronization(const Stringy& a, const Stringy& b) {
  WithTwo(cStateLevel, "SiteSynchronization: ", a, b);
}
void EMsg::DownloadSuccess(const char* a, const char* b) { WithTwo(cStateLevel, "Download success: ", a, b); }
void EMsg::DownloadError(const char* a, const char* b) { WithTwo(cStateLevel, "Download error: ", a, b); }

// Type 3 with arguments 7 and 0 that was not used gives "NewCommandArrived 3 7 0 (not used)". The
// level is tested here because the line is put together without the helpers.
void EMsg::NewCommandArrived(uint32_t type, uint32_t arg1, uint32_t arg2, bool used) {
  if (!Enabled(cDebugLevel)) return;
  WriteLine("NewCommandArrived " + std::to_string(type) + " " + std::to_string(arg1) + " " + std::to_string(arg2) +
            (used ? " (used)" : " (not used)"));
}

void EMsg::NewCommandUsed(uint32_t type, uint32_t arg1, uint32_t arg2) {
  if (!Enabled(cDebugLevel)) return;
  WriteLine("NewCommandUsed " + std::to_string(type) + " " + std::to_string(arg1) + " " + std::to_string(arg2));
}

// Action 12 gives "ActionDebugMessage (action 12 ) " and then the text; a null text adds nothing.
void EMsg::ActionDebugMessage(uint32_t action, const char* text) {
  if (!Enabled(cDebugLevel)) return;
  WriteLine("ActionDebugMessage (action " + std::to_string(action) + " ) " + Text(text));
}

void EMsg::NewActionSiteVersion(uint32_t version) {
  if (Enabled(cDebugLevel)) WriteLine("New action site version " + std::to_string(version));
}

// With neither a site nor a file and offset 0 the line ends in "<no site>, <no file>, offset = 0".
void EMsg::EvaluationSuspend(const char* site, const char* file, uint32_t offset) {
  if (!Enabled(cEvaluationLevel)) return;
  WriteLine("Evaluation stopped, saving site and file: " + SiteName(site) + ", " + FileName(file) +
            ", offset = " + std::to_string(offset));
}

void EMsg::EvaluationResumeSkipSite(const char* site) {
  if (Enabled(cEvaluationLevel)) WriteLine("Evaluation resuming, skipping site: " + SiteName(site));
}

void EMsg::EvaluationResumeSkipFile(const char* file) {
  if (Enabled(cEvaluationLevel)) WriteLine("Evaluation resuming, skipping file: " + FileName(file));
}

// Fixed text with no name to look up, so Plain does the level test.
void EMsg::EvaluationResumeNoSite() {
  Plain(cEvaluationLevel, "Evaluation resuming, Saved site not found or changed, resuming at start of site loop");
}

void EMsg::EvaluationResumeNoFile() {
  Plain(cEvaluationLevel, "Evaluation resuming, Saved file not found or changed, resuming at start of file loop");
}

void EMsg::EvaluationResumeAtSite(const char* site) {
  if (Enabled(cEvaluationLevel)) WriteLine("Evaluation resuming at site: " + SiteName(site));
}

void EMsg::EvaluationResumeAtFile(const char* file) {
  if (Enabled(cEvaluationLevel)) WriteLine("Evaluation resuming at file: " + FileName(file));
}

void EMsg::EvaluationResumeSiteNotMarked(const char* site) {
  if (Enabled(cEvaluationLevel))
    WriteLine("Evaluation resume postponed, site not marked for evaluation: " + SiteName(site));
}

// The periodic receiver passes the offset of the first body past the saved one, so this number can
// be larger than the one in the line about the stop.
void EMsg::EvaluationResumeAtOffset(uint32_t offset) {
  if (Enabled(cEvaluationLevel)) WriteLine("Evaluation resuming at " + std::to_string(offset));
}

// Only writes the line; it changes no resume state itself.
void EMsg::ResetResumeState() { Plain(cEvaluationLevel, "Evaluation resume state reset"); }
