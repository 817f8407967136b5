#!/usr/bin/env bash
# Runs the start-up benchmark in a fresh Xvfb, 15 rounds each: the editor against the minimal
# window (the bound), then against its own form built from stock Qt classes (what the program adds
# to the controls it shows): with no recovery record, and with ten records of other programs that
# still run (their locks held), which each start looks at and leaves alone.
set -eu
build=${1:-build}
fd=$(mktemp)
state=$(mktemp -d)
holder=
exec 3>"$fd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb $holder 2>/dev/null; rm -rf "$fd" "$state"' EXIT
for _ in $(seq 100); do [ -s "$fd" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=":$(cat "$fd")"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# The records of this run only, in a folder of its own.
export XDG_STATE_HOME=$state
unset SESSION_MANAGER
editor=$(realpath "$build/src/app/zarnock-scheme-editor")
harness=$build/bench/startup/startup-harness
plainform=$(realpath "$build/bench/startup/startup-plainform")
"$harness" "${ROUNDS:-15}" "$editor" "$(realpath "$build/bench/startup/startup-minimal")"
echo
echo "against the same form from stock Qt classes, no recovery record:"
"$harness" "${ROUNDS:-15}" "$editor" "$plainform"

echo
echo "against the same form from stock Qt classes, ten records of programs still running:"
# The holder keeps ten records, each under its lock, until its input ends.
coproc HOLD { exec "$build/bench/recovery/recovery-tool" hold "$state/zarnock-scheme-editor" 10; }
holder=$HOLD_PID
read -r ready <&"${HOLD[0]}"
[ "$ready" = ready ] || { echo "the records could not be made" >&2; exit 1; }
"$harness" "${ROUNDS:-15}" "$editor" "$plainform"
left=$(find "$state/zarnock-scheme-editor" -name '*.record' | wc -l)
echo "records left after the starts: $left of 10"
[ "$left" = 10 ]
