#!/usr/bin/env bash
# Close requests from outside (the title bar's close button, a task bar's Close) to the framed
# main window while the close question or a warning is open change nothing: the program ends
# only through the question's answer.
. "$(dirname "$0")/lib.sh"
start_x
start_openbox

FALL_DAMAGE=$(control_at chkFallDamage 5)

# Exit, then No: the question still opens, so the edit survived; the program ends.
exit_without_saving() {
    keys alt+x
    wait_dialog "Warning" >/dev/null
    keys n
    expect_exit 0
}

step "a close request while the close question is open"
start_editor
client_click $FALL_DAMAGE
keys alt+x
wait_dialog "Warning" >/dev/null
request_close "$WID"
request_close "$WID"
expect_alive "the close question's answer"
xdotool search --onlyvisible --name '^Warning$' >/dev/null || fail "the close question has gone"
keys Escape # Cancel
wait_gone "Warning"
exit_without_saving

step "a close request while a failed save's warning is open"
start_editor prlimit --fsize=0
client_click $FALL_DAMAGE
keys alt+x
wait_dialog "Warning" >/dev/null
keys y # Yes: the window has no file yet, so Save As asks for one
type_name "Save As" "$WORK/limited.wsc"
wait_dialog "Warning" >/dev/null # "Could not save ..."
request_close "$WID"
keys Return
wait_gone "Warning"
sync_with "$WID"
expect_alive "the window after the failed save"
exit_without_saving

step "a close request while Open's question is open"
start_editor
client_click $FALL_DAMAGE
keys alt+f o
wait_dialog "Warning" >/dev/null
request_close "$WID"
expect_alive "the question's answer"
xdotool search --onlyvisible --name '^Warning$' >/dev/null || fail "Open's question has gone"
keys Escape # Cancel: nothing is opened, the edit stays
wait_gone "Warning"
exit_without_saving

echo "PASS: closing"
