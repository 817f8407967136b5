#!/usr/bin/env bash
# Runs a command on an X server of its own: xserver.sh COMMAND [ARGUMENTS...]. Starts Xvfb on a
# free display, runs the command there on Qt's xcb platform, then ends the server and waits until
# it has gone (it removes its lock and socket as it ends); exits with the command's status.
set -u
. "$(dirname "$0")/made.sh"
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing" >&2; exit 1; }
work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
deadline=$((SECONDS + 60))
until [ -s "$work/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
        echo "FAIL: Xvfb named no display:" >&2
        cat "$work/xvfb.log" >&2
        kill "$xvfb" 2>/dev/null
        wait "$xvfb"
        rm -rf "$work"
        exit 1
    fi
    sleep 0.05
done
note_display "$(cat "$work/display")" "$xvfb"
DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$xvfb"
wait "$xvfb"
rm -rf "$work"
exit "$status"
