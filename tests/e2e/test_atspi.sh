#!/usr/bin/env bash
# The real program as a screen reader meets it: under Xvfb, with a private session bus and the
# accessibility bus of its own, a pyatspi client (atspi_walk.py) walks the tree, follows the
# focus through a Tab walk, steps a spin button and picks in drop-down lists.
# Exits 77 (skipped) only when no session bus can run here at all.
. "$(dirname "$0")/private_bus.sh"

. "$(dirname "$0")/lib.sh"
LAUNCHER=/usr/libexec/at-spi-bus-launcher
[ -x "$LAUNCHER" ] || fail "at-spi-bus-launcher is missing"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing"

# The buses' sockets and Qt's runtime files go in the test's own folder.
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_x

# The accessibility bus, as a desktop session starts it; the launcher also names it on the
# display's root window, where Qt and the client look for it.
"$LAUNCHER" --launch-immediately >"$WORK/atspi.log" 2>&1 &
BACKGROUND+=($!)
step "accessibility bus"
bus_named() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true && return 0
    SAW="no owner of org.a11y.Bus; the launcher said: $(tail -n 3 "$WORK/atspi.log" | tr '\n' ' ')"
    return 1
}
wait_for "the accessibility bus" bus_named

step "start"
start_editor env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
step "screen reader"
timeout 300 /usr/bin/python3 "$(dirname "$0")/atspi_walk.py" "$EDITOR_PID" || fail "see above"
echo "PASS: atspi"
