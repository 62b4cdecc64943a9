/*
 * Reads an action request's text blocks, shows the message above its buttons and runs the toolkit
 * loop until OK, Cancel or the window manager's close message ends the program with the matching
 * reply. Reading comes first because the title is an argument of the shell and a malformed suffix
 * ends the program before a display is opened. Opening and closing the preview share the active
 * flag and the disabled button, which admit one popup at a time. Closing the popup destroys it and
 * leaves the main dialog running.
 */
#include "prompt-program/ActionDialog.h"

#include "prompt-program/DialogShell.h"
#include "prompt-program/PromptProgram.h"
#include "prompt-program/RequestReader.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>

#include <cstdlib>

namespace {

constexpr Dimension cTextWidth = 400;   // pixels
constexpr Dimension cTextHeight = 100;  // pixels
constexpr int cButtonGap = 10;          // pixels between "cancel" and "ok"

const char actionClass[] = "VyrUI";
const char previewShellName[] = "VYRagentPreview";
const char dialogTranslations[] = "<Message>WM_PROTOCOLS:  SystemMenuClose()\n";
const char popupTranslations[] = "<Message>WM_PROTOCOLS:  PopupClose()\n";

// Parsed once: the toolkit does not free a parsed table when the popup using it goes.
XtTranslations popupTranslationTable = nullptr;

// A read-only text of the given string, scrolled vertically and wrapped at word ends.
Widget CreateTextView(const char* name, Widget parent, const char* text) {
  Arg args[6];
  Cardinal n = 0;
  // With this type the string resource is the text itself, not a file name. The edit type is left
  // at its default, which is read-only.
  XtSetArg(args[n], XtNtype, XawAsciiString);
  ++n;
  XtSetArg(args[n], XtNstring, text);
  ++n;
  XtSetArg(args[n], XtNwidth, cTextWidth);
  ++n;
  XtSetArg(args[n], XtNheight, cTextHeight);
  ++n;
  XtSetArg(args[n], XtNscrollVertical, XawtextScrollAlways);
  ++n;
  XtSetArg(args[n], XtNwrap, XawtextWrapWord);
  ++n;
  return XtCreateManagedWidget(name, asciiTextWidgetClass, parent, args, n);
}

Widget CreateButton(const char* name, Widget form, const char* label, Widget above) {
  Arg args[2];
  XtSetArg(args[0], XtNlabel, label);
  // Places the button below the text. No left neighbour is set, so its horizontal distance counts
  // from the form's edge.
  XtSetArg(args[1], XtNfromVert, above);
  return XtCreateManagedWidget(name, commandWidgetClass, form, args, 2);
}

void ok_command(Widget, XtPointer, XtPointer) { ExitCleanup(cExitAnswered, okReply); }

void cancel_command(Widget, XtPointer, XtPointer) { ExitCleanup(cExitAnswered, cancelReply); }

// client_data is the popup shell.
void close_dialog(Widget, XtPointer clientData, XtPointer) {
  // During event dispatch the toolkit only marks the popup and destroys it afterwards, so the
  // clicked button outlives its own callback.
  XtDestroyWidget(static_cast<Widget>(clientData));
  if (gDisabledButton) XtSetSensitive(gDisabledButton, True);
  gDisabledButton = nullptr;
  gPreviewActive = false;
}

void preview_command(Widget w, XtPointer, XtPointer) {
  // A second request while the popup is open changes nothing: disabling another widget
  // here would leave it insensitive for good.
  if (gPreviewActive) return;
  XtSetSensitive(w, False);
  gDisabledButton = w;
  gPreviewActive = true;

  Arg args[1];
  XtSetArg(args[0], XtNtitle, gTitleString);
  Widget popup = XtCreatePopupShell(previewShellName, transientShellWidgetClass, toplevel, args, 1);
  XtOverrideTranslations(popup, popupTranslationTable);
  Widget form = XtCreateManagedWidget("popupform", formWidgetClass, popup, nullptr, 0);
  Widget text = CreateTextView("textpopup", form, gPreviewString);
  Widget ok = CreateButton("ok", form, "OK", text);
  // Centres OK under the text: widths of 400 and 40 give a distance of 180.
  SetHorizDistance(ok, (static_cast<int>(WidthOf(text)) - WidthOf(ok)) / 2);
  XtAddCallback(ok, XtNcallback, close_dialog, popup);
  // Without a grab the main dialog still takes input, so it can be answered while the popup is
  // open. Popping up also realises the shell, and the delete protocol needs its window.
  XtPopup(popup, XtGrabNone);
  SetDeleteProtocol(popup);
}

void Preview(Widget w, XEvent*, String*, Cardinal*) { preview_command(w, nullptr, nullptr); }

void Cancel(Widget w, XEvent*, String*, Cardinal*) { cancel_command(w, nullptr, nullptr); }

void Ok(Widget w, XEvent*, String*, Cardinal*) { ok_command(w, nullptr, nullptr); }

void SystemMenuClose(Widget w, XEvent* event, String*, Cardinal*) {
  // The translation matches every WM_PROTOCOLS message, so the handler must pick out the delete
  // request itself.
  if (IsDeleteWindowMessage(w, event)) ExitCleanup(cExitAnswered, closedReply);
}

// Bound on the popup shell, so w is the popup.
void PopupClose(Widget w, XEvent* event, String*, Cardinal*) {
  if (IsDeleteWindowMessage(w, event)) close_dialog(w, w, nullptr);
}

XtActionsRec actionUIActions[] = {
    {"Preview", Preview},       {"Cancel", Cancel},   {"Ok", Ok}, {"SystemMenuClose", SystemMenuClose},
    {"PopupClose", PopupClose}, {"Nothing", Nothing},
};

}  // namespace

