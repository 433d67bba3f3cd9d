#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and the sanitizers, and fuzzes each
# target for SECONDS (default 20) from its corpus. A failing input is left in
# build-fuzz/findings/NAME/: add it to fuzz/NAME/crashes/ with the fix.
# Usage: scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
usage() {
  cat <<'END'
Usage: scripts/fuzz.sh [SECONDS] [NAME...]
Builds the libFuzzer programs with clang and the sanitizers into build-fuzz/
and fuzzes each target from its corpus in fuzz/NAME/corpus.
  SECONDS  how long each target runs (default 20)
  NAME     the targets to fuzz, folders of fuzz/ (default: all of them)
A failing input is left in build-fuzz/findings/NAME/ with its log.
Exit status: 0 when no target failed, 1 when one did, 2 for a bad argument.
END
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  ""|[0-9]*) ;;
  *) echo "fuzz.sh: SECONDS must be a number, not '$1' (see --help)" >&2; exit 2 ;;
esac
for arg in "${@:2}"; do
  case "$arg" in
    -*) echo "fuzz.sh: unknown option '$arg' (see --help)" >&2; exit 2 ;;
  esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-20}"
shift || true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVISTREL_FUZZ=ON -DVISTREL_SANITIZE=ON -DVISTREL_WERROR=OFF -DVISTREL_BENCH=OFF >/dev/null
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/*/; do [ -f "$dir/CMakeLists.txt" ] && names+=("$(basename "$dir")"); done
fi
cmake --build "$build" -j"$(nproc)" --target "${names[@]/#/fuzz_}" >/dev/null
status=0
for name in "${names[@]}"; do
  findings="$build/findings/$name"
  work="$(mktemp -d)"
  rm -rf "$findings" && mkdir -p "$findings"
  echo "fuzzing $name for ${seconds}s"
  if ! (cd "$findings" && ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$name/fuzz_$name" \
          -max_total_time="$seconds" -print_final_stats=0 "$work" "$root/fuzz/$name/corpus" \
          >"$findings/log" 2>&1); then
    echo "fuzz target $name failed: see $findings/log"
    tail -n 30 "$findings/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
