#!/usr/bin/env bash
# Wall and CPU seconds of whole Quenor runs at several thread counts, with
# the speedup over one thread and the efficiency (speedup / threads).
# Usage: [THREADS="1 2 4 15"] bench/scaling.sh <Quenor> <graph file> "<alg> <model> <J> <sample_n>" ...
# Example: bench/scaling.sh build/Quenor data/nethept/nethept.txt "7 1 0 200" "1 1 6000 1000"
# Figures only mean something on an otherwise idle machine.
set -euo pipefail
quenor=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
graph=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
read -r n m < <(head -n 1 "$graph")
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
threads=${THREADS:-"1 2 4 $cores"}
printf '%-22s %8s %10s %10s %8s %6s %s\n' "alg model J sample_n" threads wall_s cpu_s speedup eff result
for run in "$@"; do
    read -r alg model J samples <<<"$run"
    printf '%s %s %s %s %s 0.5 %s %s\n' "$graph" "$n" "$m" "$J" "$samples" "$alg" "$model" > "$work/config.txt"
    base=""
    for t in $threads; do
        start=$(date +%s.%N)
        (cd "$work" && OMP_NUM_THREADS=$t "$quenor" 1 > stdout)
        end=$(date +%s.%N)
        wall=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        cpu=$(head -n 1 "$work/statistic.txt")
        [ -n "$base" ] || base=$(awk -v w="$wall" -v t="$t" 'BEGIN { print w * t }')  # one thread's wall, ideally
        speedup=$(awk -v a="$base" -v b="$wall" 'BEGIN { print a / b }')
        printf '%-22s %8s %10.3f %10s %8.2f %6.2f %s\n' "$run" "$t" "$wall" "$cpu" "$speedup" \
            "$(awk -v s="$speedup" -v t="$t" 'BEGIN { print s / t }')" \
            "$(cat "$work/quenor.txt") $(md5sum < "$work/stdout" | cut -c1-8) $(tail -n 1 "$work/statistic.txt")"
    done
done
