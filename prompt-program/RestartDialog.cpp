/*
 * Builds an Xt shell holding a text, an optional countdown label and a button, then hands control
 * to the toolkit's main loop. The button, Ctrl+R, the window manager's close and the countdown's
 * end all lead to ExitCleanup with the same reply. The countdown lives in the shared globals
 * gCount, gCountdownString and gTimerId, which are set before the loop starts and changed by the
 * timer after that.
 */
#include "prompt-program/RestartDialog.h"

#include "prompt-program/CountdownText.h"
#include "prompt-program/DialogShell.h"
#include "prompt-program/PromptProgram.h"
#include "prompt-program/RequestReader.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>

namespace {

constexpr unsigned long cTickMilliseconds = 1000;
constexpr int cRowDistance = 10;  // pixels between the label rows and the button

const char restartClass[] = "VYRRestart";
const char restartTranslations[] =
    "#override\n"
    "\t\tCtrl<Key>R: Restart()\n"
    "\t\t<Message>:    ClientMessage()\n"
    "\t\t<Message>WM_PROTOCOLS:  ClientMessage()\n";
const char restartKeyTranslations[] = "Ctrl<Key>R: Restart()\n";

Widget countdownLabel = nullptr;

void UpdateCountdownString() { FormatCountdownString(gCountdownString, sizeof gCountdownString, gRestart, gCount); }

// Runs once a second and re-arms itself, since an Xt timeout fires only once. With gCount 3 the
// label shows 2, then 1, and the third tick answers. A count of 0 is answered at the first tick,
// about a second after the start.
void RefreshCountdownLabel(XtPointer, XtIntervalId*) {
  // The timeout that called this is spent, so its id no longer names a pending timer.
  gTimerId = 0;
  if (gCount > 0) --gCount;
  if (gCount <= 0) ExitCleanup(cExitAnswered, okReply);
  UpdateCountdownString();
  Arg args[1];
  XtSetArg(args[0], XtNlabel, gCountdownString);
  XtSetValues(countdownLabel, args, 1);
  gTimerId = XtAppAddTimeOut(app_context, cTickMilliseconds, RefreshCountdownLabel, nullptr);
}

// Same answer as the Restart action; Xt callbacks and actions need different parameter lists.
void restart_command(Widget, XtPointer, XtPointer) { ExitCleanup(cExitAnswered, okReply); }

void Restart(Widget, XEvent*, String*, Cardinal*) { ExitCleanup(cExitAnswered, okReply); }

// Bound to every client message; only the window manager's close answers.
void RestartSystemMenuClose(Widget w, XEvent* event, String*, Cardinal*) {
  if (IsDeleteWindowMessage(w, event)) ExitCleanup(cExitAnswered, okReply);
}

// Ties the action names used in the translation tables to their functions; a name in a table must
// match one here.
XtActionsRec restartActions[] = {
    {"Restart", Restart},
    {"ClientMessage", RestartSystemMenuClose},
    {"Nothing", Nothing},
};

const char* RequestText(bool restart, bool countdown) {
  if (restart)
    return countdown ? "Your system administrator is about to restart your computer.\n"
                       "  Please save your work before the countdown reaches zero."
                     : "Your system administrator is requesting that you restart your computer.\n"
                       "     Please save your work, then press the 'Restart' button below.";
  return countdown ? "Your system administrator is about to shutdown your computer.\n"
                     "  Please save your work before the countdown reaches zero."
                   : "Your system administrator is requesting that you shutdown your computer.\n"
                     "     Please save your work, then press the 'Shutdown' button below.";
}

const char* ButtonLabel(bool restart, bool countdown) {
  if (restart) return countdown ? "Restart Now" : "Restart";
  return countdown ? "Shutdown Now" : "Shutdown";
}

}  // namespace

void DoRestartShutdownMessage(bool restart, const char* suffix, int argc, char** argv) {
  bool countdown = false;
  int32_t seconds = 0;
  // Checked before the toolkit opens: toplevel is still null, so ExitCleanup has no application
  // context to destroy.
  if (!ParseCountdownSuffix(suffix, countdown, seconds)) ExitCleanup(cExitBadRequest, badCommandError);
  gRestart = restart;
  gCount = seconds;

  Arg args[4];
  XtSetArg(args[0], XtNtitle, restart ? "VYRagent - Restart" : "VYRagent - Shutdown");
  toplevel = XtOpenApplication(&app_context, restartClass, nullptr, 0, &argc, argv, nullptr,
                               applicationShellWidgetClass, args, 1);
  // Registered before the shell is realized, when Xt binds the action names in translations to
  // functions.
  XtAppAddActions(app_context, restartActions, XtNumber(restartActions));
  XtOverrideTranslations(toplevel, XtParseTranslationTable(restartTranslations));

  Widget form = XtCreateManagedWidget("form", formWidgetClass, toplevel, nullptr, 0);
  // The shell hands keyboard input on to its child, so the key binding must sit there too.
  XtOverrideTranslations(form, XtParseTranslationTable(restartKeyTranslations));
  XtSetArg(args[0], XtNlabel, RequestText(restart, countdown));
  Widget text = XtCreateManagedWidget("text", labelWidgetClass, form, args, 1);
  Widget above = text;
  if (countdown) {
    // The label is created from this buffer, so the first text must be formatted beforehand; it
    // shows the full count.
    UpdateCountdownString();
    XtSetArg(args[0], XtNlabel, gCountdownString);
    XtSetArg(args[1], XtNfromVert, text);
    XtSetArg(args[2], XtNvertDistance, cRowDistance);
    countdownLabel = XtCreateManagedWidget("text2", labelWidgetClass, form, args, 3);
    above = countdownLabel;
    gTimerId = XtAppAddTimeOut(app_context, cTickMilliseconds, RefreshCountdownLabel, nullptr);
  }
  XtSetArg(args[0], XtNlabel, ButtonLabel(restart, countdown));
  // The button hangs below the lowest label: the countdown when there is one, otherwise the text.
  XtSetArg(args[1], XtNfromVert, above);
  XtSetArg(args[2], XtNvertDistance, cRowDistance);
  Widget button = XtCreateManagedWidget("button", commandWidgetClass, form, args, 3);
  // Centres the button under the text: widths of 400 and 80 give a distance of 160. Both widgets
  // must exist by now, as their widths are read.
  SetHorizDistance(button, (static_cast<int>(WidthOf(text)) - WidthOf(button)) / 2);
  XtAddCallback(button, XtNcallback, restart_command, nullptr);

  // The X window exists only from here on, so the steps that place it and set its close protocol
  // follow.
  XtRealizeWidget(toplevel);
  CenterDialogOnDisplay(toplevel);
  SetDeleteProtocol(toplevel);
  XtAppMainLoop(app_context);
  ExitCleanup(cExitBadRequest, nullptr);  // the loop ends only when the toolkit gives up
}
