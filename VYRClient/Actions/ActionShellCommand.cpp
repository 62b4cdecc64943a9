/*
 * Carries out the commands of an action one at a time: Execute picks a handler by the command's
 * code, and most handlers substitute relevance into the argument, do their work and log the
 * outcome. Waits, immediate downloads and restart dialogs go to a thread handed back through
 * worker. For waits and downloads the outcome is left in a shared record, which CleanUp reads and
 * logs once the thread has ended. The shared pointers let command and thread finish in either
 * order. Downloads also report progress through a process-wide dialog target guarded by a lock.
 */
#include "VYRClient/Actions/ActionShellCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Platform/System/ChildProcess.h"
#include "Platform/Universe/Basics/MilliSecondSleep.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Foundation/PortableThread.h"
#include "Platform/Universe/HTTP/HeaderHandler.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "Site/Site.h"
#include "Platform/System/ConsoleUser.h"
#include "VYRClient/Actions/RelevanceSubstitution.h"
#include "VYRClient/Actions/RestartShutdown.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/Settings/SettingsManager.h"

// Process-wide, so a request outlasts the command object that made it; atomic, so threads can read
// and write the flags without a lock.
std::atomic<bool> ActionShellCommand::gDoRestart{false};
std::atomic<bool> ActionShellCommand::gDoForceRestart{false};
std::atomic<bool> ActionShellCommand::gDoShutdown{false};
std::atomic<bool> ActionShellCommand::gDoForceShutdown{false};

namespace {

// The dialog that the running download reports to. The transfer's callbacks carry no
// context, and one action runs at a time, so it is process-wide; it is copied out under
// the lock, so a dialog let go meanwhile lives until the call returns.
std::mutex progressLock;
std::shared_ptr<ActionProgress> progressTarget;

std::shared_ptr<ActionProgress> ProgressTarget() {
  std::lock_guard<std::mutex> hold(progressLock);
  return progressTarget;
}

void SetProgressTarget(std::shared_ptr<ActionProgress> target) {
  std::lock_guard<std::mutex> hold(progressLock);
  progressTarget = std::move(target);
}

// Without a dialog the answer is true and the transfer carries on; otherwise the dialog's own
// answer is passed back. The next two callbacks work the same way.
bool DownloadLength(unsigned long bytes) {
  auto target = ProgressTarget();
  return target == nullptr || target->SetProgressRange(bytes);
}

bool DownloadProgress(unsigned long bytes) {
  auto target = ProgressTarget();
  return target == nullptr || target->SetProgressAmount(bytes);
}

bool DownloadMessage(const char* text) {
  auto target = ProgressTarget();
  return target == nullptr || target->SetMessage(text);
}

// Given to the transfer as its last callback, which ties a running download to the agent's stop
// request.
bool DownloadStopped() { return ControlManager::The().GetStopRequest(); }

// Whether anything, a dangling link included, is at the path.
bool PathExists(const char* path) {
  struct stat status;
  // lstat looks at the link itself, where stat would fail for a link whose target is gone.
  return lstat(path, &status) == 0;
}

// Zero stands for a missing file, for something that is not a file and for an empty file alike.
uint32_t LengthOf(const FileLocation& location) {
  FileItem item;
  if (!item.TryToGet(location) || !item.IsFile()) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(item.Length()));
}

// Owns what ConvertToArgv made.
class Argv {
public:
  // Get() is null when the text could not be converted, so callers test it before starting a
  // program. Copying is ruled out because two owners would free the same array.
  explicit Argv(const Stringy& commandLine) : argv(RelevanceSubstitution::ConvertToArgv(commandLine.GetText())) {}
  ~Argv() { RelevanceSubstitution::FreeArgv(argv); }
  Argv(const Argv&) = delete;
  Argv& operator=(const Argv&) = delete;
  char** Get() const { return argv; }

private:
  char** argv;
};

// A writable copy of a text for the word splitter.
std::unique_ptr<char[]> Words(const Stringy& text) {
  std::unique_ptr<char[]> copy(new char[text.GetLength() + 1]);
  std::memcpy(copy.get(), text.GetText(), text.GetLength() + 1);
  return copy;
}

