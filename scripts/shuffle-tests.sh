#!/usr/bin/env bash
# Runs every GoogleTest binary of the build whole, once, its cases in a shuffled
# order (--gtest_shuffle), several binaries at a time. CTest runs each case in a
# process of its own; this run catches a case that passes only so, because of
# what another case left behind in the process (a hook, a loaded library, a
# Qt application, a row on a server the cases share).
#
#   scripts/shuffle-tests.sh [BINARY|AREA...]   (default: every binary of the build)
#
# An AREA (the label and name prefix of the cases, cmake/ZorTest.cmake) stands
# for every binary of that area: `scripts/shuffle-tests.sh report`.
#
# Environment: ZOR_BUILD_DIR (default build/), ZOR_SHUFFLE_JOBS (binaries at a
# time, default nproc), ZOR_SHUFFLE_SEED (1-99999; default a random one, printed),
# ZOR_SHUFFLE_TIMEOUT (seconds per binary, default 1800).
# Each binary's output is kept in $ZOR_BUILD_DIR/shuffle-logs/<binary>.log; a
# failure prints its failed cases and the command that repeats the run. The
# slowest binaries of the previous run start first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_BUILD_DIR:-$top/build}
list=$build/zor-gtest-binaries.txt
if [ ! -f "$list" ]; then
  echo "Falta $list: configure y compile primero (scripts/build.sh)." >&2
  exit 1
fi
jobs=${ZOR_SHUFFLE_JOBS:-$(nproc)}
seed=${ZOR_SHUFFLE_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
limit=${ZOR_SHUFFLE_TIMEOUT:-1800}
logs=$build/shuffle-logs
mkdir -p "$logs"
durations=$logs/durations.txt

declare -A path=() area=()
names=()
while read -r name group file; do
  [ -n "$name" ] || continue
  path[$name]=$file
  area[$name]=$group
  names+=("$name")
done <"$list"
if [ $# -gt 0 ]; then
  chosen=()
  for n in "$@"; do
    if [ -n "${path[$n]:-}" ]; then
      chosen+=("$n")
      continue
    fi
    found=0
    for b in "${names[@]}"; do
      if [ "${area[$b]}" = "$n" ]; then
        chosen+=("$b")
        found=1
      fi
    done
    [ "$found" = 1 ] || { echo "No hay un binario ni un área de pruebas llamados $n en $list" >&2; exit 1; }
  done
  mapfile -t names < <(printf '%s\n' "${chosen[@]}" | sort -u)
fi

# Slowest first (by the previous run; a binary not timed yet counts as slow).
declare -A took=()
if [ -f "$durations" ]; then
  while read -r n s; do took[$n]=$s; done <"$durations"
fi
mapfile -t names < <(for n in "${names[@]}"; do echo "${took[$n]:-999999} $n"; done | sort -rn | cut -d' ' -f2)

run_one() {
  local name=$1 file=$2 start end rc=0
  start=$(date +%s%N)
  if [ ! -x "$file" ]; then
    echo "no existe $file (¿compilado?)" >"$logs/$name.log"
    rc=127
  else
    env QT_QPA_PLATFORM=offscreen ZOR_BIN_DIR="$build/bin" ZOR_LIB_DIR="$build/lib" ZOR_SOURCE_DIR="$top" \
      timeout --kill-after=30 "$limit" "$file" --gtest_shuffle --gtest_random_seed="$seed" --gtest_color=no \
      </dev/null >"$logs/$name.log" 2>&1 || rc=$?
  fi
  end=$(date +%s%N)
  echo "$rc $(( (end - start) / 1000000 ))" >"$logs/$name.result"
}

echo "Cada binario de pruebas completo, en orden aleatorio (semilla $seed, ${#names[@]} binarios, $jobs a la vez)"
t0=$(date +%s)
running=0
for n in "${names[@]}"; do
  rm -f "$logs/$n.result"
  run_one "$n" "${path[$n]}" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
elapsed=$(( $(date +%s) - t0 ))

failed=()
: >"$durations.new"
for n in "${names[@]}"; do
  rc=1 ms=0
  [ -f "$logs/$n.result" ] && read -r rc ms <"$logs/$n.result"
  echo "$n $ms" >>"$durations.new"
  [ "$rc" = 0 ] || failed+=("$n")
done
mv "$durations.new" "$durations"

if [ ${#failed[@]} -eq 0 ]; then
  echo "Todos los binarios pasaron completos en orden aleatorio (semilla $seed) en $elapsed s."
  exit 0
fi
for n in "${failed[@]}"; do
  read -r rc _ <"$logs/$n.result" || rc=?
  case "$rc" in
    124|137) why="no terminó en $limit s" ;;
    *) why="código de salida $rc" ;;
  esac
  echo "FALLÓ $n ($why); salida completa en $logs/$n.log" >&2
  if grep -q '^\[  FAILED  \]' "$logs/$n.log"; then
    grep '^\[  FAILED  \]' "$logs/$n.log" | sort -u | sed 's/^/  /' >&2
  else
    tail -n 30 "$logs/$n.log" | sed 's/^/  /' >&2
  fi
  echo "  para repetirlo: ZOR_SHUFFLE_SEED=$seed scripts/shuffle-tests.sh $n" >&2
done
echo "${#failed[@]} binario(s) de pruebas fallaron completos en orden aleatorio (semilla $seed, $elapsed s)." >&2
exit 1
