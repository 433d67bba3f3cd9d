#!/usr/bin/env bash
# The release archive is the same bytes when the same sources are built again
# in another folder, at another time: a second handheld build (with the first
# one's fetched zlib and libpng sources, so that it needs no network) must
# give the first one's archive byte for byte.
# Usage: release_twice.sh SOURCE FIRST_BUILD ARCHIVE_NAME
set -euo pipefail
source_dir="$1" first="$2" name="$3"
second="$(mktemp -d)"
trap 'rm -rf "$second"' EXIT
cp -r "$first/sources" "$second/sources"
cmake -S "$source_dir" -B "$second" -DCMAKE_TOOLCHAIN_FILE="$source_dir/handheld/toolchain-mipsel.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$second" -j "${JOBS:-2}" --target vistrel_release >/dev/null
if ! cmp "$first/$name" "$second/$name"; then
  echo "release_twice.sh: $name differs between $first and a second build" >&2
  exit 1
fi
echo "$name: the same bytes from a second build"
