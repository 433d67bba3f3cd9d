#!/usr/bin/env bash
# Builds everything with warnings as errors and the address and
# undefined-behaviour sanitizers, then runs every test. JOBS sets the parallel
# jobs of the build and of the tests (default: the machine's cores).
set -euo pipefail
usage() {
  cat <<'END'
Usage: scripts/test.sh
Installs the missing Debian packages (scripts/install-deps.sh), builds
everything into build-test/ (Debug, warnings as errors, address and
undefined-behaviour sanitizers), then runs every test with ctest.
Environment: JOBS  parallel jobs of the build and of the tests (default: nproc)
Exit status: 0 when the build and every test pass, non-zero otherwise,
2 for an unknown argument.
END
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) echo "test.sh: takes no arguments, not '$1' (see --help)" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
jobs="${JOBS:-$(nproc)}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVISTREL_WERROR=ON \
      -DVISTREL_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure
