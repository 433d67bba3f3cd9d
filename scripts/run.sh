#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the plugin and the simulated handheld,
# and plays the default scenario: the system menu, NOTE pressed at 1 s, the
# shot written below ./ms0. Every argument goes to vistrel-sim unchanged, so
# `run.sh --help` is vistrel-sim's help (after the build, when one is due).
# JOBS sets the build's parallel jobs (default: the machine's cores).
# Exit status: vistrel-sim's, or 1 when the build fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
sim="$build/vistrel-sim/vistrel-sim"
stamp="$build/.run-sources"
log="$build/run-build.log"
jobs="${JOBS:-$(nproc)}"

say() { echo "run.sh: $*" >&2; }

# What the checkout holds, tracked and not: when it matches the last build's,
# the build is up to date and neither the packages nor the build are looked at.
sources() {
  git -C "$root" rev-parse HEAD 2>/dev/null || return 1
  git -C "$root" status --porcelain=v1 --untracked-files=all 2>/dev/null
  git -C "$root" diff HEAD 2>/dev/null | sha256sum
}

# The build's "[ 42%]" lines as one line rewritten in place on a terminal; the
# whole output goes to the log, whose end is shown when the build fails.
progress() {
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ -t 2 ] && [[ "$line" =~ ^\[\ *([0-9]+)%\] ]]; then
      printf '\rrun.sh: building %s%%' "${BASH_REMATCH[1]}" >&2
    fi
  done
  if [ -t 2 ]; then printf '\r\033[K' >&2; fi
}

now="$(sources || true)"
if [ -n "$now" ] && [ -x "$sim" ] && [ -f "$stamp" ] && [ "$now" = "$(cat "$stamp")" ]; then
  exec "$sim" "$@"
fi

bash "$root/scripts/install-deps.sh"
mkdir -p "$build"
: >"$log"
say "building $build with $jobs jobs (the first time takes a few minutes; log: $log)"
set +e
{ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF \
    -DVISTREL_BENCH=OFF && cmake --build "$build" -j"$jobs" --target vistrel-sim; } 2>&1 | progress
status="${PIPESTATUS[0]}"
set -e
if [ "$status" -ne 0 ]; then
  tail -n 30 "$log" >&2
  say "the build failed; the whole output is in $log"
  exit 1
fi
[ -n "$now" ] && printf '%s\n' "$now" >"$stamp"
"$sim" "$@"
