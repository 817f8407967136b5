#!/usr/bin/env bash
# Edits outlive the program: every way it can end without asking (kill -9, another program
# destroying the window, the X server going away) keeps them, the next start offers them over
# the window, Enter recovers them and Save then writes the file; a live window's edits are never
# offered; No, an edit undone by hand and a save leave nothing to offer; untrusted records are
# set aside, named once, and never read. As root, and as an unprivileged user.
. "$(dirname "$0")/lib.sh"
start_x

FALL_DAMAGE=$(control_at chkFallDamage 5)
AMMO_LIST=$(control_at cmbAmmo 31)

records() { # how many records the state folder holds
    find "$XDG_STATE_HOME/zarnock-scheme-editor" -maxdepth 1 -name '*.record' 2>/dev/null | wc -l
}
records_are() {
    local n
    n=$(records)
    [ "$n" = "$1" ] && return 0
    SAW="$n records in $XDG_STATE_HOME/zarnock-scheme-editor: $(ls -A "$XDG_STATE_HOME/zarnock-scheme-editor" 2>/dev/null | tr '\n' ' ')"
    return 1
}
expect_records() {
    records_are "$1" || fail "expected $1 records; saw $SAW"
}

# A fresh copy of the scheme, opened from the command line: fall damage (10) and Bazooka's
# ammo (41) are 0 in it.
start_on_match() {
    write_scheme "$WORK/match.wsc"
    EDITOR_ARGS=("$WORK/match.wsc")
    start_editor "$@"
}

# Ticks "Fall damage" and sets Bazooka's ammo to "infinite"; the record holds them once the
# window has handled the input.
edit_match() {
    client_click $FALL_DAMAGE
    client_click $AMMO_LIST
    keys End Return
    sync_with "$WID"
    expect_records 1
}

# The next start offers the edits; Enter recovers them; the window counts as changed, and Save
# writes the file it was editing without a dialog; then nothing is left to offer.
recover_and_save() {
    launch_editor "$@"
    wait_dialog "Warning" >/dev/null
    keys Return
    wait_gone "Warning"
    keys alt+f s
    wait_bytes "$WORK/match.wsc" 10=1 41=10
    keys alt+x # saved: no question
    expect_exit 0
    expect_records 0
}

killed_editor() {
    wait "$EDITOR_PID" 2>/dev/null || true
    EDITOR_PID=
}

run_as=() # the command words that start the editor as another user
kill_and_recover() {
    step "kill -9 after a check-box and a weapon edit${1:+ ($1)}"
    start_on_match "${run_as[@]}"
    edit_match
    kill -KILL "$EDITOR_PID"
    killed_editor
    [ "$(byte_at "$WORK/match.wsc" 10)" = 0 ] || fail "the file changed without a save"
    recover_and_save "${run_as[@]}"
}
kill_and_recover

step "another program destroys the window"
start_on_match
edit_match
xdotool windowclose "$WID"
expect_exit 1
recover_and_save

step "the X server goes away"
start_on_match
edit_match
end_processes "$XVFB_PID" || fail "Xvfb did not end"
XVFB_PID=
wait_for "the editor to end with its display" process_ended "$EDITOR_PID"
killed_editor
start_x
recover_and_save

step "two windows at once: the live one's edits are not offered"
start_on_match
edit_match
FIRST_PID=$EDITOR_PID FIRST_WID=$WID
(cd "$WORK/cwd" && exec "$EDITOR_BIN") >"$WORK/second.log" 2>&1 &
EDITOR_PID=$!
second_shown() {
    WID=$(xdotool search --all --onlyvisible --pid "$EDITOR_PID" --name '^Scheme Editor$' 2>/dev/null | head -n 1)
    [ -n "$WID" ] && return 0
    SAW="no window of process $EDITOR_PID"
    return 1
}
wait_for "the second window" second_shown
focus_window "$WID"
expect_running # no box over it
focus_window "$WID"
keys alt+x
expect_exit 0
EDITOR_PID=$FIRST_PID WID=$FIRST_WID
expect_records 1
kill -KILL "$EDITOR_PID"
killed_editor
recover_and_save

