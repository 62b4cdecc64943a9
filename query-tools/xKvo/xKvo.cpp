// xKvo: the relevance query tool in an X11 window. It starts as Kvo does (the agent's
// settings, its folders, the engine and the inspector libraries), failing with status -1
// before any display is opened; then it shows a question file in an editable text area
// and answers it in place, until Quit ends it with status 0.
#include <X11/Shell.h>

#include "Platform/Universe/Foundation/HostVersionResource.h"
#include "query-tools/QueryTools/StartUp.h"
#include "query-tools/xKvo/QueryWindow.h"

int main(int argc, char** argv) {
  if (!StartQueryTool(argc, argv)) return cExitStartUpFailed;

  toplevel = XtOpenApplication(&app_context, cApplicationClass, nullptr, 0, &argc, argv, nullptr,
                               applicationShellWidgetClass, nullptr, 0);
  XtAppAddActions(app_context, actions, cActionCount);
  CreateQueryWindow();
  XtRealizeWidget(toplevel);
  XtAppMainLoop(app_context);
  return 0;
}
