#!/usr/bin/env bash
# Scale benchmarks of the binary graph store: R-MAT graphs (a = 0.57,
# b = c = 0.19) of 10^7 edges over 2^22 ids and 10^8 over 2^25 (10^9 over
# 2^27 when asked), each: generating the store (and below 10^9 the text, its
# conversion and the text's load), opening the store for an ic/wc run (its
# rows read in place, then the model's state), for ris (with the in-edges),
# and the validated view alone; then from the store, to J = 1% of the
# vertices with an edge: ris under wc (certified), degree (100 samples an
# estimate) and asti with 2 realizations, and quenor-evaluate of the 100
# vertices of most out-edges with 10,000 lazy samples (at 10^9: of ris's
# seeds with 1,000). Every row: wall seconds, CPU seconds, peak RSS (MiB).
# On 10^7 the ris record is checked identical from the text and from the
# store, at 1 and at T threads.
# Usage: bench/scale/scale.sh <build dir> [7] [8] [9]   (the powers of ten; default 7 8)
# Environment: SCALE_THREADS (default 15); SCALE_RIS_THREADS (default: the
# same) for ris at 10^9; SCALE_DIR keeps the files there (reused when
# present) instead of a temporary directory removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
powers=("$@")
[ ${#powers[@]} -gt 0 ] || powers=(7 8)
threads=${SCALE_THREADS:-15}
ris_threads=${SCALE_RIS_THREADS:-$threads}
tools=$(mktemp -d "${TMPDIR:-/tmp}/quenor-scale-XXXXXX")
if [ -n "${SCALE_DIR:-}" ]; then
    mkdir -p "$SCALE_DIR"
    work=$(cd "$SCALE_DIR" && pwd)
    trap 'rm -rf "$tools"' EXIT
else
    work=$tools
    trap 'rm -rf "$tools"' EXIT
fi
lib_src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")/src
r123=$(sed -n 's/^RANDOM123_INCLUDE_DIR:PATH=//p' "$build/CMakeCache.txt")
# The library's layers, each on the ones below it.
layers=()
for l in models io core; do layers+=("$build/libquenor_$l.a"); done
c++ -O2 -std=c++17 -I"$lib_src" -I"$r123" -o "$tools/open" "$here/open.cpp" "${layers[@]}" -lz -pthread

# Runs a command under the open tool's measure; prints "wall cpu rss_mib".
measure() {
    "$tools/open" run "$@" > "$tools/out" 2> "$tools/err" || { cat "$tools/err" >&2; exit 1; }
    tail -n 1 "$tools/err"
}
row() { printf "%-5s %-30s %8s %8s %8s %s\n" "$@"; }
# A record less what names the files, the threads and the times.
same_record() {
    grep -v '"/\|"path"\|"format"\|"bytes"\|"crc32"\|seconds\|"peak_rss_bytes"\|"threads"\|\.json"\|\.seeds"\|"g\.\|--threads\|^    "[0-9]*",$' "$1"
}

row edges step wall_s cpu_s rss_mib note
for p in "${powers[@]}"; do
    case $p in 7) k=22 ;; 8) k=25 ;; 9) k=27 ;; *) echo "power $p: 7, 8 or 9" >&2; exit 2 ;; esac
    m=$((10 ** p))
    d="$work/r$p"
    mkdir -p "$d"
    gen=(--kind rmat --edges "$m" --log2-nodes "$k" --a 0.57 --b 0.19 --c 0.19 --seed 1 --threads "$threads")
    if [ ! -s "$d/g.qs" ]; then
        read -r w c r <<<"$(measure "$build/quenor-generate" "${gen[@]}" --binary --output "$d/g.qs")"
        row "1e$p" "generate store" "$w" "$c" "$r" "$(($(stat -c %s "$d/g.qs") / 1000000)) MB"
    fi
    if [ "$p" -lt 9 ]; then
        read -r w c r <<<"$(measure "$build/quenor-generate" "${gen[@]}" --output "$d/g.txt")"
        mb=$(($(stat -c %s "$d/g.txt") / 1000000))
        row "1e$p" "generate text" "$w" "$c" "$r" "$mb MB"
        read -r w c r <<<"$(measure "$build/quenor-import" --binary --threads "$threads" "$d/g.txt" "$d/c.qs" "$d/c.ids")"
        row "1e$p" "convert text" "$w" "$c" "$r" "$(awk -v b="$mb" -v w="$w" 'BEGIN {printf "%.0f MB/s", b / w}')"
        cmp -s "$d/c.qs" "$d/g.qs" || { echo "the converted store differs from the generated one" >&2; exit 1; }
        rm -f "$d/c.qs" "$d/c.ids"
        read -r w c r <<<"$(measure "$tools/open" problem "$d/g.txt" "$threads")"
        read -r tw _ < "$tools/out"
        row "1e$p" "load text (ic wc)" "$w" "$c" "$r" "load step $tw s"
    fi
    for how in problem mapped view; do
        read -r w c r <<<"$(measure "$tools/open" "$how" "$d/g.qs" "$threads")"
        read -r sw _ _ held < "$tools/out"
        eval "step_$how=$sw"
        row "1e$p" "open store ($how)" "$w" "$c" "$r" "step $sw s, $held MiB held after"
    done
    if [ "$p" -lt 9 ]; then
        row "1e$p" "ratio text/store" "" "" "" "$(awk -v a="$tw" -v b="$step_problem" -v c="$step_mapped" -v v="$step_view" \
            'BEGIN {printf "%.1fx for ic wc, %.1fx for ris, %.1fx view", a / b, a / c, a / v}')"
    fi
    active=$("$tools/open" active "$d/g.qs" "$threads")
    J=$(( (active + 99) / 100 ))
    t=$threads
    [ "$p" -lt 9 ] || t=$ris_threads
    ris=(--model ic --probabilities wc --algorithm ris --target "$J")
    read -r w c r <<<"$(measure "$build/quenor-select" --graph "$d/g.qs" "${ris[@]}" --threads "$t" \
        --json "$d/ris.json" --seeds-out "$d/ris.seeds")"
    seeds=$(grep -c -v '^#' "$d/ris.seeds" || true)
    row "1e$p" "ris wc, store ($t threads)" "$w" "$c" "$r" "J = $J of $active; $seeds seeds"
    if [ "$p" = 7 ]; then
        read -r w c r <<<"$(measure "$build/quenor-select" --graph "$d/g.txt" "${ris[@]}" --threads "$t" \
            --json "$d/ris-text.json" --seeds-out "$d/ris-text.seeds")"
        row "1e$p" "ris wc, text ($t threads)" "$w" "$c" "$r" ""
        read -r w c r <<<"$(measure "$build/quenor-select" --graph "$d/g.qs" "${ris[@]}" --threads 1 \
            --json "$d/ris-1.json" --seeds-out "$d/ris-1.seeds")"
        row "1e$p" "ris wc, store (1 thread)" "$w" "$c" "$r" ""
        for other in ris-text ris-1; do
            if ! diff <(same_record "$d/ris.json") <(same_record "$d/$other.json") > /dev/null ||
                ! diff <(grep -v '^#' "$d/ris.seeds") <(grep -v '^#' "$d/$other.seeds") > /dev/null; then
                echo "$other: the ris record differs" >&2
                exit 1
            fi
        done
        row "1e$p" "ris records" "" "" "" "identical: text and store, 1 and $t threads"
    fi
    read -r w c r <<<"$(measure "$build/quenor-select" --graph "$d/g.qs" --model ic --probabilities wc \
        --algorithm degree --target "$J" --samples 100 --threads "$threads" --json "$d/degree.json")"
    row "1e$p" "degree wc, store" "$w" "$c" "$r" "100 samples an estimate"
    read -r w c r <<<"$(measure "$build/quenor-select" --graph "$d/g.qs" --model ic --probabilities wc \
        --algorithm asti --target "$J" --realizations 2 --threads "$threads" --json "$d/asti.json")"
    row "1e$p" "asti wc, store" "$w" "$c" "$r" "2 realizations"
    if [ "$p" -lt 9 ]; then
        "$tools/open" top-degree "$d/g.qs" 100 > "$d/top.seeds"
        read -r w c r <<<"$(measure "$build/quenor-evaluate" --graph "$d/g.qs" --model ic --probabilities wc \
            --samples 10000 --seeds "$d/top.seeds" --threads "$threads" --json "$d/evaluate.json")"
        row "1e$p" "evaluate 100 top-degree" "$w" "$c" "$r" "10,000 lazy samples"
    else
        read -r w c r <<<"$(measure "$build/quenor-evaluate" --graph "$d/g.qs" --model ic --probabilities wc \
            --samples 1000 --seeds "$d/ris.seeds" --threads "$threads" --json "$d/evaluate.json")"
        row "1e$p" "evaluate ris seeds" "$w" "$c" "$r" "1,000 lazy samples"
    fi
    [ -n "${SCALE_DIR:-}" ] || rm -rf "$d"
done
