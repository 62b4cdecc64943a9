"""Looks at and talks to the prompt program's windows on the display named by DISPLAY.

    xwindows.py find INSTANCE TIMEOUT   ids of the ready top-level windows whose WM_CLASS
                                        instance is INSTANCE, once there is one (exit 1 when
                                        none appears within TIMEOUT seconds); a window is
                                        ready when it is viewable and has asked for the
                                        delete protocol, the last thing the program does
                                        to it, after placing it
    xwindows.py count INSTANCE          how many ready windows there are now
    xwindows.py geometry WINDOW         "x y width height screenwidth screenheight"
    xwindows.py children WINDOW         "x y width height" on the screen for each child of
                                        the window's form (its shell's only child)
    xwindows.py delete WINDOW           sends the window manager's WM_DELETE_WINDOW message
    xwindows.py focus WINDOW            sends WM_PROTOCOLS with WM_TAKE_FOCUS, a message that
                                        asks for no answer
"""
import sys
import time

from Xlib import X, display, protocol


def ready_windows(d, instance):
    found = []
    for w in d.screen().root.query_tree().children:
        try:
            wm_class = w.get_wm_class()
            if wm_class and wm_class[0] == instance and \
                    w.get_attributes().map_state == X.IsViewable and \
                    d.intern_atom('WM_DELETE_WINDOW') in (w.get_wm_protocols() or []):
                found.append(w.id)
        except Exception:  # a window may vanish while we look
            pass
    return found


def absolute(d, w):
    g = w.get_geometry()
    origin = w.translate_coords(d.screen().root, 0, 0)
    return -origin.x, -origin.y, g.width, g.height


def send_protocol(d, w, atom_name):
    message = protocol.event.ClientMessage(
        window=w, client_type=d.intern_atom('WM_PROTOCOLS'),
        data=(32, [d.intern_atom(atom_name), X.CurrentTime, 0, 0, 0]))
    w.send_event(message, event_mask=X.NoEventMask)
    d.sync()


def main(argv):
    d = display.Display()
    command = argv[1]
    if command == 'find':
        deadline = time.monotonic() + float(argv[3])
        while True:
            found = ready_windows(d, argv[2])
            if found:
                print('\n'.join(str(w) for w in found))
                return 0
            if time.monotonic() > deadline:
                return 1
            time.sleep(0.05)
    if command == 'count':
        print(len(ready_windows(d, argv[2])))
        return 0
    w = d.create_resource_object('window', int(argv[2]))
    if command == 'geometry':
        x, y, width, height = absolute(d, w)
        s = d.screen()
        print(x, y, width, height, s.width_in_pixels, s.height_in_pixels)
    elif command == 'children':
        form = w.query_tree().children[0]
        for child in form.query_tree().children:
            print(*absolute(d, child))
    elif command == 'delete':
        send_protocol(d, w, 'WM_DELETE_WINDOW')
    elif command == 'focus':
        send_protocol(d, w, 'WM_TAKE_FOCUS')
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
