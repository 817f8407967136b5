#!/usr/bin/env bash
# The real program as a screen reader meets it: under Xvfb, with a private session bus and the
# accessibility bus of its own, a pyatspi client (atspi_walk.py) walks the tree, follows the
# focus through a Tab walk, steps a spin button and picks in drop-down lists.
# Exits 77 (skipped) only when no session bus can run here at all.
. "$(dirname "$0")/private_bus.sh"

. "$(dirname "$0")/lib.sh"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing"

# The buses' sockets and Qt's runtime files go in the test's own folder.
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_x

step "accessibility bus"
start_accessibility_bus

step "start"
start_editor env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
step "screen reader"
timeout 300 /usr/bin/python3 "$(dirname "$0")/atspi_walk.py" "$EDITOR_PID" || fail "see above"
echo "PASS: atspi"
