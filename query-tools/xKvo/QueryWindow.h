// The query window's process-wide state and operations. xKvo is single-threaded: all of
// it runs in the X Toolkit's main loop, and the widgets live until Quit ends the program.
// Nothing that happens in a callback may end the program but Quit: every failure of an
// evaluation or of a file is caught here and shown, or ignored where it is silent.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>

// The application shell (application class "kvo") and its context, the form, its
// buttons "quit" and "kvo", the text area, the file-name field and the field's source.
extern Widget toplevel;
extern XtAppContext app_context;
extern Widget form;
extern Widget quit;
extern Widget eval;
extern Widget text;
extern Widget fname;
extern Widget fnameSource;

extern const char cApplicationClass[];  // "kvo"
extern const char now_message[];        // "Q: now", the text area's first text
constexpr size_t cFilenamePromptBytes = 10;
extern const char filename[];  // "filename: ", the field's prompt of cFilenamePromptBytes

extern const char cTempFileMessage[];    // "Unable to create temp file for storing intermediate results."
extern const char cEvaluationMessage[];  // "Error processing temporary file."

// Builds the form and its children under toplevel (the actions must be registered).
void CreateQueryWindow();
// "Eval_Q", "Eval_A", "Eval_T" and "Nothing", for XtAppAddActions, in that order.
extern XtActionsRec actions[];
extern const Cardinal cActionCount;

// Answers the text area's question file in place through two files of a private folder,
// with the three switches; a failure is shown in a message box and leaves the text.
void eval_command(bool answers, bool timing, bool errors);
// The "kvo" button: answers and errors, no timing.
void eval_command(Widget w, XtPointer clientData, XtPointer callData);
void quit_command(Widget w, XtPointer clientData, XtPointer callData);  // exits with 0
// Opens the file named in the field after its prompt, and puts the prompt back.
void open_command(Widget w, XtPointer clientData, XtPointer callData);
// Told of every change of the field's source; see its body for why it never acts.
void text_call(Widget w, XtPointer clientData, XtPointer callData);

void Eval_Q(Widget w, XEvent* event, String* params, Cardinal* count);
void Eval_A(Widget w, XEvent* event, String* params, Cardinal* count);
void Eval_T(Widget w, XEvent* event, String* params, Cardinal* count);

// Writes the text area's whole text to path; false when there is none or it cannot be
// written.
bool SaveFile(const char* path);
// Makes the whole file at path, every CR removed, the text area's text; false, with the
// text unchanged, when it cannot be read whole.
bool LoadFile(const char* path);
// A transient shell "xKvo" over the window holding a dialog "messagebox" with text and
// an "Ok" button that closes it; it takes no grab, so several can be open at once.
void MessageBox(const char* text);
void close_dialog(Widget w, XtPointer clientData, XtPointer callData);
