// ActionUI: the dialog an action shows the console user before its script runs. It holds
// the dialog's texts and the user's answer; a detached worker, ActionUIThread, starts the
// prompt program on the console's X display, writes it one request and reads its
// one-line reply, then sets the answer once. The running action polls the answer.
//
// The ActionUI and its worker hold the texts and the answer jointly: deleting the ActionUI
// (a stopped action) abandons the worker, which goes on with its own hold until the
// prompt program ends and touches nothing that was deleted.
//
// The dialog fails open: no X server, no console user or passwd entry, a pipe, fork or
// exec failure, or no known reply all let the action run as if OK had been pressed.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "Platform/Universe/Basics/Stringy.h"

class PortableThread;

class ActionUI {
public:
  // The reply is read in pieces of at most this many bytes, each looked at on its own.
  static constexpr size_t cReplyPieceBytes = 128;
  // The title sent when the action has none.
  static constexpr const char* cDefaultTitle = "VYRAgent Action Message";

  // Stores the texts (CR LF and lone CR become LF; null is empty) and starts the worker.
  ActionUI(const char* introduction, const char* actionText, const char* moreInfo, bool allowCancel, bool allowPreview,
           const char* title);
  // Abandons the worker when there is one: a dialog still open stays up on its own.
  ~ActionUI();
  ActionUI(const ActionUI&) = delete;
  ActionUI& operator=(const ActionUI&) = delete;

  // Never null: the empty text when empty.
  const char* GetIntroText() const;
  const char* GetActionText() const;
  const char* GetMoreInfoText() const;
  bool GetAllowMoreInfo() const;  // the more-info text is not empty
  bool GetAllowCancel() const;
  bool GetAllowPreview() const;

  // The answer: both false until the worker has finished.
  bool GetCancelled() const;
  void SetCancelled(bool cancelled);
  bool GetOKToContinue() const;
  void SetOKToContinue(bool ok);

  // Nothing is shown on this platform; true while the dialog is not cancelled.
  bool SetMessage(const char* text);
  bool SetProgressRange(unsigned long range);
  bool SetProgressAmount(unsigned long amount);

  // How many dialog workers have not yet let go of their hold, over the whole process;
  // tests wait for 0 so that no worker of theirs outlives them.
  static unsigned WorkersRunning();

  // What the ActionUI and its worker hold jointly.
  struct Shared {
    Stringy introduction, actionText, moreInfo, title;  // written before the worker starts
    std::atomic<bool> cancelled{false}, okToContinue{false};
    bool allowCancel = false, allowPreview = false;
  };

  // The state the worker shares, for a holder that must outlive this dialog.
  std::shared_ptr<Shared> GetShared() const { return shared; }

private:
  std::shared_ptr<Shared> shared;
  PortableThread* worker = nullptr;
};
