"""What the e2e tests ask of the X server that xdotool cannot do.

    xwin.py close WINDOW   sends WINDOW the window manager's close request (WM_DELETE_WINDOW,
                           as a title bar's close button or a task bar's Close do), then waits
                           until the program has handled it
    xwin.py ping WINDOW    waits until the program owning WINDOW has handled every event sent
                           to it before
    xwin.py ink WINDOW X Y WIDTH HEIGHT
                           prints how many pixels of that part of WINDOW are dark (text, lines)
    xwin.py drop WINDOW TYPE DATA
                           drags DATA, offered as TYPE (text/uri-list, ...), over the middle of
                           WINDOW as a file manager does (XDND) and prints "accepted", then
                           drops it, or prints "refused" (the pointer shows a no-drop sign),
                           then leaves
    xwin.py minimise WINDOW MAIN
                           asks the window manager to minimise WINDOW (ICCCM WM_CHANGE_STATE,
                           IconicState, as a title bar's minimise button does), waits until it is
                           minimised, then until WINDOW and MAIN are both back on the screen
    xwin.py placed TITLE   waits for a window titled TITLE to appear, then samples its frame
                           (the window manager's window around it) every 50 ms until the
                           program has answered a ping and at least half a second has passed;
                           prints the samples and exits 1 unless every one is centred on the
                           screen
    xwin.py select TEXT    holds TEXT as the X primary selection, as a program where the user
                           selected it does: prints "ready" once it owns it, then hands it to
                           whoever asks until it is ended
    xwin.py popups         prints how many pop-up windows (override-redirect, mapped) are shown

Waiting works through the window manager's ping (_NET_WM_PING): the program answers it in the
order its events came, so once the answer is back every earlier event has been taken in.
Exits 1, saying what it saw, when the program does not answer within the deadline.
"""

import os
import sys
import time

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

DEADLINE_S = 10


def send_protocol(d, window, protocol, *data):
    wm_protocols = d.intern_atom("WM_PROTOCOLS")
    message = event.ClientMessage(
        window=window,
        client_type=wm_protocols,
        data=(32, [protocol, *data] + [0] * (4 - len(data))),
    )
    window.send_event(message, event_mask=X.NoEventMask)


def ping(d, window):
    root = d.screen().root
    # Qt sends its answer to the root window for StructureNotify or SubstructureRedirect.
    root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    net_wm_ping = d.intern_atom("_NET_WM_PING")
    stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
    send_protocol(d, window, net_wm_ping, stamp, window.id)
    d.sync()
    end = time.monotonic() + DEADLINE_S
    while time.monotonic() < end:
        window.get_geometry()  # raises BadWindow once the window is gone
        while d.pending_events():
            e = d.next_event()
            if (
                e.type == X.ClientMessage
                and e.data[1][0] == net_wm_ping
                and e.data[1][1] == stamp
            ):
                return
        time.sleep(0.02)
    sys.exit(f"window 0x{window.id:x} did not answer a ping within {DEADLINE_S} s")


def ink(window, x, y, width, height):
    image = window.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    # 32 bits a pixel, blue, green, red and a spare byte, on the 24-bit screens of the tests.
    return sum(1 for i in range(0, len(data), 4) if max(data[i], data[i + 1], data[i + 2]) < 0x60)


