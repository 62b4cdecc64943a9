"""Looks at and talks to the prompt program's windows on the display named by DISPLAY.

    xwindows.py find INSTANCE TIMEOUT   ids of the ready top-level windows whose WM_CLASS
                                        instance is INSTANCE, once there is one (exit 1 when
                                        none appears within TIMEOUT seconds); a window is
                                        ready when it is viewable and has asked for the
                                        delete protocol, the last thing the program does
                                        to it, after placing it
    xwindows.py count INSTANCE          how many ready windows there are now
    xwindows.py mapped INSTANCE TIMEOUT as find, for programs that ask for no protocol:
                                        ready is viewable (exit 1 when none is)
    xwindows.py count-mapped INSTANCE   how many viewable windows there are now
    xwindows.py geometry WINDOW         "x y width height screenwidth screenheight"
    xwindows.py children WINDOW         "x y width height" on the screen for each child of
                                        the window's form (its shell's only child)
    xwindows.py delete WINDOW           sends the window manager's WM_DELETE_WINDOW message
    xwindows.py focus WINDOW            sends WM_PROTOCOLS with WM_TAKE_FOCUS, a message that
                                        asks for no answer
    xwindows.py tree WINDOW             the ids of the window and of all windows below it
    xwindows.py texts TIMEOUT           records the texts the clients draw (the core
                                        PolyText8 and ImageText8 requests, as the server
                                        receives them): prints "recording" once the
                                        recording runs, then "WINDOW TEXT" for each text
                                        drawn; ends when a client that drew text closes
                                        its connection, or after TIMEOUT seconds
    xwindows.py primary TIMEOUT         the PRIMARY selection as STRING, its bytes as they
                                        are; asks again while no one holds it (exit 1
                                        when no one answers within TIMEOUT seconds)
"""
import os
import signal
import struct
import sys
import threading
import time

from Xlib import X, display, protocol
from Xlib.ext import record

POLY_TEXT_8 = 74     # core request opcodes
IMAGE_TEXT_8 = 76
TEXT_HEADER = 16     # opcode, pad or length, request length, drawable, gc, x, y
FONT_SHIFT = 255     # a PolyText8 item that changes the font instead of drawing
PING_SECONDS = 0.05  # how often the recorder makes the server flush what it recorded


def ready_windows(d, instance, protocol=True):
    found = []
    for w in d.screen().root.query_tree().children:
        try:
            wm_class = w.get_wm_class()
            if wm_class and wm_class[0] == instance and \
                    w.get_attributes().map_state == X.IsViewable and \
                    (not protocol or d.intern_atom('WM_DELETE_WINDOW') in (w.get_wm_protocols() or [])):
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


def drawn_texts(requests):
    """(drawable, text) for each text request among the recorded requests."""
    texts = []
    while len(requests) >= 4:
        opcode = requests[0]
        length = struct.unpack('=H', requests[2:4])[0] * 4
        if length < 4:
            break  # not a request of the kinds recorded
        request, requests = requests[:length], requests[length:]
        drawable = struct.unpack('=I', request[4:8])[0]
        if opcode == POLY_TEXT_8:
            items, text = request[TEXT_HEADER:], b''
            while len(items) >= 2:
                if items[0] == FONT_SHIFT:
                    items = items[5:]
                    continue
                text += items[2:2 + items[0]]
                items = items[2 + items[0]:]
            texts.append((drawable, text))
        elif opcode == IMAGE_TEXT_8:
            texts.append((drawable, request[TEXT_HEADER:TEXT_HEADER + request[1]]))
    return texts


def record_texts(timeout):
    signal.alarm(max(1, int(timeout)))
    control = display.Display()
    context = control.record_create_context(0, [record.AllClients], [{
        'core_requests': (POLY_TEXT_8, IMAGE_TEXT_8),
        'core_replies': (0, 0), 'ext_requests': (0, 0, 0, 0), 'ext_replies': (0, 0, 0, 0),
        'delivered_events': (0, 0), 'device_events': (0, 0), 'errors': (0, 0),
        'client_started': False, 'client_died': True}])
    control.sync()

    # The server hands recorded data on only when it flushes output to some client:
    # a round trip now and then makes it flush, so a client's end arrives when it ends.
    def ping():
        while True:
            control.sync()
            time.sleep(PING_SECONDS)
    threading.Thread(target=ping, daemon=True).start()

    drawers = set()
    out = sys.stdout.buffer

    def received(reply):
        if reply.category == record.StartOfData:
            out.write(b'recording\n')
        elif reply.category == record.FromClient and not reply.client_swapped:
            for drawable, text in drawn_texts(bytes(reply.data)):
                drawers.add(reply.id_base)
                out.write(b'%d %s\n' % (drawable, text))
        elif reply.category == record.ClientDied and reply.id_base in drawers:
            out.flush()
            os._exit(0)
        out.flush()

    display.Display().record_enable_context(context, received)


def read_primary(d, timeout):
    """The bytes of the PRIMARY selection as STRING, or None when no one gave them."""
    w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    into = d.intern_atom('XWINDOWS_PRIMARY')
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        w.convert_selection(d.intern_atom('PRIMARY'), d.intern_atom('STRING'), into, X.CurrentTime)
        d.flush()
        while True:
            if d.pending_events() == 0:
                if time.monotonic() > deadline:
                    return None
                time.sleep(0.01)
                continue
            event = d.next_event()
            if event.type == X.SelectionNotify:
                break
        if event.property != X.NONE:
            value = w.get_full_property(into, X.AnyPropertyType)
            return value.value if value else b''
        time.sleep(PING_SECONDS)  # no one holds it yet
    return None


def main(argv):
    d = display.Display()
    command = argv[1]
    if command in ('find', 'mapped'):
        deadline = time.monotonic() + float(argv[3])
        while True:
            found = ready_windows(d, argv[2], command == 'find')
            if found:
                print('\n'.join(str(w) for w in found))
                return 0
            if time.monotonic() > deadline:
                return 1
            time.sleep(0.05)
    if command in ('count', 'count-mapped'):
        print(len(ready_windows(d, argv[2], command == 'count')))
        return 0
    if command == 'primary':
        value = read_primary(d, float(argv[2]))
        if value is None:
            return 1
        sys.stdout.buffer.write(bytes(value))
        return 0
    if command == 'texts':
        record_texts(float(argv[2]))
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
    elif command == 'tree':
        below = [w]
        while below:
            window = below.pop()
            print(window.id)
            below.extend(window.query_tree().children)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
