#!/usr/bin/env bash
# Runs the example experiment in a scratch directory and shows its results.
# Usage: examples/run.sh <path to the Quenor executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quenor=$(cd "$(dirname "${1:?usage: run.sh <Quenor executable>}")" && pwd)/$(basename "$1")
run="$here/run"
rm -rf "$run" && mkdir -p "$run"
cp "$here/config.txt" "$here/graph.txt" "$run/"
cd "$run"
"$quenor" 1
echo "quenor.txt (seeds needed): $(cat quenor.txt)"
echo "statistic.txt (CPU seconds, peak nominal bytes): $(tr '\n' ' ' < statistic.txt)"
