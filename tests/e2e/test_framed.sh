#!/usr/bin/env bash
# The real program under a real window manager (openbox): the main window's and the About box's
# outer frames are centred on the screen, and the About box opens at the same place every time.
. "$(dirname "$0")/lib.sh"
command -v openbox >/dev/null || fail "openbox is missing"
start_x
openbox --sm-disable --config-file /dev/null >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
trap 'kill "$WM_PID" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# The outer frame of window $1 as "left top width height", from the frame extents the window
# manager gives it.
frame_of() {
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
    [ -n "$extents" ] || fail "no frame extents on $1"
    read -r fl fr ft fb <<<"$extents"
    x=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print $4}')
    y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ {print $4}')
    w=$(xwininfo -id "$1" | awk '/Width:/ {print $2}')
    h=$(xwininfo -id "$1" | awk '/Height:/ {print $2}')
    echo $((x - fl)) $((y - ft)) $((w + fl + fr)) $((h + ft + fb))
}

# Fails unless the frame "left top width height" is centred on the 1024 x 768 screen.
expect_centred() {
    read -r fx fy fw fh <<<"$2"
    dx=$((fx - (1024 - fw) / 2))
    dy=$((fy - (768 - fh) / 2))
    [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] ||
        fail "$1's frame $fw x $fh at $fx, $fy is off the centre by $dx, $dy"
}

step "the main window"
start_editor
sleep 0.5
main=$(frame_of "$WID")
read -r _ _ _ top_height <<<"$main"
expect_centred "the main window" "$main"

step "the About box, twice"
keys alt+h a
about=$(wait_window "About")
sleep 0.5
first=$(frame_of "$about")
expect_centred "the About box" "$first"
keys Return
wait_gone "About"
keys alt+h a
about=$(wait_window "About")
sleep 0.5
second=$(frame_of "$about")
[ "$second" = "$first" ] || fail "the About box opened at $first, then at $second"
keys Return
wait_gone "About"
keys alt+x
expect_exit 0
echo "PASS: framed"
