#!/usr/bin/env bash
# Installs, builds and runs every test, headless.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
