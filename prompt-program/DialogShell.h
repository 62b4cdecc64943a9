// What both dialogs do with their shells: placing them, asking the window manager for the
// delete protocol and recognising its close message. Borrows the shell widgets.
#pragma once

#include <X11/Intrinsic.h>

// Moves a realised shell to the middle of its screen.
void CenterDialogOnDisplay(Widget shell);

// Asks the window manager to send "WM_DELETE_WINDOW" instead of killing the client.
void SetDeleteProtocol(Widget shell);

// True for a "WM_PROTOCOLS" client message whose data is "WM_DELETE_WINDOW".
bool IsDeleteWindowMessage(Widget w, const XEvent* event);
