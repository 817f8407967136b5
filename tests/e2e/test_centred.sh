#!/usr/bin/env bash
# The main window's frame is centred on every start under openbox, also when the machine is
# busy and the frame's size arrives late; a window the user moved stays where the user put it.
. "$(dirname "$0")/lib.sh"
start_x
start_openbox

# Two busy processes beside the editor, as on a loaded machine; they end with this script,
# however it ends.
for _ in 1 2; do
    (while kill -0 $$ 2>/dev/null; do :; done) &
    BACKGROUND+=($!)
done

step "20 starts"
STARTS=20
misses=0
# Each start has 15 seconds to settle, so that all misses are counted within the test's time.
for start in $(seq $STARTS); do
    launch_editor
    if ! E2E_DEADLINE=15 centred "the main window" "$WID" >/dev/null; then
        misses=$((misses + 1))
        echo "start $start: the frame $fw x $fh at $fx, $fy is off the centre by $dx, $dy" >&2
    fi
    kill "$EDITOR_PID"
    wait "$EDITOR_PID" 2>/dev/null || true
    EDITOR_PID=
done
[ "$misses" -eq 0 ] || fail "$misses of $STARTS starts left the main window off the centre"

step "a window the user moved"
# Moved at once after it was centred, while it may still be settling.
launch_editor
centred "the main window" "$WID" >/dev/null || fail "not centred"
xdotool windowmove "$WID" 40 50
client_at() {
    xwininfo -id "$WID" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}
client_at_40_50() {
    [ "$(client_at)" = "40 50" ] && return 0
    SAW="the window at $(client_at)"
    return 1
}
wait_for "the window at 40 50, where it was moved" client_at_40_50
sync_with "$WID"
sync_with "$WID"
[ "$(client_at)" = "40 50" ] || fail "the window went back from 40 50 to $(client_at)"
kill "$EDITOR_PID"
wait "$EDITOR_PID" 2>/dev/null || true
EDITOR_PID=
echo "PASS: centred"
