#!/usr/bin/env bash
# The handheld's compiler as a check: every room of the system compiled for
# 32-bit little-endian MIPS as the console build does (no exceptions, no
# run-time type information, no C++ run-time, not position independent).
# Fails when the objects import anything but the platform services, the C
# library and libpng, or when the threads' own frames pass their stack budget.
# Needs g++-mipsel-linux-gnu (scripts/install-deps.sh). Usage: cross-check.sh [DIR]
# The report is also kept in DIR/report.txt, which doc/tests-and-benchmarks.md quotes.
set -euo pipefail
usage() {
  cat <<'END'
Usage: scripts/cross-check.sh [DIR]
Compiles every room of the plugin for 32-bit little-endian MIPS as the console
build does, and checks what the objects import (scripts/handheld_imports.txt)
and the threads' stack frames against their budget (scripts/cross_check.py).
  DIR  the folder to build into, emptied first (default: build-cross/);
       the report is kept in DIR/report.txt
Needs g++-mipsel-linux-gnu (scripts/install-deps.sh).
Exit status: 0 when the check passes, non-zero when a compile or the check
fails, 2 for an unknown option or more than one argument.
END
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*) echo "cross-check.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  echo "cross-check.sh: takes one folder at most (see --help)" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-cross}"
cross=mipsel-linux-gnu
rooms=(base settings metadata storage capture control)
# The system's own frames may use this much of each thread's 4096 bytes; the
# rest is for libpng, zlib and the C library below the calls into them.
budget=1536

flags=(-std=c++17 -march=mips32 -Os -fno-exceptions -fno-rtti -fno-pic -mno-abicalls -G0
       -Wall -Wextra -Werror -fstack-usage -fcallgraph-info=su
       -I"$root/platform/include" -I/usr/include/libpng16)
for room in "${rooms[@]}"; do flags+=(-I"$root/plugin/$room/include"); done
# The build's version, as CMake hands it to every room.
version="$(sed -n 's/^project(vistrel_png VERSION \([0-9]*\.[0-9]*\) .*/\1/p' "$root/CMakeLists.txt")"
flags+=(-DVISTREL_VERSION_MAJOR="${version%.*}" -DVISTREL_VERSION_MINOR="${version#*.}")

rm -rf "$out" && mkdir -p "$out/objects"
compiles=()
mapfile -t sources < <(cd "$root/plugin" && find "${rooms[@]}" -path '*/src/*' -name '*.cpp' | sort)
for source in "${sources[@]}"; do
  object="$out/objects/$(echo "${source%.cpp}" | tr / _).o"
  "$cross-g++" "${flags[@]}" -c "$root/plugin/$source" -o "$object" &
  compiles+=($!)
  while [ "$(jobs -rp | wc -l)" -ge 8 ]; do wait -n; done
done
# Each compile's own status: a plain wait would let a failed one pass.
for job in "${compiles[@]}"; do wait "$job"; done
# One relocatable object: what the rooms call of each other is resolved, the
# rest is what the module imports.
"$cross-ld" -r -o "$out/system.o" "$out"/objects/*.o
"$cross-nm" -u --format=just-symbols "$out/system.o" >"$out/imports.txt"
"$cross-size" "$out/system.o" >"$out/size.txt"
python3 "$root/scripts/cross_check.py" --imports "$out/imports.txt" \
  --allowed "$root/scripts/handheld_imports.txt" --headers "$root/platform/include/platform" \
  --graphs "$out/objects" --size "$out/size.txt" --budget "$budget" | tee "$out/report.txt"
