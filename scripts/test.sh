#!/usr/bin/env bash
# Installs, builds (warnings are errors: ZOR_WERROR=OFF builds without) and runs
# every test, headless: each case in a process of its own (ctest), then each
# test binary whole in a shuffled order (scripts/shuffle-tests.sh). Arguments
# go to ctest and select cases; then neither the fuzzing nor the whole-binary
# run happens. Cases are named <area>.<Suite>.<Case> and labelled with their
# area (cmake/ZorTest.cmake): `scripts/test.sh -L report`, `-R '^server\.'`,
# one engine: `-R '/postgres$'`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh"
# One formatting style (.clang-format): the files changed since the main
# branch, then the whole tree. A file out of style fails the run after the
# tests; ZOR_FORMAT_CHECK=0 skips it.
format_status=0
if [ "${ZOR_FORMAT_CHECK:-1}" != 0 ]; then
  # The changed files need a main branch to compare with; a checkout without
  # one (a detached CI checkout) is still covered by the whole-tree check.
  changed_status=0
  "$top/scripts/check-format.sh" || changed_status=$?
  [ "$changed_status" -eq 0 ] || [ "$changed_status" -eq 2 ] || format_status=$changed_status
  "$top/scripts/check-format.sh" --all || format_status=$?
fi
# The same for the fuzz build.
export ZOR_WERROR=${ZOR_WERROR:-ON}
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
ctest_status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@" || ctest_status=$?
# Every binary whole, shuffled: a case must not depend on what ran before it
# in the same process. ZOR_SHUFFLE=0 skips it.
shuffle_status=0
if [ $# -eq 0 ] && [ "${ZOR_SHUFFLE:-1}" != 0 ]; then
  ZOR_BUILD_DIR=$build "$top/scripts/shuffle-tests.sh" || shuffle_status=$?
fi
if [ "$fuzz_status" -ne 0 ]; then
  echo "El fuzzing del servidor encontró fallos (arriba, antes de las pruebas)." >&2
fi
if [ "$format_status" -ne 0 ]; then
  echo "Hay fuentes fuera del formato de .clang-format (arriba, antes de la compilación): clang-format -i ARCHIVO." >&2
fi
for s in "$ctest_status" "$shuffle_status" "$fuzz_status" "$format_status"; do
  [ "$s" -eq 0 ] || exit "$s"
done
