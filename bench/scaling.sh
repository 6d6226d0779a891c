#!/usr/bin/env bash
# Wall and CPU seconds of whole Quenor runs at several thread counts.
# Usage: bench/scaling.sh <Quenor> <graph file> "<alg> <model> <J> <sample_n>" ...
# Example: bench/scaling.sh build/Quenor ../shared/data/nethept/nethept.txt "7 1 0 200" "2 1 50 20"
set -euo pipefail
quenor=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
graph=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
read -r n m < <(head -n 1 "$graph")
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-22s %8s %10s %10s %8s %s\n' "alg model J sample_n" threads wall_s cpu_s speedup result
for run in "$@"; do
    read -r alg model J samples <<<"$run"
    printf '%s %s %s %s %s 0.5 %s %s\n' "$graph" "$n" "$m" "$J" "$samples" "$alg" "$model" > "$work/config.txt"
    base=""
    for t in 1 2 4 "$cores"; do
        start=$(date +%s.%N)
        (cd "$work" && OMP_NUM_THREADS=$t "$quenor" 1 > stdout)
        end=$(date +%s.%N)
        wall=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        cpu=$(head -n 1 "$work/statistic.txt")
        [ -n "$base" ] || base=$wall
        printf '%-22s %8s %10.3f %10s %8.2f %s\n' "$run" "$t" "$wall" "$cpu" "$(awk -v a="$base" -v b="$wall" 'BEGIN { print a / b }')" \
            "$(cat "$work/quenor.txt") $(md5sum < "$work/stdout" | cut -c1-8) $(tail -n 1 "$work/statistic.txt")"
    done
done
