#!/usr/bin/env bash
# The README's first command (`sh tools/setup`) installs what building and running need and no
# package that only the tests or the package need: on a system with nothing installed, neither
# the packages it asks for nor what apt would install with them hold a test-only package or a
# window manager. `make run` and `make build` install that set; `make test`, `asan`, `mutants`
# and `package` install the test set with it, once.
# Usage: check_setup.sh SOURCE_DIR
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# A system with nothing installed: dpkg knows no package; apt-get only notes what it is asked.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/apt-calls" >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
PATH="$work/bin:$PATH" sh "$src/tools/setup" >"$work/out" 2>&1 || fail "tools/setup failed: $(cat "$work/out")"
first=$(sed -n 's/^install -y -qq --no-install-recommends //p' "$work/apt-calls")
[ -n "$first" ] || fail "the first command installed nothing; apt-get was called with: $(cat "$work/apt-calls")"
test_only=$(sh "$src/tools/setup" --list test) || fail "tools/setup --list test failed"
[ -n "$test_only" ] || fail "tools/setup lists no test set"
for p in cmake make g++ qt6-base-dev; do
    grep -qw -- "$p" <<<"$first" || fail "the first command does not install $p"
done

# What apt installs for that list on an empty system, recommends left out as tools/setup does.
: >"$work/status"
apt-get -s -o Dir::State::status="$work/status" install --no-install-recommends $first \
    >"$work/simulated" 2>&1 || fail "apt cannot install the first command's list: $(tail -n 5 "$work/simulated")"
closure=$(awk '$1 == "Inst" { print $2 }' "$work/simulated")
[ -n "$closure" ] || fail "apt would install nothing: $(tail -n 5 "$work/simulated")"
for p in $first $closure; do
    if grep -qxF -- "$p" <(tr ' ' '\n' <<<"$test_only"); then
        fail "the first command installs the test-only package $p"
    fi
done
managers=$(apt-cache show $closure 2>/dev/null | awk '/^Package:/ { p = $2 }
    /^Provides:.*x-window-manager/ { print p }' | sort -u)
[ -z "$managers" ] || fail "the first command installs window managers: $managers"
echo "the first command: $(wc -w <<<"$first") packages asked, $(wc -w <<<"$closure") installed on an empty system"

# Which make targets install which set: the stub says how it was called.
for target in run build test asan mutants package; do
    calls=$(make --no-print-directory -n -C "$src" "$target" SETUP=SETUP-STUB BUILD="$work/build" |
        grep -c '^SETUP-STUB' || true)
    [ "$calls" -eq 1 ] || fail "make $target runs the setup $calls times"
    set_asked=$(make --no-print-directory -n -C "$src" "$target" SETUP=SETUP-STUB BUILD="$work/build" |
        sed -n 's/^SETUP-STUB *//p')
    case $target in
    run | build) want="" ;;
    *) want=test ;;
    esac
    [ "$set_asked" = "$want" ] || fail "make $target asks for the set '$set_asked', not '$want'"
done
echo "PASS: setup sets"
