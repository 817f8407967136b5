#!/usr/bin/env bash
# Runs a QtTest program: qtest.sh PROGRAM [ARGUMENTS...]. QtTest exits 0 when a function or row
# skipped, so that a run that passed only in part would read as a pass: this one then exits 77,
# which ctest shows as a skip, after the lines that say what skipped and why.
set -u
totals=$(mktemp)
trap 'rm -f "$totals"' EXIT
"$@" -o -,txt -o "$totals",txt
status=$?
if [ "$status" -gt 128 ]; then
    # Ended by a signal: this runner ends by the same one, so that ctest names it.
    rm -f "$totals"
    trap - EXIT
    kill -s "$((status - 128))" $$
fi
[ "$status" -eq 0 ] || exit "$status"
# "Totals: 12 passed, 0 failed, 2 skipped, 0 blacklisted, 345ms"
skipped=$(sed -n 's/^Totals: .* \([0-9][0-9]*\) skipped,.*/\1/p' "$totals")
[ -n "$skipped" ] || { echo "FAIL: $1 gave no totals" >&2; exit 1; }
[ "$skipped" -eq 0 ] && exit 0
echo "SKIP: $skipped function(s) or row(s) of $(basename "$1") skipped:"
grep '^SKIP ' "$totals" | sed 's/^SKIP *: /SKIP:   /'
exit 77
