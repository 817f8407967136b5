#!/usr/bin/env bash
# Keys, wheel turns and arguments that must not change or lose an edit, in the real program.
. "$(dirname "$0")/lib.sh"
start_x

# Client-area positions of the controls used here.
FALL_DAMAGE=$(control_at chkFallDamage 5)
AMMO_LIST=$(control_at cmbAmmo 31)
POWER_LIST=$(control_at cmbPower 31)
MINE_DELAY=$(control_at cmbMineDelay 36)
TURN_TIME=$(control_at spnTurnTime 15) # in its edit box

step "arguments and the wheel"
# Qt's own options do nothing: given as options they are a usage error (e2e_open); after "--"
# such a word is the file to open, and Qt does not see it: the title stays, the layout is not
# mirrored (the click below lands on Fall damage only in the documented layout). Wheel turns over
# lists that were never clicked change nothing, so Exit asks nothing.
mkdir -p "$WORK/cwd"
write_scheme "$WORK/cwd/-reverse"
EDITOR_ARGS=(-- -reverse)
start_editor
EDITOR_ARGS=()
[ "$(xdotool getwindowname "$WID")" = "Scheme Editor" ] || fail "title is '$(xdotool getwindowname "$WID")'"
for place in "$AMMO_LIST" "$POWER_LIST" "$MINE_DELAY"; do
    client_point $place
    xdotool click 5 click 5 click 4 click 5
done
keys alt+x
expect_exit 0

# Starts the editor on keys.wsc, ticks Fall damage and exits: the close question opens.
edit_and_exit() {
    start_editor
    keys alt+f o
    type_name "Open" "$WORK/keys.wsc"
    wait_gone "Open"
    client_click $FALL_DAMAGE
    keys alt+x
    wait_dialog "Warning" >/dev/null
}

step "the close question's keys"
# Tab moves to No, and Enter answers the focused button; the file is not written.
write_scheme "$WORK/keys.wsc"
cp "$WORK/keys.wsc" "$WORK/keys.orig"
edit_and_exit
keys Tab Tab Return # Cancel
wait_gone "Warning"
expect_running
keys alt+x
wait_dialog "Warning" >/dev/null
keys Tab Return # No
expect_exit 0
cmp -s "$WORK/keys.wsc" "$WORK/keys.orig" || fail "No saved the file"
edit_and_exit
keys y # Yes, without Alt
expect_exit 0
[ "$(byte_at "$WORK/keys.wsc" 10)" = "$(( $(byte_at "$WORK/keys.orig" 10) ^ 1 ))" ] ||
    fail "Y did not save the edit"

step "spin edit keys"
# Delete edits the text; Alt with a letter that is no menu's, and Alt or Super with a digit,
# type nothing. The wheel over the focused spin edit steps it.
start_editor
client_click $TURN_TIME
keys ctrl+a 4 5 Home Delete alt+a alt+1 super+2
client_point $TURN_TIME
xdotool click 4 # one step up: 6
keys alt+f a
type_name "Save As" "$WORK/spin.wsc"
wait_gone "Save As"
wait_bytes "$WORK/spin.wsc" 27=6
keys alt+x
expect_exit 0
step "chords and the middle click change no control"
# With the Ammo list focused (clicked, then closed with Escape), Alt+5 picks nothing; a middle
# click over Turn time, unfocused, pastes nothing of the X selection another program holds.
write_scheme "$WORK/chords.wsc"
/usr/bin/python3 "$(dirname "$0")/xwin.py" select abc >"$WORK/select.out" &
BACKGROUND+=("$!")
wait_for "the X selection held" not_empty "$WORK/select.out"
start_editor
keys alt+f o
type_name "Open" "$WORK/chords.wsc"
wait_gone "Open"
client_click $AMMO_LIST
keys Escape alt+5 super+4 alt+Up
client_point $TURN_TIME
xdotool click 2

step "a typed pattern filters the save dialog, a typed folder is entered"
# Enter on "*.wsc" writes nothing and leaves the dialog open; Enter on a folder's name enters it
# and leaves no pop-up behind; the name typed then is saved there.
mkdir "$WORK/sub"
keys alt+f a
wait_dialog "Save As" >/dev/null
xdotool type --delay 30 "$WORK/*.wsc"
keys Return
sync_with "$WID"
window_shown "Save As" || fail "the dialog closed on a pattern; saw $SAW"
[ ! -e "$WORK/*.wsc" ] || fail "a file named '*.wsc' was written"
keys ctrl+a
xdotool type --delay 30 "sub"
keys Return
sync_with "$WID"
shown=$(/usr/bin/python3 "$(dirname "$0")/xwin.py" popups)
[ "$shown" -eq 0 ] || fail "$shown pop-up(s) left open after entering the folder"
keys ctrl+a
xdotool type --delay 30 "chords.wsc"
keys Return
wait_gone "Save As"
wait_for "the saved scheme" not_empty "$WORK/sub/chords.wsc"
cmp -s "$WORK/sub/chords.wsc" "$WORK/chords.wsc" ||
    fail "the chords or the middle click changed the scheme:" \
        "$(cmp -l "$WORK/sub/chords.wsc" "$WORK/chords.wsc" | head -5 | tr '\n' ' ')"
keys alt+x
expect_exit 0
echo "PASS: input"
