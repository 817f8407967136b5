# Helpers for driving the real editor in a real X server (Xvfb) with xdotool, as a person would.
# Each test sources this file with the editor's path as $1.
set -eu

EDITOR_BIN=$(realpath "$1")
. "$(dirname "${BASH_SOURCE[0]}")/../made.sh"
# Nothing of the caller's desktop reaches the programs the test starts, run by ctest or by hand:
# no session bus but the test's own (libdbus would launch one on the display when none is named),
# no accessibility bus or session manager of the caller's.
[ -n "${ZSE_PRIVATE_SESSION_BUS:-}" ] || export DBUS_SESSION_BUS_ADDRESS=disabled:
unset AT_SPI_BUS_ADDRESS SESSION_MANAGER
WORK=$(mktemp -d)
# Recovery records of the programs this test starts, kept between its starts and nowhere else.
export XDG_STATE_HOME="$WORK/state"
XVFB_PID=
EDITOR_PID=
WID=
FOUND=
# Other processes the test starts (a window manager, a session manager, busy loops): cleanup
# ends them too.
BACKGROUND=()

# Ends what the test started and waits for it, so that nothing of the test outlives it (an X
# server removes its socket as it ends). One that is still there 10 seconds after it was asked
# to end is killed, and fails the test.
end_processes() {
    local pid ended=0
    for pid in "$@"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || continue
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || continue 2
            sleep 0.1
        done
        echo "FAIL: process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)) did not end" \
            "within 10 s of being asked to" >&2
        kill -KILL "$pid" 2>/dev/null || true
        ended=1
    done
    return "$ended"
}
# Processes that heed a signal only once something wakes them (Orca): cleanup kills them first.
KILLED_FIRST=()
cleanup() {
    local status=$? pid
    for pid in "${KILLED_FIRST[@]}"; do
        kill -KILL "$pid" 2>/dev/null && { wait "$pid" 2>/dev/null || true; }
    done
    end_processes "$@" "${BACKGROUND[@]}" "$EDITOR_PID" "$XVFB_PID" || status=1
    rm -rf "$WORK"
    exit "$status"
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

# How long a step waits for the state it needs, in seconds: a sanitizer build on a loaded
# machine may take many seconds to show a window.
E2E_DEADLINE=${E2E_DEADLINE:-60}

# wait_for WHAT CHECK [ARGS...]: runs CHECK until it succeeds. CHECK leaves what it saw in SAW;
# at the deadline the step fails, saying what it waited for and what it saw last. It fails at
# once when the editor has ended while it waits for anything but that.
SAW=
wait_for() {
    local what=$1 deadline=$((SECONDS + E2E_DEADLINE))
    shift
    until "$@"; do
        [ "$1" = process_ended ] || [ -z "$EDITOR_PID" ] || kill -0 "$EDITOR_PID" 2>/dev/null ||
            fail "the editor has ended while waiting for $what; saw $SAW"
        [ "$SECONDS" -lt "$deadline" ] || fail "waited ${E2E_DEADLINE} s for $what; saw $SAW"
        sleep 0.05
    done
}

# The titles of the visible windows, for a report.
visible_titles() {
    local id names=()
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        names+=("'$(xdotool getwindowname "$id" 2>/dev/null)'")
    done
    echo "${names[*]:-no titled window}"
}

# Checks for wait_for.
window_shown() { # title pattern; sets FOUND to the first window's id
    FOUND=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$FOUND" ] && return 0
    SAW="windows $(visible_titles)"
    return 1
}
window_hidden() {
    window_shown "$1" || return 0
    SAW="windows $(visible_titles)"
    return 1
}
focus_in() { # window id
    local focus
    focus=$(xdotool getwindowfocus -f 2>/dev/null) || true
    [ "$focus" = "$1" ] && return 0
    SAW="the focus in window ${focus:-none} '$(xdotool getwindowname "$focus" 2>/dev/null)'"
    return 1
}
process_ended() { # process id
    kill -0 "$1" 2>/dev/null || return 0
    SAW="process $1 running"
    return 1
}
bytes_are() { # file, then offset=value pairs
    local file=$1 pair seen=()
    shift
    [ -f "$file" ] || { SAW="no $file"; return 1; }
    for pair in "$@"; do
        seen+=("${pair%=*}=$(byte_at "$file" "${pair%=*}")")
    done
    [ "${seen[*]}" = "$*" ] && return 0
    SAW="in $file ${seen[*]}"
    return 1
}
not_empty() { # file
    [ -s "$1" ] && return 0
    SAW="$1 empty"
    return 1
}
wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    SAW="no _NET_SUPPORTING_WM_CHECK on the root window"
    return 1
}

