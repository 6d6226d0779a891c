#!/usr/bin/env bash
# Loading synthetic R-MAT graph data files (average out-degree 10): for each
# edge count, the seconds to read the file's bytes into a fresh buffer, the
# seconds of one load with the levels drawn, its resident and address-space
# peaks and what stays resident after it, then a whole `Quenor 1` run of algorithm 4 (degree
# heuristic, levels, J = 1, one sample) with its peaks. Several builds (an
# old and a new one, say) take turns on the same file, which is made in a
# temporary directory and deleted after its rows.
# Usage: bench/loading/loading.sh <build dir>[,<build dir>...] <edges> ...
# Example: bench/loading/loading.sh build-old,build 1000000 10000000 100000000
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
IFS=, read -r -a builds <<<"$1"
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 -o "$work/rmat" "$here/rmat.cpp"
for i in "${!builds[@]}"; do
    builds[$i]=$(cd "${builds[$i]}" && pwd)
    # The library's own sources for its headers: an older build may differ.
    lib_src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "${builds[$i]}/CMakeCache.txt")/src
    c++ -O2 -std=c++17 -I"$lib_src" -o "$work/load$i" "$here/load.cpp" "${builds[$i]}/libquenor_lib.a" -lz -pthread
done

# Runs a command and prints its resident peak (as the kernel accounts it at
# exit) and its address-space peak (VmPeak of /proc/PID/status as last seen
# while it ran: it only grows, but a run shorter than the polling interval
# may end above it).
peaks() {
    /usr/bin/time -f %M -o "$work/rss" "$@" > "$work/out" &
    local pid=$! peak=0 p
    while kill -0 "$pid" 2>/dev/null; do
        for child in $(pgrep -P "$pid"); do
            p=$(awk '/^VmPeak:/ {print $2}' "/proc/$child/status" 2>/dev/null) && [ -n "$p" ] && peak=$p
        done
        sleep 0.05
    done
    wait "$pid"
    echo "$(cat "$work/rss") $peak"
}

printf '%-6s %12s %10s %10s %10s %9s %9s %9s %10s %9s %9s\n' build edges file_MB read_s load_s load_B/e load_VM/e held_B/e run_s run_B/e run_VM/e
for m in "$@"; do
    g="$work/g-$m.txt"
    "$work/rmat" "$m" "$g"
    read -r n _ < <(head -n 1 "$g")
    bytes=$(stat -c %s "$g")
    for i in "${!builds[@]}"; do
        build=${builds[$i]}
        read_s=$("$work/load$i" "$g" read | awk '{print $2}')
        load=$("$work/load$i" "$g")
        load_s=$(awk '{print $2}' <<<"$load")
        load_rss=$(awk '{print $6}' <<<"$load")
        load_vm=$(awk '{print $9}' <<<"$load")
        held=$(awk '{print $12}' <<<"$load")
        mkdir -p "$work/run"
        printf '%s %s %s 1 1 0.5 4 1\n' "$g" "$n" "$m" > "$work/run/config.txt"
        start=$(date +%s.%N)
        read -r run_rss run_vm < <(cd "$work/run" && peaks "$build/Quenor" 1 | tail -n 1)
        end=$(date +%s.%N)
        awk -v i="$i" -v m="$m" -v b="$bytes" -v r="$read_s" -v l="$load_s" -v lr="$load_rss" -v lv="$load_vm" -v h="$held" \
            -v s="$start" -v e="$end" -v rr="$run_rss" -v rv="$run_vm" 'BEGIN {
            printf "%-6d %12d %10.0f %10.3f %10.3f %9.1f %9.1f %9.1f %10.2f %9.1f %9.1f\n", i, m, b / 1e6, r, l,
                   lr * 1024 / m, lv * 1024 / m, h * 1024 / m, e - s, rr * 1024 / m, rv * 1024 / m }'
    done
    rm -rf "$g" "$work/run"
done
