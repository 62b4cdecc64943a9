/*
 * Carries one action from construction to destruction, advanced by repeated DoWork calls that do
 * not block on the dialog or on a worker. The constructor marks the run as started in the
 * notation. DoWork then waits for the dialog's answer and either feeds script lines to the
 * interpreter or hands the whole text to InlineScriptWorker as a file. Both routes meet in
 * eWaitForThreadCompletion, where DoWork polls the worker. Finishing sets flags and the state; the
 * destructor writes the end of the run into the notation, so the object must be destroyed for the
 * result to be recorded.
 */
#include "VYRClient/Actions/ActiveAction.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Platform/System/ConsoleUser.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Foundation/PortableThread.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/Actions/ActionUI.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Settings/OptionsManager.h"

extern char** environ;

std::atomic<bool> ActiveAction::gDoRestart{false};
std::atomic<bool> ActiveAction::gDoForceRestart{false};
std::atomic<bool> ActiveAction::gDoShutdown{false};
std::atomic<bool> ActiveAction::gDoForceShutdown{false};
std::atomic<bool> ActiveAction::gAbortRestart{false};

namespace {

// The inline script worker's exit status: 0, -1, or the error number of a failed wait.
std::atomic<int32_t> inlineExitStatus{0};

// A download's reports go to the dialog's shared state, which outlives the dialog when
// a worker still holds it.
class SharedProgress : public ActionProgress {
public:
  // Takes its own hold on the shared state, so a report arriving after RemoveActionUI still reads
  // a live cancelled flag. The three overrides ignore their values and answer false once the user
  // has cancelled.
  explicit SharedProgress(std::shared_ptr<ActionUI::Shared> shared) : shared(std::move(shared)) {}
  bool SetProgressRange(unsigned long) override { return !shared->cancelled; }
  bool SetProgressAmount(unsigned long) override { return !shared->cancelled; }
  bool SetMessage(const char*) override { return !shared->cancelled; }

private:
  std::shared_ptr<ActionUI::Shared> shared;
};

// Holds copies of what the worker needs, so the worker does not reach into an ActiveAction that
// may be deleted while the script runs.
struct InlineScriptRun {
  std::string path;
  uint32_t actionId;
};

// Runs on the worker thread and owns its argument from the first line. It ends when the script has
// been waited for or could not be started; DoWork learns of this through Completed().
void InlineScriptWorker(void* argument) {
  std::unique_ptr<InlineScriptRun> run(static_cast<InlineScriptRun*>(argument));
  if (run->path.empty()) {
    inlineExitStatus = -1;
    return;
  }
  // The worker blocks the signals the agent handles; the script gets the default mask.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  // argv needs writable, zero-terminated characters, hence the copy of the path.
  std::vector<char> path(run->path.begin(), run->path.end());
  path.push_back('\0');
  char* arguments[] = {path.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawn(&child, path.data(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    // posix_spawn reports a program that could not be started as well as a process
    // that could not be made; only the latter leaves no child at all.
    const bool noChild = failed == EAGAIN || failed == ENOMEM || failed == ENOSYS;
    EMsg::ActionDebugMessage(run->actionId, noChild ? "wait for script command failure: fork() returned -1."
                                                    : "wait for script command failure: execv() returned.");
    if (noChild) inlineExitStatus = -1;
    return;
  }
  // The null status pointer means the script's own exit status is not collected; the wait serves
  // to tell when the script has ended. An interrupted wait is repeated after a short sleep.
  for (;;) {
    if (waitpid(child, nullptr, 0) >= 0 || errno == ECHILD) return;  // ECHILD: the reaper took it
    if (errno != EINTR) {
      inlineExitStatus = errno;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ActiveAction::cWaitRetryMilliseconds));
    if (inlineExitStatus != 0) return;
  }
}

// CR LF and lone CR become LF.
std::string WithLineFeeds(const Stringy& text) {
  const ConstData bytes = text;
  std::string out;
  out.reserve(bytes.Length());
  for (const unsigned char* p = bytes.Start(); p < bytes.End(); ++p) {
    if (*p != '\r') {
      out += static_cast<char>(*p);
      continue;
    }
    out += '\n';
    // Skipping the LF of a CR LF pair keeps it from becoming two lines: "a\r\nb\rc" gives
    // "a\nb\nc". The bound check comes first so that a CR as the last byte does not read past the
    // text.
    if (p + 1 < bytes.End() && p[1] == '\n') ++p;
  }
  return out;
}

}  // namespace

ActiveAction::ActiveAction(unsigned long id, unsigned long index, ConstData scriptText, MIMEType type, Site* origin,
                           unsigned long origin_id, bool showDialog, ConstData descriptionText, bool allowPreview,
                           bool allowCancel, const Stringy& extra, std::unique_ptr<ActionParameterTable> table,
                           const DownloadConfiguration& configuration, const Stringy& subject)
    : description(descriptionText),
      originSite(origin),
      script(scriptText),
      extraText(extra),
      contentType(type),
      state(eRunning),
      adviceIndex(index),
      actionId(id),
      originId(origin_id),
      parameters(std::move(table)),
      downloadConfiguration(configuration) {
  if (originSite != nullptr) {
    notationFolder = originSite->notationFolder.FullPathName();
    siteFolder = originSite->siteFolder.FullPathName();
  }
  if (siteFolder.GetLength() != 0) directory.emplace(siteFolder.GetText());
  // The run counts as started before the dialog appears, so the start time in the notation
  // includes the time the user takes to answer.
  StartRun();
  if (showDialog)
    dialog = std::make_unique<ActionUI>(description.GetText(), script.GetText(), extraText.GetText(), allowCancel,
                                        allowPreview, subject.GetText());
  // This content type alone gets an interpreter. Without one, DoWork treats the text as an inline
  // script, so a null interpreter is what selects that route later.
  if (contentType == MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-sorvel-windows-shell"))) {
    std::shared_ptr<ActionProgress> progress;
    if (dialog) progress = std::make_shared<SharedProgress>(dialog->GetShared());
    interpreter = std::make_unique<ActionShellCommand>(actionId, adviceIndex, originSite, originId, progress,
                                                       downloadConfiguration);
    interpreter->SetFolders(notationFolder, siteFolder);
  }
  OptionsManager::The().SetActiveActionId(static_cast<uint32_t>(actionId));
}

// There is no script, dialog or interpreter here. The first DoWork sees eFailedBeforeStart and
// sets finished, and the destructor then stores the code with the stopped flag.
ActiveAction::ActiveAction(unsigned long id, unsigned long index, unsigned char code, Site* origin)
    : originSite(origin),
      contentType(MIMEType::cUnknown),
      state(eFailedBeforeStart),
      statusCode(code),
      adviceIndex(index),
      actionId(id) {
  StartRun();
  OptionsManager::The().SetActiveActionId(static_cast<uint32_t>(actionId));
}

void ActiveAction::StartRun() {
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex < list.Count()) {
    NotationReference notation(list[adviceIndex]);
    EvaluationState& run = notation.Set()->state;
    run.actionFlags = static_cast<uint8_t>(run.actionFlags & ~EvaluationState::cStopped);
    run.status = 0;
    // Must come before runCount is raised: the relevance count grows on the first run and not on a
    // restart. From runCount 0 and relevanceRunCount 2, one start gives 1 and 3, the next gives 2
    // and 3.
    if (run.runCount == 0) ++run.relevanceRunCount;
    ++run.runCount;
    run.scriptLine = 0;
    run.startTime = Instant::Now();
  }
  finished = false;
}