void DoActionUIMessage(const char* suffix, int argc, char** argv) {
  bool preview = false, cancel = false;
  if (!ParseActionSuffix(suffix, preview, cancel)) ExitCleanup(cExitBadRequest, badCommandError);
  gTitleString = ReadRequestBlock(titleBlock);
  char* message = ReadRequestBlock(messageBlock);
  // Kept after the popup closes, because each new popup is built from it again.
  if (preview) gPreviewString = ReadRequestBlock(previewBlock);

  Arg args[1];
  XtSetArg(args[0], XtNtitle, gTitleString);
  toplevel = XtOpenApplication(&app_context, actionClass, nullptr, 0, &argc, argv, nullptr, applicationShellWidgetClass,
                               args, 1);
  // Registered before the shells are realised, since that is when the toolkit binds action names
  // in translations to functions.
  XtAppAddActions(app_context, actionUIActions, XtNumber(actionUIActions));
  XtOverrideTranslations(toplevel, XtParseTranslationTable(dialogTranslations));
  if (preview) popupTranslationTable = XtParseTranslationTable(popupTranslations);

  Widget form = XtCreateManagedWidget("form", formWidgetClass, toplevel, nullptr, 0);
  Widget text = CreateTextView("textmain", form, message);
  free(message);  // the text widget keeps its own copy
  int textWidth = WidthOf(text);

  Widget ok = CreateButton("ok", form, "OK", text);
  int okWidth = WidthOf(ok);
  // Puts OK at the text's right end: text width 400, border 1 and OK width 40 give 400 - 40 + 2 =
  // 362.
  SetHorizDistance(ok, textWidth - okWidth + 2 * BorderWidthOf(text));
  XtAddCallback(ok, XtNcallback, ok_command, nullptr);
  if (preview) {
    Widget previewButton = CreateButton("preview", form, "Preview Action...", text);
    XtAddCallback(previewButton, XtNcallback, preview_command, nullptr);
  }
  if (cancel) {
    Widget cancelButton = CreateButton("cancel", form, "Cancel", text);
    // Leaves room for OK and the gap: with a Cancel width of 60, 400 - 40 - 60 - 10 = 290.
    SetHorizDistance(cancelButton, textWidth - okWidth - WidthOf(cancelButton) - cButtonGap);
    XtAddCallback(cancelButton, XtNcallback, cancel_command, nullptr);
  }

  // Realising settles the shell's size and creates its window; centring needs the first, the
  // delete protocol the second.
  XtRealizeWidget(toplevel);
  CenterDialogOnDisplay(toplevel);
  SetDeleteProtocol(toplevel);
  XtAppMainLoop(app_context);
  ExitCleanup(cExitBadRequest, nullptr);  // the loop ends only when the toolkit gives up
}
