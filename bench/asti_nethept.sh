#!/usr/bin/env bash
# Adaptive seed minimization on NetHEPT under IC with the wc probabilities:
# asti's mean seeds (with the 95% interval, min and max) and its CPU seconds
# per realization at J = 1%, 5% and 10% of n and b = 1, 4, 16, beside the
# size of the certified ris set for the same J and how many of its seeds each
# realization needs (asti --compare ris).
# Usage: [REALIZATIONS=100] [THREADS=4] [BATCHES="1 4 16"] [PERCENTS="1 5 10"]
#        bench/asti_nethept.sh <quenor-select> [graph file, default $QUENOR_DATA/nethept/nethept.txt]
set -euo pipefail
select=$1
graph=${2:-${QUENOR_DATA:-$(dirname "$0")/../../shared/data}/nethept/nethept.txt}
realizations=${REALIZATIONS:-100}
threads=${THREADS:-4}
read -r n _ < <(head -n 1 "$graph")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "graph $graph: n $n; $realizations realizations, $threads threads; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %4s %10s %17s %8s %12s %10s %10s %13s\n' J b mean_seeds interval min-max s/realiz ris_seeds ris_needed ris_unreached
for pct in ${PERCENTS:-1 5 10}; do
    J=$(( n * pct / 100 ))
    for b in ${BATCHES:-1 4 16}; do
        compare=()
        [ "$b" = 1 ] && compare=(--compare ris)
        "$select" --graph "$graph" --model ic --probabilities wc --algorithm asti --target "$J" --batch "$b" \
            --realizations "$realizations" --threads "$threads" "${compare[@]}" --json "$work/r.json" > /dev/null
        python3 - "$work/r.json" "$J" "$b" "$realizations" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
J, b, R = sys.argv[2], sys.argv[3], int(sys.argv[4])
cpu = r["cpu_seconds"]
c = r.get("compare")
ris = (str(c["seed_count"]), "%.2f" % c["seeds_needed_mean"] if c["seeds_needed_mean"] is not None else "-",
       str(c["realizations_not_reached"])) if c else ("", "", "")
print("%6s %4s %10.2f %17s %8s %12.3f %10s %10s %13s" % (
    J, b, r["seeds_mean"], "%.2f-%.2f" % (r["seeds_ci"]["low"], r["seeds_ci"]["high"]),
    "%d-%d" % (r["seeds_min"], r["seeds_max"]), cpu / R, *ris))
PY
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "s/realiz: the run's CPU seconds over the realizations (with --compare, ris's own run included)"
