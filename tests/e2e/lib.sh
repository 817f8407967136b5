# Helpers for driving the real editor in a real X server (Xvfb) with xdotool, as a person would.
# Each test sources this file with the editor's path as $1.
set -eu

EDITOR_BIN=$(realpath "$1")
WORK=$(mktemp -d)
XVFB_PID=
EDITOR_PID=
WID=

cleanup() {
    [ -n "$EDITOR_PID" ] && kill "$EDITOR_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

STEP=
step() {
    STEP=$1
}

fail() {
    echo "FAIL: ${STEP:+$STEP: }$*" >&2
    [ -s "$WORK/editor.log" ] && sed 's/^/editor: /' "$WORK/editor.log" >&2
    echo "display $DISPLAY; windows:" >&2
    xwininfo -root -tree 2>&1 | grep -v "has no name" | head -20 >&2 || true
    if [ -n "${E2E_SHOTS:-}" ] && command -v xwd >/dev/null; then
        xwd -root -silent >"$E2E_SHOTS/failure.xwd" 2>/dev/null || true
    fi
    exit 1
}

start_x() {
    exec 3>"$WORK/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/display" ] && break
        sleep 0.1
    done
    exec 3>&-
    export DISPLAY=":$(cat "$WORK/display")"
    [ "$DISPLAY" != ":" ] || fail "Xvfb did not start"
}

# Fails at once when the editor has ended while a test waits for it to show something.
expect_alive() {
    [ -z "$EDITOR_PID" ] || kill -0 "$EDITOR_PID" 2>/dev/null ||
        fail "the editor has ended while waiting for $1"
}

# Starts openbox, with its defaults, and waits until it manages the screen.
start_openbox() {
    command -v openbox >/dev/null || fail "openbox is missing"
    openbox --sm-disable --config-file /dev/null >"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
    trap 'kill "$WM_PID" 2>/dev/null || true; cleanup' EXIT
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    fail "openbox did not start"
}

# The outer frame of window $1 as "left top width height", from the frame extents the window
# manager gives it.
frame_of() {
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)
    [ -n "$extents" ] || { echo "-1 -1 0 0"; return; } # not framed yet
    read -r fl fr ft fb <<<"$extents"
    x=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print $4}')
    y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ {print $4}')
    w=$(xwininfo -id "$1" | awk '/Width:/ {print $2}')
    h=$(xwininfo -id "$1" | awk '/Height:/ {print $2}')
    echo $((x - fl)) $((y - ft)) $((w + fl + fr)) $((h + ft + fb))
}

# Waits (a loaded machine may take a moment to frame and place a window) until window $2's
# frame is centred on the 1024 x 768 screen, and prints it; fails if it never is.
expect_centred() {
    centred "$@" || fail "$1's frame $fw x $fh at $fx, $fy is off the centre by $dx, $dy"
}

# The same without failing: true once centred, printing the frame.
centred() {
    for _ in $(seq 30); do
        frame=$(frame_of "$2")
        read -r fx fy fw fh <<<"$frame"
        dx=$((fx - (1024 - fw) / 2))
        dy=$((fy - (768 - fh) / 2))
        if [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]; then
            echo "$frame"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits for a visible window whose title is exactly $1; prints its id.
wait_window() {
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        expect_alive "a window titled '$1'"
        sleep 0.1
    done
    fail "no window titled '$1'"
}

# Waits until no visible window is titled exactly $1.
wait_closed() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window '$1' is still there"
}

# Waits until no visible window is titled exactly $1, then gives the main window the focus back,
# as a window manager would (Xvfb has none).
wait_gone() {
    wait_closed "$1"
    [ -n "$WID" ] && xdotool windowfocus --sync "$WID" 2>/dev/null
    sleep 0.2
}

# Waits until the keyboard focus is on window $1.
wait_focus() {
    for _ in $(seq 100); do
        focus=$(xdotool getwindowfocus -f 2>/dev/null) || focus="no window"
        [ "$focus" = "$1" ] && return 0
        expect_alive "the keyboard focus"
        sleep 0.1
    done
    fail "the keyboard focus is on $focus, not on window $1"
}

