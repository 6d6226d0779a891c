#!/usr/bin/env bash
# Two builds of one Google Benchmark program run in turn (old, new, old,
# new, ...) on the same filter, so that a drift in the machine's load hits
# both alike: each benchmark's real time per round from both, the new/old
# ratio of each pair, and the median ratio.
# Usage: [ROUNDS=5] [OMP_NUM_THREADS=...] bench/paired_bench.sh <old program> <new program> '<filter>' [min time]
# Example: bench/paired_bench.sh old/bench_diffusion build/bench_diffusion 'LtEstimate1000/(1|2|15)/'
set -euo pipefail
old="$1"
new="$2"
filter="$3"
min_time=${4:-0.3}
rounds=${ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times() {  # name,real_ms lines of one run
    "$1" --benchmark_filter="$filter" --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR > 1 && $1 ~ /^"/ {
            name = $1; gsub(/"/, "", name); sub(/\/real_time$/, "", name)
            t = $3 + 0; unit = $5; gsub(/"/, "", unit)  # real time
            if (unit == "ns") t /= 1e6; else if (unit == "us") t /= 1e3; else if (unit == "s") t *= 1e3
            printf "%s %.4f\n", name, t
        }'
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for r in $(seq "$rounds"); do
    times "$old" > "$work/old.$r"
    times "$new" > "$work/new.$r"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work"/old.* | awk '{print $1}' | awk '!seen[$0]++' > "$work/names"
printf '%-36s %s\n' benchmark "old_ms new_ms new/old per round; median new/old"
while read -r name; do
    line=""
    ratios=()
    for r in $(seq "$rounds"); do
        o=$(awk -v n="$name" '$1 == n {print $2}' "$work/old.$r")
        n=$(awk -v n="$name" '$1 == n {print $2}' "$work/new.$r")
        [ -n "$o" ] && [ -n "$n" ] || continue
        q=$(awk -v a="$o" -v b="$n" 'BEGIN { printf "%.3f", b / a }')
        ratios+=("$q")
        line+=" $o/$n=$q"
    done
    med=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
    printf '%-36s%s; median %s\n' "$name" "$line" "$med"
done < "$work/names"
