#!/usr/bin/env bash
# Opening a scheme from outside the window: the command line (its answers on the streams come
# before any window, with no display), a file dropped on the window from another program (XDND),
# and the desktop (gio open, through the installed desktop entry and MIME type, with XDG folders
# of the test's own); the table of names by their bytes, dropped by each local form of a file URI and
# given on the command line, as root and as nobody.
# Usage: test_open.sh EDITOR BUILD_DIR
BUILD_DIR=$2
. "$(dirname "$0")/lib.sh"
XWIN="/usr/bin/python3 $(dirname "$0")/xwin.py"
# The dialog is gone as soon as it is answered; the file it named is written after that.
same_bytes() {
    cmp -s "$1" "$2" && return 0
    SAW="$(cmp "$1" "$2" 2>&1 | head -n 1)"
    return 1
}

step "the command line"
# args... then the exit code and the streams expected: out (stdout only), err (stderr only).
answers() {
    local want=$1 rc=0
    shift
    env -u DISPLAY "$EDITOR_BIN" "$@" >"$WORK/out" 2>"$WORK/err" || rc=$?
    case "$want" in
    help) [ "$rc" -eq 0 ] && head -n 1 "$WORK/out" | grep -qx 'Usage: zarnock-scheme-editor \[FILE\]' &&
        [ ! -s "$WORK/err" ] ;;
    version) [ "$rc" -eq 0 ] && [ "$(cat "$WORK/out")" = "zarnock-scheme-editor 1.1" ] &&
        [ ! -s "$WORK/err" ] ;;
    usage) [ "$rc" -eq 2 ] && [ ! -s "$WORK/out" ] && grep -q '^zarnock-scheme-editor: ' "$WORK/err" &&
        grep -q -- '--help' "$WORK/err" ;;
    esac || fail "'$*' exited $rc; stdout '$(cat "$WORK/out")', stderr '$(cat "$WORK/err")'"
}
answers help --help
answers version --version
answers usage -reverse
answers usage -qwindowtitle Other -style windows
answers usage --bogus a.wsc
answers usage a.wsc b.wsc
answers usage -- --help x.wsc
answers usage ""

start_x
step "a file given"
mkdir -p "$WORK/cwd"
write_scheme "$WORK/cwd/-match.wsc"
cp "$WORK/cwd/-match.wsc" "$WORK/match.orig"
EDITOR_ARGS=(-- -match.wsc) # a name after "--" that looks like an option, in the start folder
start_editor
# The window shows the file, and Save writes to it without asking for a name.
keys space alt+f s
wait_byte "$WORK/cwd/-match.wsc" 8 1
{ cmp -n 8 "$WORK/cwd/-match.wsc" "$WORK/match.orig" && cmp -i 9 "$WORK/cwd/-match.wsc" "$WORK/match.orig"; } ||
    fail "Save wrote another scheme"

