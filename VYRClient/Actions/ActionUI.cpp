#include "VYRClient/Actions/ActionUI.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Platform/System/ConsoleUser.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Foundation/PortableThread.h"
#include "VYRClient/Log/EMsg.h"

namespace {

constexpr const char* cPromptProgramName = "XVYRAgentUI";
constexpr char cChildExecFailure[] = "Error execing child app\n";
constexpr int cChildFailureStatus = -1;  // seen by the parent as 255

std::atomic<unsigned> workersRunning{0};

Stringy Normalised(const char* text) {
  Stringy result;
  if (text == nullptr) return result;
  std::string normal;
  for (const char* at = text; *at != 0; ++at) {
    if (*at != '\r') {
      normal.push_back(*at);
    } else {
      normal.push_back('\n');
      if (at[1] == '\n') ++at;
    }
  }
  return Stringy(normal.data(), normal.size());
}

void AppendBlock(std::string& request, const char* header, const Stringy& text) {
  request += header;
  request += std::to_string(text.GetLength());
  request += '\n';
  request.append(text.GetText(), text.GetLength());
}

// The action request of the prompt program; no byte follows a block.
std::string BuildRequest(const ActionUI::Shared& dialog) {
  std::string request = "ACTIONUI";
  if (dialog.allowPreview) request += ":PREVIEW";
  if (dialog.allowCancel) request += ":CANCEL";
  request += '\n';
  AppendBlock(request, "TITLE:", dialog.title.GetLength() != 0 ? dialog.title : Stringy(ActionUI::cDefaultTitle));
  AppendBlock(request, "MESSAGE:", dialog.introduction);
  if (dialog.allowPreview) AppendBlock(request, "ACTIONPREVIEW:", dialog.actionText);
  return request;
}

// Makes fd the descriptor target, open across exec; false when that fails.
bool Redirect(int fd, int target) {
  // dup2 onto itself would keep the close-on-exec mark.
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  if (dup2(fd, target) != target) return false;
  close(fd);
  return true;
}

// The child between fork and exec: only calls that are safe after a fork of a threaded
// process, on what the parent built beforehand.
[[noreturn]] void RunPromptChild(int requestRead, int requestWrite, int replyRead, int replyWrite, const char* program,
                                 char* const* argv, char* const* environment, const sigset_t& mask) {
  close(requestWrite);
  close(replyRead);
  // Standard input is set first, so the reply end must not sit on it.
  if (replyWrite == STDIN_FILENO) replyWrite = fcntl(replyWrite, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (replyWrite < 0 || !Redirect(requestRead, STDIN_FILENO) || !Redirect(replyWrite, STDOUT_FILENO))
    _exit(cChildFailureStatus);
  // The worker blocks the signals the agent's main thread handles; the program must not
  // start with them blocked.
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  execve(program, argv, environment);
  ssize_t ignored = write(STDOUT_FILENO, cChildExecFailure, sizeof cChildExecFailure - 1);
  (void)ignored;
  _exit(cChildFailureStatus);
}

bool BeginsWith(const char* piece, size_t length, const char* reply) {
  size_t replyLength = std::strlen(reply);
  return length >= replyLength && std::memcmp(piece, reply, replyLength) == 0;
}

// Shows the dialog and waits for its reply; true when the user cancelled the action.
// Every failure answers false: the action goes on.
bool Exchange(const ActionUI::Shared& dialog) {
  if (!GetXServerActive()) return false;
  Stringy user = GetLocalUserOnConsole();
  if (user.GetLength() == 0) return false;
  std::string home;
  if (!GetUserHomeFolder(user.GetText(), home)) return false;

  // Everything the child uses is made before the fork.
  std::string program = PromptProgramPath();
  std::string name = cPromptProgramName;
  std::string display = "DISPLAY=:0.0";
  std::string authority = "XAUTHORITY=" + home + "/.Xauthority";
  char* const argv[] = {name.data(), nullptr};
  char* const environment[] = {display.data(), authority.data(), nullptr};
  std::string request = BuildRequest(dialog);
  sigset_t unblocked;
  sigemptyset(&unblocked);

  // Close-on-exec, so no other child started meanwhile keeps a pipe end open.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd requestRead(ends[0]), requestWrite(ends[1]);
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd replyRead(ends[0]), replyWrite(ends[1]);

  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0)
    RunPromptChild(requestRead.Get(), requestWrite.Get(), replyRead.Get(), replyWrite.Get(), program.c_str(), argv,
                   environment, unblocked);
  // The agent's child reaper collects the child; nobody here waits for it.
  requestRead.Reset();
  replyWrite.Reset();

  if (!WriteAll(requestWrite.Get(), request.data(), request.size())) {
    EMsg::DebugMessage("write to child pipe failed.");
    return false;
  }
  requestWrite.Reset();  // ends the request

  char piece[ActionUI::cReplyPieceBytes];
  for (;;) {
    ssize_t got = read(replyRead.Get(), piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      replyRead.Reset();
      EMsg::DebugMessage("child read from pipe failed.");
      return false;
    }
    if (got == 0) {
      replyRead.Reset();
      EMsg::DebugMessage("child did not return \"OK\", \"CANCEL\", or \"CLOSED\".");
      return false;
    }
    size_t length = static_cast<size_t>(got);
    if (BeginsWith(piece, length, "OK")) {
      EMsg::DebugMessage("child returned \"OK\".");
      return false;
    }
    if (BeginsWith(piece, length, "CANCEL")) {
      EMsg::DebugMessage("child returned \"CANCEL\".");
      return true;
    }
    if (BeginsWith(piece, length, "CLOSED")) {
      EMsg::DebugMessage("child returned \"CLOSED\".");
      return dialog.allowCancel;
    }
  }
}

// The dialog worker; its argument is its own hold on the shared state.
void ActionUIThread(void* argument) {
  {
    std::unique_ptr<std::shared_ptr<ActionUI::Shared>> hold(static_cast<std::shared_ptr<ActionUI::Shared>*>(argument));
    if (hold != nullptr && *hold != nullptr) {
      ActionUI::Shared& dialog = **hold;
      if (Exchange(dialog))
        dialog.cancelled = true;
      else
        dialog.okToContinue = true;
    }
  }
  workersRunning.fetch_sub(1);
}

}  // namespace

