#!/usr/bin/env bash
# check over 10,000 scheme files in one call, against cat reading the same files, alternating;
# prints the median of the per-round time ratios.
set -eu
build=${1:-build}
cli=$(realpath "$build/src/cli/zarnock-scheme")
count=${COUNT:-10000}
rounds=${ROUNDS:-7}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for i in $(seq -w 1 "$count"); do cp data/default.wsc "$dir/s$i.wsc"; done
cd "$dir"
files=(s*.wsc)

now() { date +%s%N; }
ratios=()
cat "${files[@]}" >/dev/null
"$cli" check "${files[@]}"
for _ in $(seq "$rounds"); do
    t0=$(now); cat "${files[@]}" >/dev/null; t1=$(now)
    "$cli" check "${files[@]}"; t2=$(now)
    ratios+=("$(( (t2 - t1) * 1000 / (t1 - t0) ))")
    echo "cat $(( (t1 - t0) / 1000000 )) ms, check $(( (t2 - t1) / 1000000 )) ms"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n "$(( (rounds + 1) / 2 ))p")
echo "files: $count, rounds: $rounds"
echo "check/cat time ratio (median): $((median / 1000)).$(printf %03d $((median % 1000)))"
