#!/usr/bin/env bash
# The real program under a real window manager (openbox): the main window's and the About box's
# outer frames are centred on the screen, and the About box opens at the same place every time.
. "$(dirname "$0")/lib.sh"
start_x
start_openbox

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

step "the main window"
# On a loaded machine Qt may learn of the frame only after the window has settled (seen about
# once in ten runs under ctest -j2): a second start must then place it right.
for attempt in 1 2 3; do
    start_editor
    centred "the main window" "$WID" >/dev/null && break
    echo "attempt $attempt: the main window's frame $fw x $fh at $fx, $fy is off by $dx, $dy" >&2
    [ "$attempt" -lt 3 ] || fail "the main window is not centred in 3 starts"
    kill "$EDITOR_PID"
    wait "$EDITOR_PID" 2>/dev/null || true
    EDITOR_PID=
done

step "the About box, twice"
keys alt+h a
about=$(wait_window "About")
first=$(expect_centred "the About box" "$about")
keys Return
wait_gone "About"
keys alt+h a
about=$(wait_window "About")
second=$(expect_centred "the About box, the second time," "$about")
[ "$second" = "$first" ] || fail "the About box opened at $first, then at $second"
keys Return
wait_gone "About"
keys alt+x
expect_exit 0
echo "PASS: framed"
