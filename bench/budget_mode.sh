#!/usr/bin/env bash
# Budget mode of ris (quenor-select --algorithm ris --budget K) on each graph
# and K: the seeds' spread as quenor-evaluate finds it on 20,000 samples of
# random seed 7, the record's spread, the certified ratio, the RR sets and
# the selection's seconds (the record's phases; the median of RUNS runs).
# With a second build the two run in turn (new, old, new, old, ...), so that
# a drift in the machine's load hits both alike, and the line adds the
# other's evaluated spread and seconds and the ratio of the seconds.
# Usage: [THREADS=1] [RUNS=5] [KS="1 10 50 100"] [GRAPHS="nethept soc-slashdot0902"]
#        [MODEL="ic wc"] [FLAGS="--epsilon 0.05"] [QUENOR_DATA=<graphs folder, default ../shared/data>]
#        bench/budget_mode.sh <build> [<other build>]
set -euo pipefail
new="$1"
old="${2:-}"
threads=${THREADS:-1}
runs=${RUNS:-5}
ks=${KS:-"1 10 50 100"}
graphs=${GRAPHS:-"nethept soc-slashdot0902"}
read -r model setting <<<"${MODEL:-ic wc}"
data=${QUENOR_DATA:-$(dirname "$0")/../../shared/data}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
select_once() {  # build graph K tag: the selection's seconds
    # shellcheck disable=SC2086
    "$1/quenor-select" --graph "$2" --model "$model" --probabilities "$setting" --algorithm ris --budget "$3" \
        --threads "$threads" ${FLAGS:-} --json "$work/$4.json" --seeds-out "$work/$4.seeds" > /dev/null 2>&1
    python3 -c "import json; print(json.load(open('$work/$4.json'))['phases']['selection_seconds'])"
}
evaluated() {  # graph tag: the mean spread of the seeds on 20,000 samples
    "$new/quenor-evaluate" --graph "$1" --model "$model" --probabilities "$setting" --samples 20000 --random-seed 7 \
        --seeds "$work/$2.seeds" --json "$work/$2.eval.json" > /dev/null 2>&1
    python3 -c "import json; print('%.1f' % json.load(open('$work/$2.eval.json'))['mean'])"
}
echo "$model $setting, $threads threads, ${runs} runs, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
printf '%-18s %4s %10s %10s %6s %9s %9s' graph K evaluated record ratio sets seconds
[ -n "$old" ] && printf ' %10s %9s %7s' other_eval other_s speedup
printf '\n'
for g in $graphs; do
    file="$data/$g/$g.txt"
    for K in $ks; do
        nt=() ot=()
        for _ in $(seq "$runs"); do
            nt+=("$(select_once "$new" "$file" "$K" new)")
            [ -n "$old" ] && ot+=("$(select_once "$old" "$file" "$K" old)")
        done
        read -r spread ratio sets < <(python3 -c "import json; r = json.load(open('$work/new.json')); x = r['ris']
print('%.1f %.3f %d' % (r['spread'], x['approximation'], r['rr_sets']))")
        ns=$(printf '%s\n' "${nt[@]}" | median)
        printf '%-18s %4s %10s %10s %6s %9s %9.4f' "$g" "$K" "$(evaluated "$file" new)" "$spread" "$ratio" "$sets" "$ns"
        if [ -n "$old" ]; then
            os=$(printf '%s\n' "${ot[@]}" | median)
            printf ' %10s %9.4f %7.2f' "$(evaluated "$file" old)" "$os" "$(awk -v a="$os" -v b="$ns" 'BEGIN { print a / b }')"
        fi
        printf '\n'
    done
done