step "a file dropped"
write_scheme "$WORK/drop.wsc"
printf '\x07' | dd of="$WORK/drop.wsc" bs=1 seek=27 conv=notrunc status=none
keys space # a change: the drop asks first
[ "$($XWIN drop "$WID" text/uri-list "file://$WORK/drop.wsc")" = accepted ] || fail "drop refused"
wait_dialog "Warning" >/dev/null
keys n
wait_gone "Warning"
: >"$WORK/plain.txt"
for refused in "text/plain:file://$WORK/drop.wsc" "text/uri-list:file://$WORK/plain.txt" \
    "text/uri-list:file://$WORK/drop.wsc"$'\r\n'"file://$WORK/cwd/-match.wsc"; do
    saw=$($XWIN drop "$WID" "${refused%%:*}" "${refused#*:}")
    [ "$saw" = refused ] || fail "${refused%%:*} '${refused#*:}' was $saw"
done
keys alt+f a
type_name "Save As" "$WORK/check.wsc"
wait_gone "Save As"
wait_for "the dropped file's scheme saved" same_bytes "$WORK/check.wsc" "$WORK/drop.wsc"
keys alt+x
expect_exit 0

step "names dropped and given, as their bytes"
# Each name of the table, dropped from another program by a URI of each local host form, and
# given on the command line; as root and as nobody. The file the bytes name is the one Save
# writes; the decoded name's twin stays as it was.
chmod 755 "$WORK" "$WORK/cwd"
mkdir -m 777 "$WORK/names"
uri_path() { # the percent-encoded bytes of $1
    /usr/bin/python3 -c 'import sys, urllib.parse
print(urllib.parse.quote(sys.argv[1].encode("utf-8", "surrogateescape")))' "$1"
}
decoded_twin() { # the name Qt's decoding of $1 gives, as bytes
    /usr/bin/python3 -c 'import sys
sys.stdout.write(sys.argv[1].encode("utf-8", "surrogateescape").decode("utf-8", "replace") + "/")' "$1"
}
hosts=("" localhost "$(hostname)")
for user in root nobody; do
    runner=()
    if [ "$user" = nobody ] && [ "$(id -u)" -eq 0 ]; then
        # Its own runtime folder, and its own state folder for the edits it keeps.
        mkdir -m 700 "$WORK/runtime-nobody" "$WORK/state-nobody"
        chown 65534:65534 "$WORK/runtime-nobody" "$WORK/state-nobody"
        runner=(env XDG_RUNTIME_DIR="$WORK/runtime-nobody" XDG_STATE_HOME="$WORK/state-nobody"
            setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    EDITOR_ARGS=()
    start_editor "${runner[@]}"
    i=0
    while IFS=$'\t' read -r label escaped _ twin; do
        case "$label" in "#"* | "") continue ;; esac
        printf -v name '%b' "$escaped"
        file="$WORK/names/$name"
        write_scheme "$file"
        twin_file=
        if [ "$twin" = twin ]; then
            twin_file=$(decoded_twin "$file")
            twin_file="$WORK/names/${twin_file##*/names/}"
            twin_file=${twin_file%/}
            printf 'other' >"$twin_file"
        fi
        [ ${#runner[@]} -eq 0 ] || chown -R 65534:65534 "$WORK/names"
        host=${hosts[i++ % 3]}
        step "$label, dropped as file://$host/..., as $user"
        [ "$($XWIN drop "$WID" text/uri-list "file://$host$(uri_path "$file")")" = accepted ] ||
            fail "drop refused"
        sync_with "$WID"
        keys space alt+f s
        wait_byte "$file" 8 1
        [ -z "$twin_file" ] || [ "$(cat "$twin_file")" = other ] || fail "the twin was written"
        rm -f "$file" "$twin_file"
    done <"$(dirname "$0")/../common/names.tsv"
    step "another host, as $user"
    write_scheme "$WORK/names/remote.wsc"
    [ "$($XWIN drop "$WID" text/uri-list "file://other.example$WORK/names/remote.wsc")" = refused ] ||
        fail "a file of another host was taken"
    keys alt+x
    expect_exit 0
    step "a name that is not UTF-8 given, as $user"
    write_scheme "$WORK/names/given"$'\xff'".wsc"
    printf 'other' >"$WORK/names/given"$'\xef\xbf\xbd'".wsc"
    [ ${#runner[@]} -eq 0 ] || chown -R 65534:65534 "$WORK/names"
    EDITOR_ARGS=("$WORK/names/given"$'\xff'".wsc")
    start_editor "${runner[@]}"
    keys space alt+f s
    wait_byte "$WORK/names/given"$'\xff'".wsc" 8 1
    [ "$(cat "$WORK/names/given"$'\xef\xbf\xbd'".wsc")" = other ] || fail "the twin was written"
    keys alt+x
    expect_exit 0
    rm -f "$WORK/names/"*
done
EDITOR_ARGS=()

step "a missing file given"
EDITOR_ARGS=("$WORK/missing.wsc")
launch_editor
wait_dialog "Warning" >/dev/null
keys Return
wait_gone "Warning"
keys alt+x
expect_exit 0

step "gio open"
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log"; fail "install"; }
# GLib passes over an entry whose program is not on the PATH.
export PATH=$WORK/prefix/bin:$PATH
export XDG_DATA_DIRS=$WORK/prefix/share XDG_CONFIG_DIRS=$WORK/xdg/etc
export XDG_DATA_HOME=$WORK/xdg/data XDG_CONFIG_HOME=$WORK/xdg/config XDG_CACHE_HOME=$WORK/xdg/cache
# What the package's triggers run once it is installed.
update-mime-database "$WORK/prefix/share/mime"
update-desktop-database "$WORK/prefix/share/applications"
gio mime application/x-zarnock-scheme >"$WORK/gio.log" 2>&1 || true
grep -q 'zarnock-scheme-editor\.desktop' "$WORK/gio.log" ||
    fail "gio names no program for the type: $(cat "$WORK/gio.log")"
write_scheme "$WORK/gio.wsc"
printf '\x09' | dd of="$WORK/gio.wsc" bs=1 seek=27 conv=notrunc status=none
gio open "$WORK/gio.wsc" >"$WORK/gio.log" 2>&1 ||
    fail "gio open: $(cat "$WORK/gio.log")"
WID=$(wait_window "Scheme Editor")
EDITOR_PID=$(xdotool getwindowpid "$WID")
focus_window "$WID"
keys alt+f a
type_name "Save As" "$WORK/check-gio.wsc"
wait_gone "Save As"
wait_for "the scheme gio opened saved" same_bytes "$WORK/check-gio.wsc" "$WORK/gio.wsc"
keys alt+x
# Not a child of the test: ended once gone, or left for its new parent to reap.
gone() {
    case "$(ps -o stat= -p "$EDITOR_PID" 2>/dev/null)" in "" | Z*) return 0 ;; esac
    SAW="process $EDITOR_PID running"
    return 1
}
wait_for "the editor gio started to end" gone
EDITOR_PID=
echo "PASS: open"
