#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root and starts the installed program
# through its bin/ link under Xvfb: the window shows the installed template (checked through a
# Save As of the untouched scheme).
BUILD_DIR=$2
. "$(dirname "$0")/../e2e/lib.sh"

(cd "$BUILD_DIR" && cpack -G DEB >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; fail "cpack"; }
deb=$(ls "$BUILD_DIR"/zarnock-scheme-editor_*.deb | head -n 1)
dpkg -x "$deb" "$WORK/root"
link="$WORK/root/usr/bin/zarnock-scheme-editor"
[ -L "$link" ] || fail "bin/zarnock-scheme-editor is not a link"
[ -f "$WORK/root/usr/lib/zarnock-scheme-editor/default.wsc" ] || fail "no template installed"
for f in usr/share/applications/zarnock-scheme-editor.desktop \
         usr/share/mime/packages/zarnock-scheme.xml \
         usr/share/icons/hicolor/32x32/apps/zarnock-scheme-editor.png usr/share/icons/hicolor/256x256/apps/zarnock-scheme-editor.png \
         usr/share/icons/hicolor/scalable/apps/zarnock-scheme-editor.svg \
         usr/share/icons/hicolor/scalable/mimetypes/application-x-zarnock-scheme.svg; do
    [ -f "$WORK/root/$f" ] || fail "$f missing"
done
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends lacks the Qt libraries"
"$WORK/root/usr/bin/zarnock-scheme" check "$WORK/root/usr/lib/zarnock-scheme-editor/default.wsc" ||
    fail "zarnock-scheme is not installed beside the editor, or the template does not survive a save"

start_x
EDITOR_BIN=$link
start_editor
keys alt+f a
wait_window "Save As" >/dev/null
xdotool type --delay 30 "$WORK/"
sleep 0.6
xdotool type --delay 30 "check.wsc"
keys Return
wait_gone "Save As"
keys alt+x
expect_exit 0
cmp "$WORK/check.wsc" "$WORK/root/usr/lib/zarnock-scheme-editor/default.wsc" ||
    fail "the installed program did not show the installed template"
echo "PASS: package"