// The name of the file a URL names: the text after its last "/" or backslash, trailing
// separators removed first.
ConstData LastPathComponent(const char* url) {
  // For "a/b.zip/" the first loop drops the last slash and the second walks back to the one before
  // "b.zip", which is returned. Text made only of separators gives an empty name, which the
  // caller's checked join refuses.
  size_t end = std::strlen(url);
  while (end > 0 && (url[end - 1] == '/' || url[end - 1] == '\\')) --end;
  size_t start = end;
  while (start > 0 && url[start - 1] != '/' && url[start - 1] != '\\') --start;
  return ConstData(url + start, end - start);
}

// Starts the program and waits for its end, leaving the outcome in the record's status: 0 for
// success, -1 when it could not be started, otherwise the error from waiting. The heap-held
// pointer passed in belongs to this thread, which keeps the record alive even if the command
// object is gone.
void WaitCommandThread(void* argument) {
  std::unique_ptr<std::shared_ptr<WaitCommandRecord>> hold(static_cast<std::shared_ptr<WaitCommandRecord>*>(argument));
  WaitCommandRecord& record = **hold;
  if (record.status != 0) EMsg::DebugMessage("wait command worker_error bad on thread entry");
  if (record.commandLine.GetLength() == 0) {
    EMsg::DebugMessage("wait command command line empty");
    record.status = -1;
    return;
  }
  Argv argv(record.commandLine);
  if (argv.Get() == nullptr) {
    EMsg::DebugMessage("wait command ConvertToArgv failed");
    record.status = -1;
    return;
  }
  const pid_t child = StartChildProgram(argv.Get(), nullptr, "wait command failure: execvp() returned.\n");
  if (child < 0) {
    EMsg::DebugMessage("wait command failure: fork() failed.");
    record.status = -1;
    return;
  }
  EMsg::DebugMessage("wait command child process forked");
  for (;;) {
    // The exit status is not asked for, so a program that ends with an error code still counts as
    // finished.
    if (waitpid(child, nullptr, 0) == child) {
      EMsg::DebugMessage("wait command child finished ok");
      return;
    }
    const int error = errno;
    // No such child is left to wait for, because it was already collected elsewhere. The program
    // has ended, so the status stays 0.
    if (error == ECHILD) {
      EMsg::DebugMessage("wait command child finished early (ok)");
      return;
    }
    // A signal interrupted the wait, not the program. The wait is tried again after a short sleep,
    // unless a status set meanwhile says to give up.
    if (error == EINTR) {
      MilliSecondSleep(ActionShellCommand::cWaitRetryMilliseconds);
      if (record.status != 0) return;
      continue;
    }
    char text[64];
    std::snprintf(text, sizeof text, "wait commnad child process error %d", error);
    EMsg::DebugMessage(text);
    record.status = error;
    return;
  }
}

// Fetches one file and leaves the result, byte count and error mark in the record for
// DownloadCommandCleanup. It takes over the passed pointer in the same way as WaitCommandThread.
void DownloadCommandThread(void* argument) {
  std::unique_ptr<std::shared_ptr<DownloadCommandRecord>> hold(
      static_cast<std::shared_ptr<DownloadCommandRecord>*>(argument));
  DownloadCommandRecord& record = **hold;
  record.byteCount = 0;
  try {
    // The old file goes first, so a file found afterwards comes from this transfer. If it cannot
    // be removed the exception skips the transfer and sets errorMark.
    FileUtilities::ForceNonexistence(record.target);
    HeaderHandler handler{Stringy(ActionShellCommand::cDownloadAgentName)};
    handler.lengthCallback = DownloadLength;
    int error = 0;
    record.result = Transport::GetURL(record.source, record.target, error, handler, DownloadProgress, DownloadMessage,
                                      DownloadStopped);
    // After an error the count stays 0, whatever part of the file was written.
    if (error == 0) record.byteCount = LengthOf(record.target);
  } catch (...) {
    // The transfer reports a cancel as its status; what throws is the old target that
    // would not go, or the transfer's own failure.
    record.errorMark = true;
  }
}

}  // namespace

