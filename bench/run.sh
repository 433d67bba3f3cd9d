#!/usr/bin/env bash
# Builds Release into build-rel/ and prints the benchmark table that the
# README quotes. Needs valgrind (scripts/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-rel"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF >/dev/null
cmake --build "$build" -j8 >/dev/null
python3 "$root/bench/report.py" "$build"
python3 "$root/bench/gallery_bench.py" "$build"
