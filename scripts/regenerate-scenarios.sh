#!/usr/bin/env bash
# Rewrites the expectations of the golden scenarios (all, or those named) from
# what the current build does. Right only when a change of behaviour is meant:
# read the diff of tests/scenarios/*/expected.json before committing it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-test}"
cmake --build "$build" -j"$(nproc)" --target scenario_test vistrel-sim vistrel_module >/dev/null
filter="scenario\\."
# ctest's names carry the parameter after the case name: "NAME  # GetParam() = ...".
if [ $# -gt 0 ]; then filter="scenario\\..*/($(IFS='|'; echo "${*//-/_}"))( |\$)"; fi
cmake -S "$root" -B "$build" >/dev/null
VISTREL_REGENERATE_SCENARIOS=1 ctest --test-dir "$build" -R "$filter" --output-on-failure >/dev/null
git -C "$root" status --short tests/scenarios
