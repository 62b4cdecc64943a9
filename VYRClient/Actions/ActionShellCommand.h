// ActionShellCommand: the interpreter of one running action script. The running action
// makes one per action, hands it the script line by line (GetCommand), runs each matched
// command (Execute) and, for a command that goes on on a worker thread, polls the
// thread and then asks for the command's result (CleanUp). Every command writes its
// line into the client log under the origin site: "Command succeeded" or "Command
// failed", an optional detail, the keyword, the argument and the action message's id.
//
// The "wait" and "download now" workers each own, jointly with the interpreter, a record
// of their command (command line, target, URL, result, byte count, error mark): a worker
// that outlives its action keeps its record and touches nothing else of the interpreter.
// A running download reports its progress to the action's dialog while the dialog is
// there; DiscardActionUIPointer lets go of it. Main thread only, except the workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "DownloadManager/DownloadConfiguration.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/HTTP/TransportStatus.h"
#include "Platform/Universe/URLs/URL.h"
#include "VYRClient/Actions/ActionShellParser.h"

class PortableThread;
class Site;

// What a download running for an action tells the action's dialog; the dialog
// implements it. Called on transfer threads. False ends the transfer (a dialog the user
// cancelled).
class ActionProgress {
public:
  virtual ~ActionProgress() = default;
  virtual bool SetProgressRange(unsigned long bytes) = 0;
  virtual bool SetProgressAmount(unsigned long bytes) = 0;
  virtual bool SetMessage(const char* text) = 0;
};

// The "wait" worker's record.
struct WaitCommandRecord {
  Stringy commandLine;  // set before the worker starts
  // 0: the program was started and waited for; -1 or a system error number: it failed.
  std::atomic<int32_t> status{0};
};

// The "download now" worker's record. The interpreter fills the first three before the
// worker starts and reads the rest only after the worker has ended.
struct DownloadCommandRecord {
  Stringy commandLine;
  FileLocation target;
  URL source;
  TransportStatus result;
  uint32_t byteCount = 0;  // the target's length after the transfer (low 32 bits)
  bool errorMark = false;  // the old target could not be removed, or the fetch threw
};

class ActionShellCommand : public ActionShellParser {
public:
  // The product name in the User-Agent line of a download.
  static constexpr const char* cDownloadAgentName = "Vantir VYRClient";
  // How long the "wait" worker sleeps after an interrupted wait.
  static constexpr unsigned cWaitRetryMilliseconds = 100;
  // "site gather schedule seconds" ignores a repeat of this many seconds or more.
  static constexpr long long cLargestRepeatSeconds = 4294967296LL;

  // The outcome of a "restart" or "shutdown" command, for the running action: restart
  // or shut down when the action ends, with (Force) or without a countdown given. One
  // writer at a time (the command or its worker); the running action reads and clears.
  static std::atomic<bool> gDoRestart, gDoForceRestart, gDoShutdown, gDoForceShutdown;

  // Empties the module stage folder below the data folder. The folders of the origin
  // site are its own until SetFolders names others.
  ActionShellCommand(unsigned long actionId, unsigned long adviceIndex, Site* originSite, unsigned long originId,
                     std::shared_ptr<ActionProgress> dialog, const DownloadConfiguration& downloadConfiguration);
  // Empties the module stage folder again; a running worker keeps its record.
  ~ActionShellCommand();
  ActionShellCommand(const ActionShellCommand&) = delete;
  ActionShellCommand& operator=(const ActionShellCommand&) = delete;

  // The origin site's notation folder ("Tmp") and its folder, as the running action
  // keeps them.
  void SetFolders(const Stringy& notationFolder, const Stringy& siteFolder);

  // Runs the current command. False: it failed and the action stops. A command that
  // goes on on a worker thread stores the thread's handle through worker and returns
  // true; paused is set when the command is to be run again.
  bool Execute(PortableThread** worker, bool& paused);
  // The result of a command whose worker has ended.
  bool CleanUp();

  void SetAdviceIndex(unsigned long index) { adviceIndex = index; }
  unsigned long ActionId() const { return actionId; }
  const DownloadConfiguration& GetDownloadConfiguration() const { return downloadConfiguration; }
  // Forgets the dialog; a running download stops reporting to it.
  void DiscardActionUIPointer();
  // The keyword, a space and the argument; "" when the code is in no row.
  Stringy Echo() const;

