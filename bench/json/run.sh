#!/usr/bin/env bash
# --json show against plain show over 1,000 scheme files in one call, alternating: the median
# of the per-round time ratios and of the peak-memory ratios (GNU time's maximum resident set).
set -eu
build=${1:-build}
cli=$(realpath "$build/src/cli/zarnock-scheme")
count=${COUNT:-1000}
rounds=${ROUNDS:-7}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Files that differ, so that every value is shown and formatted.
for i in $(seq -w 1 "$count"); do head -c 221 /dev/urandom >"$dir/s$i.wsc"; done
cd "$dir"
files=(s*.wsc)

now() { date +%s%N; }
# Runs the program on every file; prints its time in microseconds and its peak memory in KiB.
measure() {
    local t0 t1
    t0=$(now)
    /usr/bin/time -f %M -o mem "$cli" "$@" "${files[@]}" >/dev/null
    t1=$(now)
    echo "$(( (t1 - t0) / 1000 )) $(cat mem)"
}
median() { sort -n | sed -n "$(( (rounds + 1) / 2 ))p"; }
ratio() { echo "$(($1 / 1000)).$(printf %03d $(($1 % 1000)))"; }
measure show >/dev/null
measure --json show >/dev/null
times=() memories=()
for _ in $(seq "$rounds"); do
    read -r ts ms < <(measure show)
    read -r tj mj < <(measure --json show)
    times+=("$((tj * 1000 / ts))")
    memories+=("$((mj * 1000 / ms))")
    echo "show $((ts / 1000)) ms, $ms KiB; --json show $((tj / 1000)) ms, $mj KiB"
done
time_ratio=$(printf '%s\n' "${times[@]}" | median)
memory_ratio=$(printf '%s\n' "${memories[@]}" | median)
echo "files: $count, rounds: $rounds"
verdict() { [ "$1" -le 2000 ] && echo "within 2" || echo "OVER 2"; }
echo "json/show time ratio (median): $(ratio "$time_ratio") ($(verdict "$time_ratio"))"
echo "json/show peak memory ratio (median): $(ratio "$memory_ratio") ($(verdict "$memory_ratio"))"