ActionShellCommand::ActionShellCommand(unsigned long actionId, unsigned long adviceIndex, Site* originSite,
                                       unsigned long originId, std::shared_ptr<ActionProgress> dialog,
                                       const DownloadConfiguration& downloadConfiguration)
    : adviceIndex(adviceIndex),
      originSite(originSite),
      originId(originId),
      dialog(std::move(dialog)),
      actionId(actionId),
      downloadConfiguration(downloadConfiguration) {
  // Without an origin site both folder names stay empty until SetFolders supplies them.
  if (originSite != nullptr) {
    notationFolder = originSite->notationFolder.FullPathName();
    siteFolder = originSite->siteFolder.FullPathName();
  }
  // The stage is emptied here and again in the destructor, so modules staged by one action are not
  // left for the next. A failure is only noted, since the other commands can run without it.
  try {
    const FileLocation& stage = StoragePath::GetModuleStageLocation();
    if (FileItem::Exists(stage)) FileUtilities::DeleteBelowDataDirectoryTree(stage);
  } catch (...) {
    EMsg::DebugMessage("ActionShellCommand: the module stage folder could not be emptied");
  }
}

// Nothing may be thrown out of a destructor, so a failure to empty the stage ends in a debug
// message and the dialog is still let go.
ActionShellCommand::~ActionShellCommand() {
  try {
    const FileLocation& stage = StoragePath::GetModuleStageLocation();
    if (FileItem::Exists(stage)) FileUtilities::DeleteBelowDataDirectoryTree(stage);
  } catch (...) {
    EMsg::DebugMessage("ActionShellCommand: the module stage folder could not be emptied");
  }
  DiscardActionUIPointer();
}

// Replaces what the constructor took from the origin site. Downloads and appended lines need the
// site folder and fail when it is empty.
void ActionShellCommand::SetFolders(const Stringy& notation, const Stringy& site) {
  notationFolder = notation;
  siteFolder = site;
}

void ActionShellCommand::DiscardActionUIPointer() {
  {
    std::lock_guard<std::mutex> hold(progressLock);
    // Cleared only when it is this command's own dialog, so the target set by another command
    // survives.
    if (progressTarget == dialog) progressTarget.reset();
  }
  dialog.reset();
}

Stringy ActionShellCommand::Echo() const {
  if (keyword == nullptr) return Stringy("");
  Stringy echo(keyword);
  echo += " ";
  echo += argument;
  return echo;
}

// Builds the common log line: prefix "Command succeeded", keyword "delete" and text "a" for id 12
// give "Command succeeded delete a (sorvel 12)". Without a keyword nothing is logged.
void ActionShellCommand::LogEcho(const char* prefix, const Stringy& text) {
  if (keyword == nullptr) return;
  Stringy line;
  if (prefix != nullptr && *prefix != 0) {
    line += prefix;
    line += " ";
  }
  line += keyword;
  line += " ";
  line += text;
  line += " (sorvel ";
  const AdviceList& list = AdviceList::TheAdviceList();
  // Once the id is forgotten the index is no longer trusted and the remembered id is used. An
  // index past the end of the list gives 0.
  const unsigned long id = idForgotten ? loggedId : adviceIndex < list.Count() ? list[adviceIndex].id : 0;
  line += Stringy(id);
  line += ")";
  if (originSite != nullptr)
    Log::MakeEntry(*originSite, line.GetText());
  else
    Log::MakeEntry(line.GetText());
}

void ActionShellCommand::LogLine(const Stringy& text) {
  if (originSite != nullptr)
    Log::MakeEntry(*originSite, text.GetText());
  else
    Log::MakeEntry(text.GetText());
}

namespace {

// "Command failed" with "Canceled" gives "Command failed (Canceled)"; a null or empty detail adds
// no brackets.
Stringy WithDetail(const char* prefix, const char* detail) {
  Stringy text(prefix);
  if (detail != nullptr && *detail != 0) {
    text += " (";
    text += detail;
    text += ")";
  }
  return text;
}

}  // namespace

