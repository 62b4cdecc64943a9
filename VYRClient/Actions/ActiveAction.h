// ActiveAction: the one running action. It runs an action script line by line through
// the interpreter (ActionShellCommand) on the service-loop thread, or writes an inline
// shell script to a new private file and runs it as a child process that a detached
// worker waits for. A dialog, when shown, holds the action until the user answers. The
// run's progress and end go into the action message's notation: script line, start and
// end times, stopped flag and status code.
//
// It owns its interpreter, its dialog and its parameter table; a worker it waits for is
// abandoned when it goes and then touches nothing of it. While it lives the process's
// working directory is the origin site's folder. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "DownloadManager/DownloadConfiguration.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/SetDirectory.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "Platform/Universe/Time/TimeInterval.h"
#include "VYRClient/Actions/ActionMessage.h"

class ActionShellCommand;
class ActionUI;
class PortableThread;
class Site;

class ActiveAction {
public:
  enum State : uint32_t { eWaitForThreadCompletion = 0, eRunning = 1, eFinished = 2, eFailedBeforeStart = 3 };

  // The prefix of the inline script's file name in the temporary folder.
  static constexpr const char* cInlineScriptPrefix = "__vyr";
  // How long the inline script worker sleeps after an interrupted wait.
  static constexpr unsigned cWaitRetryMilliseconds = 100;

  // The restart and shutdown requests of the restart commands; nothing sets them yet,
  // so they stay clear.
  static std::atomic<bool> gDoRestart, gDoForceRestart, gDoShutdown, gDoForceShutdown, gAbortRestart;

  ActiveAction(unsigned long id, unsigned long index, ConstData script, MIMEType type, Site* originSite,
               unsigned long originId, bool showDialog, ConstData description, bool allowPreview, bool allowCancel,
               const Stringy& extraText, std::unique_ptr<ActionParameterTable> parameters,
               const DownloadConfiguration& downloadConfiguration, const Stringy& subject);
  // An action that failed before it started: it ends stopped with that code.
  ActiveAction(unsigned long id, unsigned long index, unsigned char code, Site* originSite);
  // Writes the end of the run into the notation; abandons a running worker.
  ~ActiveAction();
  ActiveAction(const ActiveAction&) = delete;
  ActiveAction& operator=(const ActiveAction&) = delete;

  // One step; the budget is not consulted.
  void DoWork(TimeInterval& budget);
  bool Finished() const { return finished; }

  // Entries [first, last) are going away: true when the action's own entry is among
  // them; otherwise its index moves down when it lies after them.
  bool RemoveAdviceIndices(unsigned long first, unsigned long last);
  void RemoveActionUI();
  bool HasActionUI() const { return dialog != nullptr; }
  // The origin id the interpreter runs under; 0 without one.
  unsigned long GetOriginSorvelId() const;
  // The site of the action's own entry.
  Site* GetActionSite() const;
  Site* GetOriginSite() const { return originSite; }
  // The id of the message the action came from ("sorvel-context").
  unsigned long OriginId() const { return originId; }
  unsigned long ActionId() const { return actionId; }
  unsigned long AdviceIndex() const { return adviceIndex; }
  uint32_t GetState() const { return state; }
  const ActionParameterTable* Parameters() const { return parameters.get(); }

  // "'" + text + "'", each single quote inside written as '"'"'.
  static Stringy ShellQuote(const Stringy& text);
  static bool ExistsCurrentUser();

private:
  void StartRun();
  void SetScriptLine(uint16_t line);
  void LineLoop();
  void EndRun();
  // Writes the inline script into a new file only its owner may touch and starts its
  // worker; no worker when the file could not be made.
  void UnixInlineScriptCommand(PortableThread** worker);

  Stringy description;
  Site* originSite;
  Stringy script;
  Stringy extraText;
  bool finished = false;
  Stringy notationFolder;
  Stringy siteFolder;
  uint16_t lineCounter = 0;
  uint16_t lineCount = 0;
  MIMEType contentType;
  PortableThread* worker = nullptr;
  bool paused = false;
  uint32_t state;
  uint32_t statusCode = 0;
  std::unique_ptr<ActionShellCommand> interpreter;
  std::unique_ptr<ActionUI> dialog;
  unsigned long adviceIndex;
  unsigned long actionId;
  unsigned long originId = 0;
  std::optional<SetDirectory> directory;
  std::unique_ptr<ActionParameterTable> parameters;
  FileLocation inlineScriptFile;
  DownloadConfiguration downloadConfiguration;
};
