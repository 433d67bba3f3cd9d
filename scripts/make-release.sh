#!/usr/bin/env bash
# The release archive, by one command: builds the handheld's module file with
# the handheld preset (build-handheld/) and packs it with its pictures, the
# install text and the sums into build-handheld/Vistrel-png-VERSION.zip, whose
# path it prints last. Needs g++-mipsel-linux-gnu (scripts/install-deps.sh).
# Usage: make-release.sh [--help]
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "make-release.sh: takes no arguments (see --help)" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset handheld >/dev/null
cmake --build --preset handheld --target vistrel_release
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-handheld/CMakeCache.txt)"
archive="build-handheld/Vistrel-png-$version.zip"
test -f "$archive"
echo "$archive"