void ActionShellCommand::LogEchoSuccess(const Stringy& text) { LogEchoSuccess("", text); }

void ActionShellCommand::LogEchoSuccess(const char* detail, const Stringy& text) {
  // A logged outcome ends a run of pauses, so the next pause gets its own line.
  pausedLogged = false;
  LogEcho(WithDetail("Command succeeded", detail).GetText(), text);
}

void ActionShellCommand::LogEchoFailure(const char* detail, const Stringy& text) {
  pausedLogged = false;
  LogEcho(WithDetail("Command failed", detail).GetText(), text);
}

void ActionShellCommand::LogEchoSubstitutionFailure(const Stringy& text) {
  LogEchoFailure("Relevance substitution failed", text);
}

// A condition that holds is reported once, however often it is tested, until another outcome
// clears pausedLogged.
void ActionShellCommand::LogEchoPaused(const Stringy& text) {
  if (pausedLogged) return;
  pausedLogged = true;
  LogEcho("Paused", text);
}

void ActionShellCommand::LogEchoNotPaused(const Stringy& text) {
  pausedLogged = false;
  LogEcho("Not paused", text);
}

// Logs a failure with the argument as written, so handlers can return false without logging again.
bool ActionShellCommand::Substitute(Stringy& out) {
  if (RelevanceSubstitution::SubstituteStrings(adviceIndex, originSite, argument.GetText(), argument.GetLength(), out))
    return true;
  LogEchoSubstitutionFailure(argument);
  return false;
}

// False stops the action. True means the command is done, or, when worker was set, that it is
// still running on that thread. Only the pause command writes paused.
bool ActionShellCommand::Execute(PortableThread** worker, bool& paused) {
  switch (code) {
    case cDeleteCommand:
      return DeleteCommand();
    case cCopyCommand:
      return CopyOrMoveCommand(false);
    case cMoveCommand:
      return CopyOrMoveCommand(true);
    case cSorvelDeleteCommand:
      return SorvelCommand(false);
    case cSorvelRestoreCommand:
      return SorvelCommand(true);
    case cPauseWhileCommand:
      return PauseWhileCommand(paused);
    case cRunCommand:
      return RunCommand();
    case cWaitCommand:
      return WaitCommand(worker);
    case cDownloadCommand:
      return DownloadCommand(worker);
    case cAppendFileCommand:
      return AppendFileCommand();
    case cContinueIfCommand:
      return ContinueIfCommand();
    case cCommentCommand:
      return true;
    case cSubscribeCommand:
      return SubscribeCommand();
    case cUnsubscribeCommand:
      return UnsubscribeCommand();
    case cSiteForceEvaluationCommand:
      return SiteForceEvaluationCommand();
    case cEnableGatheringCommand:
      OptionsManager::The().SetGatherManualOnly(false);
      ControlManager::The().SetGatherAllPending(true);
      LogEchoSuccess(argument);
      return true;
    case cRelaySelectCommand:
      // The next registration chooses the relay anew.
      ControlManager::The().ForceRegister();
      LogEchoSuccess(argument);
      return true;
    case cSetClockCommand:
      // Only asks: the next registration sets the clock from the server's date.
      return RegistrationManager::The().SyncToServerTime();
    case cSiteGatherSchedulePublisherCommand:
    case cSiteGatherScheduleManualCommand:
    case cSiteGatherScheduleDisableCommand:
    case cSiteGatherScheduleSecondsCommand:
      return GatherScheduleCommand();
    case cModuleDeleteCommand:
      return ModuleDeleteCommand();
    case cModuleAddCommand:
      return ModuleAddCommand();
    case cModuleCommitCommand:
      return CommitModulesCommand();
    case cSettingCommand:
      return SettingCommand(false);
    case cSettingDeleteCommand:
      return SettingCommand(true);
    case cAdministratorAddCommand:
      return AdministratorCommand(false);
    case cAdministratorDeleteCommand:
      return AdministratorCommand(true);
    case cAdministrativeRightsEnableCommand:
      return AdministrativeRightsCommand(true);
    case cAdministrativeRightsDisableCommand:
      return AdministrativeRightsCommand(false);
    case cActionLockIndefiniteCommand:
    case cActionUnlockCommand:
    case cActionLockUntilCommand:
      return ActionLockCommand();
    case cActionRequiresRestartCommand:
      return ActionRequiresRestartCommand();
    case cActionMayRequireRestartCommand:
      return ActionMayRequireRestartCommand();
    case cArchiveNowCommand:
      return ArchiveNowCommand();
    case cActionRequiresLoginCommand:
    case cActionParameterQueryCommand:
      // The start of an action deals with logins and parameters.
      LogEchoSuccess(argument);
      return true;
    case cRestartCommand:
      return RestartShutdown(worker, true);
    case cShutdownCommand:
      return RestartShutdown(worker, false);
    default:
      // No handler (yet): the action stops without a line.
      return false;
  }
}

