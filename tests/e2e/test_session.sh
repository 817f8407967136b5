#!/usr/bin/env bash
# The real program under a real session manager (xsm): a checkpoint keeps the program and its
# edits and asks nothing; a shut-down that lets programs ask shows the close question, whose
# answer decides (Cancel calls the shut-down off, Yes saves, No lets the session end), also when
# the question was already open; a shut-down that lets nobody ask, or comes at once, ends the
# program at once.
. "$(dirname "$0")/lib.sh"
command -v xsm >/dev/null && command -v iceauth >/dev/null || fail "xsm or iceauth is missing"
start_x

FALL_DAMAGE=$(control_at chkFallDamage 5)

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

# Starts a session of its own (its home and runtime folder, where the session's ICE authority
# goes) with the editor as its one program; sets WID, XSM, the xsm buttons and EDITOR_PID.
start_session() {
    # The session's recovery records are its own too: what one session's end kept is not offered
    # at the next one's start.
    export HOME="$WORK/home$1" XDG_RUNTIME_DIR="$WORK/runtime$1" XDG_STATE_HOME="$WORK/home$1/state"
    mkdir -p "$HOME"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    echo "$EDITOR_BIN" >"$HOME/.xsmstartup"
    XSM_LOG="$WORK/xsm$1.log"
    (cd "$WORK" && exec stdbuf -oL xsm -verbose) >"$XSM_LOG" 2>&1 &
    XSM_PID=$!
    BACKGROUND+=($XSM_PID)
    note_made "/tmp/.ICE-unix/$XSM_PID" "$XSM_PID"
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
}

# Checks for wait_for: xsm has saved the session named $1; its Shutdown menu is shown (the one
# unnamed top-level window of any size), as "width height left top" in MENU.
session_saved() {
    [ -n "$(ls "$HOME"/.XSM-"$1" 2>/dev/null)" ] && return 0
    SAW="in $HOME: $(ls -A "$HOME" | tr '\n' ' ')"
    return 1
}
menu_shown() {
    # The menu's window stays once made, unmapped between uses: only a mapped one counts.
    local id info
    for id in $(xwininfo -root -children | awk '/^ *0x[0-9a-f]+ \(has no name\)/ { print $1 }'); do
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        grep -q "Map State: IsViewable" <<<"$info" || continue
        MENU=$(awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
                    END { if (w > 8 && h > 8) print w, h, x, y }' <<<"$info")
        [ -n "$MENU" ] && return 0
    done
    SAW="windows $(visible_titles)"
    return 1
}

# Picks an entry of xsm's Shutdown menu: "With Checkpoint" ($1 = 1) or "Immediately" ($1 = 3),
# the quarters of the one window below the button.
shutdown_menu() {
    xdotool mousemove --sync $XSM_SHUTDOWN mousedown 1
    wait_for "xsm's Shutdown menu" menu_shown
    read -r width height left top <<<"$MENU"
    xdotool mousemove --sync $((left + width / 2)) $((top + height * $1 / 4)) mouseup 1
}

# A shut-down with a checkpoint, letting programs ask the user ($1 = any), ask only of errors
# ($1 = errors) or not at all ($1 = none), of save type "both" or "local" ($2); the popup's
# rows: the session's name, the save type (Local, Global, Both), the interaction style (None,
# Errors, Any), then its Shutdown button, first of the last three.
shutdown_with_checkpoint() {
    shutdown_menu 1
    local popup
    popup=$(wait_window "Shutdown")
    # A session without a name yet needs one (the field on the right of the top row).
    if [ "$(xdotool getwindowname "$XSM")" = "xsm: Default" ]; then
        xdotool mousemove --sync $(widget_centres "$popup" | sed -n 2p) click 1
        focus_window "$popup"
        xdotool type --delay 30 match
    fi
    case "$1" in
    none) xdotool mousemove --sync $(widget_centres "$popup" | sed -n 8p) click 1 ;;
    errors) xdotool mousemove --sync $(widget_centres "$popup" | sed -n 9p) click 1 ;;
    esac
    if [ "${2:-both}" = local ]; then
        xdotool mousemove --sync $(widget_centres "$popup" | sed -n 4p) click 1
    fi
    xdotool mousemove --sync $(widget_centres "$popup" | tail -n 3 | head -n 1) click 1
}

# Checks for wait_for: xsm has ended (its process may wait as a zombie for the test to reap it);
# xsm has let the editor talk to the user.
xsm_ended() {
    local state
    state=$(ps -o stat= -p "$XSM_PID" 2>/dev/null) || true
    case "$state" in "" | Z*) return 0 ;; esac
    SAW="xsm running"
    return 1
}
interaction_granted() {
    grep -q "sent INTERACT" "$XSM_LOG" && return 0
    SAW="xsm log: $(tail -n 2 "$XSM_LOG" | tr '\n' ' ')"
    return 1
}

# Checks for wait_for: the close question is shown, and has the keyboard focus.
question_shown() {
    window_shown "Warning" && focus_in "$FOUND"
}

