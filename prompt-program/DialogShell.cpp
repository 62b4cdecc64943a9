/*
 * Wraps the toolkit's resource calls and the window manager's close protocol for shells and form
 * children. A shell must be realised before it asks for the delete protocol, which is set on its
 * window; the resulting client message is then recognised by comparing atoms.
 */
#include "prompt-program/DialogShell.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>
#include <X11/Xlib.h>

#include <algorithm>

void CenterDialogOnDisplay(Widget shell) {
  Dimension width = 0, height = 0;
  Arg args[2];
  XtSetArg(args[0], XtNwidth, &width);
  XtSetArg(args[1], XtNheight, &height);
  XtGetValues(shell, args, 2);
  Screen* screen = XtScreen(shell);
  // Half of the space left over: a width of 420 on a 1920-pixel screen gives 750. A shell wider
  // than the screen gets a negative position.
  Position x = static_cast<Position>((WidthOfScreen(screen) - static_cast<int>(width)) / 2);
  Position y = static_cast<Position>((HeightOfScreen(screen) - static_cast<int>(height)) / 2);
  XtSetArg(args[0], XtNx, x);
  XtSetArg(args[1], XtNy, y);
  XtSetValues(shell, args, 2);
}

void SetDeleteProtocol(Widget shell) {
  Atom deleteWindow = XInternAtom(XtDisplay(shell), "WM_DELETE_WINDOW", False);
  XSetWMProtocols(XtDisplay(shell), XtWindow(shell), &deleteWindow, 1);
}

bool IsDeleteWindowMessage(Widget w, const XEvent* event) {
  if (!event || event->type != ClientMessage) return false;
  Display* display = XtDisplay(w);
  return event->xclient.message_type == XInternAtom(display, "WM_PROTOCOLS", False) && event->xclient.format == 32 &&
         static_cast<Atom>(event->xclient.data.l[0]) == XInternAtom(display, "WM_DELETE_WINDOW", False);
}

Dimension WidthOf(Widget w) {
  Dimension width = 0;
  Arg args[1];
  // The toolkit writes the value through this address at the resource's own size, so the variable
  // must be a Dimension.
  XtSetArg(args[0], XtNwidth, &width);
  XtGetValues(w, args, 1);
  return width;
}

Dimension BorderWidthOf(Widget w) {
  Dimension borderWidth = 0;
  Arg args[1];
  XtSetArg(args[0], XtNborderWidth, &borderWidth);
  XtGetValues(w, args, 1);
  return borderWidth;
}

void SetHorizDistance(Widget w, int distance) {
  Arg args[1];
  XtSetArg(args[0], XtNhorizDistance, std::max(distance, 0));
  XtSetValues(w, args, 1);
}

void Nothing(Widget, XEvent*, String*, Cardinal*) {}
