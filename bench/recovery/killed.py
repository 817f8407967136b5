"""A kill -9 at any moment after an edit is shown loses no edit.

    killed.py EDITOR RECOVERY_TOOL SCHEME ROUNDS [SEED]

Each round starts the editor under the current X server on a copy of SCHEME, with a state
folder of its own; clicks "Fall damage" and waits (a window manager's ping) until the window has
handled it; presses Up in the "rounds to win" box a random number of times, each shown (pinged)
before the next, then sends a random number more that it does not wait for; sleeps a random
time of up to 20 ms and kills the editor with SIGKILL. Then it reads the state folder through the
program's own decoder: one record, whole, holding the click and every press that was shown, and
no press that was never sent. Prints the seed (give it again to replay the same rounds), each
loss, and the count.
"""

import os
import random
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display
from Xlib.ext import xtest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
import xwin  # noqa: E402  (its ping)

FALL_DAMAGE = (21, 64)  # grpMiscOpts 8,8 + chkFallDamage 8,48
ROUNDS_TO_WIN = (565, 320)  # grpMatchStyle 432,192 + spnRoundsToWin 128,120
DEADLINE_S = 20


def wait_for_window(d, root, process):
    end = time.monotonic() + DEADLINE_S
    while time.monotonic() < end:
        if process.poll() is not None:
            sys.exit(f"the editor ended with {process.returncode} before showing a window")
        while d.pending_events():
            e = d.next_event()
            if e.type == X.MapNotify and not e.override:
                return e.window
        time.sleep(0.005)
    sys.exit("the editor showed no window")


def click(d, window, x, y):
    # The client area starts below the menu bar, whatever its height.
    height = window.get_geometry().height
    at = d.screen().root.translate_coords(window, x, y + height - 373)
    xtest.fake_input(d, X.MotionNotify, x=at.x, y=at.y)
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()


def press_up(d):
    code = d.keysym_to_keycode(0xFF52)  # Up
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.sync()


def scheme_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    editor, tool, scheme, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else random.SystemRandom().randrange(1 << 32)
    print(f"seed {seed}", flush=True)
    rng = random.Random(seed)
    original = scheme_bytes(scheme)
    d = display.Display()
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    losses = 0
    with tempfile.TemporaryDirectory() as work:
        for n in range(1, rounds + 1):
            state = os.path.join(work, f"state{n}")
            match = os.path.join(work, "match.wsc")
            with open(match, "wb") as f:
                f.write(original)
            env = dict(os.environ, XDG_STATE_HOME=state)
            while d.pending_events():
                d.next_event()
            process = subprocess.Popen([editor, match], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, cwd=work)
            window = wait_for_window(d, root, process)
            xwin.ping(d, window)
            click(d, window, *FALL_DAMAGE)
            xwin.ping(d, window)
            click(d, window, *ROUNDS_TO_WIN)
            shown = rng.randrange(0, 6)
            for _ in range(shown):
                press_up(d)
                xwin.ping(d, window)
            unshown = rng.randrange(0, 4)
            for _ in range(unshown):
                press_up(d)
            time.sleep(rng.uniform(0, 0.020))
            process.send_signal(signal.SIGKILL)
            process.wait()

            folder = os.path.join(state, "zarnock-scheme-editor")
            records = sorted(f for f in os.listdir(folder) if f.endswith(".record"))
            lost = None
            if len(records) != 1:
                lost = f"{len(records)} records: {os.listdir(folder)}"
            else:
                out = subprocess.run([tool, "decode", os.path.join(folder, records[0])],
                                     capture_output=True, text=True)
                kept = {}
                for line in out.stdout.splitlines():
                    kind, key, value = line.split(" ", 2)
                    if kind == "byte":
                        kept[int(key)] = int(value)
                if out.returncode != 0:
                    lost = "the record does not decode: " + out.stdout.strip()
                elif kept[10] == original[10]:
                    lost = "the click on Fall damage is not in the record"
                elif not original[29] + shown <= kept[29] <= original[29] + shown + unshown:
                    lost = (f"rounds to win is {kept[29]} in the record; {original[29] + shown}"
                            f" was shown, {original[29] + shown + unshown} the most sent")
            if os.environ.get("VERBOSE") and not lost:
                print(f"round {n}: {shown} presses shown, {unshown} more sent, the record holds"
                      f" fall damage {kept[10]} and rounds to win {kept[29]}", flush=True)
            if lost:
                losses += 1
                print(f"round {n}: LOST: {lost}", flush=True)
    print(f"rounds: {rounds}, edits lost: {losses}")
    return 1 if losses else 0


if __name__ == "__main__":
    sys.exit(main())