ActiveAction::~ActiveAction() {
  AdviceList& list = AdviceList::TheAdviceList();
  // The entry may have left the list by now; the bound check then skips the notation and the rest
  // of the cleanup still happens.
  if (adviceIndex < list.Count()) {
    NotationReference notation(list[adviceIndex]);
    EvaluationState& run = notation.Set()->state;
    const bool failed = state == eFailedBeforeStart;
    run.actionFlags = static_cast<uint8_t>(failed ? run.actionFlags | EvaluationState::cStopped
                                                  : run.actionFlags & ~EvaluationState::cStopped);
    run.status = failed ? static_cast<uint8_t>(statusCode) : 0;
    // The line reached last is kept as the end line, which for a completed script is one past its
    // last line.
    run.endLine = run.scriptLine;
    run.endTime = Instant::Now();
    run.distributionStart = Instant();
  }
  if (worker != nullptr) worker->Abandon();
  gAbortRestart = true;
  interpreter.reset();
  dialog.reset();
  parameters.reset();
  if (!inlineScriptFile.IsEmpty()) unlink(inlineScriptFile.FullPathName());
}

void ActiveAction::SetScriptLine(uint16_t line) {
  lineCounter = line;
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex >= list.Count()) return;
  NotationReference notation(list[adviceIndex]);
  notation.Set()->state.scriptLine = line;
}

