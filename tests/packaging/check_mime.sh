#!/usr/bin/env bash
# The MIME type file is well-formed and, installed beside the system's own types as the package
# installs it, gives *.wsc files their type and icon: gio and Qt both say so.
set -eu
xml=$1
mimequery=$2
xmllint --noout "$xml"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/share/mime/packages" "$root/home"
cp /usr/share/mime/packages/freedesktop.org.xml "$xml" "$root/share/mime/packages/"
update-mime-database "$root/share/mime"
grep -q '^60:application/x-zarnock-scheme:\*\.wsc$' "$root/share/mime/globs2" || { echo "FAIL: no *.wsc glob"; exit 1; }
grep -q '^application/x-zarnock-scheme:application-x-zarnock-scheme$' "$root/share/mime/generic-icons" "$root/share/mime/icons" 2>/dev/null ||
    { echo "FAIL: no icon for the type"; exit 1; }
cp "$(dirname "$xml")/default.wsc" "$root/match.wsc"
export XDG_DATA_DIRS="$root/share" XDG_DATA_HOME="$root/home"
type=$(gio info -a standard::content-type "$root/match.wsc" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-zarnock-scheme ] || { echo "FAIL: gio says $type"; exit 1; }
type=$("$mimequery" "$root/match.wsc")
[ "$type" = application/x-zarnock-scheme ] || { echo "FAIL: Qt says $type"; exit 1; }
echo "PASS: mime"
