#!/usr/bin/env bash
# Builds Release into build-rel/ and prints the benchmark tables that
# doc/tests-and-benchmarks.md quotes. Needs valgrind and the cross compiler
# (scripts/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-rel"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF >/dev/null
cmake --build "$build" -j8 >/dev/null
python3 "$root/bench/report.py" "$build"
# The quick capture on the handheld's build (needs the cross compiler).
python3 "$root/bench/quick_capture.py" run --build "$build" >/dev/null
python3 "$root/bench/quick_capture.py" table --build "$build"
python3 "$root/bench/gallery_bench.py" "$build"
