#!/usr/bin/env bash
# Runs the start-up benchmark in a fresh Xvfb, 15 rounds each: the editor against the minimal
# window (the bound), then against its own form built from stock Qt classes (what the program adds
# to the controls it shows).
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
editor=$(realpath "$build/src/app/zarnock-scheme-editor")
"$build/bench/startup/startup-harness" "${ROUNDS:-15}" "$editor" \
    "$(realpath "$build/bench/startup/startup-minimal")"
echo "against the same form from stock Qt classes:"
"$build/bench/startup/startup-harness" "${ROUNDS:-15}" "$editor" \
    "$(realpath "$build/bench/startup/startup-plainform")"
