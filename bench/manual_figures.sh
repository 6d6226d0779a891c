#!/usr/bin/env bash
# The figures the manual quotes that no other script of bench/ or examples/
# makes, from whole runs of one build, printed in the form the pages give
# them: the NetHEPT example of docs/command-line.md (its commands as the page
# shows them), the budget table beside it, and the few-samples warning and
# StaticGreedy figures of docs/algorithms.md. Seeds and spreads depend on
# the build alone; times on the machine and its load.
# Usage: [THREADS=6] [QUENOR_DATA=<graphs folder, default ../shared/data>]
#        bench/manual_figures.sh <build> [example|budget|samples ...]
set -euo pipefail
build="$1"
shift
parts=${*:-example budget samples}
threads=${THREADS:-6}
data=${QUENOR_DATA:-$(dirname "$0")/../../shared/data}
nethept="$data/nethept/nethept.txt"
slashdot="$data/soc-slashdot0902/soc-slashdot0902.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
select=("$build/quenor-select" --threads "$threads" --model ic --probabilities wc)
evaluate=("$build/quenor-evaluate" --threads "$threads" --model ic --probabilities wc)
field() {  # file python-expression of r: the record's value
    python3 -c "import json; r = json.load(open('$1')); print($2)"
}
echo "# $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $threads threads"

for part in $parts; do
    case "$part" in
    example)
        echo "## docs/command-line.md: Example: NetHEPT under the weighted cascade"
        "${select[@]}" --graph "$nethept" --algorithm greedy --target 200 --samples 100 --json "$work/select.json" \
            --seeds-out "$work/seeds.txt"
        echo "spread_after_each: $(field "$work/select.json" "', '.join('%.2f' % x for x in r['spread_after_each'])")"
        "${evaluate[@]}" --graph "$nethept" --seeds "$work/seeds.txt" --samples 10000 --random-seed 2 --target 200 \
            --json "$work/eval.json"
        echo "short of 200 by $(field "$work/eval.json" "'%.1f' % ((200 - r['mean']) / r['stderr'])") standard errors"
        "${select[@]}" --graph "$nethept" --algorithm ris --target 200 --json "$work/ris.json" \
            --seeds-out "$work/ris-seeds.txt"
        echo "lower bound $(field "$work/ris.json" "'%.1f' % r['ris']['lower_bound']"); rounds (sets of each collection):" \
            "$(field "$work/ris.json" "'; '.join('%d, %d' % (x['theta'], x['check_theta']) for x in r['ris']['rounds'])")"
        "${evaluate[@]}" --graph "$nethept" --seeds "$work/ris-seeds.txt" --samples 10000 --random-seed 2 --target 200 \
            --json "$work/ris-eval.json"
        echo "above 200 by $(field "$work/ris-eval.json" "'%.1f' % ((r['mean'] - 200) / r['stderr'])") standard errors"
        ;;
    budget)
        echo "## docs/command-line.md: budget mode, NetHEPT wc, 20,000 evaluation samples under random seed 777"
        for K in 10 50; do
            best="" best_mean=0 times=()
            for s in 1 2 3 4 5; do
                "${select[@]}" --graph "$nethept" --algorithm greedy --budget "$K" --samples 1000 --random-seed "$s" \
                    --json "$work/g$s.json" --seeds-out "$work/g$s.seeds" > /dev/null
                "${evaluate[@]}" --graph "$nethept" --seeds "$work/g$s.seeds" --samples 20000 --random-seed 777 \
                    --json "$work/g$s.eval.json" > /dev/null
                times+=("$(field "$work/g$s.json" "'%.1f' % r['phases']['selection_seconds']")")
                m=$(field "$work/g$s.eval.json" "r['mean']")
                if python3 -c "import sys; sys.exit(0 if $m > $best_mean else 1)"; then best=$s best_mean=$m; fi
            done
            line="K $K: greedy best of 5 (random seed $best) $(field "$work/g$best.eval.json" "'%.1f ± %.1f' % (r['mean'], r['stderr'])"),"
            line+=" $(printf '%s\n' "${times[@]}" | sort -g | sed -n '1p;$p' | paste -sd-) s"
            for e in 0.1 0.05 0.02; do
                "${select[@]}" --graph "$nethept" --algorithm ris --budget "$K" --epsilon "$e" --json "$work/r.json" \
                    --seeds-out "$work/r.seeds" > /dev/null
                "${evaluate[@]}" --graph "$nethept" --seeds "$work/r.seeds" --samples 20000 --random-seed 777 \
                    --json "$work/r.eval.json" > /dev/null
                line+="; ris ε $e $(field "$work/r.eval.json" "'%.1f (%+.1f %%)' % (r['mean'], 100 * (r['mean'] / $best_mean - 1))")"
                line+=" in $(field "$work/r.json" "'%.2f' % r['phases']['selection_seconds']") s"
            done
            echo "$line"
        done
        ;;
    samples)
        echo "## docs/algorithms.md: few samples for the target, NetHEPT wc, J = 1523, 100 samples"
        "${select[@]}" --graph "$nethept" --algorithm greedy --target 1523 --samples 100 --json "$work/few.json" \
            > /dev/null 2> "$work/few.err" || true
        cat "$work/few.err"
        echo "se $(field "$work/few.json" "'%.1f' % r['estimate_stderr']"), gain $(field "$work/few.json" "'%.1f' % r['gain_near_target']"), $(field "$work/few.json" "r['seed_count']") seeds"
        echo "## docs/algorithms.md: StaticGreedy, R = 100, each set on 10,000 samples of random seed 2"
        for g in "$nethept 1523" "$slashdot 8217"; do
            read -r file J <<<"$g"
            "${select[@]}" --graph "$file" --algorithm static-greedy --target "$J" --samples 100 --json "$work/sg.json" \
                --seeds-out "$work/sg.seeds" > /dev/null
            "${evaluate[@]}" --graph "$file" --seeds "$work/sg.seeds" --samples 10000 --random-seed 2 --json "$work/sg.eval.json" \
                > /dev/null
            echo "$(basename "$file") J $J: $(field "$work/sg.json" "r['seed_count']") seeds in $(field "$work/sg.json" "'%.2f' % r['phases']['selection_seconds']") s," \
                "evaluated $(field "$work/sg.eval.json" "'%.1f ± %.1f' % (r['mean'], r['stderr'])")"
        done
        ;;
    *) echo "manual_figures.sh: unknown part $part (example, budget, samples)" >&2; exit 2 ;;
    esac
done
