#!/usr/bin/env bash
# Scale benchmarks of the binary graph store: R-MAT graphs (a = 0.57,
# b = c = 0.19) of 10^7 edges over 2^22 ids and 10^8 over 2^25 (10^9 over
# 2^27 when asked), each: generating the text and the store, converting the
# text to a store, then opening the graph for an ic/wc run from the text and
# from the store (the engine's graph store filled, then the model's state),
# the store's validated view alone, and the view copied into the engine's
# graph store. Every row: wall seconds, CPU seconds, peak RSS (MiB). The
# files live in a temporary directory removed at the end.
# Usage: bench/scale/scale.sh <build dir> [7] [8] [9]   (the powers of ten; default 7 8)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
powers=("$@")
[ ${#powers[@]} -gt 0 ] || powers=(7 8)
work=$(mktemp -d "${TMPDIR:-/tmp}/quenor-scale-XXXXXX")
trap 'rm -rf "$work"' EXIT
lib_src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")/src
r123=$(sed -n 's/^RANDOM123_INCLUDE_DIR:PATH=//p' "$build/CMakeCache.txt")
c++ -O2 -std=c++17 -I"$lib_src" -I"$r123" -o "$work/open" "$here/open.cpp" "$build/libquenor_lib.a" -lz -pthread

# Runs a command; prints "wall cpu rss_mib".
measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" > "$work/out"
    awk '{printf "%.2f %.2f %.0f", $1, $2 + $3, $4 / 1024}' "$work/time"
}
row() { printf "%-5s %-28s %8s %8s %8s %s\n" "$@"; }

row edges step wall_s cpu_s rss_mib note
for p in "${powers[@]}"; do
    case $p in 7) k=22 ;; 8) k=25 ;; 9) k=27 ;; *) echo "power $p: 7, 8 or 9" >&2; exit 2 ;; esac
    m=$((10 ** p))
    gen=(--kind rmat --edges "$m" --log2-nodes "$k" --a 0.57 --b 0.19 --c 0.19 --seed 1)
    read -r w c r <<<"$(measure "$build/quenor-generate" "${gen[@]}" --output "$work/g.txt")"
    mb=$(($(stat -c %s "$work/g.txt") / 1000000))
    row "1e$p" "generate text" "$w" "$c" "$r" "$mb MB"
    read -r w c r <<<"$(measure "$build/quenor-generate" "${gen[@]}" --binary --output "$work/g.qs")"
    row "1e$p" "generate store" "$w" "$c" "$r" "$(($(stat -c %s "$work/g.qs") / 1000000)) MB"
    rm -f "$work/g.qs"
    read -r w c r <<<"$(measure "$build/quenor-import" --binary "$work/g.txt" "$work/g.qs" "$work/g.ids")"
    row "1e$p" "convert text (graph file)" "$w" "$c" "$r" "$(awk -v b="$mb" -v w="$w" 'BEGIN {printf "%.0f MB/s", b / w}')"
    # The same text as an edge list (a comment first): the streamed two-pass path.
    { echo "# rmat"; tail -n +2 "$work/g.txt"; } > "$work/e.txt"
    read -r w c r <<<"$(measure "$build/quenor-import" --binary "$work/e.txt" "$work/e.qs" "$work/e.ids")"
    row "1e$p" "convert text (edge list)" "$w" "$c" "$r" "$(awk -v b="$mb" -v w="$w" 'BEGIN {printf "%.0f MB/s", b / w}')"
    rm -f "$work/e.qs" "$work/e.ids" "$work/g.ids"
    sync
    read -r w c r <<<"$(measure "$work/open" problem "$work/e.txt")"
    read -r ew ec _ < "$work/out"
    row "1e$p" "load edge list (ic wc)" "$w" "$c" "$r" "load step $ew s"
    read -r w c r <<<"$(measure "$work/open" problem "$work/g.txt")"
    read -r tw tc _ < "$work/out"
    row "1e$p" "load graph file (ic wc)" "$w" "$c" "$r" "load step $tw s"
    read -r w c r <<<"$(measure "$work/open" problem "$work/g.qs")"
    read -r bw bc _ < "$work/out"
    row "1e$p" "open store (ic wc)" "$w" "$c" "$r" "load step $bw s"
    read -r w c r <<<"$(measure "$work/open" view "$work/g.qs")"
    read -r vw vc _ < "$work/out"
    row "1e$p" "open store view" "$w" "$c" "$r" "validated view $vw s"
    read -r w c r <<<"$(measure "$work/open" copy "$work/g.qs")"
    read -r cw cc _ < "$work/out"
    row "1e$p" "open store, copy" "$w" "$c" "$r" "view + graph store filled $cw s"
    row "1e$p" "ratio graph file/store" "" "" "" "$(awk -v a="$tw" -v b="$bw" -v v="$vw" 'BEGIN {printf "%.1fx (into the graph store), %.1fx (view)", a / b, a / v}')"
    row "1e$p" "ratio edge list/store" "" "" "" "$(awk -v a="$ew" -v b="$bw" -v v="$vw" 'BEGIN {printf "%.1fx (into the graph store), %.1fx (view)", a / b, a / v}')"
    rm -f "$work/e.txt" "$work/g.txt" "$work/g.qs"
done
