#!/usr/bin/env bash
# The real program under a Wayland compositor (weston, drawing with pixman into a window of Xvfb,
# whose keys it passes on): the window opens at its fixed size, keys reach it, and the About box
# and the close question are answered. What the program asks of the compositor and what reaches
# it is read from the Wayland protocol log (WAYLAND_DEBUG).
. "$(dirname "$0")/lib.sh"
command -v weston >/dev/null || { echo "SKIP: weston is missing" >&2; exit 77; }
start_x

# Weston's sockets go to a runtime folder of the test's own, which only its owner may enter.
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 --socket=zse-wayland \
    --no-config --idle-time=0 >"$WORK/weston.log" 2>&1 &
BACKGROUND+=($!)
socket_there() {
    [ -S "$XDG_RUNTIME_DIR/zse-wayland" ] && return 0
    SAW="no socket; weston: $(tail -n 1 "$WORK/weston.log")"
    return 1
}
wait_for "weston's socket" socket_there
weston_window() {
    xwininfo -root -children | grep -q '"Weston Compositor' && return 0
    SAW="no weston window"
    return 1
}
wait_for "weston's window" weston_window
# Keys go where the pointer is (Xvfb has no window manager): into weston's window, which covers
# the screen.
xdotool mousemove 500 700

# The protocol log says what the program asked of the compositor ("->") and what it was told.
logged() { # extended pattern
    grep -Eq -- "$1" "$WORK/editor.log" && return 0
    SAW="no line like '$1' in the protocol log"
    return 1
}
wait_logged() {
    wait_for "'$1' in the protocol log" logged "$1"
}
# How many lines of the protocol log are like $1.
count_logged() {
    grep -Ec -- "$1" "$WORK/editor.log" || true
}
# Waits until more lines than $2 are like $1.
more_logged() {
    [ "$(count_logged "$1")" -gt "$2" ] && return 0
    SAW="$2 lines like '$1' in the protocol log"
    return 1
}
# The surface whose toplevel role is $1 (xdg_toplevel@N), the latest one by that name.
surface_of() {
    local xdg_surface
    xdg_surface=$(grep -Eo "xdg_surface@[0-9]+\.get_toplevel\(new id $1\)" "$WORK/editor.log" |
        tail -n 1 | cut -d. -f1)
    grep -Eo "get_xdg_surface\(new id $xdg_surface, wl_surface@[0-9]+\)" "$WORK/editor.log" |
        tail -n 1 | grep -Eo 'wl_surface@[0-9]+'
}
# The protocol log line of the keyboard coming into surface $1.
keyboard_into() {
    echo "wl_keyboard@[0-9]+\.enter\([0-9]+, $1,"
}
# Waits for a window titled $1 with the keyboard in it; prints its toplevel role.
wait_keyboard_in() {
    local toplevel
    wait_logged "xdg_toplevel@[0-9]+\.set_title\(\"$1\"\)"
    toplevel=$(grep -Eo "xdg_toplevel@[0-9]+\.set_title\(\"$1\"\)" "$WORK/editor.log" |
        tail -n 1 | cut -d. -f1)
    wait_logged "$(keyboard_into "$(surface_of "$toplevel")")"
    echo "$toplevel"
}
POPUP_SHOWN='] xdg_popup@[0-9]+\.configure\('
POPUP_DONE='] xdg_popup@[0-9]+\.popup_done\('
# Presses Alt+H and waits until the Help menu is shown (true) or turned down (false).
menu_shown() {
    local shown refused
    shown=$(count_logged "$POPUP_SHOWN")
    refused=$(count_logged "$POPUP_DONE")
    xdotool keydown alt key h keyup alt
    menu_answered() {
        more_logged "$POPUP_SHOWN" "$shown" || more_logged "$POPUP_DONE" "$refused"
    }
    wait_for "the Help menu" menu_answered
    [ "$(count_logged "$POPUP_DONE")" -eq "$refused" ]
}

step "the window"
mkdir -p "$WORK/cwd"
(cd "$WORK/cwd" && env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=zse-wayland \
    WAYLAND_DEBUG=1 "$EDITOR_BIN") >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!
