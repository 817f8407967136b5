#!/usr/bin/env bash
# Runs the start-up benchmark in a fresh Xvfb: editor against the minimal window, 15 rounds each.
set -eu
build=${1:-build}
fd=$(mktemp)
exec 3>"$fd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$fd"' EXIT
for _ in $(seq 100); do [ -s "$fd" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=":$(cat "$fd")"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
"$build/bench/startup/startup-harness" "${ROUNDS:-15}" \
    "$(realpath "$build/src/app/zarnock-scheme-editor")" "$(realpath "$build/bench/startup/startup-minimal")"
