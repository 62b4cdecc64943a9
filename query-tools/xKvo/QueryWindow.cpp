#include "query-tools/xKvo/QueryWindow.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Dialog.h>
#include <X11/Xaw/Form.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "query-tools/QueryTools/EvaluateFile.h"
#include "query-tools/QueryTools/KVOSettingsManager.h"
#include "query-tools/xKvo/EvaluationFolder.h"

Widget toplevel = nullptr;
XtAppContext app_context = nullptr;
Widget form = nullptr;
Widget quit = nullptr;
Widget eval = nullptr;
Widget text = nullptr;
Widget fname = nullptr;
Widget fnameSource = nullptr;

const char cApplicationClass[] = "kvo";
const char now_message[] = "Q: now";
const char filename[] = "filename: ";
static_assert(sizeof filename - 1 == cFilenamePromptBytes, "the prompt's length is where the file name starts");

const char cTempFileMessage[] = "Unable to create temp file for storing intermediate results.";
const char cEvaluationMessage[] = "Error processing temporary file.";

XtActionsRec actions[] = {
    {"Eval_Q", Eval_Q},
    {"Eval_A", Eval_A},
    {"Eval_T", Eval_T},
    {"Nothing", [](Widget, XEvent*, String*, Cardinal*) {}},
};
const Cardinal cActionCount = XtNumber(actions);

namespace {

constexpr Dimension cTextWidth = 400;      // pixels
constexpr Dimension cTextHeight = 500;     // pixels
constexpr Dimension cFilenameWidth = 200;  // pixels
constexpr Cardinal cMaxArgs = 10;

const char textTranslations[] = "#override\n\t\tCtrl<Key>Q: Eval_Q()\n";
const char kvoAccelerators[] = "#override\n\t\tCtrl<Key>T:\tEval_T()\n\t\tCtrl<Key>A:\tEval_A()\n";
const char messageShellName[] = "xKvo";

// The whole text of an Athena text widget, owned by its source; null when it has none.
const char* TextOf(Widget w) {
  String value = nullptr;
  Arg args[1];
  XtSetArg(args[0], XtNstring, &value);
  XtGetValues(w, args, 1);
  return value;
}

// The field holds only its prompt again, the insert point after it, shown from the start.
void RestorePrompt() {
  Arg args[2];
  XtSetArg(args[0], XtNstring, filename);
  XtSetValues(fname, args, 1);
  // The field keeps its sideways scroll across a new string; the widget returns to its
  // left edge only when its margin changes, so the margin is changed and put back.
  Position margin = 0;
  XtSetArg(args[0], XtNleftMargin, &margin);
  XtGetValues(fname, args, 1);
  XtSetArg(args[0], XtNleftMargin, margin + 1);
  XtSetValues(fname, args, 1);
  XtSetArg(args[0], XtNleftMargin, margin);
  XtSetValues(fname, args, 1);
  // A new string puts the insert point at its start: it is moved only afterwards.
  XtSetArg(args[0], XtNinsertPosition, static_cast<XawTextPosition>(cFilenamePromptBytes));
  XtSetArg(args[1], XtNdisplayPosition, static_cast<XawTextPosition>(0));
  XtSetValues(fname, args, 2);
}

Widget CreateCommand(const char* name, const char* label, Widget left, XtCallbackProc callback) {
  Arg args[2];
  Cardinal n = 0;
  if (label) {
    XtSetArg(args[n], XtNlabel, label);
    ++n;
  }
  if (left) {
    XtSetArg(args[n], XtNfromHoriz, left);
    ++n;
  }
  Widget button = XtCreateManagedWidget(name, commandWidgetClass, form, args, n);
  XtAddCallback(button, XtNcallback, callback, nullptr);
  return button;
}

}  // namespace

void CreateQueryWindow() {
  form = XtCreateManagedWidget("form", formWidgetClass, toplevel, nullptr, 0);
  quit = CreateCommand("quit", "Quit", nullptr, quit_command);
  eval = CreateCommand("kvo", "Kvo", quit, eval_command);
  XtAccelerators accelerators = XtParseAcceleratorTable(kvoAccelerators);
  Arg args[cMaxArgs];
  XtSetArg(args[0], XtNaccelerators, accelerators);
  XtSetValues(eval, args, 1);

  Cardinal n = 0;
  XtSetArg(args[n], XtNfromVert, eval);
  ++n;
  XtSetArg(args[n], XtNtype, XawAsciiString);
  ++n;
  XtSetArg(args[n], XtNstring, now_message);
  ++n;
  XtSetArg(args[n], XtNwidth, cTextWidth);
  ++n;
  XtSetArg(args[n], XtNheight, cTextHeight);
  ++n;
  XtSetArg(args[n], XtNscrollHorizontal, XawtextScrollAlways);
  ++n;
  XtSetArg(args[n], XtNscrollVertical, XawtextScrollAlways);
  ++n;
  XtSetArg(args[n], XtNeditType, XawtextEdit);
  ++n;
  text = XtCreateManagedWidget("text", asciiTextWidgetClass, form, args, n);
  XtOverrideTranslations(text, XtParseTranslationTable(textTranslations));
  XtInstallAccelerators(text, eval);

  // "open" stands right of the field, which is made after it.
  Widget openButton = CreateCommand("open", nullptr, nullptr, open_command);
  n = 0;
  XtSetArg(args[n], XtNfromHoriz, eval);
  ++n;
  XtSetArg(args[n], XtNtype, XawAsciiString);
  ++n;
  XtSetArg(args[n], XtNstring, filename);
  ++n;
  XtSetArg(args[n], XtNwidth, cFilenameWidth);
  ++n;
  XtSetArg(args[n], XtNeditType, XawtextEdit);
  ++n;
  XtSetArg(args[n], XtNinsertPosition, static_cast<XawTextPosition>(cFilenamePromptBytes));
  ++n;
  fname = XtCreateManagedWidget("filename", asciiTextWidgetClass, form, args, n);
  XtSetArg(args[0], XtNfromHoriz, fname);
  XtSetValues(openButton, args, 1);

  XtSetArg(args[0], XtNtextSource, &fnameSource);
  XtGetValues(fname, args, 1);
  XtSetArg(args[0], XtNdataCompression, False);
  XtSetValues(fnameSource, args, 1);
  XtAddCallback(fnameSource, XtNcallback, text_call, nullptr);
}

