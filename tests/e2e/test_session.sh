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

# A session of its own: its home and runtime folder (where the session's ICE authority goes).
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
echo "$EDITOR_BIN" >"$HOME/.xsmstartup"
(cd "$WORK" && exec xsm) >"$WORK/xsm.log" 2>&1 &
BACKGROUND+=($!)
WID=$(wait_window "Scheme Editor")
# xsm's buttons, two by two: Client List, Session Log, then Checkpoint, Shutdown.
XSM=$(wait_window "xsm: .*")
XSM_CHECKPOINT=$(widget_centres "$XSM" | sed -n 3p)
XSM_SHUTDOWN=$(widget_centres "$XSM" | sed -n 4p)
[ -n "$XSM_SHUTDOWN" ] || fail "no xsm buttons"
# The editor's process by its window (_NET_WM_PID): other tests may run the same program on
# other displays meanwhile.
EDITOR_PID=$(xdotool getwindowpid "$WID")
focus_window "$WID"

# Checks for wait_for: xsm has saved the session named $1; its Shutdown menu is shown (the one
# unnamed top-level window of any size), as "width height left top" in MENU.
session_saved() {
    [ -n "$(ls "$HOME"/.XSM-"$1" 2>/dev/null)" ] && return 0
    SAW="in $HOME: $(ls -A "$HOME" | tr '\n' ' ')"
    return 1
}
menu_shown() {
    MENU=$(xwininfo -root -children | awk '/^ *0x[0-9a-f]+ \(has no name\)/ {
        split($(NF-1), g, /[x+]/); if (g[1] > 8 && g[2] > 8) { print g[1], g[2], g[3], g[4]; exit } }')
    [ -n "$MENU" ] && return 0
    SAW="windows $(visible_titles)"
    return 1
}

step "a checkpoint"
client_click $FALL_DAMAGE
xdotool mousemove $XSM_CHECKPOINT click 1
popup=$(wait_window "Checkpoint")
# Its session name field stands right in the top row; its Checkpoint button starts the last.
xdotool mousemove --sync $(widget_centres "$popup" | sed -n 2p)
focus_window "$popup"
xdotool type --delay 30 match
xdotool mousemove --sync $(widget_centres "$popup" | tail -n 3 | head -n 1) click 1
wait_gone "Checkpoint"
wait_for "xsm to save the session 'match'" session_saved match
expect_running

step "the session ends with the close question open"
keys alt+x
wait_dialog "Warning" >/dev/null # the edit is still there
xdotool mousemove --sync $XSM_SHUTDOWN mousedown 1
# The Shutdown menu: "With Checkpoint", then "Immediately", in one window below the button.
wait_for "xsm's Shutdown menu" menu_shown
read -r width height left top <<<"$MENU"
xdotool mousemove --sync $((left + width / 2)) $((top + height * 3 / 4)) mouseup 1
# The editor is not our child here: it has ended when its process is gone.
wait_for "the editor to end" process_ended "$EDITOR_PID"
EDITOR_PID=
xdotool search --onlyvisible --name '^Warning$' >/dev/null 2>&1 && fail "the close question is still open"
[ -z "$(find "$WORK" -name '*.wsc')" ] || fail "a file was written"
echo "PASS: session"
