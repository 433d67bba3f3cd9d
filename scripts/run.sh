#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the plugin and the simulated handheld,
# and plays the default scenario: the system menu, NOTE pressed at 1 s, the
# shot written below ./ms0. Arguments go to vistrel-sim.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF \
      -DVISTREL_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target vistrel-sim >/dev/null
"$root/build/vistrel-sim/vistrel-sim" "$@"
