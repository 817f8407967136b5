#!/usr/bin/env bash
# A software centre offers the program for what its desktop entry and AppStream data claim. The
# program opens no file given to it (a file opened from a file manager would show the template),
# so neither claims a media type nor passes a file on; the *.wsc type itself is defined apart
# (check_mime.sh).
# Usage: check_claims.sh DESKTOP_ENTRY METAINFO
set -eu
desktop=$1
metainfo=$2
status=0
if grep -n '^MimeType=' "$desktop"; then
    echo "FAIL: the desktop entry claims media types"
    status=1
fi
if grep -nE '^Exec=.*%[fFuU]' "$desktop"; then
    echo "FAIL: the desktop entry passes files on"
    status=1
fi
claimed=$(xmllint --xpath '//provides/mediatype/text()' "$metainfo" 2>/dev/null || true)
if [ -n "$claimed" ]; then
    echo "FAIL: the AppStream data claims media types: $claimed"
    status=1
fi
[ "$status" -eq 0 ] && echo "PASS: claims"
exit "$status"