void Eval_Q(Widget, XEvent*, String*, Cardinal*) { eval_command(false, false, false); }
void Eval_A(Widget, XEvent*, String*, Cardinal*) { eval_command(true, false, true); }
void Eval_T(Widget, XEvent*, String*, Cardinal*) { eval_command(true, true, true); }

void eval_command(Widget, XtPointer, XtPointer) { eval_command(true, false, true); }

void eval_command(bool answers, bool timing, bool errors) {
  // An exception must not cross the toolkit's C frames: it would end the program.
  try {
    EvaluationFolder folder;
    if (!folder.Made()) {
      MessageBox(cTempFileMessage);
      return;
    }
    if (!SaveFile(folder.Questions().FullPathName())) return;
    bool answered = false;
    try {
      answered =
          evaluateFile(folder.Questions().FullPathName(), folder.Answers().FullPathName(), errors, timing, answers,
                       nullptr, nullptr, KVOSettingsManager::GetSettingData, KVOSettingsManager::GetNextSettingData);
    } catch (...) {
      answered = false;
    }
    if (answered)
      LoadFile(folder.Answers().FullPathName());
    else
      MessageBox(cEvaluationMessage);
  } catch (...) {
    MessageBox(cEvaluationMessage);
  }
}

void quit_command(Widget, XtPointer, XtPointer) {
  XtDestroyApplicationContext(app_context);
  std::exit(0);
}

void open_command(Widget, XtPointer, XtPointer) {
  const char* field = TextOf(fname);
  // A field cut into its prompt holds no name; reading on from byte 10 would pass its end.
  if (field == nullptr || std::strlen(field) < cFilenamePromptBytes) {
    RestorePrompt();
    return;
  }
  std::string name(field + cFilenamePromptBytes);
  RestorePrompt();
  LoadFile(name.c_str());  // a file that cannot be shown leaves the text, silently
}

void text_call(Widget, XtPointer, XtPointer) {
  static bool running = false;
  if (running) return;
  const char* field = TextOf(fname);
  if (field == nullptr) return;
  const size_t length = std::strlen(field);
  // Meant to fire when the field's text ends a line, but it asks for a NUL as the last
  // character, which a text that has one never holds: the body never runs. Opening is
  // left to the "open" button.
  if (length <= cFilenamePromptBytes || field[length - 1] != '\0') return;
  running = true;
  std::string name(field + cFilenamePromptBytes, length - cFilenamePromptBytes - 1);
  RestorePrompt();
  Arg args[2];
  XtSetArg(args[0], XtNtype, XawAsciiFile);
  XtSetArg(args[1], XtNstring, name.c_str());
  XtSetValues(text, args, 2);
  running = false;
}

bool SaveFile(const char* path) {
  const char* whole = TextOf(text);
  if (whole == nullptr) return false;
  try {
    WriteFileWhole(MakeFileLocation(path), [whole](FileWritingPath& out) {
      FileWriter writer(out, 0);
      writer << ConstData(whole, std::strlen(whole));
    });
  } catch (...) {
    return false;
  }
  return true;
}

bool LoadFile(const char* path) {
  std::string content;
  try {
    FileReadingPath in(MakeFileLocation(path));
    const uint64_t length = in.Length();
    if (length >= SIZE_MAX) return false;
    content.resize(static_cast<size_t>(length));
    Buffer buffer(Data(&content[0], content.size()));
    FileReader reader(in, 0);
    reader.ReadUntilFull(buffer);
    if (buffer.WrittenLength() != length) return false;
  } catch (...) {
    return false;
  }
  content.erase(std::remove(content.begin(), content.end(), '\r'), content.end());
  Arg args[1];
  XtSetArg(args[0], XtNstring, content.c_str());
  XtSetValues(text, args, 1);
  return true;
}

void MessageBox(const char* message) {
  Widget shell = XtCreatePopupShell(messageShellName, transientShellWidgetClass, toplevel, nullptr, 0);
  Arg args[1];
  XtSetArg(args[0], XtNlabel, message);
  Widget dialog = XtCreateManagedWidget("messagebox", dialogWidgetClass, shell, args, 1);
  XawDialogAddButton(dialog, "Ok", close_dialog, shell);
  XtPopup(shell, XtGrabNone);
}

// client_data is the message box's shell.
void close_dialog(Widget, XtPointer clientData, XtPointer) { XtDestroyWidget(static_cast<Widget>(clientData)); }