// Meant for after the worker has ended, since it reads the record that the thread fills. Commands
// that finished inside Execute have already logged their outcome and simply succeed here.
bool ActionShellCommand::CleanUp() {
  switch (code) {
    case cWaitCommand:
    case cWaitDetachedCommand:
      if (!waitRecord) return true;
      if (waitRecord->status != 0) {
        LogEchoFailure("Thread execution failed", waitRecord->commandLine);
        return false;
      }
      LogEchoSuccess(waitRecord->commandLine);
      return true;
    case cDownloadCommand:
      return DownloadCommandCleanup();
    default:
      return true;
  }
}

bool ActionShellCommand::RestartShutdown(PortableThread** worker, bool restart) {
  // Saved first, before anything can bring the machine down and lose the changes.
  ControlManager::The().SaveChangedSites();
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  RestartRequest request;
  request.restart = restart;
  std::unique_ptr<char[]> words = Words(substituted);
  // The countdown is optional; countdownGiven tells a given one from none at all.
  if (const char* word = argParser.GetFirstArg(words.get(), false)) {
    request.countdownGiven = true;
    request.seconds = ReadCountdownSeconds(word);
  }
  // With nobody there to answer a dialog, the flags are set at once and no thread is started.
  if (!ExistsCurrentUser()) {
    LogEchoSuccess("no user, skipping restart dialog", substituted);
    SetRestartShutdownFlags(request);
    return true;
  }
  // Clears any earlier request, so it cannot take effect while the user is still being asked.
  ClearRestartShutdownFlags();
  PortableThread* thread = StartRestartWorker(request);
  if (thread == nullptr) {
    LogEchoFailure("Thread creation failed", substituted);
    return false;
  }
  *worker = thread;
  return true;
}

// A failed substitution or a missing file is logged but lets the action go on; only a file that is
// there and will not go stops it.
bool ActionShellCommand::DeleteCommand() {
  Stringy substituted;
  if (!RelevanceSubstitution::SubstituteStrings(adviceIndex, originSite, argument.GetText(), argument.GetLength(),
                                                substituted)) {
    LogEchoSubstitutionFailure(argument);
    return true;
  }
  Stringy path;
  // The whole argument is one path and is not split into words, so blanks belong to it. Quotes are
  // dropped wherever they stand: "/a b" in quotes becomes /a b.
  for (unsigned long i = 0; i < substituted.GetLength(); ++i)
    if (substituted[i] != '"') path += substituted[i];
  if (!PathExists(path.GetText())) {
    LogEchoFailure("File not found", substituted);
    return true;
  }
  try {
    FileUtilities::ForceNonexistence(FileLocation(path.GetText()));
  } catch (...) {
    LogEchoFailure("Delete failed", substituted);
    return false;
  }
  LogEchoSuccess(substituted);
  return true;
}

