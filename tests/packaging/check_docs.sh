#!/usr/bin/env bash
# What the documentation promises holds:
# - both manual pages have an EXAMPLES section and both programs' --help an "Examples:" block;
#   every example of zarnock-scheme runs as written on a folder of schemes (exit 0, or 1 where
#   diff or check find a difference) and says nothing on standard error; every example of the
#   editor is a start its own parser takes (checked with --version put first, so no window opens);
# - the README's limit of the wait for another program's lock is the one a set meets, and the
#   refusal it quotes is the one given.
# Usage: check_docs.sh SOURCE_DIR ZARNOCK_SCHEME ZARNOCK_SCHEME_EDITOR TEMPLATE
set -eu
src=$1
cli=$2
editor=$3
template=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# The commands of a manual page's EXAMPLES section as man shows it: each entry's first line.
page_examples() {
    MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$1" 2>/dev/null | sed -n '/^EXAMPLES$/,/^[A-Z]/p' |
        sed -n 's/^       \([^ ]\)/\1/p'
}
# The commands of a --help text's "Examples:" block.
help_examples() {
    sed -n '/^Examples:$/,/^$/p' | sed -n 's/^  //p'
}

mkdir "$work/schemes"
cd "$work/schemes"
cp "$template" match.wsc
cp "$template" old.wsc
cp "$template" new.wsc
"$cli" set new.wsc turn_time=99 >/dev/null
cp "$template" -- -odd.wsc

run_examples() { # WHERE PROGRAM_NAME: the examples on standard input
    local where=$1 name=$2 count=0 line words
    while IFS= read -r line; do
        count=$((count + 1))
        # Each example on fresh copies, so that one set does not change what the next shows.
        cp "$template" match.wsc
        rm -f copy.wsc
        eval "words=($line)"
        [ "${words[0]}" = xvfb-run ] && words=("${words[@]:1}")
        if [ "${words[0]}" != "$name" ]; then
            fail "$where: the example '$line' does not start $name"
            continue
        fi
        local code=0
        if [ "$name" = zarnock-scheme ]; then
            "$cli" "${words[@]:1}" >"$work/out" 2>"$work/err" </dev/null || code=$?
            [ "$code" -le 1 ] && [ ! -s "$work/err" ] ||
                fail "$where: '$line' exited $code: $(cat "$work/err")"
        else
            "$editor" --version "${words[@]:1}" >"$work/out" 2>"$work/err" </dev/null || code=$?
            [ "$code" -eq 0 ] || fail "$where: the editor does not take '$line': $(cat "$work/err")"
        fi
    done
    [ "$count" -gt 0 ] || fail "$where has no examples"
    echo "$where: $count examples"
}

page_examples "$src/docs/zarnock-scheme.1" >"$work/examples"
run_examples "zarnock-scheme(1)" zarnock-scheme <"$work/examples"
page_examples "$src/docs/zarnock-scheme-editor.1" >"$work/examples"
run_examples "zarnock-scheme-editor(1)" zarnock-scheme-editor <"$work/examples"
"$cli" --help | help_examples >"$work/examples"
run_examples "zarnock-scheme --help" zarnock-scheme <"$work/examples"
"$editor" --help | help_examples >"$work/examples"
run_examples "zarnock-scheme-editor --help" zarnock-scheme-editor <"$work/examples"

# The lock: the README says how long the wait lasts and what the refusal says.
claim=$(tr '\n' ' ' <"$src/README.md" | tr -s ' ' |
    grep -o "holds the file's lock, the window waits, still drawing, for up to [0-9]* seconds; then the save is refused (\"[^\"]*\")" || true)
if [ -z "$claim" ]; then
    fail "the README does not say how long a save waits for another program's lock"
else
    limit=$(sed 's/.*for up to \([0-9]*\) seconds.*/\1/' <<<"$claim")
    refusal=$(sed 's/.*refused ("\([^"]*\)").*/\1/' <<<"$claim")
    cp "$template" match.wsc
    exec 9>>match.wsc
    flock 9
    start=$(date +%s%N)
    code=0
    "$cli" set match.wsc turn_time=5 >"$work/out" 2>"$work/err" 9>&- || code=$?
    waited=$((($(date +%s%N) - start) / 1000000))
    exec 9>&-
    [ "$code" -eq 2 ] || fail "a set of a locked file exited $code"
    grep -qF -- "$refusal" "$work/err" || fail "a set of a locked file said '$(cat "$work/err")', not '$refusal'"
    [ "$waited" -ge $((limit * 1000)) ] && [ "$waited" -lt $((limit * 1000 + 3000)) ] ||
        fail "a set waited $waited ms for the lock; the README says $limit s"
    cmp -s "$template" match.wsc || fail "a set that gave up changed the file"
    echo "the lock: gave up after $waited ms ($limit s in the README)"
fi
[ "$status" -eq 0 ] && echo "PASS: documentation"
exit "$status"
