"""The running editor as a screen reader meets it over AT-SPI (pyatspi), run by test_atspi.sh.

Usage: atspi_walk.py EDITOR_PID. Keys go to the focused window through xdotool; every wait
has a deadline. Prints what differs and exits 1 on a failure.
"""

import subprocess
import sys
import time
from collections import Counter

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

sys.dont_write_bytecode = True  # nothing compiled is left beside the tests
import form  # noqa: E402

APP_NAME = "Zarnock Scheme Editor"

# The role a screen reader meets each kind of control in.
ROLES = {"QCheckBox": "check box", "TSpinEdit": "spin button", "QListWidget": "list",
         "QComboBox": "combo box", "QGroupBox": "panel", "QLabel": "label", "QMenu": "menu item",
         "QAction": "menu item"}
FORM = [row for row in form.rows() if row["group"] != "-"]
BY_NAME = {row["name"]: row for row in FORM}


def expected_controls():
    """Every control as a screen reader meets it (role, name, description, and for a spin button
    the largest value it takes), from the window's specified layout: the focusable ones first, in
    Tab order, then the groups, the labels and the menu's entries."""
    out = []
    for row in sorted((r for r in FORM if r["tab"] > 0), key=lambda r: r["tab"]):
        control = (ROLES[row["kind"]], row["heard"], row["hint"])
        if row["kind"] == "TSpinEdit":
            control += (int(row["entries"].split("..")[1]),)
        out.append(control)
    for row in FORM:
        if row["tab"] == 0 and row["kind"] in ROLES and row["caption"] != "-":
            out.append((ROLES[row["kind"]], form.without_mnemonics(row["caption"]), row["hint"]))
    return out


CONTROLS = expected_controls()
TAB_STOPS = [row[:2] for row in CONTROLS if row[0] not in ("panel", "label", "menu item")]
SPIN_MAXIMA = {row[1]: row[3] for row in CONTROLS if row[0] == "spin button"}
# The menu bar's titles.
MENU_TITLES = {form.without_mnemonics(r["caption"]) for r in FORM if r["kind"] == "QMenu"}


def stop_of(name):
    """A control's Tab stop: its role and the name it is heard by."""
    return (ROLES[BY_NAME[name]["kind"]], BY_NAME[name]["heard"])


# The roles of what a screen reader presents as a control; the parts inside a spin button or a
# list are presented with it.
CONTROL_ROLES = {"check box", "spin button", "combo box", "list", "panel", "label", "menu item",
                 "push button", "text", "radio button", "slider"}
LEAF_ROLES = {"spin button", "combo box", "list"}

failures = []


class Abort(Exception):
    """Ends one part of the test; the others still run."""


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def role(node):
    return Atspi.role_get_name(node.getRole())


def fresh(node):
    # What the program says now, not what the client remembers.
    node.clearCache()
    return node


# The client hears the program only while the main loop runs: every wait turns it, with a
# deadline, and a tick wakes it while nothing arrives.
GLib.timeout_add(20, lambda: True)
CONTEXT = GLib.MainContext.default()


def wait_until(what, predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while True:
        while CONTEXT.pending():
            CONTEXT.iteration(False)
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Abort("timed out waiting for " + what)
        CONTEXT.iteration(True)


class Events:
    """Events of the given kinds from the program, as (kind, role, name, detail1, any_data,
    source)."""

    def __init__(self, *kinds):
        self.seen = []
        self.kinds = kinds
        pyatspi.Registry.registerEventListener(self.heard, *kinds)

    def heard(self, event):
        try:
            source = event.source
            data = event.any_data if isinstance(event.any_data, (str, int, float)) else None
            self.seen.append((event.type, role(source), source.name, event.detail1, data, source))
        except GLib.Error:
            pass  # an object gone meanwhile

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.heard, *self.kinds)


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)

    def found():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except GLib.Error:
                pass
        return None

    return wait_until("the editor on the accessibility bus", found, 30)


