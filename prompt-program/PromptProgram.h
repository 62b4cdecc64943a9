// The prompt program's process-wide state. The program is single-threaded and shows one
// dialog: everything here is set once, while the request is read or the dialog is built,
// and the program ends only through ExitCleanup, which writes the one reply line.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>
#include <cstdint>

// The application shell (null until the toolkit is opened) and its context.
extern Widget toplevel;
extern XtAppContext app_context;

extern bool gRestart;                        // restart dialog, else shutdown dialog
extern int32_t gCount;                       // countdown seconds left
constexpr size_t cCountdownStringSize = 32;  // bytes, NUL included
extern char gCountdownString[cCountdownStringSize];
extern XtIntervalId gTimerId;  // the pending one-second tick

// Owned heap texts of an action request; the message text belongs to the dialog.
extern char* gTitleString;
extern char* gPreviewString;

extern bool gPreviewActive;     // the preview popup is open
extern Widget gDisabledButton;  // made insensitive while the popup is open

extern const char restartCommand[];   // "RESTART"
extern const char shutdownCommand[];  // "SHUTDOWN"
extern const char actionUICommand[];  // "ACTIONUI"

extern const char badCommandError[];
extern const char badTitleError[];
extern const char badMessageError[];
extern const char badPreviewError[];

// Replies.
extern const char okReply[];      // "OK"
extern const char cancelReply[];  // "CANCEL"
extern const char closedReply[];  // "CLOSED"

constexpr int cExitAnswered = 0;
constexpr int cExitBadRequest = -1;  // the parent sees 255

// Writes text (when given) and LF as the one reply, flushes and closes standard output,
// releases the toolkit and ends the program with status.
[[noreturn]] void ExitCleanup(int status, const char* text);
