#!/usr/bin/env bash
# What a blind user hears: Orca itself, headless, reads the real program under Xvfb while a
# keyboard script drives it (orca_transcript.py compares Orca's words with a transcript). Orca
# speaks through a speech-dispatcher of the test's own with its dummy output, so no audio device
# is needed; its debug file is the record of what it says.
# Exits 77 (skipped) only where Orca cannot start at all: no session bus can run here, or Orca
# ends before it is ready.
PRIVATE_BUS_SKIP_WHY="Orca cannot start: " . "$(dirname "$0")/private_bus.sh"

. "$(dirname "$0")/lib.sh"
command -v orca >/dev/null || fail "orca is missing"
command -v speech-dispatcher >/dev/null || fail "speech-dispatcher is missing"
DUMMY=/usr/lib/speech-dispatcher-modules/sd_dummy
[ -x "$DUMMY" ] || fail "speech-dispatcher's dummy output module is missing"

# Everything Orca and speech-dispatcher keep or make goes in the test's own folder.
export XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK/home"
export XDG_CONFIG_HOME="$HOME/config" XDG_DATA_HOME="$HOME/data" XDG_CACHE_HOME="$HOME/cache"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$WORK/orca" "$WORK/speechd"
start_x

step "accessibility bus"
start_accessibility_bus

step "speech-dispatcher"
cat >"$WORK/speechd/speechd.conf" <<EOF
AddModule "dummy" "$DUMMY" ""
DefaultModule dummy
AudioOutputMethod "alsa"
AudioALSADevice "null"
EOF
export SPEECHD_ADDRESS="unix_socket:$WORK/speechd.sock"
speech-dispatcher --run-single --timeout 0 --communication-method unix_socket \
    --socket-path "$WORK/speechd.sock" --config-dir "$WORK/speechd" --log-dir "$WORK/speechd" \
    >"$WORK/speechd.log" 2>&1 &
BACKGROUND+=($!)
socket_made() {
    [ -S "$WORK/speechd.sock" ] && return 0
    SAW="no socket; speech-dispatcher said: $(tail -n 3 "$WORK/speechd.log" | tr '\n' ' ')"
    return 1
}
wait_for "speech-dispatcher's socket" socket_made

step "Orca"
# Orca as it comes, but for the echo of each key pressed, which would only repeat the script.
cat >"$WORK/orca/user-settings.conf" <<EOF
{"general": {"enableKeyEcho": false}, "profiles": {"default": {"profile": ["Default", "default"]}},
 "pronunciations": {}, "keybindings": {}}
EOF
# Orca writes its debug file through a block buffer; line-buffered, each utterance is there as
# soon as it is spoken.
ORCA_LOG="$WORK/orca.log"
/usr/bin/python3 - --user-prefs "$WORK/orca" --debug-file "$ORCA_LOG" >"$WORK/orca.out" 2>&1 <<'EOF' &
import builtins, runpy, sys
plain_open = builtins.open
def line_buffered(file, mode="r", buffering=-1, *rest, **named):
    if file == sys.argv[-1] and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *rest, **named)
builtins.open = line_buffered
sys.argv[0] = "/usr/bin/orca"
# The test's Orca reads the test's own display and buses: one the user runs for the desktop is no
# other instance of it (Orca would refuse to start, or with --replace end the user's).
script = runpy.run_path("/usr/bin/orca", run_name="orca_script")
script["main"].__globals__["otherOrcas"] = lambda: []
sys.exit(script["main"]())
EOF
ORCA_PID=$!
# Orca handles a signal only when an event wakes it, which may never come: it is killed. All it
# changes (the display's key map, its settings) goes with the test's X server and folder.
KILLED_FIRST+=("$ORCA_PID")
orca_ready() {
    grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$ORCA_LOG" 2>/dev/null && return 0
    if ! kill -0 "$ORCA_PID" 2>/dev/null; then
        echo "SKIP: Orca cannot start here; it said: $(tail -n 5 "$WORK/orca.out" | tr '\n' ' ')"
        exit 77
    fi
    SAW="Orca's last words: $(grep -a "SPEECH OUTPUT" "$ORCA_LOG" 2>/dev/null | tail -n 2 | tr '\n' ' ')"
    return 1
}
wait_for "Orca to say it is on" orca_ready

step "start"
write_scheme "$WORK/match.wsc"
# The grenade's crate count (200) is no entry of its list: the list shows none. So does the mine
# delay's list for 9.
printf '\310' | dd of="$WORK/match.wsc" bs=1 seek=56 conv=notrunc status=none
printf '\011' | dd of="$WORK/match.wsc" bs=1 seek=23 conv=notrunc status=none
EDITOR_ARGS=("$WORK/match.wsc")
start_editor env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
step "transcript"
timeout 280 /usr/bin/python3 "$(dirname "$0")/orca_transcript.py" "$ORCA_LOG" "$WORK/match.wsc" ||
    fail "see above"

# A screen reader that answers late (here: stopped) makes Qt's bridge hand each key back after
# its wait for the reader ends: the letter of Alt+F opens the menu first, then the Alt key comes
# back. The menu stays open, and Escape still closes it.
step "a screen reader that answers late"
late_keys() { grep -c keyEventError "$WORK/editor.log" || true; }
popups() { /usr/bin/python3 "$(dirname "$0")/xwin.py" popups; }
kill -STOP "$ORCA_PID"
handed_back=$(late_keys)
keys alt+f
all_handed_back() { # the Alt press, the letter's release and the Alt release
    [ "$(late_keys)" -ge $((handed_back + 3)) ] && return 0
    SAW="$(($(late_keys) - handed_back)) keys handed back"
    return 1
}
wait_for "the keys handed back" all_handed_back
sync_with "$WID"
[ "$(popups)" -ge 1 ] || fail "the File menu closed when the keys came back late"
keys Escape
menu_closed() { [ "$(popups)" -eq 0 ] && return 0; SAW="$(popups) pop-ups shown"; return 1; }
wait_for "Escape to close the menu" menu_closed
kill -CONT "$ORCA_PID"
echo "PASS: orca"
