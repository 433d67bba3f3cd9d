#!/usr/bin/env bash
# Builds everything with warnings as errors and the address and
# undefined-behaviour sanitizers, then runs every test. JOBS sets the parallel
# jobs of the build and of the tests (default: the machine's cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
jobs="${JOBS:-$(nproc)}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVISTREL_WERROR=ON \
      -DVISTREL_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure
