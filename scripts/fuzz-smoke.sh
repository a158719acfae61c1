#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a short while from its
# seed corpus. Usage: scripts/fuzz-smoke.sh [SECONDS_PER_TARGET]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in "$build"/*_fuzz; do
    name=$(basename "$target" _fuzz)
    corpus="$work/$name"
    mkdir -p "$corpus"
    # Findings go to the work folder; the committed seeds stay as they are.
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$name-" "$corpus" "$root/fuzz/seeds/$name" >"$work/$name.log" 2>&1; then
        runs=$(grep -E '^stat::number_of_executed_units' "$work/$name.log" | awk '{print $2}')
        echo "fuzz $name: ${runs:-?} inputs in ${seconds}s, no finding"
    else
        echo "fuzz $name: FINDING" >&2
        tail -40 "$work/$name.log" >&2
        status=1
    fi
done
exit "$status"
