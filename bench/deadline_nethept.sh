#!/usr/bin/env bash
# Time-bounded seed minimization on NetHEPT under IC with the wc
# probabilities: the seeds ris certifies for J = 1% and 5% of n within
# T = 1, 2, 3, 5 rounds and without a deadline, the RR sets it drew, its
# selection's wall seconds and the record's CPU seconds, and the set's
# spread within T evaluated independently (quenor-evaluate, another random
# seed), with the 95% interval.
# Usage: [THREADS=4] [DEADLINES="1 2 3 5 none"] [PERCENTS="1 5"] [SAMPLES=10000] [MODEL="ic wc"]
#        bench/deadline_nethept.sh <build> [graph file]
set -euo pipefail
build=$1
graph=${2:-$(dirname "$0")/../../shared/data/nethept/nethept.txt}
threads=${THREADS:-4}
samples=${SAMPLES:-10000}
read -r model setting <<<"${MODEL:-ic wc}"
read -r n _ < <(head -n 1 "$graph")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "graph $graph: n $n; $model $setting; $threads threads; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| J | T | seeds | RR sets | wall s | CPU s | evaluated spread within T (95% interval) |"
echo "|---:|---:|---:|---:|---:|---:|---|"
for pct in ${PERCENTS:-1 5}; do
    J=$(( (n * pct + 99) / 100 ))  # the least count at or above pct% of n
    for T in ${DEADLINES:-1 2 3 5 none}; do
        deadline=()
        [ "$T" != none ] && deadline=(--deadline "$T")
        "$build/quenor-select" --graph "$graph" --model "$model" --probabilities "$setting" --algorithm ris \
            --target "$J" --threads "$threads" "${deadline[@]}" --json "$work/select.json" \
            --seeds-out "$work/seeds.txt" > /dev/null
        "$build/quenor-evaluate" --graph "$graph" --model "$model" --probabilities "$setting" --samples "$samples" \
            --random-seed 1000004 --threads "$threads" "${deadline[@]}" --seeds "$work/seeds.txt" \
            --json "$work/evaluate.json" > /dev/null
        python3 - "$work" "$J" "$T" <<'PY'
import json, sys
work, J, T = sys.argv[1:]
s = json.load(open(work + "/select.json"))
e = json.load(open(work + "/evaluate.json"))
print("| %s | %s | %d | %d | %.3f | %.3f | %.1f (%.1f to %.1f) |" % (
    J, T, s["seed_count"], s["ris"]["rr_sets"], s["phases"]["selection_seconds"], s["cpu_seconds"],
    e["mean"], e["ci"]["low"], e["ci"]["high"]))
PY
    done
done
