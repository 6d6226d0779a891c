#!/usr/bin/env bash
# The distributed build under mpirun: for every algorithm, ris and the
# evaluation, the run record on 1, 2 and 3 ranks with 1 or 2 threads each is
# the same as on one rank with one thread, apart from the timings and the
# processes and threads; and a rank that cannot read its graph or reads other
# seeds, or fails on its own, ends the job with status 1, its message and no
# output, without hanging.
# Usage: tests/mpi_identity.sh <quenor-select> <quenor-evaluate> <mpiexec> <repository root>
set -uo pipefail
select_bin=$1 evaluate_bin=$2 mpiexec=$3 root=$4
# Root in a container: OpenMPI refuses root without these, and the kernel's
# cross-memory attach may be denied.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl_vader_single_copy_mechanism=none OMPI_MCA_rmaps_base_oversubscribe=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mpi() { timeout 120 "$mpiexec" --oversubscribe --bind-to none "$@"; }

# The record without the fields that may differ, as one canonical text.
canonical() {
    python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))
for k in ("peak_rss_bytes", "phases", "provenance", "processes", "threads"):
    r.pop(k, None)
def untimed(v):  # the seconds of a phase at any depth (a realization'"'"'s, say)
    if isinstance(v, dict):
        return {k: untimed(x) for k, x in v.items() if not k.endswith("_seconds")}
    return [untimed(x) for x in v] if isinstance(v, list) else v
print(json.dumps(untimed(r), sort_keys=True))' "$1"
}

# same <label> <program> <args...>: every split against 1 rank x 1 thread.
same() {
    local label=$1 bin=$2
    shift 2
    local want got ranks threads
    if ! OMP_NUM_THREADS=1 mpi -np 1 "$bin" "$@" --json "$work/r.json" >/dev/null 2>"$work/err"; then
        echo "FAIL $label: 1 x 1 failed: $(cat "$work/err")"
        failures=$((failures + 1))
        return
    fi
    want=$(canonical "$work/r.json")
    for split in "1 2" "2 1" "2 2" "3 1" "3 2"; do
        read -r ranks threads <<<"$split"
        rm -f "$work/r.json"
        if ! OMP_NUM_THREADS=$threads mpi -np "$ranks" "$bin" "$@" --json "$work/r.json" >/dev/null 2>"$work/err"; then
            echo "FAIL $label: $ranks x $threads failed: $(cat "$work/err")"
            failures=$((failures + 1))
            continue
        fi
        got=$(canonical "$work/r.json")
        if [ "$got" != "$want" ]; then
            echo "FAIL $label: $ranks ranks x $threads threads differs"
            diff <(echo "$want" | tr ',' '\n') <(echo "$got" | tr ',' '\n') | head -n 10
            failures=$((failures + 1))
        elif [ "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["processes"])' "$work/r.json")" != "$ranks" ]; then
            echo "FAIL $label: the record does not say $ranks processes"
            failures=$((failures + 1))
        fi
    done
    echo "ok   $label"
}

# A golden-size graph, with sample counts that make the runner split the
# larger plans over the ranks.
g=(--graph "$root/tests/golden/alg5-ic/005-alg-5-model-1-n-148-m-491-j-26-sample-n-59/in/g.txt")
same "greedy ic" "$select_bin" "${g[@]}" --model ic --algorithm greedy --target 30 --samples 1000
same "greedy lt" "$select_bin" "${g[@]}" --model lt --algorithm greedy --target 30 --samples 1000
same "instance-greedy ic" "$select_bin" "${g[@]}" --model ic --algorithm instance-greedy --target 20 --samples 1000
same "instance-greedy lt" "$select_bin" "${g[@]}" --model lt --algorithm instance-greedy --target 20 --samples 30
same "random ic" "$select_bin" "${g[@]}" --model ic --algorithm random --target 30 --samples 5000
same "degree lt" "$select_bin" "${g[@]}" --model lt --algorithm degree --target 30 --samples 5000
same "centrality ic" "$select_bin" "${g[@]}" --model ic --algorithm centrality --target 30 --samples 5000
same "brute-force ic" "$select_bin" "${g[@]}" --model ic --algorithm brute-force --target 3 --samples 500
same "full-coverage" "$select_bin" "${g[@]}" --model ic --algorithm full-coverage --target 1 --samples 5000
same "ris ic" "$select_bin" "${g[@]}" --model ic --algorithm ris --target 40
same "ris lt" "$select_bin" "${g[@]}" --model lt --algorithm ris --target 40
same "asti ic" "$select_bin" "${g[@]}" --model ic --probabilities wc --algorithm asti --target 30 --batch 2 \
    --realizations 7 --compare ris
