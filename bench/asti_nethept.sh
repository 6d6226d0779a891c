#!/usr/bin/env bash
# Adaptive seed minimization on NetHEPT under IC with the wc probabilities:
# for each J (a percentage of n) and batch size b, asti's mean seeds (with
# the 95% interval, min and max), the RR sets it draws and its selection
# seconds per realization. Given a second quenor-select, the two builds run
# in turn ROUNDS times each (old, new, old, new, ...) so that their speed is
# compared side by side on the same machine at the same time, and the last
# column is old seconds / new seconds per realization.
# With COMPARE_RIS=1 each b = 1 run also plays ris's certified set in the
# same realizations (asti --compare ris): its size and the seeds each
# realization needs of it.
# s/real is the selection's wall time over the realizations: on one thread
# the sum of their own times; on several, realizations run side by side.
# Usage: [REALIZATIONS=20] [THREADS=1] [BATCHES="1 4 16"] [PERCENTS="5"]
#        [ROUNDS=1] [COMPARE_RIS=0]
#        bench/asti_nethept.sh <quenor-select> [<old quenor-select>]
#        [graph file, default $QUENOR_DATA/nethept/nethept.txt]
set -euo pipefail
new=$1
old=${2:-}
graph=${3:-${QUENOR_DATA:-$(dirname "$0")/../../shared/data}/nethept/nethept.txt}
realizations=${REALIZATIONS:-20}
threads=${THREADS:-1}
rounds=${ROUNDS:-1}
read -r n _ < <(head -n 1 "$graph")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "graph $graph: n $n; $realizations realizations, $threads threads, $rounds rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %6s %4s %10s %13s %7s %7s %12s %10s %8s\n' build J b mean_seeds interval min-max reached rr_sets/real s/real old/new
# One run: prints its line and leaves its seconds per realization in $work/s.
run() {
    local label=$1 select=$2 J=$3 b=$4 compare=()
    [ "${COMPARE_RIS:-0}" = 1 ] && [ "$b" = 1 ] && compare=(--compare ris)
    "$select" --graph "$graph" --model ic --probabilities wc --algorithm asti --target "$J" --batch "$b" \
        --realizations "$realizations" --threads "$threads" "${compare[@]}" --json "$work/r.json" > /dev/null
    python3 - "$work/r.json" "$label" "$J" "$b" "$realizations" "$work/s" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
label, J, b, R = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
# The selection's wall time over the realizations (on one thread, the sum of
# their own times), so that builds whose records differ compare alike.
per = r["phases"]["selection_seconds"] / R
open(sys.argv[6], "w").write("%.9f\n" % per)
line = "%-5s %6s %4s %10.2f %13s %7s %7s %12.0f %10.4f" % (
    label, J, b, r["seeds_mean"], "%.2f-%.2f" % (r["seeds_ci"]["low"], r["seeds_ci"]["high"]),
    "%d-%d" % (r["seeds_min"], r["seeds_max"]), "all" if r["every_realization_reached"] else "not all",
    r["asti"]["rr_sets_drawn"] / R, per)
c = r.get("compare")
if c:
    needed = "%.2f" % c["seeds_needed_mean"] if c["seeds_needed_mean"] is not None else "-"
    line += "   ris %d seeds, %s needed, %d unreached" % (c["seed_count"], needed, c["realizations_not_reached"])
print(line, end="")
PY
}
for pct in ${PERCENTS:-5}; do
    J=$(( n * pct / 100 ))
    for b in ${BATCHES:-1 4 16}; do
        for ((k = 0; k < rounds; ++k)); do
            if [ -n "$old" ]; then
                run old "$old" "$J" "$b"
                echo
                old_s=$(cat "$work/s")
            fi
            run new "$new" "$J" "$b"
            if [ -n "$old" ]; then
                python3 -c "import sys; print(' %8.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$old_s" "$(cat "$work/s")"
            else
                echo
            fi
        done
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
