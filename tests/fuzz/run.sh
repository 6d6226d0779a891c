#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGETs among fuzz_config, fuzz_graph,
# fuzz_edge_list, fuzz_store, fuzz_campaign, fuzz_utilities (default: all,
# one after another). FUZZ_RUNS=N runs each target for N inputs instead
# (with a fixed seed, SECONDS then only a bound), as CI does. The seed corpus of
# tests/fuzz/corpus/<target>/ is copied into build-fuzz/corpus/<target>/,
# which keeps growing across runs; a crashing input is saved under
# build-fuzz/crashes/<target>/ and makes the script exit with status 1.
# FUZZ_PARALLEL=1 runs the targets side by side (logs in build-fuzz/<target>.log);
# extra libFuzzer flags can be given in FUZZ_FLAGS (e.g. "-dict=...").
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_EACH="${1:-60}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(fuzz_config fuzz_graph fuzz_edge_list fuzz_store fuzz_campaign fuzz_utilities)
# Absolute: the targets work in a scratch directory of their own.
OUT="$(realpath -m "${QUENOR_FUZZ_BUILD:-build-fuzz}")"

# clang and its libFuzzer runtime, from Debian's packages when missing.
probe() {
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$OUT/probe.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$OUT/probe.cpp" -o "$OUT/probe" 2>/dev/null
}
mkdir -p "$OUT"
if ! command -v clang++ >/dev/null || ! probe; then
    tools/install-packages.sh fuzz
    probe || { echo "clang cannot link libFuzzer targets" >&2; exit 2; }
fi

# The library and the front ends' shared part (the algorithm table) through
# the project's own build (its options and definitions), instrumented for
# coverage; each target links both. The test suites are not needed.
cmake -S . -B "$OUT" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENOR_SANITIZE=ON \
    -DQUENOR_TESTS=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$OUT" --target quenor_cli -j"$(nproc)"
LAYERS=()
for l in cli runs algorithms models io core; do LAYERS+=("$OUT/libquenor_$l.a"); done
for t in "${TARGETS[@]}"; do
    # The campaign reader is quenor-sweep's own, outside the libraries.
    extra=()
    [ "$t" != fuzz_campaign ] || extra=(src/cli/sweep/*.cpp)
    clang++ -std=c++17 -O1 -g -Isrc -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
        "tests/fuzz/$t.cpp" "${extra[@]}" "${LAYERS[@]}" -lz -lpthread -o "$OUT/$t"
done

# One target: its corpus grows in place; output in $OUT/<target>.log when
# the targets run side by side.
fuzz_one() {
    local t="$1"
    mkdir -p "$OUT/corpus/$t" "$OUT/crashes/$t"
    cp -n tests/fuzz/corpus/"$t"/* "$OUT/corpus/$t/" 2>/dev/null || true
    local budget=(-max_total_time="$SECONDS_EACH")
    if [ -n "${FUZZ_RUNS:-}" ]; then
        budget+=(-runs="$FUZZ_RUNS" -seed=1)
        echo "== $t for $FUZZ_RUNS inputs"
    else
        echo "== $t for ${SECONDS_EACH}s"
    fi
    # The targets run without an event sink: the library prints nothing.
    if ! ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1" \
        "$OUT/$t" "${budget[@]}" -timeout=20 -rss_limit_mb=2560 \
        -print_final_stats=1 -artifact_prefix="$OUT/crashes/$t/" ${FUZZ_FLAGS:-} "$OUT/corpus/$t"; then
        echo "== $t: finding saved under $OUT/crashes/$t/" >&2
        return 1
    fi
}

status=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
    # All targets at once, one core each.
    pids=()
    for t in "${TARGETS[@]}"; do
        fuzz_one "$t" >"$OUT/$t.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || status=1
        grep -E '^(Done|stat::)|ERROR|SUMMARY' "$OUT/${TARGETS[$i]}.log" | sed "s/^/${TARGETS[$i]}: /"
    done
else
    for t in "${TARGETS[@]}"; do fuzz_one "$t" || status=1; done
fi
exit $status
