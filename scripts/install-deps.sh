#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
usage() {
  cat <<'END'
Usage: scripts/install-deps.sh
Installs with apt-get (through sudo when not root) the Debian packages the
build, the tests, the cross check and the benchmarks need, when any is
missing; does nothing when all are installed.
Exit status: 0 when every package is installed, non-zero when apt-get fails,
2 for an unknown argument.
END
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) echo "install-deps.sh: takes no arguments, not '$1' (see --help)" >&2; exit 2 ;;
esac

packages=(build-essential cmake pkg-config libpng-dev zlib1g-dev nettle-dev
          libcli11-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
          clang-format python3 clang libclang-rt-14-dev g++-mipsel-linux-gnu
          binutils-mipsel-linux-gnu valgrind libunicorn-dev dpkg-dev libiso9660-dev
          xorriso chromium)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