same "asti lt" "$select_bin" "${g[@]}" --model lt --algorithm asti --target 30 --realizations 5
same "evaluate ic" "$evaluate_bin" "${g[@]}" --model ic --seed-list 0,5,9 --samples 20000
same "evaluate lt" "$evaluate_bin" "${g[@]}" --model lt --seed-list 0,5,9 --samples 20000
# Lazy samples on the counter-based stream.
same "greedy ic wc" "$select_bin" "${g[@]}" --model ic --probabilities wc --algorithm greedy --target 30 --samples 5000
same "full-coverage trivalency" "$select_bin" "${g[@]}" --model ic --probabilities trivalency --algorithm full-coverage --target 1 --samples 5000
same "evaluate ic uniform" "$evaluate_bin" "${g[@]}" --model ic --probabilities uniform:0.1 --seed-list 0,5,9 --samples 20000

# A real graph, when the shared data is there.
real=${QUENOR_DATA:-$root/../shared/data}/ca-grqc/ca-grqc.txt
if [ -f "$real" ]; then
    r=(--graph "$real")
    same "ca-GrQc greedy ic" "$select_bin" "${r[@]}" --model ic --algorithm greedy --target 300 --samples 3
    same "ca-GrQc instance-greedy ic" "$select_bin" "${r[@]}" --model ic --algorithm 2 --target 100 --samples 20
    same "ca-GrQc full-coverage" "$select_bin" "${r[@]}" --model ic --algorithm 7 --target 1 --samples 200
    same "ca-GrQc ris lt" "$select_bin" "${r[@]}" --model lt --algorithm ris --target 500
    same "ca-GrQc evaluate lt" "$evaluate_bin" "${r[@]}" --model lt --seed-list 1,2,3 --samples 3000
else
    echo "skip ca-GrQc: $real not found (set QUENOR_DATA to the folder of the real graphs)"
fi

# fails <label> <expected message part> <mpiexec arguments...>: status 1,
# the message, and neither the record nor the seeds file written.
fails() {
    local label=$1 message=$2
    shift 2
    rm -f "$work/out.json" "$work/seeds.txt"
    OMP_NUM_THREADS=1 mpi "$@" >/dev/null 2>"$work/err"
    local status=$?
    if [ "$status" != 1 ] || ! grep -qF -- "$message" "$work/err" || [ -e "$work/out.json" ] || [ -e "$work/seeds.txt" ]; then
        echo "FAIL $label: status $status, output $(ls "$work" | tr '\n' ' '), standard error:"
        cat "$work/err"
        failures=$((failures + 1))
    else
        echo "ok   $label"
    fi
}
outs=(--json "$work/out.json" --seeds-out "$work/seeds.txt")
run=(--model ic --algorithm greedy --target 5 --samples 2000)
fails "every rank lacks the graph" "$work/missing.txt" \
    -np 3 "$select_bin" --graph "$work/missing.txt" "${run[@]}" "${outs[@]}"
# One launch, two programs (MPMD): ranks 1 and 2 are given a file that does not exist.
fails "ranks 1 and 2 lack the graph" "rank 1 of 3: " \
    -np 1 "$select_bin" "${g[@]}" "${run[@]}" "${outs[@]}" : \
    -np 2 "$select_bin" --graph "$work/missing.txt" "${run[@]}" "${outs[@]}"
# The same graph with one more blank line: a copy that differs on one node.
{ cat "${g[1]}"; echo; } >"$work/other.txt"
fails "rank 1 reads another file" "every rank must read the same file" \
    -np 1 "$select_bin" "${g[@]}" "${run[@]}" "${outs[@]}" : \
    -np 1 "$select_bin" --graph "$work/other.txt" "${run[@]}" "${outs[@]}"
fails "rank 2 cannot read its seeds" "rank 2 of 3: " \
    -np 2 "$evaluate_bin" "${g[@]}" --model ic --seed-list 0,5 --samples 20000 --json "$work/out.json" : \
    -np 1 "$evaluate_bin" "${g[@]}" --model ic --seeds "$work/missing.txt" --samples 20000 --json "$work/out.json"
# Every input a rank reads itself is compared: rank 1 given other seeds.
fails "rank 1 reads other seeds" "every rank must read the same input" \
    -np 1 "$evaluate_bin" "${g[@]}" --model ic --seed-list 0,5 --samples 20000 --json "$work/out.json" : \
    -np 1 "$evaluate_bin" "${g[@]}" --model ic --seed-list 0,6 --samples 20000 --json "$work/out.json"
printf '0\n5\n' >"$work/s1.txt"
printf '0\n5 9\n' >"$work/s2.txt"
fails "rank 1 reads another seed file" "every rank must read the same input" \
    -np 1 "$evaluate_bin" "${g[@]}" --model ic --seeds "$work/s1.txt" --samples 20000 --json "$work/out.json" : \
    -np 1 "$evaluate_bin" "${g[@]}" --model ic --seeds "$work/s2.txt" --samples 20000 --json "$work/out.json"
