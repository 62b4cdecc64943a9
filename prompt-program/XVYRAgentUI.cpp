// XVYRAgentUI: reads one request from standard input, shows its dialog and answers with
// one line on standard output.
#include "prompt-program/ActionDialog.h"
#include "prompt-program/PromptProgram.h"
#include "prompt-program/RequestReader.h"
#include "prompt-program/RestartDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

Widget toplevel = nullptr;
XtAppContext app_context = nullptr;
bool gRestart = false;
int32_t gCount = 0;
char gCountdownString[cCountdownStringSize] = "";
XtIntervalId gTimerId = 0;
char* gTitleString = nullptr;
char* gPreviewString = nullptr;
bool gPreviewActive = false;
Widget gDisabledButton = nullptr;

const char restartCommand[] = "RESTART";
const char shutdownCommand[] = "SHUTDOWN";
const char actionUICommand[] = "ACTIONUI";

const char badCommandError[] = "Error: Bad command";
const char badTitleError[] = "Error: Bad title";
const char badMessageError[] = "Error: Bad message";
const char badPreviewError[] = "Error: Bad preview";

const char okReply[] = "OK";
const char cancelReply[] = "CANCEL";
const char closedReply[] = "CLOSED";

namespace {
// How long the program lingers after its reply before it exits.
constexpr unsigned cExitDelaySeconds = 1;
}  // namespace

void ExitCleanup(int status, const char* text) {
  if (text) printf("%s\n", text);
  fflush(stdout);
  fsync(STDOUT_FILENO);  // a pipe refuses this; a file reaches its device
  fclose(stdout);
  if (toplevel) XtDestroyApplicationContext(app_context);
  sleep(cExitDelaySeconds);
  exit(status);
}

int main(int argc, char** argv) {
  char line[cLineBufferSize];
  if (!GetNextLine(line, sizeof line)) ExitCleanup(cExitBadRequest, badCommandError);
  if (strncmp(line, restartCommand, strlen(restartCommand)) == 0)
    DoRestartShutdownMessage(true, line + strlen(restartCommand), argc, argv);
  if (strncmp(line, shutdownCommand, strlen(shutdownCommand)) == 0)
    DoRestartShutdownMessage(false, line + strlen(shutdownCommand), argc, argv);
  if (strncmp(line, actionUICommand, strlen(actionUICommand)) == 0)
    DoActionUIMessage(line + strlen(actionUICommand), argc, argv);
  ExitCleanup(cExitBadRequest, badCommandError);
}
