#!/usr/bin/env bash
# A software centre and a file manager offer the program for what its desktop entry and AppStream
# data claim: both claim the scheme type, and only it, as the MIME definition names it, and the
# entry passes the one file opened on to the program.
# Usage: check_claims.sh DESKTOP_ENTRY METAINFO MIME_DEFINITION
set -eu
desktop=$1
metainfo=$2
mime=$3
status=0
type=$(xmllint --xpath 'string(//*[local-name()="mime-type"]/@type)' "$mime")
[ "$(grep '^MimeType=' "$desktop")" = "MimeType=$type;" ] || {
    echo "FAIL: the desktop entry does not claim just $type"
    status=1
}
[ "$(grep '^Exec=' "$desktop")" = "Exec=zarnock-scheme-editor %f" ] || {
    echo "FAIL: the desktop entry does not pass one file on"
    status=1
}
claimed=$(xmllint --xpath '//provides/mediatype/text()' "$metainfo" 2>/dev/null || true)
[ "$claimed" = "$type" ] || {
    echo "FAIL: the AppStream data claims '$claimed', not $type"
    status=1
}
[ "$status" -eq 0 ] && echo "PASS: claims"
exit "$status"