start_session 1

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

step "a shut-down that asks: Cancel calls it off"
shutdown_with_checkpoint any
wait_for "the close question" question_shown
keys Escape
wait_gone "Warning"
# The toolkit reports a save called off as a failed one; xsm asks whether to go on: no (its
# last button, Cancel).
failure=$(wait_window "Save Failure")
xdotool mousemove --sync $(widget_centres "$failure" | tail -n 1) click 1
wait_closed "Save Failure"
focus_window "$WID"
expect_running
xsm_ended && fail "xsm ended: the shut-down went on"

# The editor is not our child here: it has ended when its process is gone.
expect_ended() {
    wait_for "the editor to end" process_ended "$EDITOR_PID"
    EDITOR_PID=
    xdotool search --onlyvisible --name '^Warning$' >/dev/null 2>&1 && fail "a question is still open"
    true
}

step "the session ends at once with the close question open"
keys alt+x
wait_dialog "Warning" >/dev/null # the edit is still there
shutdown_menu 3 # Immediately
expect_ended
wait_for "xsm to end" xsm_ended
[ -z "$(find "$WORK" -name '*.wsc')" ] || fail "a file was written"
[ -n "$(find "$XDG_STATE_HOME" -name '*.record')" ] || fail "the edit was not kept for the next start"

step "a shut-down that asks, with the close question open: Yes saves"
start_session 2
client_click $FALL_DAMAGE
keys alt+x
wait_dialog "Warning" >/dev/null
shutdown_with_checkpoint any
# Until xsm lets the editor talk to the user, the toolkit drops its keys.
wait_for "xsm to let the editor ask" interaction_granted
focus_window "$(wait_window "Warning")"
sync_with "$WID"
keys y # Yes: the window has no file yet, so Save As asks for one
type_name "Save As" "$WORK/kept.wsc"
expect_ended
wait_for "xsm to end" xsm_ended
[ "$(byte_at "$WORK/kept.wsc" 10)" = "$(( $(byte_at "$(dirname "$EDITOR_BIN")/default.wsc" 10) ^ 1 ))" ] ||
    fail "kept.wsc does not hold the edit"

step "a shut-down that asks: No lets the session end"
start_session 3
client_click $FALL_DAMAGE
shutdown_with_checkpoint any
wait_for "the close question" question_shown
keys n
expect_ended
wait_for "xsm to end" xsm_ended
[ -z "$(find "$XDG_STATE_HOME" -name '*.record')" ] || fail "the edits the user let go are kept"

step "a shut-down that lets nobody ask ends the program at once"
start_session 4
client_click $FALL_DAMAGE
shutdown_with_checkpoint none
expect_ended
[ "$(find "$WORK" -name '*.wsc')" = "$WORK/kept.wsc" ] || fail "a file was written"
wait_for "xsm to end" xsm_ended

step "the session that ended without asking, started again, brings the editor back with its edit"
(cd "$WORK" && exec stdbuf -oL xsm -verbose -session match) >"$WORK/xsm4-again.log" 2>&1 &
XSM_PID=$!
BACKGROUND+=($XSM_PID)
note_made "/tmp/.ICE-unix/$XSM_PID" "$XSM_PID"
WID=$(wait_window "Scheme Editor")
EDITOR_PID=$(xdotool getwindowpid "$WID")
grep -qa -- --restore "/proc/$EDITOR_PID/cmdline" || fail "the editor was not restored: $(tr '\0' ' ' </proc/$EDITOR_PID/cmdline)"
focus_window "$WID"
keys alt+x
wait_dialog "Warning" >/dev/null # no box at the start: this is the close question, the edit there
keys y # Yes: the window has no file yet, so Save As asks for one
type_name "Save As" "$WORK/restored.wsc"
expect_ended
[ "$(byte_at "$WORK/restored.wsc" 10)" = "$(( $(byte_at "$(dirname "$EDITOR_BIN")/default.wsc" 10) ^ 1 ))" ] ||
    fail "restored.wsc does not hold the edit"
end_processes "$XSM_PID" || fail "xsm did not end"

step "a shut-down of save type Local, or one that lets programs speak only of errors, asks too"
for kind in "any local" "errors both"; do
    step "a shut-down ($kind) asks too"
    start_session "-${kind// /-}"
    client_click $FALL_DAMAGE
    # shellcheck disable=SC2086 # two words: the interaction style and the save type
    shutdown_with_checkpoint $kind
    wait_for "the close question" question_shown
    keys n
    expect_ended
    wait_for "xsm to end" xsm_ended
done

step "the session manager goes away without a shut-down: the program and its edit stay"
start_session 6
client_click $FALL_DAMAGE
sync_with "$WID"
kill -KILL "$XSM_PID"
wait_for "xsm to end" xsm_ended
rm -f "/tmp/.ICE-unix/$XSM_PID" # a killed xsm leaves its socket
sync_with "$WID"
expect_running
keys alt+x
wait_dialog "Warning" >/dev/null # the edit is still there
keys n
expect_ended
echo "PASS: session"
