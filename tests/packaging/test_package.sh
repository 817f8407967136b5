#!/usr/bin/env bash
# Builds the Debian package and checks it as a maintainer would (lintian, the conffile, the
# template's link, the files); then installs the same files under a prefix and starts the
# installed program through its bin/ link under Xvfb: the window shows the template it reads
# through the link (checked through a Save As of the untouched scheme).
BUILD_DIR=$2
. "$(dirname "$0")/../e2e/lib.sh"

(cd "$BUILD_DIR" && cpack -G DEB >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; fail "cpack"; }
deb=$(ls "$BUILD_DIR"/zarnock-scheme-editor_*.deb | head -n 1)
# Every tag fails, the informational and pedantic ones too, but the experimental one for the
# program in /usr/lib: it lives in a folder of its own because its template lies beside it.
command -v lintian >/dev/null || fail "lintian is missing"
lintian --pedantic -I -E --suppress-tags running-with-root-privileges "$deb" >"$WORK/lintian.log" 2>&1 || true
if grep -E '^[A-Z]: ' "$WORK/lintian.log" |
    grep -vxF 'X: zarnock-scheme-editor: executable-in-usr-lib [usr/lib/zarnock-scheme-editor/zarnock-scheme-editor]'; then
    fail "lintian"
fi
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/zarnock-scheme-editor/default.wsc ||
    fail "the template is no conffile"
dpkg -x "$deb" "$WORK/root"
[ -f "$WORK/root/etc/zarnock-scheme-editor/default.wsc" ] || fail "no template in /etc"
[ "$(readlink "$WORK/root/usr/lib/zarnock-scheme-editor/default.wsc")" = /etc/zarnock-scheme-editor/default.wsc ] ||
    fail "the template beside the program is no link to /etc"
link="$WORK/root/usr/bin/zarnock-scheme-editor"
[ -L "$link" ] || fail "bin/zarnock-scheme-editor is not a link"
for f in usr/share/applications/zarnock-scheme-editor.desktop \
         usr/share/mime/packages/zarnock-scheme.xml \
         usr/share/icons/hicolor/32x32/apps/zarnock-scheme-editor.png usr/share/icons/hicolor/256x256/apps/zarnock-scheme-editor.png \
         usr/share/icons/hicolor/scalable/apps/zarnock-scheme-editor.svg \
         usr/share/icons/hicolor/scalable/mimetypes/application-x-zarnock-scheme.svg \
         usr/share/doc/zarnock-scheme-editor/copyright usr/share/doc/zarnock-scheme-editor/changelog.gz \
         usr/share/man/man1/zarnock-scheme-editor.1.gz usr/share/man/man1/zarnock-scheme.1.gz; do
    [ -f "$WORK/root/$f" ] || fail "$f missing"
done
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends lacks the Qt libraries"
"$WORK/root/usr/bin/zarnock-scheme" check "$WORK/root/etc/zarnock-scheme-editor/default.wsc" ||
    fail "zarnock-scheme is not installed beside the editor, or the template does not survive a save"

# The same files under another prefix: the template beside the program is a relative link.
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "install"; }
[ -L "$WORK/prefix/lib/zarnock-scheme-editor/default.wsc" ] || fail "the template is no link"
start_x
EDITOR_BIN=$WORK/prefix/bin/zarnock-scheme-editor
start_editor
keys alt+f a
type_name "Save As" "$WORK/check.wsc"
wait_gone "Save As"
keys alt+x
expect_exit 0
cmp "$WORK/check.wsc" "$WORK/prefix/etc/zarnock-scheme-editor/default.wsc" ||
    fail "the installed program did not show the installed template"
echo "PASS: package"
