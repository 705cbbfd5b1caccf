#!/usr/bin/env bash
# Configures and builds into build/ (or $ZOR_BUILD_DIR). ZOR_WERROR=ON makes
# compiler warnings errors (scripts/test.sh does), ZOR_WERROR=OFF not; unset,
# the build folder keeps what it had (off in a new one).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_BUILD_DIR:-$top/build}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZOR_WERROR:+-DZOR_WERROR=$ZOR_WERROR} >/dev/null
cmake --build "$build" --parallel "$(nproc)"