  // The log writers; text is the argument as the command shows it.
  void LogEcho(const char* prefix, const Stringy& text);
  void LogEchoSuccess(const Stringy& text);
  void LogEchoSuccess(const char* detail, const Stringy& text);
  void LogEchoFailure(const char* detail, const Stringy& text);
  void LogEchoSubstitutionFailure(const Stringy& text);
  // "Paused" once while a pause lasts: any success, failure or "Not paused" line ends it.
  void LogEchoPaused(const Stringy& text);
  void LogEchoNotPaused(const Stringy& text);

  // The effective dates of the "Client", "Sites" and "Administrators" settings go back
  // to none, so the next settings an action sends take effect whatever their date.
  static void ResetSettingsEffectiveDates();

  // The action lock's setting name below the client settings.
  static constexpr const char* cActionLockSettingName = "__LockState";
  // The administrative-rights setting name below the client settings.
  static constexpr const char* cAdministrativeRightsSettingName = "__AdministrativeRights";
  // Writes the action lock's value with the effective date; false without a date, with
  // one that is no date text, or when the write fails.
  static bool WriteActionLockSetting(const Stringy& value, const char* effectiveDate);

  // The origin site, null once an "unsubscribe" removed it.
  Site* OriginSite() const { return originSite; }

  // The records of the last "wait" and "download" commands (null before one ran).
  std::shared_ptr<const WaitCommandRecord> LastWait() const { return waitRecord; }
  std::shared_ptr<const DownloadCommandRecord> LastDownload() const { return downloadRecord; }

private:
  bool Substitute(Stringy& out);
  bool DeleteCommand();
  bool CopyOrMoveCommand(bool move);
  bool RunCommand();
  bool WaitCommand(PortableThread** worker);
  bool DownloadCommand(PortableThread** worker);
  bool AppendFileCommand();
  bool PauseWhileCommand(bool& paused);
  bool ContinueIfCommand();
  bool SorvelCommand(bool restore);
  // "restart" and "shutdown": asks the console user or counts down on a worker.
  bool RestartShutdown(PortableThread** worker, bool restart);
  bool DownloadCommandCleanup();

  // Sites, schedules and inspector modules.
  bool SubscribeCommand();
  bool UnsubscribeCommand();
  bool SiteForceEvaluationCommand();
  bool GatherScheduleCommand();
  bool ModuleDeleteCommand();
  bool ModuleAddCommand();
  bool CommitModulesCommand();
  // After the origin site is gone: later lines log without a site and site rows fail.
  void ForgetOriginSite();
  // A client-log line of the origin site (or of no site), without the command's prefix.
  void LogLine(const Stringy& text);

  // Settings, administrators and the action lock.
  // The opening of the settings-store commands: the settings root, the substituted
  // argument and a copy of it to split into words. False when either cannot be had.
  bool SettingArguments(Stringy& root, Stringy& substituted, std::unique_ptr<char[]>& words);
  // The "on <date>" of those commands, given the word that should be "on": the date, or
  // null with the failure logged.
  const char* EffectiveDate(const char* onWord, const Stringy& substituted);
  bool SettingCommand(bool remove);
  bool AdministratorCommand(bool remove);
  bool AdministrativeRightsCommand(bool enable);
  bool ActionLockCommand();
  bool ActionRequiresRestartCommand();
  bool ActionMayRequireRestartCommand();
  bool ArchiveNowCommand();
  // Sets the action message's restart-pending flag; false when it was set already or
  // the message is gone.
  bool MarkRestartPending();

  unsigned long adviceIndex;
  Site* originSite;
  unsigned long originId;
  std::shared_ptr<ActionProgress> dialog;
  Stringy notationFolder;
  Stringy siteFolder;
  bool appendFileCreated = false;
  // Kept for the running action; no command reads them.
  unsigned long actionId;
  DownloadConfiguration downloadConfiguration;
  // The message id the lines carry once the origin site and its message are gone.
  bool idForgotten = false;
  unsigned long loggedId = 0;
  bool pausedLogged = false;  // a "Paused" line stands and nothing has been logged since
  Stringy commandLine;        // the substituted argument of the last "run"
  std::shared_ptr<WaitCommandRecord> waitRecord;
  std::shared_ptr<DownloadCommandRecord> downloadRecord;
};