// Takes the first two words as source and destination. The file functions report trouble by
// throwing, which becomes one failure line and stops the action.
bool ActionShellCommand::CopyOrMoveCommand(bool move) {
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  std::unique_ptr<char[]> words = Words(substituted);
  const char* from = argParser.GetFirstArg(words.get(), false);
  const char* to = argParser.GetNextArg(false);
  if (from == nullptr || to == nullptr) {
    LogEchoFailure("Missing source or destination", substituted);
    return false;
  }
  try {
    if (move)
      FileUtilities::MoveFile(FileLocation(from), FileLocation(to));
    else
      FileUtilities::CopyFile(FileLocation(from), FileLocation(to));
  } catch (...) {
    LogEchoFailure(move ? "Move failed" : "Copy failed", substituted);
    return false;
  }
  LogEchoSuccess(substituted);
  return true;
}

// Starts the program without waiting. Success means that the child process was made; whether the
// program then ran or how it ended is not known here.
bool ActionShellCommand::RunCommand() {
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  commandLine = substituted;
  if (commandLine.GetLength() == 0) return false;
  try {
    Argv argv(commandLine);
    if (argv.Get() == nullptr) {
      LogEchoFailure("run command ConvertToArgv failed", commandLine);
      return false;
    }
    if (StartChildProgram(argv.Get(), nullptr, "run command failure: execvp() returned.\n") < 0) {
      LogEchoFailure("run command failure: fork() returned -1.", commandLine);
      return false;
    }
  } catch (...) {
    LogEchoFailure("Process creation failed", commandLine);
    return false;
  }
  // The agent's child reaper collects the program when it ends.
  LogEchoSuccess(commandLine);
  return true;
}

bool ActionShellCommand::WaitCommand(PortableThread** worker) {
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  waitRecord = std::make_shared<WaitCommandRecord>();
  waitRecord->commandLine = substituted;
  // A thread takes only a bare pointer, so a second shared pointer on the heap carries the record
  // across. Until the thread exists this function owns it and frees it on failure; after release
  // the thread does, and freeing it in both places would be an error.
  auto handed = std::make_unique<std::shared_ptr<WaitCommandRecord>>(waitRecord);
  PortableThread* thread = PortableThread::CreatePortableThread(WaitCommandThread, handed.get());
  if (thread == nullptr) {
    LogEchoFailure("Thread creation failed", substituted);
    return false;
  }
  handed.release();
  *worker = thread;
  return true;
}

// With "now" the file is fetched on a worker thread; without it the command only looks at what was
// fetched before. The record is kept for CleanUp in both cases.
bool ActionShellCommand::DownloadCommand(PortableThread** worker) {
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  auto record = std::make_shared<DownloadCommandRecord>();
  record->commandLine = substituted;
  std::unique_ptr<char[]> words = Words(substituted);
  bool now = false;
  const char* word = argParser.GetFirstArg(words.get(), false);
  // Skips leading option words in whatever order they come; "save" and "open" change nothing and
  // only "now" counts. The first other word is the URL.
  while (word != nullptr &&
         (std::strcmp(word, "save") == 0 || std::strcmp(word, "open") == 0 || std::strcmp(word, "now") == 0)) {
    if (std::strcmp(word, "now") == 0) now = true;
    word = argParser.GetNextArg(false);
  }
  if (word == nullptr) {
    LogEchoFailure("No URL to download", substituted);
    return false;
  }
  // Local files are refused whatever the case of the scheme, since this command only fetches over
  // the network.
  if (strncasecmp(word, "file:", 5) == 0) {
    Stringy detail("Can't download local file '");
    detail += word;
    detail += "'";
    LogEchoFailure(detail.GetText(), substituted);
    return false;
  }
  // The name comes from the URL, so it is joined only through the checked join: ".",
  // ".." and an empty name name no file. Without a site folder there is no place for it
  // (a relative folder would land at the top of the file system).
  try {
    if (siteFolder.GetLength() == 0) throw BadFileNameError();
    const FileLocation folder = StoragePath::SiteDownloadLocation(FileLocation(siteFolder.GetText()));
    record->target = MakeCheckedFileLocation(folder, LastPathComponent(word));
  } catch (const BadFileNameError&) {
    LogEchoFailure("No URL to download", substituted);
    return false;
  }
  record->source = URL(ConstData(word));
  downloadRecord = record;
  if (!now) {
    // Fetched before the action started, or not at all: the action's own checks judge it.
    record->result = TransportStatus::Success();
    // No worker is started, so CleanUp finds this ready-made success. A file that is missing shows
    // only as a byte count of 0.
    record->byteCount = LengthOf(record->target);
    return true;
  }
  // Set before the thread starts, because the first callback may come at once.
  SetProgressTarget(dialog);
  auto handed = std::make_unique<std::shared_ptr<DownloadCommandRecord>>(record);
  PortableThread* thread = PortableThread::CreatePortableThread(DownloadCommandThread, handed.get());
  if (thread == nullptr) {
    LogEchoFailure("Thread creation failed", substituted);
    return false;
  }
  handed.release();
  *worker = thread;
  return true;
}