def drop(d, target, mime_type, data):
    atom = d.intern_atom
    source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly)
    selection = atom("XdndSelection")
    source.set_selection_owner(selection, X.CurrentTime)
    offered = atom(mime_type)
    geometry = target.get_geometry()
    where = d.screen().root.translate_coords(target, geometry.width // 2, geometry.height // 2)

    def send(name, *values):
        message = event.ClientMessage(
            window=target,
            client_type=atom(name),
            data=(32, [source.id, *values] + [0] * (4 - len(values))),
        )
        target.send_event(message, event_mask=X.NoEventMask)
        d.flush()

    def wait_for(name):
        # Serves the data whenever the target asks for it, as it may before the drop.
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end:
            while d.pending_events():
                e = d.next_event()
                if e.type == X.SelectionRequest:
                    e.requestor.change_property(e.property, e.target, 8, data.encode())
                    notify = event.SelectionNotify(
                        time=e.time,
                        requestor=e.requestor,
                        selection=e.selection,
                        target=e.target,
                        property=e.property,
                    )
                    e.requestor.send_event(notify)
                    d.flush()
                elif e.type == X.ClientMessage and e.client_type == atom(name):
                    return e.data[1]
            time.sleep(0.02)
        sys.exit(f"window 0x{target.id:x} sent no {name} within {DEADLINE_S} s")

    send("XdndEnter", 5 << 24, offered, 0, 0)
    send("XdndPosition", 0, (where.x << 16) | where.y, X.CurrentTime, atom("XdndActionCopy"))
    accepted = wait_for("XdndStatus")[1] & 1
    print("accepted" if accepted else "refused", flush=True)
    if not accepted:
        send("XdndLeave", 0)
        return
    send("XdndDrop", 0, X.CurrentTime)
    wait_for("XdndFinished")


ICONIC = 3
NORMAL = 1


def wm_state(d, window):
    prop = window.get_property(d.intern_atom("WM_STATE"), X.AnyPropertyType, 0, 2)
    return prop.value[0] if prop and len(prop.value) else None


def shown(d, window):
    return wm_state(d, window) == NORMAL and window.get_attributes().map_state == X.IsViewable


def minimise(d, window, main, deadline_s):
    window.change_attributes(event_mask=X.PropertyChangeMask)
    message = event.ClientMessage(
        window=window,
        client_type=d.intern_atom("WM_CHANGE_STATE"),
        data=(32, [ICONIC, 0, 0, 0, 0]),
    )
    d.screen().root.send_event(
        message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask
    )
    d.flush()
    end = time.monotonic() + deadline_s
    # The program may bring it back before a look at WM_STATE would see it minimised, but not
    # before the window manager has changed WM_STATE, which only the window manager sets.
    changed = False
    while not changed and wm_state(d, window) != ICONIC:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.PropertyNotify and e.atom == d.intern_atom("WM_STATE"):
                changed = True
        if time.monotonic() > end:
            sys.exit(f"window 0x{window.id:x} was not minimised within {deadline_s} s")
        time.sleep(0.02)
    print(f"0x{window.id:x} minimised", flush=True)
    while not (shown(d, window) and shown(d, main)):
        if time.monotonic() > end:
            sys.exit(
                f"not brought back within {deadline_s} s: window 0x{window.id:x} "
                f"WM_STATE {wm_state(d, window)}, main window 0x{main.id:x} WM_STATE "
                f"{wm_state(d, main)}"
            )
        time.sleep(0.05)
    print("both shown", flush=True)


SAMPLE_S = 0.05
MIN_SAMPLES = 10


def titled(d, window, title):
    """The viewable window titled title at or below window, if any."""
    try:
        name = window.get_full_text_property(d.intern_atom("_NET_WM_NAME"))
        if name is None:
            name = window.get_wm_name()
        if name == title and window.get_attributes().map_state == X.IsViewable:
            return window
        for child in window.query_tree().children:
            found = titled(d, child, title)
            if found:
                return found
    except (error.BadWindow, error.BadDrawable):
        pass
    return None


def outer_frame(d, window):
    """Left, top, width and height of the top-level window that holds window."""
    root = d.screen().root
    while True:
        parent = window.query_tree().parent
        if parent.id == root.id:
            break
        window = parent
    g = window.get_geometry()
    return g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width


def placed(d, title, deadline_s):
    root = d.screen().root
    screen = root.get_geometry()
    root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    net_wm_ping = d.intern_atom("_NET_WM_PING")
    end = time.monotonic() + deadline_s
    window = None
    while window is None:
        if time.monotonic() > end:
            sys.exit(f"no window titled '{title}' appeared within {deadline_s} s")
        window = titled(d, root, title)
        if window is None:
            time.sleep(SAMPLE_S)
    stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
    send_protocol(d, window, net_wm_ping, stamp, window.id)
    d.flush()
    answered = False
    samples = []
    while not answered or len(samples) < MIN_SAMPLES:
        if time.monotonic() > end:
            sys.exit(f"'{title}' did not answer a ping within {deadline_s} s")
        samples.append(outer_frame(d, window))
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage and e.data[1][0] == net_wm_ping and e.data[1][1] == stamp:
                answered = True
        time.sleep(SAMPLE_S)
    off = [
        (i, s)
        for i, s in enumerate(samples)
        if abs(s[0] - (screen.width - s[2]) // 2) > 1 or abs(s[1] - (screen.height - s[3]) // 2) > 1
    ]
    print(f"'{title}': {len(samples)} samples, {len(off)} off the centre; first {samples[0]}")
    for i, s in off:
        print(f"  sample {i} at {i * 50} ms: frame {s[2]} x {s[3]} at {s[0]}, {s[1]}")
    if off:
        sys.exit(1)


def select(d, text):
    atom = d.intern_atom
    owner = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly)
    owner.set_selection_owner(Xatom.PRIMARY, X.CurrentTime)
    if d.get_selection_owner(Xatom.PRIMARY) != owner:
        sys.exit("could not own the primary selection")
    print("ready", flush=True)
    texts = {atom("UTF8_STRING"), atom("STRING"), atom("TEXT"), atom("text/plain;charset=utf-8")}
    while True:
        e = d.next_event()
        if e.type != X.SelectionRequest:
            continue
        prop = e.property or e.target
        if e.target == atom("TARGETS"):
            e.requestor.change_property(prop, Xatom.ATOM, 32, [atom("TARGETS"), *texts])
        elif e.target in texts:
            e.requestor.change_property(prop, e.target, 8, text.encode())
        else:
            prop = X.NONE
        notify = event.SelectionNotify(
            time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
            property=prop,
        )
        e.requestor.send_event(notify)
        d.flush()


def popups(d):
    shown = 0
    for child in d.screen().root.query_tree().children:
        try:
            attributes = child.get_attributes()
        except error.BadWindow:
            continue
        if attributes.override_redirect and attributes.map_state == X.IsViewable:
            shown += 1
    return shown


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "minimise":
        d = display.Display()
        window, main = (d.create_resource_object("window", int(v, 0)) for v in sys.argv[2:])
        minimise(d, window, main, float(os.environ.get("E2E_DEADLINE", "60")))
        return
    if len(sys.argv) == 3 and sys.argv[1] == "placed":
        d = display.Display()
        d.set_error_handler(lambda *args: None)
        placed(d, sys.argv[2], float(os.environ.get("E2E_DEADLINE", "60")))
        return
    if len(sys.argv) == 3 and sys.argv[1] == "select":
        select(display.Display(), sys.argv[2])
        return
    if len(sys.argv) == 2 and sys.argv[1] == "popups":
        print(popups(display.Display()))
        return
    if len(sys.argv) == 5 and sys.argv[1] == "drop":
        d = display.Display()
        drop(d, d.create_resource_object("window", int(sys.argv[2], 0)), *sys.argv[3:])
        return
    if len(sys.argv) == 7 and sys.argv[1] == "ink":
        d = display.Display()
        window = d.create_resource_object("window", int(sys.argv[2], 0))
        print(ink(window, *(int(v) for v in sys.argv[3:])))
        return
    if len(sys.argv) != 3 or sys.argv[1] not in ("close", "ping"):
        sys.exit(__doc__)
    d = display.Display()
    d.set_error_handler(lambda *args: None)  # a window gone shows where it is asked about
    window = d.create_resource_object("window", int(sys.argv[2], 0))
    try:
        window.get_geometry()
        if sys.argv[1] == "close":
            send_protocol(d, window, d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime)
        ping(d, window)
    except (error.BadWindow, error.BadDrawable):
        sys.exit(f"window 0x{window.id:x} does not exist (any more)")


if __name__ == "__main__":
    main()
