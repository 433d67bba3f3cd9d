#!/usr/bin/env bash
# Fetches Debian's source packages of zlib and libpng into a build folder, for
# the handheld's freestanding builds of them. Each must be the upstream
# version the host build links (its -dev package); the Debian revision is the
# host's when the archive still has it. Sources already fetched are kept, so a
# second run works offline.
# Usage: fetch-sources.sh DESTINATION
set -euo pipefail
dest="$1"
mkdir -p "$dest"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
list=/etc/apt/sources.list.d/vistrel-deb-src.sources

upstream() {  # 1:1.2.13.dfsg-1 -> 1.2.13
  local v="${1#*:}"
  v="${v%-*}"
  echo "${v%%[.+~]dfsg*}"
}

add_deb_src() {
  [ -f "$list" ] && return 0
  local suite
  suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  echo "adding deb-src entries for $suite in $list" >&2
  $sudo tee "$list" >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo apt-get update -qq
}

# fetch SOURCE_PACKAGE HOST_DEV_PACKAGE NAME: leaves the tree at $dest/NAME
fetch() {
  local source="$1" dev="$2" name="$3"
  local host
  host="$(dpkg-query -W -f='${source:Version}' "$dev")"
  local want
  want="$(upstream "$host")"
  if [ -f "$dest/$name/.vistrel-version" ]; then
    [ "$(cat "$dest/$name/.vistrel-version")" = "$want" ] && return 0
    rm -rf "${dest:?}/$name"
  fi
  add_deb_src
  local work="$dest/$name.fetch"
  rm -rf "$work"
  mkdir -p "$work"
  # The host's own revision first, then the archive's of the same upstream.
  local candidates version
  candidates="$host $(apt-cache showsrc "$source" | sed -n 's/^Version: //p' | sort -rV | uniq)"
  for version in $candidates; do
    [ "$(upstream "$version")" = "$want" ] || continue
    rm -f "$work"/*
    (cd "$work" && apt-get source -qq --download-only "$source=$version" >/dev/null 2>&1) && break
  done
  local dsc
  dsc="$(ls "$work"/*.dsc 2>/dev/null || true)"
  if [ -z "$dsc" ]; then
    echo "$source: no source package of upstream $want could be fetched" >&2
    exit 1
  fi
  local got
  got="$(sed -n 's/^Version: //p' "$dsc")"
  if [ "$(upstream "$got")" != "$want" ]; then
    echo "$source: the archive has $got, the host links $host" >&2
    exit 1
  fi
  [ "$got" != "$host" ] && echo "$source: host links $host, building $got (same upstream)" >&2
  (cd "$work" && dpkg-source -x --no-check "$(basename "$dsc")" tree >/dev/null)
  mv "$work/tree" "$dest/$name"
  echo "$want" >"$dest/$name/.vistrel-version"
  echo "$got" >"$dest/$name/.vistrel-debian-version"
  rm -rf "$work"
}

fetch zlib zlib1g-dev zlib
fetch libpng1.6 libpng-dev libpng
