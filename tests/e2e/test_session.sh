#!/usr/bin/env bash
# The real program under a real session manager (xsm): a checkpoint keeps the program and its
# edits; the session's end ends it at once, even with the close question open.
. "$(dirname "$0")/lib.sh"
command -v xsm >/dev/null && command -v iceauth >/dev/null || fail "xsm or iceauth is missing"
start_x

FALL_DAMAGE="21 64"

# The centres of a window's unnamed widget windows (xsm's buttons and fields are such), one
# "x y" a line, sorted top to bottom, then left to right.
widget_centres() {
    xwininfo -tree -id "$1" | awk '
        function flush() { if (pending != "") print pending; pending = "" }
        /child/ { pending = ""; next }  # a container: its children are the widgets
        /^ *0x[0-9a-f]+ \(has no name\)/ && NF >= 6 {
            flush()
            split($(NF-1), g, /[x+]/); split($NF, a, /\+/)
            pending = sprintf("%d %d", a[2] + g[1] / 2, a[3] + g[2] / 2)
        }
        END { flush() }' | sort -n -k2,2 -k1,1
}

export HOME="$WORK/home"
mkdir -p "$HOME"
echo "$EDITOR_BIN" >"$HOME/.xsmstartup"
(cd "$WORK" && exec xsm) >"$WORK/xsm.log" 2>&1 &
XSM_PID=$!
trap 'kill "$XSM_PID" 2>/dev/null || true; cleanup' EXIT
WID=$(wait_window "Scheme Editor")
# xsm's buttons, two by two: Client List, Session Log, then Checkpoint, Shutdown.
XSM=$(wait_window "xsm: .*")
XSM_CHECKPOINT=$(widget_centres "$XSM" | sed -n 3p)
XSM_SHUTDOWN=$(widget_centres "$XSM" | sed -n 4p)
[ -n "$XSM_SHUTDOWN" ] || fail "no xsm buttons"
# The editor's process by its window (_NET_WM_PID): other tests may run the same program on
# other displays meanwhile.
EDITOR_PID=$(xdotool getwindowpid "$WID")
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
# Its session name field stands right in the top row; its Checkpoint button starts the last.
xdotool mousemove $(widget_centres "$popup" | sed -n 2p)
xdotool windowfocus "$popup"
sleep 0.2
xdotool type --delay 30 match
xdotool mousemove $(widget_centres "$popup" | tail -n 3 | head -n 1)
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
# The Shutdown menu: "With Checkpoint", then "Immediately", in one window below the button.
# It is the one unnamed top-level window of any size.
menu=$(xwininfo -root -children | awk '/^ *0x[0-9a-f]+ \(has no name\)/ {
    split($(NF-1), g, /[x+]/); if (g[1] > 8 && g[2] > 8) { print g[1], g[2], g[3], g[4]; exit } }')
[ -n "$menu" ] || fail "no Shutdown menu"
read -r width height left top <<<"$menu"
xdotool mousemove $((left + width / 2)) $((top + height * 3 / 4))
sleep 0.3
xdotool mouseup 1
expect_ended
EDITOR_PID=
xdotool search --onlyvisible --name '^Warning$' >/dev/null 2>&1 && fail "the close question is still open"
[ -z "$(find "$WORK" -name '*.wsc')" ] || fail "a file was written"
echo "PASS: session"
