#!/usr/bin/env bash
# End-to-end runs of every algorithm (1-7) under both models on every graph
# data file of the shared data folder (../shared/data from the repository
# root), with the sanitizer build. Opt-in: not part of ctest or CI.
#
#   tests/real_graphs.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-asan and is configured with QUENOR_SANITIZE=ON
# and built when it holds no Quenor yet. Environment: QUENOR_DATA (the data
# folder), SAMPLE_N (samples per estimate, default 5), JOBS (parallel runs,
# default half the cores), OMP_NUM_THREADS (threads per run, default 2),
# LIMIT (seconds per run, default 120: twice the minute a run should take).
#
# Each run gets config.txt with the graph's own header counts and J = N/20
# (at least 10; brute force, algorithm 6, J = 10, since it tries every seed
# set of a size before the next), and must exit 0 within LIMIT seconds with
# nothing on standard error, no sanitizer report, a seed count in
# quenor.txt, two "%f" lines in statistic.txt and a final memory line
# (0.000000 unless the nominal counter passed 2^24, where single-precision
# rounding shows). Algorithms 1 and 5 first evaluate every node, at a cost
# of about n·m per sample, which under the sanitizers takes minutes where
# n·m passes 2·10^9 for algorithm 1 under model 1 (every IC sample draws m
# numbers: email-enron, soc-epinions1 and soc-slashdot0902 take 4 to 15
# minutes) and 2·10^10 otherwise (soc-slashdot0902 only); those runs are
# listed as skipped. Prints one line per run with its wall time; exits 1
# if any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-asan}"
DATA="${QUENOR_DATA:-../shared/data}"
SAMPLE_N="${SAMPLE_N:-5}"
JOBS="${JOBS:-$(( ($(nproc) + 1) / 2 ))}"
LIMIT="${LIMIT:-120}"
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-2}"

if [ ! -x "$BUILD/Quenor" ]; then
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENOR_SANITIZE=ON
    cmake --build "$BUILD" -j"$(nproc)" --target Quenor
fi
QUENOR="$(realpath "$BUILD/Quenor")"
DATA="$(realpath "$DATA")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:exitcode=86:log_path=$work/sanitizer"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86:log_path=$work/sanitizer"

# One run: graph file, algorithm, model. Prints "ok" or "FAIL" with details.
one_run() {
    local g="$1" alg="$2" model="$3"
    local name n m j dir start end secs problems=""
    name="$(basename "$g" .txt)"
    read -r n m <"$g"
    local cap=0
    [ "$alg" = 1 ] || [ "$alg" = 5 ] && cap=20000000000
    [ "$alg" = 1 ] && [ "$model" = 1 ] && cap=2000000000
    if [ "$cap" -gt 0 ] && [ $((n * m)) -gt "$cap" ]; then
        printf 'skip %-28s alg %s model %s  n %6s m %7s  (n·m above %s)\n' "$name" "$alg" "$model" "$n" "$m" "$cap"
        return
    fi
    j=$((n / 20))
    [ "$j" -ge 10 ] || j=10
    [ "$alg" = 6 ] && j=10
    dir="$work/$name-$alg-$model"
    mkdir -p "$dir"
    echo "$g $n $m $j $SAMPLE_N 0.5 $alg $model" >"$dir/config.txt"
    start=$(date +%s.%N)
    local rc=0
    (cd "$dir" && timeout "$LIMIT" "$QUENOR" 1 >stdout 2>stderr) || rc=$?
    end=$(date +%s.%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    [ "$rc" = 0 ] || problems+=" exit $rc"
    [ ! -s "$dir/stderr" ] || problems+=" stderr: $(head -c 200 "$dir/stderr")"
    grep -qxE -- '-?[0-9]+' "$dir/quenor.txt" 2>/dev/null || problems+=" quenor.txt malformed"
    [ "$(grep -cxE -- '-?[0-9]+\.[0-9]{6}' "$dir/statistic.txt" 2>/dev/null)" = 2 ] || problems+=" statistic.txt malformed"
    local mem
    mem="$(tail -n 1 "$dir/stdout" 2>/dev/null)"
    case "$mem" in
    "Memory: 0.000000") ;;
    Memory:*)
        # Only a counter that passed 2^24 may end off zero.
        awk 'NR == 2 && $1 + 0 < 16777216 { exit 1 }' "$dir/statistic.txt" || problems+=" $mem"
        ;;
    *) problems+=" no memory line" ;;
    esac
    if compgen -G "$work/sanitizer*" >/dev/null; then problems+=" sanitizer report"; fi
    local seeds
    seeds="$(cat "$dir/quenor.txt" 2>/dev/null)"
    if [ -z "$problems" ]; then
        printf 'ok   %-28s alg %s model %s  n %6s m %7s J %5s  seeds %6s  %6ss  %s\n' "$name" "$alg" "$model" "$n" "$m" "$j" "$seeds" "$secs" "$mem"
    else
        printf 'FAIL %-28s alg %s model %s  %6ss %s\n' "$name" "$alg" "$model" "$secs" "$problems"
    fi
    rm -rf "$dir"
}
export -f one_run
export QUENOR work SAMPLE_N LIMIT

# The converted graph data files: <dataset>/<name>.txt, not raw/ or id maps.
mapfile -t graphs < <(find "$DATA" -mindepth 2 -maxdepth 2 -name '*.txt' ! -name '*.idmap.*' | sort)
[ ${#graphs[@]} -gt 0 ] || { echo "no graph data files under $DATA" >&2; exit 1; }
t0=$(date +%s)
results="$(for g in "${graphs[@]}"; do for alg in 1 2 3 4 5 6 7; do for model in 1 2; do
    echo "$g $alg $model"; done; done; done |
    xargs -P "$JOBS" -n 3 bash -c 'one_run "$@"' _)"
echo "$results" | sort -k2,2 -k4,4n -k6,6n
total=$(echo "$results" | wc -l)
failed=$(echo "$results" | grep -c '^FAIL' || true)
skipped=$(echo "$results" | grep -c '^skip' || true)
if compgen -G "$work/sanitizer*" >/dev/null; then cat "$work"/sanitizer*; fi
echo "$((total - failed - skipped)) passed, $failed failed, $skipped skipped ($(( $(date +%s) - t0 ))s, $JOBS parallel runs of $OMP_NUM_THREADS threads)"
[ "$failed" = 0 ]
