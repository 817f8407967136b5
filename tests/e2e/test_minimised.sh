#!/usr/bin/env bash
# No window out of reach: under openbox, which lets a box with no minimise button be minimised
# (and minimises the window under it with it), minimising the About box or the close question,
# or the main window under either, brings both back at once, with the keyboard in the box; a
# click on the main window leaves the keyboard in the box, and the box is answered.
. "$(dirname "$0")/lib.sh"
start_x
start_openbox

# Asks openbox to minimise window $1 and waits until it was, and until it and the main window
# are both shown again.
minimise() {
    /usr/bin/python3 "$(dirname "$0")/xwin.py" minimise "$1" "$WID" >"$WORK/minimise" 2>&1 ||
        { cat "$WORK/minimise" >&2; fail "minimising $2"; }
}

start_editor
client_click $(control_at chkFallDamage 5) # closing asks

for box in About Warning; do
    for minimised in box "main window"; do
        step "the $minimised minimised while the $box box is open"
        case $box in
        About) keys alt+h a ;;
        Warning) keys alt+x ;;
        esac
        id=$(wait_dialog "$box")
        case $minimised in
        box) minimise "$id" "the $box box" ;;
        *) minimise "$WID" "the main window" ;;
        esac
        wait_focus "$id"
        client_click $(control_at StatusBar 300) # the empty window beside the status bar
        sync_with "$WID"
        wait_focus "$id"
        case $box in
        About) keys Return ;;
        Warning) keys Escape ;; # Cancel: the window stays
        esac
        wait_closed "$box"
        wait_focus "$WID"
    done
done

step "the answer still counts"
keys alt+x
wait_dialog "Warning" >/dev/null
keys n
expect_exit 0
echo "PASS: minimised"
