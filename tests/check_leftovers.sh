#!/usr/bin/env bash
# leftovers.sh judges a run by what the run made: an X server of another program that ends
# during the run without removing its lock and socket is not the run's fault, the run's own is,
# and the X servers xserver.sh starts are noted as the run's. Each case is a run of its own, in a
# scratch folder, around the locks it plants in /tmp (and removes again).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
planted=()
cleanup() {
    rm -f "${planted[@]}"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A process id that has ended, and another.
sleep 0 &
dead=$!
sleep 0 &
dead2=$!
wait

# A display number nothing holds.
free_display() {
    local n=${1:-700}
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
        n=$((n + 1))
    done
    echo "$n"
}

# plant DISPLAY PID: what an X server killed with SIGKILL leaves, its lock with its process id
# and its socket (nobody listens on it).
plant() {
    mkdir -p -m 1777 /tmp/.X11-unix
    echo "$2" >"/tmp/.X$1-lock"
    : >"/tmp/.X11-unix/X$1"
    planted+=("/tmp/.X$1-lock" "/tmp/.X11-unix/X$1")
}

# run_case NAME EXPECTED-STATUS SETUP: a run in the scratch folder, SETUP done between its
# before and its after; after's output in $work/NAME.out and .err.
run_case() {
    local name=$1 expected=$2 status=0
    local root=$work/$name
    bash "$here/leftovers.sh" before "$root"
    ZSE_TEST_MADE=$root/made "$3"
    bash "$here/leftovers.sh" after "$root" >"$work/$name.out" 2>"$work/$name.err" || status=$?
    [ "$status" = "$expected" ] ||
        fail "$name: leftovers.sh after exited $status, not $expected; it said: $(cat "$work/$name.out" "$work/$name.err")"
}

foreign=$(free_display)
another_program() { plant "$foreign" "$dead"; }
run_case "another program's server" 0 another_program
grep -qF "/tmp/.X$foreign-lock" "$work/another program's server.out" ||
    fail "the other program's lock is not listed as left alone"

own=$(free_display $((foreign + 1)))
the_run() {
    plant "$own" "$dead"
    . "$here/made.sh"
    note_display "$own" "$dead"
}
run_case "the run's own server" 1 the_run
grep -qF "/tmp/.X$own-lock" "$work/the run's own server.err" || fail "the run's lock is not named"
grep -qF "/tmp/.X11-unix/X$own" "$work/the run's own server.err" || fail "the run's socket is not named"

# The run's server ended as it should; another program's took the display and was killed.
taken() {
    . "$here/made.sh"
    note_display "$own" "$dead"
    plant "$own" "$dead2"
}
run_case "a display the run used, taken by another program" 0 taken

# xserver.sh notes the server it starts, with its process id.
noted() {
    bash "$here/xserver.sh" sh -c 'echo "${DISPLAY#:}"' >"$work/display"
    grep -qE "^/tmp/\.X$(cat "$work/display")-lock [0-9]+$" "$ZSE_TEST_MADE" ||
        fail "xserver.sh did not note its server: $(cat "$ZSE_TEST_MADE")"
}
run_case "an X server of xserver.sh" 0 noted
echo "PASS"
