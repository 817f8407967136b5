#!/usr/bin/env bash
# The recovery record's costs (make bench): one record write against a plain write of the same
# bytes, synced against not, and its instructions; holding Up with records against without; and
# KILL_ROUNDS (200) kills at random moments after an edit is shown, each checked against the record it
# left (SEED=N replays the rounds of an earlier run).
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "$build/bench/recovery/recovery-tool")
work=$(mktemp -d)
xvfb=
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

echo "one record write, in a folder on $(df -T "$work" | awk 'NR == 2 {print $2}'):"
"$tool" cost "$work/folder" "${WRITES:-500}" | sed 's/^/  /'
if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind" \
        --toggle-collect='RecoveryStore::keep*' "$tool" keep "$work/folder" 100 >/dev/null 2>&1
    total=$(callgrind_annotate "$work/callgrind" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
    sha=$(callgrind_annotate --inclusive=yes "$work/callgrind" 2>/dev/null |
        awk '/QCryptographicHash::hash/ {gsub(",", "", $1); print $1; exit}')
    echo "  instructions per record write (callgrind, user space): $((total / 100))," \
        "of which the checksum $((${sha:-0} / 100))"
fi

echo
bash "$here/repeat.sh" "$build"

echo
echo "kill -9 at a random moment after an edit is shown, ${KILL_ROUNDS:-200} rounds:"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
DISPLAY=":$(cat "$work/display")" DBUS_SESSION_BUS_ADDRESS=disabled: SESSION_MANAGER= \
    /usr/bin/python3 "$here/killed.py" "$(realpath "$build/src/app/zarnock-scheme-editor")" \
    "$tool" "$here/../../data/default.wsc" "${KILL_ROUNDS:-200}" ${SEED:+"$SEED"} | sed 's/^/  /'