def walk(node, found):
    """Collects the controls below node in tree order."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        r = role(child)
        if r in CONTROL_ROLES:
            found.append(child)
        if r not in LEAF_ROLES:
            walk(child, found)


def xdotool_key(key):
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)


def selected_entries(combo):
    # A drop-down list's one child is the list it opens; the entry it shows is selected there.
    entries = fresh(combo.getChildAtIndex(0))
    return [entries.getChildAtIndex(i).name for i in range(entries.childCount)
            if fresh(entries.getChildAtIndex(i)).getState().contains(pyatspi.STATE_SELECTED)]


def shown_text(combo):
    try:
        return fresh(combo).queryText().getText(0, -1)
    except NotImplementedError:
        return None


def main():
    app = find_application(int(sys.argv[1]))

    # The application is named as the desktop names the program.
    check(app.name == APP_NAME, "application named %r, not %r" % (app.name, APP_NAME))
    check(app.description == "", "application described as %r" % app.description)

    # Every control, with its role, name and description, and nothing the table does not know.
    nodes = []
    walk(app, nodes)
    seen = Counter((role(n), n.name, n.description) for n in nodes)
    expected = Counter(row[:3] for row in CONTROLS)
    for row in sorted((expected - seen).elements()):
        failures.append("missing %r" % (row,))
    for row in sorted((seen - expected).elements()):
        failures.append("unexpected %r" % (row,))
    # The hints tell the controls apart, whatever they are named.
    by_hint = {n.description: n for n in nodes if n.description}
    # Each drop-down list reads the entry it shows as its text.
    for combo in (n for n in nodes if role(n) == "combo box"):
        shown = selected_entries(combo)
        check(shown_text(combo) == (shown[0] if shown else "blank"),
              "%r reads %r, showing %r" % (combo.name, shown_text(combo), shown))

    focus = Events("object:state-changed:focused")
    values = Events("object:property-change:accessible-value")
    names = Events("object:property-change:accessible-name")
    selected = Events("object:state-changed:selected")
    # A call answered by the program after the listeners were registered: it has heard of them.
    app.getChildAtIndex(0).queryComponent().getExtents(Atspi.CoordType.SCREEN)

    def focus_moves():
        return [e for e in focus.seen if e[3] == 1]

    position = [0]  # the Tab stop with the focus, from the first control on

    def press_tab():
        # A list takes the focus on its current item: the stop is the list.
        before = len(focus_moves())
        xdotool_key("Tab")
        position[0] = (position[0] + 1) % len(TAB_STOPS)
        event = wait_until("a focus event after Tab", lambda: focus_moves()[before:])[-1]
        if event[1] == "list item":
            item = event[5]
            check(fresh(item).getState().contains(pyatspi.STATE_SELECTED),
                  "%r takes the focus on %r, which is not selected" % (item.parent.name, item.name))
            event = (event[0], role(item.parent), item.parent.name) + event[3:5] + (item.parent,)
        return event

    def tab_to(stop):
        while position[0] != TAB_STOPS.index(stop):
            press_tab()

    def tab_walk():
        # From the first control round to it again: each stop is announced once, as itself; a
        # spin button is focused with its value and range.
        walked = []
        for _ in range(len(TAB_STOPS)):
            event = press_tab()
            walked.append(event[1:3])
            if event[1] == "spin button":
                value = fresh(event[5]).queryValue()
                check((value.minimumValue, value.maximumValue) == (0, SPIN_MAXIMA[event[2]]),
                      "%r ranges %s..%s" % (event[2], value.minimumValue, value.maximumValue))
        expected_walk = TAB_STOPS[1:] + TAB_STOPS[:1]
        if not check(walked == expected_walk, "the Tab walk"):
            for i, (got, want) in enumerate(zip(walked, expected_walk)):
                if got != want:
                    print("  stop %d: %r, expected %r" % (i + 1, got, want), file=sys.stderr)

    def step():
        # Up steps the focused spin button, which reports the new value.
        stop = stop_of("spnWeaponProb")
        tab_to(stop)
        spin = by_hint[BY_NAME["spnWeaponProb"]["hint"]]
        before = fresh(spin).queryValue().currentValue
        check(before < SPIN_MAXIMA[stop[1]], "the template's crate odds leave no room for a step")
        values.seen.clear()
        xdotool_key("Up")
        wait_until("a value change from the spin button after Up",
                   lambda: any(e[1:3] == stop for e in values.seen))
        after = fresh(spin).queryValue().currentValue
        check(after == before + 1, "Up made %s of %s" % (after, before))

    def weapons():
        # Each Down focuses the next weapon, the one selected, and nothing else: the value lists
        # it updates send no focus or selection from their closed lists.
        stop = stop_of("lstWeapons")
        tab_to(stop)
        weapon_list = by_hint[BY_NAME["lstWeapons"]["hint"]]
        names = [weapon_list.getChildAtIndex(i).name for i in range(weapon_list.childCount)]
        table = fresh(weapon_list).queryTable()
        row = table.getSelectedRows()[0] if table.nSelectedRows == 1 else -1
        check(table.nSelectedRows == 1, "%d weapons selected" % table.nSelectedRows)
        focus.seen.clear()
        selected.seen.clear()
        for _ in range(3):
            row += 1
            xdotool_key("Down")
            event = wait_until("%r focused after Down" % names[row],
                               lambda: [e for e in focus_moves() if e[2] == names[row]])[0]
            check(fresh(event[5]).getState().contains(pyatspi.STATE_SELECTED),
                  "the focused weapon %r is not selected" % names[row])
            table = fresh(weapon_list).queryTable()
            check(list(table.getSelectedRows()) == [row],
                  "the weapon list selects rows %r, not %d" % (list(table.getSelectedRows()), row))
        for e in focus_moves() + selected.seen:
            check(e[1] == "list item" and e[5].parent.name == stop[1],
                  "%s from %r %r during the weapon walk" % (e[0], e[1], e[2]))

    def pick(name, key, offset):
        # A pick keeps a drop-down list's name, its label; the entry shown is the selected one,
        # and the list's text.
        stop = stop_of(name)
        tab_to(stop)
        combo = by_hint[BY_NAME[name]["hint"]]
        entries = fresh(combo.getChildAtIndex(0))
        entries = [entries.getChildAtIndex(i).name for i in range(entries.childCount)]
        shown = selected_entries(combo)
        if not check(len(shown) == 1, "%r shows %r as selected" % (stop[1], shown)):
            return
        check(shown_text(combo) == shown[0],
              "%r reads %r, showing %r" % (stop[1], shown_text(combo), shown[0]))
        wanted = entries[entries.index(shown[0]) + offset]
        names.seen.clear()
        xdotool_key(key)
        wait_until("%r selected in %r" % (wanted, stop[1]),
                   lambda: selected_entries(combo) == [wanted])
        check(fresh(combo).name == stop[1], "%r is named %r after a pick" % (stop[1], combo.name))
        check(shown_text(combo) == wanted,
              "%r reads %r after a pick of %r" % (stop[1], shown_text(combo), wanted))
        renamed = [e[4] for e in names.seen if e[1] == "combo box" and e[4] != stop[1]]
        check(not renamed, "a pick in %r renamed it %r" % (stop[1], renamed))

    def menu():
        # Opening the File menu focuses its first entry, which carries its hint.
        # A focus event of the step before may still be on its way on a loaded machine, and the
        # menu bar's title is focused on the way: the first entry of the menu itself focused is
        # what alt+f did.
        before = len(focus_moves())
        xdotool_key("alt+f")
        event = wait_until("a focus event in the File menu",
                           lambda: [e for e in focus_moves()[before:]
                                    if e[1] == "menu item" and e[2] not in MENU_TITLES])[0]
        first = BY_NAME["OpenItem"]
        check(event[1:3] == ("menu item", form.without_mnemonics(first["caption"])),
              "alt+f focused %r" % (event[1:3],))
        check(fresh(event[5]).description == first["hint"],
              "the focused menu entry is described as %r" % event[5].description)
        xdotool_key("Escape")
        xdotool_key("Escape")

    def hint_after_menu():
        # As soon as a menu closes, the status bar tells what the pointer is on, whether the
        # pointer rested there or jumped there while the menu was open.
        everything = []

        def collect(node):
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    everything.append(child)
                    collect(child)
        collect(app)
        bars = [n for n in everything if role(n) == "status bar"]
        pointed = BY_NAME["Label8"]
        labels = [n for n in everything if role(n) == "label" and n.name == pointed["caption"]]
        if not bars or not labels:
            raise Abort("no status bar or no label %r on the bus" % pointed["caption"])
        bar, label = bars[0], labels[0]
        hint = pointed["hint"]

        def point_at(node):
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                            str(box.y + box.height // 2)], check=True, timeout=10)

        def shows(text):
            return lambda: fresh(bar).name == text

        for moved in (False, True):
            point_at(bar if moved else label)
            wait_until("the status bar to show %r" % ("" if moved else hint),
                       shows("" if moved else hint))
            xdotool_key("alt+f")
            wait_until("the status bar to show the first entry's hint",
                       shows(BY_NAME["OpenItem"]["hint"]))
            if moved:
                point_at(label)
            xdotool_key("Escape")
            try:
                wait_until("the status bar to show %r once the menu closed" % hint, shows(hint), 5)
            except Abort as error:
                failures.append("%s (pointer %s; it shows %r)"
                                % (error, "moved" if moved else "resting", fresh(bar).name))
            xdotool_key("Escape")

    for part in (tab_walk, step, menu, hint_after_menu, weapons,
                 lambda: pick("cmbSuddenDeath", "Down", 1),
                 lambda: pick("cmbAmmo", "Up", -1)):
        try:
            part()
        except Abort as error:
            failures.append(str(error))
    for events in (focus, values, names, selected):
        events.close()
    if failures:
        for message in failures:
            print("FAIL:", message, file=sys.stderr)
        sys.exit(1)
    print("PASS: %d controls, %d Tab stops" % (len(CONTROLS), len(TAB_STOPS)))


try:
    main()
except Abort as error:
    print("FAIL:", error, file=sys.stderr)
    sys.exit(1)
