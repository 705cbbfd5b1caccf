#!/usr/bin/env bash
# Builds the libFuzzer targets in a build directory of their own (clang++,
# -DZOR_FUZZ=ON) and runs each on a copy of its seed corpus for a bounded time.
#
#   server/fuzz/run.sh [SECONDS] [WORKERS]      (defaults: 30 s, 1 process per target)
#
# Environment: ZOR_FUZZ_BUILD_DIR (default build-fuzz), ZOR_FUZZ_JOBS (build
# parallelism, default nproc), ZOR_WERROR (ON: warnings are errors). Prints per target the inputs run and the crashes;
# exits 1 when a target crashed, leaving each crashing input in
# $ZOR_FUZZ_BUILD_DIR/fuzz-crashes/<target>/ (add it to server/fuzz/crashes/<target>/
# once fixed: the replay tests run it in every build).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
workers=${2:-1}
build=${ZOR_FUZZ_BUILD_DIR:-$top/build-fuzz}
jobs=${ZOR_FUZZ_JOBS:-$(nproc)}
targets=(request appserver)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

for tool in clang++ clang; do
  command -v "$tool" >/dev/null || { echo "Falta $tool (scripts/deps.sh instala clang y libclang-rt-14-dev)." >&2; exit 1; }
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_FUZZ=ON \
    -DZOR_BUILD_TESTS=OFF -DZOR_BUILD_BENCH=OFF >/dev/null
fi
# ZOR_WERROR=ON/OFF (scripts/build.sh): clang's warnings are errors here too.
if [ -n "${ZOR_WERROR:-}" ]; then
  cmake -S "$top" -B "$build" -DZOR_WERROR="$ZOR_WERROR" >/dev/null
fi
cmake --build "$build" --target zor_fuzz --parallel "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp "$top/server/fuzz/corpus/$t/"* "$work/$t/corpus/"
  for ((w = 0; w < workers; w++)); do
    # The workers of a target share its corpus folder (each reloads what the others add).
    ( cd "$work/$t" && rc=0 && "$build/bin/zor_fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -dict="$top/server/fuzz/appserver.dict" -artifact_prefix="$work/$t/artifacts/" corpus \
        >"$work/$t/log.$w" 2>&1 || rc=$?; echo "$rc" >"$work/$t/rc.$w" ) &
    pids+=($!)
  done
done
for p in "${pids[@]}"; do wait "$p"; done

for t in "${targets[@]}"; do
  runs=0
  for log in "$work/$t"/log.*; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    runs=$((runs + ${n:-0}))
  done
  crashes=$(find "$work/$t/artifacts" -type f | wc -l)
  status=0
  for rc in "$work/$t"/rc.*; do [ "$(cat "$rc")" = 0 ] || status=1; done
  [ "$status" -eq 0 ] || failed=1
  echo "zor_fuzz_$t: $runs entradas en $seconds s ($workers proceso(s)), $crashes fallo(s)"
  if [ "$crashes" -gt 0 ]; then
    failed=1
    mkdir -p "$build/fuzz-crashes/$t"
    cp "$work/$t/artifacts/"* "$build/fuzz-crashes/$t/"
    for log in "$work/$t"/log.*; do
      grep -q -E '^(==[0-9]+==ERROR|SUMMARY)|runtime error' "$log" && grep -E -B2 -A25 '^==[0-9]+==ERROR|runtime error|deadly signal' "$log" | head -n 60
    done
    echo "  entradas que fallaron: $build/fuzz-crashes/$t/" >&2
  elif [ "$status" -ne 0 ]; then
    for log in "$work/$t"/log.*; do tail -n 20 "$log"; done
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "La prueba de fuzzing encontró fallos." >&2
  exit 1
fi
