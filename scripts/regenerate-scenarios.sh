#!/usr/bin/env bash
# Rewrites the expectations of the golden scenarios (all, or those named) from
# what the current build does. Right only when a change of behaviour is meant:
# read the diff of tests/scenarios/*/expected.json before committing it.
set -euo pipefail
usage() {
  cat <<'END'
Usage: scripts/regenerate-scenarios.sh [NAME...]
Rewrites tests/scenarios/*/expected.json (all, or the scenarios NAME...) from
what the current build does, then shows git's status of tests/scenarios.
Environment: BUILD  the configured build folder (default: build-test/)
Exit status: 0 when the scenarios ran, non-zero when the build or a run
failed, 2 for an unknown option.
END
}
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    -*) echo "regenerate-scenarios.sh: unknown option '$arg' (see --help)" >&2; exit 2 ;;
  esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-test}"
cmake --build "$build" -j"$(nproc)" --target scenario_test vistrel-sim vistrel_module >/dev/null
filter="scenario\\."
# ctest's names carry the parameter after the case name: "NAME  # GetParam() = ...".
if [ $# -gt 0 ]; then filter="scenario\\..*/($(IFS='|'; echo "${*//-/_}"))( |\$)"; fi
cmake -S "$root" -B "$build" >/dev/null
VISTREL_REGENERATE_SCENARIOS=1 ctest --test-dir "$build" -R "$filter" --output-on-failure >/dev/null
git -C "$root" status --short tests/scenarios
