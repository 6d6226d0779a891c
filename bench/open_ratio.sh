#!/usr/bin/env bash
# How much faster a run opens a graph's binary store than it reads the same
# graph's text, for every front end: the loading phase of each run's record
# (phases.loading_seconds), from the text and from the store, and their
# ratio. The runs, each short after its load:
#   select degree   quenor-select --algorithm degree --budget 1 --samples 1 (ic, wc)
#   select ris      quenor-select --algorithm ris --target J (ic, wc; the in-edges)
#   evaluate ic     quenor-evaluate --seed-list 0 --samples 1 (ic, wc)
#   evaluate lt     quenor-evaluate --seed-list 0 --samples 1 (lt, indegree)
#   python          quenor.Graph.from_file then quenor.evaluate as above (ic, wc):
#                   from_file's seconds plus the call's loading phase
# quenor-sweep runs quenor-select, whose rows these are. The text is a graph
# data file or an edge list; the store its conversion (quenor-import
# --binary) or quenor-generate's pair of the two. Each pair runs text then
# store, alternated ROUNDS times (default 3); the row gives the medians.
# Usage: bench/open_ratio.sh <build dir> <text> <store> [threads]
# Environment: ROUNDS; OPEN_TARGET (J of the ris row, default 1000).
set -euo pipefail
build=$(cd "$1" && pwd)
text=$2
store=$3
threads=${4:-$(nproc)}
rounds=${ROUNDS:-3}
target=${OPEN_TARGET:-1000}
work=$(mktemp -d "${TMPDIR:-/tmp}/quenor-open-XXXXXX")
trap 'rm -rf "$work"' EXIT

loading() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["phases"]["loading_seconds"])' "$1"; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One run of a front end on a graph; prints its loading seconds.
run() {
    local how=$1 graph=$2
    local common=(--graph "$graph" --threads "$threads" --json "$work/r.json")
    case $how in
    "select degree") "$build/quenor-select" "${common[@]}" --model ic --probabilities wc --algorithm degree \
        --budget 1 --samples 1 > /dev/null ;;
    "select ris") "$build/quenor-select" "${common[@]}" --model ic --probabilities wc --algorithm ris \
        --target "$target" > /dev/null ;;
    "evaluate ic") "$build/quenor-evaluate" "${common[@]}" --model ic --probabilities wc --seed-list 0 \
        --samples 1 > /dev/null ;;
    "evaluate lt") "$build/quenor-evaluate" "${common[@]}" --model lt --probabilities indegree --seed-list 0 \
        --samples 1 > /dev/null ;;
    python)
        PYTHONPATH="$build/python" /usr/bin/python3 - "$graph" "$threads" <<'EOF'
import sys, time, quenor
t = time.perf_counter()
g = quenor.Graph.from_file(sys.argv[1])
opened = time.perf_counter() - t
r = quenor.evaluate(g, [0], model="ic", probabilities="wc", samples=1, threads=int(sys.argv[2]))
print(opened + r["phases"]["loading_seconds"])
EOF
        return ;;
    esac
    loading "$work/r.json"
}

printf "# text %s (%s bytes), store %s (%s bytes); %s threads, medians of %s alternated pairs\n" \
    "$text" "$(stat -c %s "$text")" "$store" "$(stat -c %s "$store")" "$threads" "$rounds"
printf "%-16s %10s %10s %8s\n" run text_s store_s ratio
for how in "select degree" "select ris" "evaluate ic" "evaluate lt" python; do
    : > "$work/t"
    : > "$work/s"
    for ((i = 0; i < rounds; ++i)); do
        run "$how" "$text" >> "$work/t"
        run "$how" "$store" >> "$work/s"
    done
    t=$(median < "$work/t")
    s=$(median < "$work/s")
    printf "%-16s %10.3f %10.3f %7.1fx\n" "$how" "$t" "$s" "$(awk -v a="$t" -v b="$s" 'BEGIN {print a / b}')"
done