# Starts the editor from a folder of its own, behind the command words given (env, ...) and with
# the arguments in EDITOR_ARGS, and waits for its main window; sets EDITOR_PID and WID.
EDITOR_ARGS=()
launch_editor() {
    mkdir -p "$WORK/cwd"
    (cd "$WORK/cwd" && exec "$@" "$EDITOR_BIN" "${EDITOR_ARGS[@]}") >"$WORK/editor.log" 2>&1 &
    EDITOR_PID=$!
    WID=$(wait_window "Scheme Editor")
}

# The same, then gives the main window the focus.
start_editor() {
    launch_editor "$@"
    xdotool windowfocus --sync "$WID"
    sleep 0.3
}

# Clicks at x, y of the window's client area (below the menu bar).
client_click() {
    height=$(xwininfo -id "$WID" | awk '/Height:/ {print $2}')
    menu=$((height - 373))
    xdotool mousemove --window "$WID" "$1" $(($2 + menu)) click 1
    sleep 0.3
}

# The mouse pointer over a client-area position, without clicking.
client_point() {
    height=$(xwininfo -id "$WID" | awk '/Height:/ {print $2}')
    xdotool mousemove --window "$WID" "$1" $(($2 + height - 373))
    sleep 0.2
}

# How many dark pixels (letters) the main window's status bar shows: 0 when it is blank.
status_ink() {
    height=$(xwininfo -id "$WID" | awk '/Height:/ {print $2}')
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xwin.py" ink "$WID" 2 $((height - 17)) 628 15
}

# Waits until the status bar shows a text ($1 = text) or is blank ($1 = blank).
wait_status() {
    for _ in $(seq 50); do
        ink=$(status_ink)
        { [ "$1" = text ] && [ "$ink" -gt 0 ]; } || { [ "$1" = blank ] && [ "$ink" -eq 0 ]; } &&
            return 0
        sleep 0.1
    done
    fail "the status bar shows $ink dark pixels, not $1"
}

# Types a full path into a file dialog's name box: the folder first, which the dialog may go
# into as soon as its trailing "/" is typed, then the name.
type_name() {
    xdotool type --delay 30 "${1%/*}/"
    sleep 0.6
    xdotool type --delay 30 "${1##*/}"
    sleep 0.3
    keys Return
}

# Sends window $1 the window manager's close request and waits until the program has taken it
# in; xwin.py says what it needs (python3-xlib).
request_close() {
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xwin.py" close "$1" || fail "close request to $1"
}

# Waits until the program that owns window $1 has handled every event sent to it so far.
sync_with() {
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xwin.py" ping "$1" || fail "ping to $1"
}

keys() {
    for k in "$@"; do
        xdotool key --clearmodifiers "$k"
        sleep 0.25
    done
}

# Waits for the editor to end; fails unless its exit code is $1.
expect_exit() {
    for _ in $(seq 100); do
        kill -0 "$EDITOR_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$EDITOR_PID" 2>/dev/null && fail "the editor is still running"
    rc=0
    wait "$EDITOR_PID" || rc=$?
    EDITOR_PID=
    [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"
}

expect_running() {
    sleep 0.5
    kill -0 "$EDITOR_PID" 2>/dev/null || fail "the editor has ended"
}

# The byte at offset $2 of file $1, in decimal.
byte_at() {
    od -An -tu1 -j "$2" -N 1 "$1" 2>/dev/null | tr -d ' '
}

# Waits until the byte at offset $2 of file $1 is $3.
wait_byte() {
    for _ in $(seq 100); do
        [ "$(byte_at "$1" "$2")" = "$3" ] && return 0
        sleep 0.1
    done
    fail "byte $2 of $1 is '$(byte_at "$1" "$2")', not $3"
}

# Writes a 221-byte scheme: every option in range, distinct weapon bytes, leading bytes set.
write_scheme() {
    bytes=()
    for i in $(seq 0 220); do bytes[i]=$(((i * 37 + 11) % 256)); done
    for f in 8 9 10 11 14 18 24 25 30 31 32 33 34 35 36 37 38 39 40; do bytes[f]=0; done
    bytes[13]=2 bytes[15]=3 bytes[16]=6 bytes[17]=99 bytes[19]=1 bytes[21]=100 bytes[22]=5
    bytes[23]=4
    for w in $(seq 0 44); do
        b=$((41 + 4 * w))
        bytes[b]=$((w % 9)) bytes[b + 1]=$w bytes[b + 2]=$((w % 10)) bytes[b + 3]=$((w * 2))
    done
    : >"$1"
    for v in "${bytes[@]}"; do printf "\\$(printf %03o "$v")" >>"$1"; done
}