// Turns the finished record into log lines and the command's result. The error mark is looked at
// first, then success; what remains is a failed or cancelled transfer, whose file is removed
// before it is reported.
bool ActionShellCommand::DownloadCommandCleanup() {
  EMsg::DebugMessage("checkpoint 2 (DownloadCommandCleanup)");
  if (!downloadRecord) return true;
  const DownloadCommandRecord& record = *downloadRecord;
  EMsg::DebugMessage("checkpoint 3 (DownloadCommandCleanup)");
  const Stringy resultText = record.result.GetText();
  {
    Stringy line("DownloadCommandCleanup: ");
    line += resultText;
    line += " bytes: ";
    line += Stringy(static_cast<unsigned long>(record.byteCount));
    EMsg::DebugMessage(line.GetText());
  }
  EMsg::DebugMessage("checkpoint 4 (DownloadCommandCleanup)");
  // An exception ended the thread's work, perhaps before the transfer gave a result, so the result
  // must not decide the outcome here.
  if (record.errorMark) {
    EMsg::DebugMessage("checkpoint 5 (DownloadCommandCleanup)");
    Stringy detail("Can't remove local file '");
    detail += record.target.FullPathName();
    detail += "'";
    LogEchoFailure(detail.GetText(), record.commandLine);
    return false;
  }
  EMsg::DebugMessage("checkpoint 6 (DownloadCommandCleanup)");
  const Stringy urlText(record.source.TextWithFragment());
  if (record.result.GetSuccess()) {
    EMsg::DebugMessage("checkpoint 7 (DownloadCommandCleanup)");
    EMsg::DownloadSuccess(resultText.GetText(), urlText.GetText());
    LogEchoSuccess(record.commandLine);
    return true;
  }
  EMsg::DebugMessage("checkpoint 8 (DownloadCommandCleanup)");
  EMsg::DownloadError(resultText.GetText(), urlText.GetText());
  // A partly written file must not be taken for a finished download. If it cannot be removed, the
  // transfer's own failure is still what gets reported.
  try {
    FileUtilities::ForceNonexistence(record.target);
  } catch (...) {
    EMsg::DebugMessage("checkpoint 9 (DownloadCommandCleanup)");
  }
  // Cancelling stops the action like other failures; only the wording in the log differs.
  if (record.result.GetUserCanceled()) {
    EMsg::DebugMessage("checkpoint 10 (DownloadCommandCleanup)");
    LogEchoFailure("Canceled", record.commandLine);
    return false;
  }
  EMsg::DebugMessage("checkpoint 11 (DownloadCommandCleanup)");
  Stringy detail("Can't download file '");
  detail += resultText;
  detail += "'";
  LogEchoFailure(detail.GetText(), record.commandLine);
  return false;
}

