#!/usr/bin/env bash
# Holding Up in a number box under Xvfb, with the server's own key repeat: how many steps the
# editor takes per second, from the key's press until it has handled the last repeat, when each
# step writes the recovery record (the state folder writable) against when no record can be
# written (XDG_STATE_HOME names a file, so every write fails at once). Alternating, a fresh
# editor each time. Then the same for 200 presses of Up sent as fast as xdotool can, faster than
# any key repeat: what the editor can take when input comes faster than it handles it. Prints the
# median of the per-round ratios of the rates.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
editor=$(realpath "$build/src/app/zarnock-scheme-editor")
tool=$(realpath "$build/bench/recovery/recovery-tool")
xwin="/usr/bin/python3 $here/../../tests/e2e/xwin.py"
rounds=${REPEAT_ROUNDS:-5}
work=$(mktemp -d)
fd=$work/display
exec 3>"$fd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
editor_pid=
trap 'kill $xvfb $editor_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$fd" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=":$(cat "$fd")"
export DBUS_SESSION_BUS_ADDRESS=disabled:
unset SESSION_MANAGER AT_SPI_BUS_ADDRESS
: >"$work/not-a-folder"

ROUNDS_TO_WIN="565 320" # grpMatchStyle 432,192 + spnRoundsToWin 128,120: a number box up to 255
now() { date +%s%N; }
byte_at() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }

# One hold of $1 seconds (or, for "burst", 200 presses at once) with XDG_STATE_HOME=$2; prints
# "STEPS MILLISECONDS".
hold() {
    local seconds=$1 state=$2 wid height before after t0 t1
    rm -rf "$work/state"
    cp "$here/../../data/default.wsc" "$work/match.wsc"
    before=$(byte_at "$work/match.wsc" 29)
    XDG_STATE_HOME=$state "$editor" "$work/match.wsc" >"$work/editor.log" 2>&1 &
    editor_pid=$!
    wid=
    for _ in $(seq 200); do
        wid=$(xdotool search --onlyvisible --name '^Scheme Editor' 2>/dev/null | head -n 1) || true
        [ -n "$wid" ] && break
        sleep 0.05
    done
    [ -n "$wid" ] || { echo "no editor window" >&2; exit 1; }
    $xwin ping "$wid"
    height=$(xwininfo -id "$wid" | awk '/Height:/ {print $2}')
    read -r x y <<<"$ROUNDS_TO_WIN"
    xdotool mousemove --window "$wid" "$x" $((y + height - 373)) click 1
    $xwin ping "$wid"
    t0=$(now)
    if [ "$seconds" = burst ]; then
        xdotool key --delay 0 --repeat 200 Up
    else
        xdotool keydown Up
        sleep "$seconds"
        xdotool keyup Up
    fi
    $xwin ping "$wid"
    t1=$(now)
    if [ "$state" = "$work/state" ]; then
        # Each step was kept: the record holds the last.
        "$tool" decode "$work"/state/zarnock-scheme-editor/*.record >"$work/record"
        grep -q '^view spnRoundsToWin ' "$work/record" || { echo "no record" >&2; exit 1; }
    else
        [ ! -e "$work/state" ] || { echo "a record was written" >&2; exit 1; }
    fi
    xdotool key --clearmodifiers alt+f s
    $xwin ping "$wid"
    after=$(byte_at "$work/match.wsc" 29)
    if [ "$state" = "$work/state" ]; then
        grep -qx "view spnRoundsToWin $after" "$work/record" ||
            { echo "the record did not hold the last step" >&2; exit 1; }
    fi
    kill -KILL "$editor_pid"
    wait "$editor_pid" 2>/dev/null || true
    editor_pid=
    [ "$after" -lt 255 ] || { echo "the box reached its maximum: hold it for less" >&2; exit 1; }
    echo "$((after - before)) $(((t1 - t0) / 1000000))"
}

measure() { # hold (s, or burst)
    local ratios=() i with without sw mw so mo
    for i in $(seq "$rounds"); do
        read -r sw mw < <(hold "$1" "$work/state")
        read -r so mo < <(hold "$1" "$work/not-a-folder")
        echo "  round $i: with records $sw steps in $mw ms, without $so steps in $mo ms"
        ratios+=("$(((sw * mo * 1000) / (mw * so)))")
    done
    local median
    median=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
    echo "  steps per second with records / without (median of $rounds): $((median / 1000)).$(printf %03d $((median % 1000)))" \
        "($([ "$median" -ge 950 ] && echo "at least 0.95" || echo "BELOW 0.95"))"
}

echo "holding Up in a number box for 4 s, the server's key repeat ($(xset q | sed -n 's/^ *auto repeat delay: *\([0-9]*\) *repeat rate: *\([0-9]*\).*/\1 ms, then \2 a second/p')):"
measure 4
echo "200 presses of Up, sent as fast as they go:"
measure burst
