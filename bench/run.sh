#!/usr/bin/env bash
# Builds Release into build-rel/ and prints the benchmark tables that
# doc/tests-and-benchmarks.md quotes. Needs valgrind and the cross compiler
# (scripts/install-deps.sh).
# JOBS sets the parallel jobs of the build and of the quick capture's runs
# (default: the machine's cores). Everything it writes stays in build-rel/.
set -euo pipefail
usage() {
  cat <<'END'
Usage: bench/run.sh
Builds Release into build-rel/ and prints the benchmark tables that
doc/tests-and-benchmarks.md quotes: bench/report.py, the quick capture
(bench/quick_capture.py) and the gallery (bench/gallery_bench.py).
Needs valgrind and the cross compiler (scripts/install-deps.sh).
Environment: JOBS  parallel jobs of the build and of the quick capture's runs
                   (default: nproc)
Exit status: 0 when every benchmark ran, non-zero otherwise, 2 for an
unknown argument.
END
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) echo "bench/run.sh: takes no arguments, not '$1' (see --help)" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-rel"
export JOBS="${JOBS:-$(nproc)}"
say() { echo "bench/run.sh: $*" >&2; }
say "building $build with $JOBS jobs"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$JOBS" >/dev/null
say "the benchmarks' table (bench/report.py, a few minutes)"
python3 "$root/bench/report.py" "$build"
# The quick capture on the handheld's build (needs the cross compiler).
say "the quick capture's runs (bench/quick_capture.py)"
python3 "$root/bench/quick_capture.py" run --build "$build" >/dev/null
python3 "$root/bench/quick_capture.py" table --build "$build"
python3 "$root/bench/quick_capture.py" table --parts --build "$build"
say "the gallery of a large stick (bench/gallery_bench.py)"
python3 "$root/bench/gallery_bench.py" "$build"
