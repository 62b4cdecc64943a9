// What both dialogs do with their widgets: placing the shells, asking the window manager
// for the delete protocol and recognising its close message, measuring and placing form
// children, and the "Nothing" action. Borrows the widgets.
#pragma once

#include <X11/Intrinsic.h>

// Moves a realised shell to the middle of its screen.
void CenterDialogOnDisplay(Widget shell);

// Asks the window manager to send "WM_DELETE_WINDOW" instead of killing the client.
void SetDeleteProtocol(Widget shell);

// True for a "WM_PROTOCOLS" client message whose data is "WM_DELETE_WINDOW".
bool IsDeleteWindowMessage(Widget w, const XEvent* event);

// A widget's width and border width, in pixels.
Dimension WidthOf(Widget w);
Dimension BorderWidthOf(Widget w);

// Sets a form child's horizontal distance; a negative distance (buttons wider than the
// text they are placed under) becomes 0, so the child never leaves the form.
void SetHorizDistance(Widget w, int distance);

// The action that does nothing.
void Nothing(Widget, XEvent*, String*, Cardinal*);