start_x() {
    exec 3>"$WORK/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    exec 3>&-
    wait_for "Xvfb to name its display" not_empty "$WORK/display"
    note_display "$(cat "$WORK/display")" "$XVFB_PID"
    export DISPLAY=":$(cat "$WORK/display")"
}

# Fails at once when the editor has ended.
expect_alive() {
    [ -z "$EDITOR_PID" ] || kill -0 "$EDITOR_PID" 2>/dev/null ||
        fail "the editor has ended while waiting for $1"
}

# Starts openbox, with its defaults, and waits until it manages the screen.
start_openbox() {
    command -v openbox >/dev/null || fail "openbox is missing"
    openbox --sm-disable --config-file "$(dirname "${BASH_SOURCE[0]}")/openbox.xml" \
        >"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
    BACKGROUND+=("$WM_PID")
    wait_for "openbox to manage the screen" wm_running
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

# Waits (a loaded machine may take a while to frame and place a window) until window $2's
# frame is centred on the 1024 x 768 screen, and prints it; fails if it never is.
expect_centred() {
    centred "$@" || fail "$1's frame $fw x $fh at $fx, $fy is off the centre by $dx, $dy"
}

# The same without failing: true once centred within the deadline, printing the frame.
centred() {
    local deadline=$((SECONDS + E2E_DEADLINE))
    while :; do
        frame=$(frame_of "$2")
        read -r fx fy fw fh <<<"$frame"
        dx=$((fx - (1024 - fw) / 2))
        dy=$((fy - (768 - fh) / 2))
        if [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]; then
            echo "$frame"
            return 0
        fi
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Waits for a visible window whose title is exactly $1 (a pattern); prints its id.
wait_window() {
    wait_for "a window titled '$1'" window_shown "$1"
    echo "$FOUND"
}

# Waits for the editor's window titled $1 to be shown and to hold the keyboard focus, as it
# must before keys meant for it are sent; prints its id.
wait_dialog() {
    wait_for "a window titled '$1'" window_shown "$1"
    wait_for "the focus in '$1' ($FOUND)" focus_in "$FOUND"
    echo "$FOUND"
}

# Waits until the keyboard focus is on window $1.
wait_focus() {
    wait_for "the focus in window $1" focus_in "$1"
}

# Gives window $1 the keyboard focus, as a window manager would, and waits until it has it.
focus_window() {
    xdotool windowfocus "$1" 2>/dev/null || true
    wait_focus "$1"
}

# Waits until no visible window is titled exactly $1.
wait_closed() {
    wait_for "no window titled '$1'" window_hidden "$1"
}

# The same, then gives the main window the focus back, as a window manager would (Xvfb has
# none).
wait_gone() {
    wait_closed "$1"
    [ -z "$WID" ] || focus_window "$WID"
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
    focus_window "$WID"
}

# The window as it is specified (one control a line; its heading names the columns), and the
# size of its client area.
FORM_TABLE="$(dirname "${BASH_SOURCE[0]}")/../common/form.tsv"
form_cell() { # NAME COLUMN: a cell of the line of control NAME, COLUMN counted from 1
    awk -F'\t' -v name="$1" -v column="$2" '!/^#/ && $1 == name {print $column; found = 1; exit}
        END {exit !found}' "$FORM_TABLE" || fail "$FORM_TABLE holds no $1"
}
CLIENT_WIDTH=$(form_cell centralwidget 6)
CLIENT_HEIGHT=$(form_cell centralwidget 7)

# The point of the client area INSET pixels in from control NAME's left edge, halfway down: its
# groups' places added to its own.
control_at() { # NAME INSET
    local name=$1 x=$2 y height
    height=$(form_cell "$1" 7)
    y=$((height / 2))
    while [ "$name" != centralwidget ]; do
        x=$((x + $(form_cell "$name" 4)))
        y=$((y + $(form_cell "$name" 5)))
        name=$(form_cell "$name" 3)
    done
    echo "$x $y"
}

# Clicks at x, y of the window's client area (below the menu bar). The editor takes input in
# the order it was sent: what follows a click acts after it.
client_click() {
    height=$(xwininfo -id "$WID" | awk '/Height:/ {print $2}')
    menu=$((height - CLIENT_HEIGHT))
    xdotool mousemove --window "$WID" "$1" $(($2 + menu)) click 1
}

# The mouse pointer over a client-area position, without clicking.
client_point() {
    height=$(xwininfo -id "$WID" | awk '/Height:/ {print $2}')
    xdotool mousemove --sync --window "$WID" "$1" $(($2 + height - CLIENT_HEIGHT))
}

# How many dark pixels (letters) the main window's status bar shows: 0 when it is blank.
status_ink() {
    height=$(xwininfo -id "$WID" | awk '/Height:/ {print $2}')
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/xwin.py" ink "$WID" 2 $((height - 17)) 628 15
}
status_is() { # text or blank
    local ink
    ink=$(status_ink)
    { [ "$1" = text ] && [ "$ink" -gt 0 ]; } || { [ "$1" = blank ] && [ "$ink" -eq 0 ]; } &&
        return 0
    SAW="$ink dark pixels in the status bar"
    return 1
}

# Waits until the status bar shows a text ($1 = text) or is blank ($1 = blank).
wait_status() {
    wait_for "the status bar to be $1" status_is "$1"
}

# Types a full path into the file dialog titled $1, once it has the focus, and accepts it.
type_name() {
    wait_dialog "$1" >/dev/null
    xdotool type --delay 30 "$2"
    xdotool key Return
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
    done
}

# Waits for the editor to end; fails unless its exit code is $1.
expect_exit() {
    wait_for "the editor to end" process_ended "$EDITOR_PID"
    rc=0
    wait "$EDITOR_PID" || rc=$?
    EDITOR_PID=
    [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"
}

# The editor still runs with its window shown, after whatever was sent before: a round trip
# through its event loop (the About box opened and closed) comes after that input, so an exit
# under way would show by then.
expect_running() {
    keys alt+h a
    wait_dialog "About" >/dev/null
    keys Return
    wait_gone "About"
    expect_alive "its window"
    window_shown "Scheme Editor" || fail "the editor's window is gone; saw $SAW"
}

# The byte at offset $2 of file $1, in decimal.
byte_at() {
    od -An -tu1 -j "$2" -N 1 "$1" 2>/dev/null | tr -d ' '
}

# Waits until file $1 holds the bytes given as offset=value pairs.
wait_bytes() {
    local file=$1
    shift
    wait_for "$* in $file" bytes_are "$file" "$@"
}

# Waits until the byte at offset $2 of file $1 is $3.
wait_byte() {
    wait_bytes "$1" "$2=$3"
}

# Writes a 221-byte scheme: every option in range, distinct weapon bytes, leading bytes set.
write_scheme() {
    bytes=()
    for i in $(seq 0 220); do bytes[i]=$(((i * 37 + 11) % 256)); done
    # Every check box off: the bytes the window's check boxes show.
    for f in $(awk -F'\t' '!/^#/ && $2 == "QCheckBox" {print $10}' "$FORM_TABLE"); do bytes[f]=0; done
    bytes[13]=2 bytes[15]=3 bytes[16]=6 bytes[17]=99 bytes[19]=1 bytes[21]=100 bytes[22]=5
    bytes[23]=4
    for w in $(seq 0 44); do
        b=$((41 + 4 * w))
        bytes[b]=$((w % 9)) bytes[b + 1]=$w bytes[b + 2]=$((w % 10)) bytes[b + 3]=$((w * 2))
    done
    : >"$1"
    for v in "${bytes[@]}"; do printf "\\$(printf %03o "$v")" >>"$1"; done
}

# Starts the accessibility bus, as a desktop session does, and waits until it has its name; the
# launcher also names it on the display's root window, where Qt and screen readers look for it.
start_accessibility_bus() {
    local launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || fail "at-spi-bus-launcher is missing"
    "$launcher" --launch-immediately >"$WORK/atspi.log" 2>&1 &
    BACKGROUND+=($!)
    wait_for "the accessibility bus" accessibility_bus_named
}
accessibility_bus_named() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true && return 0
    SAW="no owner of org.a11y.Bus; the launcher said: $(tail -n 3 "$WORK/atspi.log" | tr '\n' ' ')"
    return 1
}