step "No at the close question: nothing is offered next time"
start_on_match
edit_match
keys alt+x
wait_dialog "Warning" >/dev/null
keys n
expect_exit 0
expect_records 0
start_on_match
expect_running
keys alt+x
expect_exit 0

step "an edit undone by hand: nothing is offered"
start_on_match
client_click $FALL_DAMAGE
client_click $FALL_DAMAGE
sync_with "$WID"
expect_records 0
kill -KILL "$EDITOR_PID"
killed_editor
start_on_match
expect_running
keys alt+x
expect_exit 0

step "Escape keeps the record for a later start; No discards it"
start_on_match
edit_match
kill -KILL "$EDITOR_PID"
killed_editor
launch_editor
wait_dialog "Warning" >/dev/null
keys Escape
wait_gone "Warning"
expect_running
keys alt+x # the window started as usual: unchanged
expect_exit 0
expect_records 1
launch_editor
wait_dialog "Warning" >/dev/null
keys n
wait_gone "Warning"
expect_running
keys alt+x
expect_exit 0
expect_records 0
[ "$(byte_at "$WORK/match.wsc" 10)" = 0 ] || fail "a discarded edit reached the file"

step "corrupt, linked, foreign and special records are set aside, named once, never read"
folder="$XDG_STATE_HOME/zarnock-scheme-editor"
head -c 300 /dev/urandom >"$folder/0123456789abcdef.record"
ln -s "$WORK/match.wsc" "$folder/1111111111111111.record"
mkfifo "$folder/2222222222222222.record"
mkdir "$folder/3333333333333333.record"
chmod 0600 "$folder"/0123456789abcdef.record
if [ "$(id -u)" = 0 ]; then
    cp "$folder/0123456789abcdef.record" "$folder/4444444444444444.record"
    chown nobody "$folder/4444444444444444.record"
    untrusted=5
else
    untrusted=4
fi
cp "$WORK/match.wsc" "$WORK/match.before"
launch_editor
wait_dialog "Warning" >/dev/null # the records set aside, named
keys Return
wait_gone "Warning"
expect_running
keys alt+x
expect_exit 0
expect_records 0
n=$(find "$folder" -maxdepth 1 -name '*.set-aside' | wc -l)
[ "$n" = "$untrusted" ] || fail "$n records set aside, expected $untrusted: $(ls -A "$folder" | tr '\n' ' ')"
cmp -s "$WORK/match.wsc" "$WORK/match.before" || fail "the linked file changed"
launch_editor # set aside once: nothing is said again
expect_running
keys alt+x
expect_exit 0

step "a folder others could write: what it holds is not trusted"
start_on_match
edit_match
kill -KILL "$EDITOR_PID"
killed_editor
chmod 0777 "$folder"
launch_editor
wait_dialog "Warning" >/dev/null # set aside, named: not offered
keys Return
wait_gone "Warning"
expect_running
keys alt+x
expect_exit 0
[ "$(stat -c %a "$folder")" = 700 ] || fail "the folder is $(stat -c %a "$folder"), not 700"
expect_records 0

if [ "$(id -u)" = 0 ]; then
    # The same as an ordinary user, with a state folder of its own.
    command -v setpriv >/dev/null || fail "setpriv is missing"
    chmod 0755 "$WORK"
    mkdir -p "$WORK/cwd" "$WORK/nobody/runtime"
    chmod 0700 "$WORK/nobody/runtime"
    chown -R nobody "$WORK/nobody" "$WORK/cwd"
    chmod 0777 "$WORK"
    export XDG_STATE_HOME="$WORK/nobody/state"
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$WORK/nobody"
        XDG_RUNTIME_DIR="$WORK/nobody/runtime")
    write_scheme "$WORK/match.wsc"
    chown nobody "$WORK/match.wsc"
    kill_and_recover "as nobody"
    [ "$(stat -c %U "$XDG_STATE_HOME/zarnock-scheme-editor")" = nobody ] ||
        fail "the state folder is not nobody's"
fi
