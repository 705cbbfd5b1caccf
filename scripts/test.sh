#!/usr/bin/env bash
# Installs, builds and runs every test, headless.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# A short fuzz run of the request decoder (server/fuzz/), in build-fuzz/ with
# clang: not when ctest was given a selection, nor with ZOR_FUZZ_SECONDS=0.
# A crash fails the run, after the tests.
fuzz_seconds=${ZOR_FUZZ_SECONDS:-30}
fuzz_status=0
if [ $# -eq 0 ] && [ "$fuzz_seconds" -gt 0 ]; then
  "$top/server/fuzz/run.sh" "$fuzz_seconds" || fuzz_status=$?
fi
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
if [ "$fuzz_status" -ne 0 ]; then
  echo "El fuzzing del servidor encontró fallos (arriba, antes de las pruebas)." >&2
  exit "$fuzz_status"
fi