// Collects lines in one file in the site folder. The first line of an action removes the file an
// earlier action left; later ones add to it.
bool ActionShellCommand::AppendFileCommand() {
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  if (siteFolder.GetLength() == 0) {
    LogEchoFailure("Failed writing to file", substituted);
    return false;
  }
  const FileLocation appendFile(FileLocation(siteFolder.GetText()), StoragePath::cRESERVED_APPEND_FILENAME);
  // The flag is set only after a line was written, so if the first write fails the next command
  // starts again with a fresh file.
  if (!appendFileCreated) {
    try {
      FileUtilities::ForceNonexistence(appendFile);
    } catch (...) {
      Stringy detail("Can't remove old '");
      detail += appendFile.FullPathName();
      detail += "'";
      LogEchoFailure(detail.GetText(), substituted);
      return false;
    }
    LogEchoSuccess(argument);
  }
  try {
    // Appended to, never rewritten: each line lands after the ones before it.
    FileWritingPath file(appendFile, FileWritingPath::OpenExistingFileOrNewFile(), AdviceFileTypes::Miscellany());
    // Writing starts at the file's present length: after 10 bytes the next line begins at offset
    // 10.
    FileWriter writer(file, file.Length());
    writer << ConstData(substituted) << ConstData("\n", 1);
    // Closed inside the try, so an exception on closing counts as a failed write and not as
    // success.
    file.Close();
  } catch (...) {
    LogEchoFailure("Failed writing to file", substituted);
    return false;
  }
  if (!appendFileCreated) {
    LogEchoSuccess("file created", substituted);
    appendFileCreated = true;
  }
  LogEchoSuccess(substituted);
  return true;
}

// "true" sets paused and "false" clears it, and both succeed. Other text leaves paused alone and
// returns false, which stops the action.
bool ActionShellCommand::PauseWhileCommand(bool& paused) {
  Stringy condition;
  if (!Substitute(condition)) return false;
  condition.StripLeadingAndTrailingWhite();
  if (strcasecmp(condition.GetText(), "true") == 0) {
    paused = true;
    LogEchoPaused(condition);
    return true;
  }
  // Relevance gives "False"; the case is not looked at, as for "true".
  if (strcasecmp(condition.GetText(), "false") == 0) {
    paused = false;
    LogEchoNotPaused(condition);
    return true;
  }
  return false;
}

// Goes on only for "true"; other text, an empty result included, stops the action. Both outcomes
// are logged as success because the command itself worked, and the line shows the condition as
// written.
bool ActionShellCommand::ContinueIfCommand() {
  Stringy condition;
  if (!Substitute(condition)) return false;
  condition.StripLeadingAndTrailingWhite();
  if (strcasecmp(condition.GetText(), "true") == 0) {
    LogEchoSuccess("evaluated true", argument);
    return true;
  }
  LogEchoSuccess("evaluated false", argument);
  return false;
}

// Moves the origin message into the trash or brings it back. It is found by site and id, not by
// index, and only the first match is changed.
bool ActionShellCommand::SorvelCommand(bool restore) {
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i) {
    const MessageLocation& entry = list[i];
    // The file is tested for null before its site is read, so list entries without a file are
    // passed over.
    if (!entry.flags.Leaf() || entry.file == nullptr || entry.file->site != originSite || entry.id != originId)
      continue;
    if (restore) {
      if (entry.flags.InTrash()) list.SetInTrash(i, false, false);
      // Read from the list again, as the call above may have changed the entry. A message already
      // in the wanted state is left alone and still counts as success.
      if (list[i].flags.BitBucket()) list.SetBitBucket(i, false);
    } else if (!entry.flags.InTrash()) {
      list.SetInTrash(i, true, false);
    }
    LogEchoSuccess(argument);
    return true;
  }
  LogEchoFailure("Sorvel not found", argument);
  return false;
}

void ActionShellCommand::ResetSettingsEffectiveDates() {
  // Each group with its closing backslash, so a group's name never matches a longer one.
  for (const char* group : {"Client\\", "Sites\\", "Administrators\\"}) {
    // Uses the settings location whole, unlike the keys built on SettingsRoot, which drop its
    // first component.
    Stringy prefix(StoragePath::cRESERVED_SETTINGS_LOCATION);
    prefix += group;
    SettingsManager::The().ResetSettingsEffectiveDates(prefix.GetText());
  }
}
