#!/usr/bin/env bash
# Every window appears in its place the first time, under three window managers on a busy
# machine: from the moment the main window, the About box, the close question or the range-error
# box first shows, each sample of its frame (every 50 ms until the program has caught up) is
# centred on the screen. A window drawn first where its frame does not yet fit, then moved,
# shows as an off-centre sample.
. "$(dirname "$0")/lib.sh"
XWIN="$(dirname "$0")/xwin.py"

# The window managers' own settings go to a home of their own.
mkdir -p "$WORK/home"
start_wm() {
    case $1 in
    openbox) start_openbox; return ;;
    icewm) command=(icewm) ;;
    jwm)
        # Its defaults start programs and a tray; an empty configuration starts none.
        echo '<JWM/>' >"$WORK/jwmrc"
        command=(jwm -f "$WORK/jwmrc")
        ;;
    esac
    command -v "${command[0]}" >/dev/null || fail "$1 is missing"
    HOME="$WORK/home" ICEWM_PRIVCFG="$WORK/home/icewm" "${command[@]}" >"$WORK/$1.log" 2>&1 &
    WM_PID=$!
    BACKGROUND+=("$WM_PID")
    wait_for "$1 to manage the screen" wm_running
}

# A scheme whose hazard byte no list entry holds: closing gives the range error.
write_scheme "$WORK/range.wsc"
printf '\011' | dd of="$WORK/range.wsc" bs=1 seek=23 conv=notrunc status=none

# Samples the frame of the window titled $1 from its first appearance; the command after it
# brings the window up.
sampled() {
    local title=$1 sampler
    shift
    /usr/bin/python3 "$XWIN" placed "$title" >"$WORK/samples" 2>&1 &
    sampler=$!
    "$@"
    wait "$sampler" || { cat "$WORK/samples" >&2; fail "$WM start $start: '$title' off the centre"; }
    sed "s/^/$WM start $start: /" "$WORK/samples"
}

open_about() { keys alt+h a; }
ask_to_close() {
    client_click $(control_at chkFallDamage 5)
    keys alt+x
}
close_with_range_error() { keys alt+x; }

# Two busy processes beside the editor, as on a loaded machine; they end with this script,
# however it ends.
for _ in 1 2; do
    (while kill -0 $$ 2>/dev/null; do :; done) &
    BACKGROUND+=($!)
done

for WM in openbox icewm jwm; do
    step "$WM"
    start_x
    start_wm "$WM"
    # Each start shows the main window, and one box for the first time: the About box, the close
    # question and the range-error box in turn.
    for start in $(seq 20); do
        case $((start % 3)) in
        0) EDITOR_ARGS=("$WORK/range.wsc") ;;
        *) EDITOR_ARGS=() ;;
        esac
        # Each start is a first one: the edits a killed start kept are not offered to the next.
        export XDG_STATE_HOME="$WORK/state-$WM-$start"
        sampled "Scheme Editor" launch_editor
        focus_window "$WID"
        case $((start % 3)) in
        1) sampled "About" open_about ;;
        2) sampled "Warning" ask_to_close ;;
        0) sampled "Zarnock Scheme Editor" close_with_range_error ;;
        esac
        kill "$EDITOR_PID"
        wait "$EDITOR_PID" 2>/dev/null || true
        EDITOR_PID=
    done
    end_processes "$WM_PID" "$XVFB_PID" || fail "$WM or its X server did not end"
done
echo "PASS: placed"
