#!/usr/bin/env bash
# `make run` says what it is doing: one line before the first build and nothing else, nothing
# once the editor is built, and the build's output when the build fails. CMake is replaced by
# a stub that chatters as CMake does and "builds" an editor that only notes that it ran.
# Usage: check_make_run.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "-- Configuring done"
echo "CMake Warning: something for the developers" >&2
if [ "$1" = -S ]; then # -S SOURCE -B BUILD ...
    mkdir -p "$4"
    exit 0
fi
echo "[ 50%] Building CXX object"
if [ -n "${STUB_BUILD_FAILS:-}" ]; then
    echo "main.cpp:1: error: the build broke" >&2
    exit 1
fi
mkdir -p "$2/src/app"
printf '#!/bin/sh\necho ran >>"%s"\n' "$2/runs" >"$2/src/app/zarnock-scheme-editor"
chmod +x "$2/src/app/zarnock-scheme-editor"
STUB
chmod +x "$work/bin/cmake"

run() {
    PATH="$work/bin:$PATH" make --no-print-directory -C "$src" run BUILD="$work/build" SETUP=true \
        >"$work/out" 2>&1
}
fail() {
    echo "FAIL: $1; it printed:"
    cat "$work/out"
    exit 1
}

announce="Building the editor (a few minutes the first time)…"
run || fail "the first run failed"
[ "$(cat "$work/out")" = "$announce" ] || fail "the first run did not print just '$announce'"
[ "$(wc -l <"$work/build/runs")" -eq 1 ] || fail "the first run did not start the editor"
run || fail "the second run failed"
[ ! -s "$work/out" ] || fail "a run with the editor built printed something"
[ "$(wc -l <"$work/build/runs")" -eq 2 ] || fail "the second run did not start the editor"

rm "$work/build/src/app/zarnock-scheme-editor"
export STUB_BUILD_FAILS=1
! run || fail "a failed build passed"
[ "$(head -n 1 "$work/out")" = "$announce" ] || fail "a failed first build was not announced"
grep -q "error: the build broke" "$work/out" || fail "a failed build hid its output"
echo "PASS: make run"