void ActiveAction::DoWork(TimeInterval&) {
  if (dialog) {
    // A cancel leaves okToContinue clear when the dialog's worker gave the answer, so the next
    // check returns with the action already finished and no command run.
    if (dialog->GetCancelled()) {
      state = eFinished;
      finished = true;
    }
    if (!dialog->GetOKToContinue()) return;
  }
  if (state == eFinished || state == eFailedBeforeStart) {
    finished = true;
    return;
  }
  // The worker is polled, not joined, so the service loop keeps running while a command or script
  // is at work.
  if (state == eWaitForThreadCompletion) {
    if (worker != nullptr && !worker->Completed()) return;
    EMsg::ActionDebugMessage(static_cast<uint32_t>(actionId), "checkpoint 1");
    if (worker != nullptr) worker->Abandon();
    worker = nullptr;
    if (interpreter && !interpreter->CleanUp()) {
      EndRun();
      return;
    }
    // The interpreter has more lines to try; the next DoWork call continues in LineLoop.
    if (interpreter) {
      state = eRunning;
      return;
    }
    SetScriptLine(static_cast<uint16_t>(lineCount + 1));
    state = eFinished;
    finished = true;
    return;
  }
  if (!interpreter) {
    if (dialog) dialog->SetMessage("Processing inline script.");
    UnixInlineScriptCommand(&worker);
    // With no worker the state stays eRunning, so the next DoWork call tries again.
    if (worker == nullptr) return;
    SetScriptLine(1);
    state = eWaitForThreadCompletion;
    return;
  }
  LineLoop();
}

// Runs commands back to back in one DoWork call until the script is used up, a command fails, a
// worker is started, a command pauses or a stop is requested. It relies on GetCommand taking the
// line it reads off script, since an empty script is what ends the run.
void ActiveAction::LineLoop() {
  for (;;) {
    // A paused command has already been taken off the script, so an empty script must not end the
    // run while one is pending.
    if (script.GetLength() == 0 && !paused) {
      EMsg::ActionDebugMessage(static_cast<uint32_t>(actionId),
                               "bumping active action line for restart/shutdown command");
      SetScriptLine(static_cast<uint16_t>(lineCounter + 1));
      EndRun();
      return;
    }
    bool matched;
    // A paused command is executed again from the interpreter's stored state, without reading a
    // new line or moving the line counter.
    if (paused) {
      matched = interpreter->Code() != cNoCommand;
    } else {
      EMsg::ActionDebugMessage(static_cast<uint32_t>(actionId),
                               "bumping active action line for restart/shutdown command");
      SetScriptLine(static_cast<uint16_t>(lineCounter + 1));
      matched = interpreter->GetCommand(script);
      if (matched && dialog) dialog->SetMessage((Stringy("Processing ") + interpreter->GetCommandName()).GetText());
    }
    if (!matched) {
      // An unmatched line with no argument is passed over; one that leaves an argument ends the
      // run.
      if (interpreter->Argument().GetLength() == 0) continue;
      EndRun();
      return;
    }
    // Cleared before Execute, which receives the flag and can set it again to ask for another try
    // on a later call.
    paused = false;
    // The site of the running action may go with the command: leave its folder first.
    if (interpreter->Code() == cUnsubscribeCommand && directory) directory->Reset();
    if (!interpreter->Execute(&worker, paused)) {
      EndRun();
      return;
    }
    if (worker != nullptr) {
      state = eWaitForThreadCompletion;
      return;
    }
    if (paused || ControlManager::The().GetStopRequest()) return;
  }
}

