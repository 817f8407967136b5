#!/usr/bin/env bash
# The MIME type file is well-formed and gives *.wsc files their type and icon.
set -eu
xml=$1
xmllint --noout "$xml"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/mime/packages"
cp "$xml" "$root/mime/packages/"
update-mime-database "$root/mime"
grep -q '^50:application/x-zarnock-scheme:\*\.wsc$' "$root/mime/globs2" || { echo "FAIL: no *.wsc glob"; exit 1; }
grep -q '^application/x-zarnock-scheme:application-x-zarnock-scheme$' "$root/mime/generic-icons" "$root/mime/icons" 2>/dev/null ||
    { echo "FAIL: no icon for the type"; exit 1; }
echo "PASS: mime"
