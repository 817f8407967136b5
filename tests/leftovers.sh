#!/usr/bin/env bash
# The fixture around a test run: leftovers.sh before|after ROOT.
# before: makes ROOT/tmp (every test's TMPDIR) and ROOT/runtime (its XDG_RUNTIME_DIR) empty, and
#         ROOT/home with the run's own settings, data and cache folders (XDG_CONFIG_HOME, ...),
#         and ROOT/made, where the run's tests note the X servers' and session managers' locks
#         and sockets they make in /tmp, whose places no TMPDIR moves (made.sh).
# after:  fails on anything left in either folder, on a process of the run still running (it
#         has the run's TMPDIR), and on a lock or socket in /tmp that the run made and whose
#         owner has gone; then removes ROOT, having listed what it found. Another program's X
#         servers and session managers, started and stopped meanwhile, are not judged: a lock
#         counts as the run's only while it holds the process id the run noted with it.
set -eu
phase=$1
root=$2

# The locks and sockets, one path a line.
x_and_ice() {
    ls -d /tmp/.X*-lock /tmp/.X11-unix/* /tmp/.ICE-unix/* 2>/dev/null | sort || true
}

# The process id a lock holds.
lock_pid() {
    tr -dc 0-9 <"$1" 2>/dev/null
}

# The paths in /tmp that the run made and that are there now: what ROOT/made notes ("PATH PID"),
# where the lock of an X server is still the one of the server noted (another program's server
# may have taken the display since), and its socket goes with its lock.
made_by_run() {
    [ -f "$root/made" ] || return 0
    sort -u "$root/made" | while read -r path pid; do
        [ -e "$path" ] || continue
        case $path in
        /tmp/.X11-unix/X*) lock=/tmp/.X${path#/tmp/.X11-unix/X}-lock ;;
        /tmp/.X*-lock) lock=$path ;;
        *) lock= ;;
        esac
        [ -z "$lock" ] || [ ! -e "$lock" ] || [ "$(lock_pid "$lock")" = "$pid" ] || continue
        echo "$path"
    done
}

# True when the lock or socket at $1 still has a live owner: a lock holds its owner's process
# id; a socket is owned while a process listens on it.
owned() {
    case $1 in
    /tmp/.X*-lock) [ -f "$1" ] && kill -0 "$(lock_pid "$1")" 2>/dev/null ;;
    *) awk -v path="$1" '$NF == path { found = 1 } END { exit !found }' /proc/net/unix ;;
    esac
}

# The process ids of the run still running, and what each runs.
run_processes() {
    grep -lzxF "TMPDIR=$root/tmp" /proc/[0-9]*/environ 2>/dev/null | while read -r environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}

case $phase in
before)
    rm -rf "$root"
    mkdir -m 0755 "$root"
    mkdir -m 1777 "$root/tmp" # as /tmp: a test's child that drops to "nobody" may write there
    mkdir -m 0700 "$root/runtime"
    # What Qt remembers between runs (a file dialog's folder, history and view) stays with the
    # run: tests neither read the user's nor write into it.
    mkdir -p -m 0700 "$root/home/config" "$root/home/data" "$root/home/cache" "$root/home/state"
    : >"$root/made"
    ;;
after)
    [ -d "$root/tmp" ] || { echo "no test run to check: $root/tmp is missing" >&2; exit 1; }
    status=0
    # A test's last process may still be on its way out: wait for the run's processes to end.
    deadline=$((SECONDS + 20))
    while [ -n "$(run_processes)" ] && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.2
    done
    if [ -n "$(run_processes)" ]; then
        echo "processes of the test run still running after 20 seconds:" >&2
        run_processes | sed 's/^/  /' >&2
        status=1
    fi
    left=$(find "$root/tmp" "$root/runtime" -mindepth 1 -maxdepth 2 | sort)
    if [ -n "$left" ]; then
        echo "the test run left these in its temporary folders:" >&2
        echo "$left" | sed 's/^/  /' >&2
        status=1
    fi
    stale_now() {
        made_by_run | while read -r path; do
            owned "$path" || echo "$path"
        done
    }
    # An X server on its way out stops listening a moment before it removes its socket.
    deadline=$((SECONDS + 10))
    stale=$(stale_now)
    while [ -n "$stale" ] && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.2
        stale=$(stale_now)
    done
    if [ -n "$stale" ]; then
        echo "the test run left these locks and sockets, whose owners have ended:" >&2
        echo "$stale" | sed 's/^/  /' >&2
        status=1
    fi
    others=$(x_and_ice | comm -23 - <(made_by_run | sort) | while read -r path; do
        owned "$path" || echo "$path"
    done)
    if [ -n "$others" ]; then
        echo "not judged, as no test of the run made them: these locks and sockets of ended owners"
        echo "$others" | sed 's/^/  /'
    fi
    rm -rf "$root"
    exit "$status"
    ;;
*)
    echo "usage: leftovers.sh before|after ROOT" >&2
    exit 2
    ;;
esac
