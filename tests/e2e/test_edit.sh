#!/usr/bin/env bash
# The editor's whole job, driven as a person would: open, edit, save, and the close question.
. "$(dirname "$0")/lib.sh"
start_x

# Client-area positions of the controls used here.
FALL_DAMAGE=$(control_at chkFallDamage 5)
AMMO_LIST=$(control_at cmbAmmo 31)

step "the typical edit"
# 1. The typical edit: open a file, tick "Fall damage", set Bazooka's ammo to "infinite",
#    Save, Exit with no question; only those two bytes change.
write_scheme "$WORK/match.wsc"
cp "$WORK/match.wsc" "$WORK/original.wsc"
start_editor
keys alt+f o
type_name "Open" "$WORK/match.wsc"
wait_gone "Open"
client_click $FALL_DAMAGE
client_click $AMMO_LIST
keys End Return
keys alt+f s
wait_bytes "$WORK/match.wsc" 10=1 41=10
keys alt+x
expect_exit 0
[ "$(byte_at "$WORK/match.wsc" 10)" = 1 ] || fail "fall damage byte is $(byte_at "$WORK/match.wsc" 10)"
[ "$(byte_at "$WORK/match.wsc" 41)" = 10 ] || fail "Bazooka ammo byte is $(byte_at "$WORK/match.wsc" 41)"
diffs=$(cmp -l "$WORK/original.wsc" "$WORK/match.wsc" | awk '{print $1 - 1}' | tr '\n' ' ')
[ "$diffs" = "10 41 " ] || fail "changed offsets: $diffs"
[ "$(stat -c %s "$WORK/match.wsc")" -eq 221 ] || fail "saved size"

step "Exit, Cancel"
# 2. A change, then Exit: Cancel keeps the window and the change.
start_editor
client_click $FALL_DAMAGE
keys alt+x
wait_dialog "Warning" >/dev/null
keys Escape
wait_gone "Warning"
expect_running
keys alt+x
wait_dialog "Warning" >/dev/null # still changed
keys alt+n
expect_exit 0

step "Exit, Yes in a fresh window"
# 3. A fresh window (no file name): Exit, Yes opens the save dialog; the named file is written.
start_editor
client_click $FALL_DAMAGE
keys alt+x
wait_dialog "Warning" >/dev/null
keys Return
type_name "Save As" "$WORK/fresh"
expect_exit 0
[ "$(stat -c %s "$WORK/fresh.wsc")" -eq 221 ] || fail "fresh.wsc not written"
[ "$(byte_at "$WORK/fresh.wsc" 10)" = "$(( $(byte_at "$(dirname "$EDITOR_BIN")/default.wsc" 10) ^ 1 ))" ] ||
    fail "fresh.wsc does not hold the edit"

step "a save that fails"
# 4. A save that fails (here under a file-size limit of 0, which needs no privilege) shows the
#    warning with its reason; the window stays changed.
start_editor prlimit --fsize=0
client_click $FALL_DAMAGE
keys alt+f a
type_name "Save As" "$WORK/limited.wsc"
wait_dialog "Warning" >/dev/null
keys Return
wait_gone "Warning"
expect_running
[ ! -s "$WORK/limited.wsc" ] || fail "a failed save left a file"
keys alt+x
wait_dialog "Warning" >/dev/null # the close question: the scheme still counts as changed
keys Escape
wait_gone "Warning"
expect_running
keys alt+x
wait_dialog "Warning" >/dev/null
keys n
expect_exit 0

step "Open asks first"
# 5. A change, then File > Open: the close question comes first. Escape stops the Open; Yes in
#    a fresh window saves through the save dialog, then the open dialog comes; No drops the edit.
write_scheme "$WORK/other.wsc"
start_editor
client_click $FALL_DAMAGE
keys alt+f o
wait_dialog "Warning" >/dev/null
keys Escape
wait_gone "Warning"
expect_running
xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 && fail "the open dialog opened"
keys alt+f o
wait_dialog "Warning" >/dev/null
keys y
type_name "Save As" "$WORK/kept.wsc"
type_name "Open" "$WORK/other.wsc"
wait_gone "Open"
[ "$(byte_at "$WORK/kept.wsc" 10)" = "$(( $(byte_at "$(dirname "$EDITOR_BIN")/default.wsc" 10) ^ 1 ))" ] ||
    fail "kept.wsc does not hold the edit"
client_click $FALL_DAMAGE
keys alt+f o
wait_dialog "Warning" >/dev/null
keys n
type_name "Open" "$WORK/other.wsc"
wait_gone "Open"
keys alt+x # the file as it was opened: no question
expect_exit 0
cmp -s "$WORK/other.wsc" <(write_scheme /dev/stdout) || fail "other.wsc was written"
echo "PASS: edit"
