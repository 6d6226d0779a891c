#!/usr/bin/env bash
# Wall seconds of whole distributed runs on one machine: R ranks x 1 thread
# against 1 rank x R threads, each pair run in turn so that a drift of the
# machine's speed hits both, and the ratio per pair (above 1: ranks slower).
# Every run's record must be the same apart from timings, processes and
# threads; the script stops if one differs.
# Usage: bench/mpi_scaling.sh [build dir with -DQUENOR_MPI=ON] [pairs]
#   default build-mpi and 3 pairs; run from the repository root, with the
#   graphs under $QUENOR_DATA (default ../shared/data).
# Workloads: algorithm 1 (greedy, IC, levels) on NetHEPT with 20 samples and
# target 2000 (one seed: the one-node estimates are the work), and
# quenor-evaluate of ten seeds with 100,000 samples on soc-Slashdot0902
# under IC with the wc probabilities.
set -euo pipefail
build=${1:-build-mpi}
pairs=${2:-3}
data=${QUENOR_DATA:-../shared/data}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl_vader_single_copy_mechanism=none
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

greedy=("$build/quenor-select" --graph "$data/nethept/nethept.txt" --model ic --probabilities levels
        --algorithm greedy --target 2000 --samples 20)
evaluate=("$build/quenor-evaluate" --graph "$data/soc-slashdot0902/soc-slashdot0902.txt" --model ic
          --probabilities wc --seed-list 0,1,2,3,4,5,6,7,8,9 --samples 100000)

# run <ranks> <threads> <command...>: prints the wall seconds.
run() {
    local ranks=$1 threads=$2
    shift 2
    local start end
    start=$(date +%s.%N)
    OMP_NUM_THREADS=$threads mpirun --oversubscribe --bind-to none -np "$ranks" "$@" --json "$work/record.json" \
        > /dev/null
    end=$(date +%s.%N)
    jq -S 'del(.wall_seconds, .cpu_seconds, .peak_rss_bytes, .phases, .processes, .threads)' "$work/record.json" \
        > "$work/now.json"
    if [ -f "$work/first.json" ]; then
        cmp -s "$work/first.json" "$work/now.json" || { echo "records differ at $ranks x $threads" >&2; exit 1; }
    else
        mv "$work/now.json" "$work/first.json"
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "cores: $(nproc); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in greedy evaluate; do
    declare -n cmd=$name
    rm -f "$work/first.json"
    one=()
    for ((p = 0; p < pairs; ++p)); do one+=("$(run 1 1 "${cmd[@]}")"); done
    printf '%-9s 1 rank x 1 thread: median %s s (%s)\n' "$name" "$(printf '%s\n' "${one[@]}" | median)" "${one[*]}"
    for r in 2 4; do
        ratios=()
        ranks_s=()
        threads_s=()
        for ((p = 0; p < pairs; ++p)); do
            a=$(run "$r" 1 "${cmd[@]}")
            b=$(run 1 "$r" "${cmd[@]}")
            ranks_s+=("$a")
            threads_s+=("$b")
            ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
        done
        printf '%-9s %d ranks x 1 thread: median %s s; 1 rank x %d threads: median %s s; ratio per pair %s, median %s\n' \
            "$name" "$r" "$(printf '%s\n' "${ranks_s[@]}" | median)" "$r" "$(printf '%s\n' "${threads_s[@]}" | median)" \
            "${ratios[*]}" "$(printf '%s\n' "${ratios[@]}" | median)"
    done
    unset -n cmd
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
