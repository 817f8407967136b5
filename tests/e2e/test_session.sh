#!/usr/bin/env bash
# The real program under a real session manager (xsm): a checkpoint keeps the program and its
# edits; the session's end ends it at once, even with the close question open.
. "$(dirname "$0")/lib.sh"
command -v xsm >/dev/null && command -v iceauth >/dev/null || fail "xsm or iceauth is missing"
start_x

# xsm's own window lies at the screen's top left: its buttons, and the Shutdown menu's items.
XSM_CHECKPOINT="42 36"
XSM_SHUTDOWN="122 36"
XSM_IMMEDIATELY="120 73"
FALL_DAMAGE="21 64"

export HOME="$WORK/home"
mkdir -p "$HOME"
echo "$EDITOR_BIN" >"$HOME/.xsmstartup"
(cd "$WORK" && exec xsm) >"$WORK/xsm.log" 2>&1 &
XSM_PID=$!
trap 'kill "$XSM_PID" 2>/dev/null || true; cleanup' EXIT
WID=$(wait_window "Scheme Editor")
EDITOR_PID=$(pgrep -n -f "^$EDITOR_BIN\$")
xdotool windowfocus --sync "$WID"
sleep 0.3

# The editor is not our child here: it has ended when its process is gone.
expect_ended() {
    for _ in $(seq 50); do
        kill -0 "$EDITOR_PID" 2>/dev/null || return 0
        sleep 0.1
    done
    fail "the editor is still running"
}

step "a checkpoint"
client_click $FALL_DAMAGE
xdotool mousemove $XSM_CHECKPOINT click 1
popup=$(wait_window "Checkpoint")
eval "$(xdotool getwindowgeometry --shell "$popup")"
xdotool mousemove $((X + 150)) $((Y + 13))
xdotool windowfocus "$popup"
sleep 0.2
xdotool type --delay 30 match
xdotool mousemove $((X + 38)) $((Y + 108))
sleep 0.3
xdotool click 1
wait_gone "Checkpoint"
expect_running
[ -n "$(ls "$HOME"/.XSM-match 2>/dev/null)" ] || fail "xsm saved no session"

step "the session ends with the close question open"
keys alt+x
wait_window "Warning" >/dev/null # the edit is still there
xdotool mousemove $XSM_SHUTDOWN mousedown 1
sleep 0.5
xdotool mousemove $XSM_IMMEDIATELY
sleep 0.3
xdotool mouseup 1
expect_ended
EDITOR_PID=
xdotool search --onlyvisible --name '^Warning$' >/dev/null 2>&1 && fail "the close question is still open"
[ -z "$(find "$WORK" -name '*.wsc')" ] || fail "a file was written"
echo "PASS: session"