void ActiveAction::EndRun() {
  finished = true;
  state = eFinished;
}

void ActiveAction::UnixInlineScriptCommand(PortableThread** started) {
  std::string path =
      std::string(FileUtilitiesPL::GetTempDirectory().FullPathName()) + "/" + cInlineScriptPrefix + "XXXXXX";
  // mkstemp makes the file new and private before anything is written, so nobody else
  // can plant, swap or change what root is about to run.
  UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
  if (!fd) return;
  // Recorded as soon as the file exists, so the destructor can remove it.
  inlineScriptFile = FileLocation(path.c_str());
  const std::string text = WithLineFeeds(script);
  lineCount = 1;
  for (char c : text)
    if (c == '\n') ++lineCount;
  // mkostemp creates the file without execute permission, and the script is started directly by
  // its path, so the owner needs the execute bit.
  if (fchmod(fd.Get(), 0700) != 0 || !WriteAll(fd.Get(), text.data(), text.size())) {
    unlink(path.c_str());
    inlineScriptFile = FileLocation();
    return;
  }
  // Closed before the worker starts, because Linux refuses to execute a file that is still open
  // for writing (ETXTBSY).
  fd.Reset();
  inlineExitStatus = 0;
  auto* run = new InlineScriptRun{path, static_cast<uint32_t>(actionId)};
  *started = PortableThread::CreatePortableThread(InlineScriptWorker, run);
  // Ownership of run passes to the worker once there is one; otherwise it is freed here.
  if (*started == nullptr) delete run;
}

bool ActiveAction::RemoveAdviceIndices(unsigned long first, unsigned long last) {
  if (adviceIndex < first) return false;
  if (adviceIndex < last) return true;
  // Removing [2, 5) moves index 7 to 4 and index 5 to 2, while index 4 returns true above and is
  // left unchanged. The interpreter keeps its own copy of the index, so it has to be told as well.
  adviceIndex -= last - first;
  if (interpreter) interpreter->SetAdviceIndex(adviceIndex);
  return false;
}

void ActiveAction::RemoveActionUI() {
  // The interpreter lets go of the dialog before it is destroyed. With dialog null, DoWork no
  // longer waits for an answer and carries on with the script.
  if (interpreter) interpreter->DiscardActionUIPointer();
  dialog.reset();
}

unsigned long ActiveAction::GetOriginSorvelId() const { return interpreter ? originId : 0; }

Site* ActiveAction::GetActionSite() const {
  AdviceList& list = AdviceList::TheAdviceList();
  return adviceIndex < list.Count() ? &list[adviceIndex].GetSite() : nullptr;
}

Stringy ActiveAction::ShellQuote(const Stringy& text) {
  Stringy quoted("'");
  const ConstData bytes = text;
  for (const unsigned char* p = bytes.Start(); p < bytes.End(); ++p) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, a
    // double-quoted ' is added and it is opened again: it's becomes 'it'"'"'s'. Empty text gives
    // '', which the shell still sees as one argument.
    if (*p == '\'')
      quoted += "'\"'\"'";
    else
      quoted += static_cast<char>(*p);
  }
  quoted += "'";
  return quoted;
}

// The leading :: selects the free function; without it the method would call itself.
bool ActiveAction::ExistsCurrentUser() { return ::ExistsCurrentUser(); }
