#!/usr/bin/env bash
# The JSON section of zarnock-scheme(1), rendered by man at 80 columns, reads as written: every
# key the program writes stands whole in it, and no line there ends in a word broken by a hyphen.
# Usage: check_manual.sh PAGE ZARNOCK_SCHEME TEMPLATE
set -eu
page=$1
cli=$2
template=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every shape the program writes, with a difference and a change in it, an error, and a name
# that is not valid UTF-8.
cp "$template" "$work/a.wsc"
cp "$template" "$work/b.wsc"
printf '\002' | dd of="$work/b.wsc" bs=1 seek=10 conv=notrunc status=none # a check box byte of 2
{
    "$cli" --json show "$work/a.wsc"
    "$cli" --json diff "$work/a.wsc" "$work/b.wsc" || true
    "$cli" --json check "$work/b.wsc" || true
    "$cli" --json keys
    "$cli" --json show "$work/missing.wsc" 2>&1 || true
    "$cli" --json set --dry-run "$work/a.wsc" turn_time=3
    "$cli" --json set -o "$work/c.wsc" "$work/a.wsc" turn_time=3
    "$cli" --json check "$work/$(printf 'n\377.wsc')" 2>&1 || true
} >"$work/json"
keys=$(grep -o '"[A-Za-z]*":' "$work/json" | tr -d '":' | sort -u)
[ "$(echo "$keys" | wc -l)" -ge 15 ] || { echo "FAIL: too few keys from the program: $keys"; exit 1; }

MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$page" >"$work/page" 2>"$work/man.log" ||
    { cat "$work/man.log"; echo "FAIL: man"; exit 1; }
sed -n '/^JSON$/,/^EXIT STATUS$/p' "$work/page" >"$work/json-section"
[ -s "$work/json-section" ] || { echo "FAIL: no JSON section"; exit 1; }

status=0
for key in $keys; do
    grep -qw -- "$key" "$work/json-section" || { echo "FAIL: key '$key' is not whole in the page"; status=1; }
done
if grep -nE '[[:alpha:]](‐|-)$' "$work/json-section"; then
    echo "FAIL: a word broken at a line's end (above)"
    status=1
fi
[ "$status" -eq 0 ] || { cat "$work/json-section"; exit 1; }
echo "PASS: manual"
