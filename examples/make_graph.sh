#!/usr/bin/env bash
# Writes the example graph: N nodes on a directed ring plus M - N random
# directed edges from a fixed linear congruential sequence, so the file is
# the same on every machine.
# Usage: make_graph.sh [N] [M] > graph.txt
set -euo pipefail
N=${1:-500}
M=${2:-1000}
awk -v n="$N" -v m="$M" 'BEGIN {
    printf "%d  %d\n", n, m
    for (i = 0; i < n; i++) {
        printf "%d  %d\n", i, (i + 1) % n
    }
    x = 12345
    for (k = n; k < m; k++) {
        x = (x * 1103515245 + 12345) % 2147483648; u = int(x / 65536) % n
        x = (x * 1103515245 + 12345) % 2147483648; v = int(x / 65536) % n
        printf "%d  %d\n", u, v
    }
}'
