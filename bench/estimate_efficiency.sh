#!/usr/bin/env bash
# Efficiency (speedup / threads) of IC and LT spread estimates of 1,000
# samples on NetHEPT at 1, 2, 4 and every core, from bench_diffusion's real
# times (medians of a few repetitions). Figures only mean something on an
# otherwise idle machine.
# Usage: bench/estimate_efficiency.sh <build dir> [repetitions]
set -euo pipefail
bin="$1/bench_diffusion"
reps=${2:-5}
[ "$reps" -ge 2 ] || reps=2  # medians need repetitions
"$bin" --benchmark_filter='Estimate1000' --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"?$/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/\/real_time$/, "", name)
        split(name, p, "/"); kind = p[1]; t = p[2] + 0
        ms = $3 + 0  # real time
        if (t == 1) one[kind] = ms
        rows[++n] = kind SUBSEP t SUBSEP ms
    }
    END {
        printf "%-20s %8s %10s %8s %6s\n", "estimate", "threads", "real_ms", "speedup", "eff"
        for (i = 1; i <= n; ++i) {
            split(rows[i], r, SUBSEP)
            s = one[r[1]] / r[3]
            printf "%-20s %8d %10.2f %8.2f %6.2f\n", r[1], r[2], r[3], s, s / r[2]
        }
    }'
