#!/usr/bin/env bash
# Peak memory of the selection and evaluation pipeline on one binary graph
# store (e.g. quenor-generate --kind rmat --edges M --log2-nodes K --seed 1
# --binary --output STORE). The target: every run peaks at no more than
# 1.5 x the store's bytes + 256 MiB. J is 1% of the vertices with an edge
# (rounded up), counted from the store's offset sections; the rows, one
# after another, each under the ic model with wc values unless named:
#   ris            quenor-select --algorithm ris --target J (its seeds feed
#                  the two evaluate rows)
#   degree         quenor-select --algorithm degree --target J --samples 100
#   random         quenor-select --algorithm random --budget 10 --samples 100
#                  (--target J took about 150 s at 2x10^8 edges, 2540 seeds)
#   static-greedy  quenor-select --algorithm static-greedy --budget 5
#                  --samples 10 (about 25 s at 2x10^8 edges)
#   asti           quenor-select --algorithm asti --target J --realizations 2
#   evaluate ic    quenor-evaluate --samples 1000 of the ris seeds
#   evaluate lt    quenor-evaluate --model lt --probabilities indegree
#                  --samples 1000 of the ris seeds
# Every row: wall seconds and peak RSS (MiB) from /usr/bin/time -v, the peak
# as a multiple of the store's bytes, its excess over the target (MiB;
# negative: under it) and the exit status (137, signal 9: killed, e.g. by
# the kernel when out of memory; the next row runs all the same).
# Usage: bench/pipeline_memory.sh <build dir> <store> [threads]   (threads
# default: nproc)
# Environment: PIPELINE_TARGET sets J instead of counting it.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 <build dir> <store> [threads]" >&2; exit 2; }
build=$(cd "$1" && pwd)
store=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
threads=${3:-$(nproc)}
[ -x /usr/bin/time ] || { echo "$0: needs GNU time at /usr/bin/time" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quenor-pipeline-XXXXXX")
trap 'rm -rf "$work"' EXIT

bytes=$(stat -c %s "$store")
# The vertices with an out- or in-edge: the store's fwd_off (section 1) and
# rev_off (section 3) rows of n + 1 offsets, 4 bytes each or 8 (flag
# wide_offsets), after a 64-byte header and 32-byte section entries.
read -r nodes active < <(python3 - "$store" <<'EOF'
import array, mmap, operator, struct, sys
with open(sys.argv[1], 'rb') as f:
    mm = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    magic, _, _, n, _, count = struct.unpack_from('<8sIIQQI', mm, 0)
    if magic != b'QNRSTORE':
        sys.exit(sys.argv[1] + ': not a binary graph store')
    sections = {}
    for i in range(count):
        kind, width, offset, size = struct.unpack_from('<IIQQ', mm, 64 + 32 * i)
        sections[kind] = (width, offset, size)
    def degrees(kind):
        width, offset, size = sections[kind]
        off = array.array('I' if width == 4 else 'Q', mm[offset:offset + size])
        return map(operator.sub, off[1:], off[:-1])
    either = array.array('Q', map(operator.or_, degrees(1), degrees(3)))
    print(n, n - either.count(0))
EOF
) || exit 1
J=${PIPELINE_TARGET:-$(( (active + 99) / 100 ))}
limit=$(awk -v b="$bytes" 'BEGIN {printf "%.0f", 1.5 * b / 1048576 + 256}')

echo "# store $store: $bytes bytes, $nodes ids, $active with an edge; J = $J; $threads threads"
echo "# target: peak RSS <= 1.5 x store + 256 MiB = $limit MiB"
row() { printf "%-14s %9s %10s %8s %11s  %s\n" "$@"; }
row run wall_s rss_mib x_store excess_mib status

# Runs a command under /usr/bin/time -v and prints its row.
measure() {
    local name=$1
    shift
    /usr/bin/time -v -o "$work/time" "$@" > "$work/out" 2> "$work/err"
    local rc=$? status
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($NF, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; printf "%.2f", s}' "$work/time")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $NF / 1024}' "$work/time")
    status=$rc
    if grep -q 'Command terminated by signal' "$work/time"; then
        status="$rc (signal $(sed -n 's/.*Command terminated by signal \([0-9]*\).*/\1/p' "$work/time"))"
    elif [ "$rc" -ne 0 ]; then
        status="$rc: $(tail -n 1 "$work/err")"
    fi
    row "$name" "${wall:--}" "${rss:--}" \
        "$(awk -v r="${rss:-0}" -v b="$bytes" 'BEGIN {printf "%.2f", r * 1048576 / b}')" \
        "$(awk -v r="${rss:-0}" -v l="$limit" 'BEGIN {printf "%+.0f", r - l}')" "$status"
}

common=(--graph "$store" --threads "$threads")
ic=(--model ic --probabilities wc)
measure ris "$build/quenor-select" "${common[@]}" "${ic[@]}" --algorithm ris --target "$J" \
    --json "$work/ris.json" --seeds-out "$work/ris.seeds"
measure degree "$build/quenor-select" "${common[@]}" "${ic[@]}" --algorithm degree --target "$J" \
    --samples 100 --json "$work/degree.json"
measure random "$build/quenor-select" "${common[@]}" "${ic[@]}" --algorithm random --budget 10 \
    --samples 100 --json "$work/random.json"
measure static-greedy "$build/quenor-select" "${common[@]}" "${ic[@]}" --algorithm static-greedy \
    --budget 5 --samples 10 --json "$work/static-greedy.json"
measure asti "$build/quenor-select" "${common[@]}" "${ic[@]}" --algorithm asti --target "$J" \
    --realizations 2 --json "$work/asti.json"
if [ -s "$work/ris.seeds" ] && grep -q '^[0-9]' "$work/ris.seeds"; then
    seeds=$(grep -c '^[0-9]' "$work/ris.seeds")
    measure "evaluate ic" "$build/quenor-evaluate" "${common[@]}" "${ic[@]}" --samples 1000 \
        --seeds "$work/ris.seeds" --json "$work/evaluate-ic.json"
    measure "evaluate lt" "$build/quenor-evaluate" "${common[@]}" --model lt --probabilities indegree \
        --samples 1000 --seeds "$work/ris.seeds" --json "$work/evaluate-lt.json"
    echo "# evaluate: the $seeds ris seed(s)"
else
    row "evaluate ic" - - - - "not run: ris wrote no seeds"
    row "evaluate lt" - - - - "not run: ris wrote no seeds"
fi
