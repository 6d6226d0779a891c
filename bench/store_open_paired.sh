#!/usr/bin/env bash
# The cost of opening a graph store in two builds, side by side: the whole
# process of a one-sample quenor-evaluate on the store (which maps it and
# runs every check of its opening: checksums, offsets, ids, the reverse rows
# against the forward ones), old and new alternated ROUNDS times (default
# 7), and the medians of their wall and CPU seconds (user + system) with the
# median of the pairs' ratios new / old.
# Usage: bench/store_open_paired.sh <old build dir> <new build dir> <store>
set -euo pipefail
old=$(cd "$1" && pwd)/quenor-evaluate
new=$(cd "$2" && pwd)/quenor-evaluate
store=$3
rounds=${ROUNDS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/quenor-store-open-XXXXXX")
trap 'rm -rf "$work"' EXIT
args=(--graph "$store" --model ic --probabilities uniform:0.001 --samples 1 --seed-list 0)
one() {  # prints "wall cpu"
    /usr/bin/time -f "%e %U %S" -o "$work/t" "$1" "${args[@]}" >/dev/null
    awk '{print $1, $2 + $3}' "$work/t"
}
one "$new" >/dev/null  # the store's pages into the page cache for both
for ((r = 0; r < rounds; ++r)); do
    read -r ow oc < <(one "$old")
    read -r nw nc < <(one "$new")
    echo "$ow $oc $nw $nc"
done >"$work/rows"
python3 - "$work/rows" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
med = lambda xs: statistics.median(xs)
print(f"old: wall {med([r[0] for r in rows]):.2f} s, cpu {med([r[1] for r in rows]):.2f} s")
print(f"new: wall {med([r[2] for r in rows]):.2f} s, cpu {med([r[3] for r in rows]):.2f} s")
print(f"new/old: wall {med([r[2] / r[0] for r in rows]):.3f}, cpu {med([r[3] / r[1] for r in rows]):.3f}"
      f" (median of {len(rows)} alternated pairs)")
PY