# A rank that fails outside every agreement (here on its own arguments, while
# the others go on to load the graph) ends the whole job, naming itself,
# instead of leaving the others waiting for it.
fails "rank 1 fails on its own" "rank 1 of 2: " \
    -np 1 "$evaluate_bin" "${g[@]}" --model ic --seed-list 0,5 --samples 20000 --json "$work/out.json" : \
    -np 1 "$evaluate_bin" "${g[@]}" --model ic --seed-list 0,5 --samples 20000 --confidence 2 --json "$work/out.json"

# Every flag that changes the answer is compared before any work: a rank given
# another value ends the job with status 1, naming the flag and the ranks,
# rather than mixing answers, waiting forever (ris's --epsilon) or aborting
# inside a gather (ris's --target). Flags that change nothing (--threads, the
# outputs) may differ.
differs() {
    local label=$1 message=$2 bin=$3 common=$4 own0=$5 own1=$6 out=("${outs[@]}")
    [ "$bin" = "$select_bin" ] || out=(--json "$work/out.json")
    # shellcheck disable=SC2086
    fails "$label" "$message" -np 1 "$bin" "${g[@]}" $common $own0 "${out[@]}" : \
        -np 1 "$bin" "${g[@]}" $common $own1 "${out[@]}"
}
# label | message | program | common flags | rank 0's | rank 1's
# (read from descriptor 3: mpirun reads standard input)
while IFS='|' read -r -u 3 label message bin common own0 own1; do
    [ -n "$label" ] || continue
    case $bin in select) bin=$select_bin ;; evaluate) bin=$evaluate_bin ;; esac
    differs "$label" "$message" "$bin" "$common" "$own0" "$own1"
done 3<<'CASES'
ris --epsilon|--epsilon: rank 0 has 0.1, rank 1 has 0.2;|select|--model ic --algorithm ris --target 40|--epsilon 0.1|--epsilon 0.2
ris --target|--target: rank 0 has 40, rank 1 has 41;|select|--model ic --algorithm ris|--target 40|--target 41
ris --deadline|--deadline: rank 0 has none, rank 1 has 3;|select|--model ic --algorithm ris --target 40||--deadline 3
greedy --random-seed|--random-seed: rank 0 has 1, rank 1 has 2;|select|--model ic --algorithm greedy --target 5 --samples 200|--random-seed 1|--random-seed 2
greedy --probability-seed|--probability-seed: rank 0 has 1, rank 1 has 3;|select|--model ic --probabilities trivalency --algorithm greedy --target 5 --samples 200||--probability-seed 3
asti --target|--target: rank 0 has 30, rank 1 has 31;|select|--model ic --algorithm asti --realizations 3|--target 30|--target 31
ris or asti|--algorithm: rank 0 has ris, rank 1 has asti;|select|--model ic --target 30|--algorithm ris|--algorithm asti
--compare on one rank|--compare: rank 0 has none, rank 1 has ris;|select|--model ic --algorithm asti --target 30 --realizations 3||--compare ris
--samples|--samples: rank 0 has 200, rank 1 has 300;|select|--model ic --algorithm greedy --target 5|--samples 200|--samples 300
--model|--model: rank 0 has ic, rank 1 has lt;|select|--algorithm ris --target 30|--model ic|--model lt
evaluate --confidence|--confidence: rank 0 has 0.95, rank 1 has 0.9;|evaluate|--model ic --seed-list 0,5 --samples 2000||--confidence 0.9
evaluate --target|--target: rank 0 has none, rank 1 has 7;|evaluate|--model ic --seed-list 0,5 --samples 2000||--target 7
CASES
# The algorithm by its number is the same request as by its name, and other
# thread counts are no other request.
rm -f "$work/out.json"
if OMP_NUM_THREADS=1 mpi -np 1 "$select_bin" "${g[@]}" --model ic --algorithm 1 --target 5 --samples 200 --threads 1 \
    --json "$work/out.json" : -np 1 "$select_bin" "${g[@]}" --model ic --algorithm greedy --target 5 --samples 200 \
    --threads 2 >/dev/null 2>"$work/err" && [ -s "$work/out.json" ]; then
    echo "ok   the same request in other words"
else
    echo "FAIL the same request in other words: $(cat "$work/err")"
    failures=$((failures + 1))
fi
# The graph mismatch names each rank's own file.
fails "rank 1's file named as its own" "rank 1 read $work/other.txt as" \
    -np 1 "$select_bin" "${g[@]}" "${run[@]}" "${outs[@]}" : \
    -np 1 "$select_bin" --graph "$work/other.txt" "${run[@]}" "${outs[@]}"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