ActionUI::ActionUI(const char* introduction, const char* actionText, const char* moreInfo, bool allowCancel,
                   bool allowPreview, const char* title)
    : shared(std::make_shared<Shared>()) {
  shared->introduction = Normalised(introduction);
  shared->actionText = Normalised(actionText);
  shared->moreInfo = Normalised(moreInfo);
  shared->title = Normalised(title);
  shared->allowCancel = allowCancel;
  shared->allowPreview = allowPreview;

  workersRunning.fetch_add(1);
  auto* hold = new std::shared_ptr<Shared>(shared);
  worker = PortableThread::CreatePortableThread(ActionUIThread, hold);
  if (worker == nullptr) {
    // No worker, no dialog: the action must not wait for an answer that never comes.
    delete hold;
    workersRunning.fetch_sub(1);
    shared->okToContinue = true;
  }
}

ActionUI::~ActionUI() {
  if (worker != nullptr) worker->Abandon();
}

const char* ActionUI::GetIntroText() const { return shared->introduction.GetText(); }
const char* ActionUI::GetActionText() const { return shared->actionText.GetText(); }
const char* ActionUI::GetMoreInfoText() const { return shared->moreInfo.GetText(); }
bool ActionUI::GetAllowMoreInfo() const { return shared->moreInfo.GetLength() != 0; }
bool ActionUI::GetAllowCancel() const { return shared->allowCancel; }
bool ActionUI::GetAllowPreview() const { return shared->allowPreview; }

bool ActionUI::GetCancelled() const { return shared->cancelled; }
void ActionUI::SetCancelled(bool cancelled) { shared->cancelled = cancelled; }
bool ActionUI::GetOKToContinue() const { return shared->okToContinue; }
void ActionUI::SetOKToContinue(bool ok) { shared->okToContinue = ok; }

bool ActionUI::SetMessage(const char*) { return !GetCancelled(); }
bool ActionUI::SetProgressRange(unsigned long) { return !GetCancelled(); }
bool ActionUI::SetProgressAmount(unsigned long) { return !GetCancelled(); }

unsigned ActionUI::WorkersRunning() { return workersRunning.load(); }
