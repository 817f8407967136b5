#!/usr/bin/env bash
# The real program in a real X server with no window manager: title, client size, the About box,
# File > Exit, the keyboard focus, the status bar after a menu, and the end of the program when
# its window is destroyed.
. "$(dirname "$0")/lib.sh"
start_x
start_editor

[ "$(xdotool getwindowname "$WID")" = "Scheme Editor" ] || fail "title is '$(xdotool getwindowname "$WID")'"
width=$(xwininfo -id "$WID" | awk '/Width:/ {print $2}')
height=$(xwininfo -id "$WID" | awk '/Height:/ {print $2}')
[ "$width" -eq "$CLIENT_WIDTH" ] || fail "width $width"
menu=$((height - CLIENT_HEIGHT))
[ "$menu" -ge 15 ] && [ "$menu" -le 40 ] ||
    fail "height $height leaves no $CLIENT_HEIGHT-pixel client area under a menu"

# The desktop gets the icon at every size it may ask for, and the entry's name as the class. The
# icon comes once the window has been drawn.
icon_sizes() {
    local size
    SAW=$(xprop -id "$WID" _NET_WM_ICON 2>&1 | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    for size in 16 24 32 48 64 128; do
        case "$SAW" in *"Icon ($size x $size)"*) ;; *) return 1 ;; esac
    done
}
wait_for "the icon at 16 to 128 pixels" icon_sizes
xprop -id "$WID" WM_CLASS | grep -q '"zarnock-scheme-editor"' || fail "window class"

# Help > About opens the box; Escape leaves it open, and Return (OK) closes it. Had Escape
# closed it, the Alt+F after it would open the File menu, Return would pick Open there, and the
# Open dialog would keep the editor from ending below.
keys alt+h a
about=$(wait_dialog "About")
[ "$(xwininfo -id "$about" | awk '/Width:/ {print $2}')" -eq 282 ] || fail "About box width"
keys Escape alt+f Return
wait_gone "About"

# File > Exit ends the program with exit code 0; nothing was changed, so nothing is asked.
keys alt+f x
expect_exit 0

# With no window manager the window takes the keyboard at once, and takes it back when the
# About box closes: Space ticks and unticks "Display round time", the first control. The pointer
# is off the window, where it gives the window nothing.
TEMPLATE_BYTE=$(byte_at "$(dirname "$EDITOR_BIN")/default.wsc" 8)
xdotool mousemove 0 0
launch_editor
wait_focus "$WID"
keys space alt+f a
type_name "Save As" "$WORK/focus.wsc"
wait_byte "$WORK/focus.wsc" 8 $((TEMPLATE_BYTE ^ 1))
wait_focus "$WID"
keys alt+h a
wait_dialog "About" >/dev/null
keys Return
wait_closed "About"
wait_focus "$WID"
keys space alt+f s
wait_byte "$WORK/focus.wsc" 8 "$TEMPLATE_BYTE"
keys alt+x
expect_exit 0

# A menu left with Escape gives the status bar back to the control under the pointer.
launch_editor
client_point $(control_at chkFallDamage 5)
wait_status text
height=$(xwininfo -id "$WID" | awk '/Height:/ {print $2}')
xdotool mousemove --window "$WID" 15 $(((height - CLIENT_HEIGHT) / 2)) click 1 # File
wait_status blank
keys Escape Escape
client_point $(control_at chkFallDamage 5)
wait_status text
keys alt+x
expect_exit 0

# Another program destroys the main window, idle or with the close question open: no process is
# left without its window, and none of its boxes is left behind.
start_editor
xdotool windowclose "$WID"
expect_exit 1
start_editor
client_click $(control_at chkFallDamage 5)
keys alt+x
wait_dialog "Warning" >/dev/null
xdotool windowclose "$WID"
expect_exit 1
xdotool search --onlyvisible --name '^Warning$' >/dev/null && fail "the close question is left"
echo "PASS: window"