toplevel=$(wait_keyboard_in "Scheme Editor")
main_surface=$(surface_of "$toplevel")
min=$(grep -Eo "$toplevel\.set_min_size\([0-9]+, [0-9]+\)" "$WORK/editor.log" | tail -n 1)
max=$(grep -Eo "$toplevel\.set_max_size\([0-9]+, [0-9]+\)" "$WORK/editor.log" | tail -n 1)
[ -n "$min" ] && [ "${min#*size}" = "${max#*size}" ] || fail "not of a fixed size: $min, $max"
read -r width height <<<"$(echo "${min#*size}" | tr -d '(),')"
[ "$width" -eq "$CLIENT_WIDTH" ] || fail "width $width"
[ $((height - CLIENT_HEIGHT)) -ge 15 ] && [ $((height - CLIENT_HEIGHT)) -le 40 ] ||
    fail "height $height leaves no $CLIENT_HEIGHT-pixel client area under a menu"
# Every window geometry the program gave its surface (its size with its own title bar, where
# the compositor draws none) is one and the same.
sizes=$(grep -Eo 'xdg_surface@[0-9]+\.set_window_geometry\(0, 0, [0-9]+, [0-9]+\)' \
    "$WORK/editor.log" | sed 's/.*geometry//' | sort -u)
[ "$(echo "$sizes" | wc -l)" -eq 1 ] || fail "the window changed its size: $sizes"

step "the About box"
entered=$(count_logged "$(keyboard_into "$main_surface")")
# The key after Alt+H goes to the menu once the compositor has it on the screen. Weston turns
# down a menu whose grab comes after a newer key than the one that opened it (popup_done), as
# may happen on a busy machine: Alt+H is pressed again then.
deadline=$((SECONDS + E2E_DEADLINE))
until menu_shown; do
    [ "$SECONDS" -lt "$deadline" ] || fail "weston turned the Help menu down for $E2E_DEADLINE s"
done
keys a
about=$(wait_keyboard_in "About")
keys Return
wait_logged "-> $about\.destroy\(\)"
wait_for "the keyboard back in the window" more_logged "$(keyboard_into "$main_surface")" \
    "$entered"

step "the close question"
# Space ticks the first control: the scheme changed, and closing asks.
keys space alt+x
wait_keyboard_in "Warning" >/dev/null
keys n
expect_exit 0

step "the compositor's maximize key: the window keeps its size, or the edit outlives the program"
# Weston maximizes the window with the keyboard whatever its size limits say; a window of a
# fixed size that Qt 6.4 cannot keep from taking the state is dropped by the compositor at its
# next frame. Whichever happens, no edit is lost: the next start offers it.
start_on_wayland() {
    (cd "$WORK/cwd" && env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=zse-wayland \
        WAYLAND_DEBUG=1 "$EDITOR_BIN" "$WORK/match.wsc") >"$WORK/editor.log" 2>&1 &
    EDITOR_PID=$!
}
record_kept() {
    [ -n "$(find "$XDG_STATE_HOME/zarnock-scheme-editor" -name '*.record' 2>/dev/null)" ] && return 0
    SAW="no record in $XDG_STATE_HOME/zarnock-scheme-editor"
    return 1
}
write_scheme "$WORK/match.wsc"
start_on_wayland
wait_keyboard_in "Scheme Editor" >/dev/null
keys space # "Display round time" (offset 8) ticked
wait_for "the edit's record" record_kept
xdotool key super+shift+m
keys Tab # the next frame
ended=false
deadline=$((SECONDS + 10))
while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$EDITOR_PID" 2>/dev/null || { ended=true; break; }
    sleep 0.05
done
if $ended; then
    rc=0
    wait "$EDITOR_PID" || rc=$?
    EDITOR_PID=
    echo "the compositor dropped the program (exit $rc); its edit is offered at the next start"
    start_on_wayland
    main_surface=$(surface_of "$(wait_keyboard_in "Scheme Editor")")
    wait_keyboard_in "Warning" >/dev/null
    entered=$(count_logged "$(keyboard_into "$main_surface")")
    keys Return # recovers
    wait_for "the keyboard back in the window" more_logged "$(keyboard_into "$main_surface")" \
        "$entered"
    keys alt+f s
    wait_byte "$WORK/match.wsc" 8 1
    keys alt+x # saved: no question
    expect_exit 0
else
    echo "the window kept the program"
    keys alt+f s
    wait_byte "$WORK/match.wsc" 8 1
    keys alt+x
    expect_exit 0
fi
echo "PASS: wayland"
