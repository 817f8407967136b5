#!/usr/bin/env bash
# The real program under a real window manager (openbox): the main window's and the About box's
# outer frames are centred on the screen, and the About box opens at the same place every time.
. "$(dirname "$0")/lib.sh"
start_x
start_openbox

step "the main window"
start_editor
expect_centred "the main window" "$WID" >/dev/null

step "the About box, twice"
keys alt+h a
about=$(wait_dialog "About")
first=$(expect_centred "the About box" "$about")
keys Return
wait_gone "About"
keys alt+h a
about=$(wait_dialog "About")
second=$(expect_centred "the About box, the second time," "$about")
[ "$second" = "$first" ] || fail "the About box opened at $first, then at $second"
keys Return
wait_gone "About"
keys alt+x
expect_exit 0
echo "PASS: framed"
