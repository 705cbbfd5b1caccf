#!/usr/bin/env bash
# The application server on the demo database, in the foreground: for the
# batch example of the README and for a host started by hand. Installs and
# builds what it needs, creates demo-data/demo.sqlite with the demo data when
# it is missing (the same data as scripts/demo.sh), serves it on a loopback
# port and prints the address; Ctrl-C (or SIGTERM) stops it.
#
#   bash scripts/server.sh [--port N]        (default: a free port)
#
# Environment: ZOR_DEMO_PASSWORD (the demo users' password; default in
# server/demo/README.md), ZOR_BUILD_DIR (default build/), ZOR_DEMO_DIR
# (default demo-data/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_BUILD_DIR:-$top/build}
data=${ZOR_DEMO_DIR:-$top/demo-data}
port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || { echo "--port necesita un número" >&2; exit 64; }; port=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "Opción desconocida: $1 (use --port N)" >&2; exit 64 ;;
  esac
done

"$top/scripts/deps.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zorappserver zordemo >/dev/null

server_bin=$build/bin/zorappserver
export ZOR_DEMO_PASSWORD=${ZOR_DEMO_PASSWORD:-Nomina.Demo.2024}
mkdir -p "$data"
db=$data/demo.sqlite

server_pid=
server_fd=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
  if [ -n "$server_fd" ]; then
    exec {server_fd}<&-
    server_fd=
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Starts the server with the given arguments. Answers 0 with its address in
# $server_addr once it printed its readiness line ("LISTENING <addr>:<port>"),
# 2 when it ended at once with success (nothing to serve), 1 otherwise.
start_server() {
  exec {server_fd}< <(exec "$server_bin" "$@")
  server_pid=$!
  local line=
  if IFS= read -r -t 60 -u "$server_fd" line && [ "${line%% *}" = LISTENING ]; then
    server_addr=${line#LISTENING }
    return 0
  fi
  local rc=0
  wait "$server_pid" || rc=$?
  server_pid=
  exec {server_fd}<&-
  server_fd=
  [ "$rc" -eq 0 ] && return 2
  return 1
}

if [ ! -f "$db" ]; then
  echo "Creando la base de datos de demostración en $db"
  tmp=$db.tmp
  rm -f "$tmp" "$tmp-wal" "$tmp-shm"
  # The schema first (--init: the server serves afterwards, or ends once it is
  # made), then the demo data.
  rc=0
  start_server --db "$tmp" --init --port 0 || rc=$?
  case "$rc" in
    0) stop_server ;;
    2) ;;
    *) echo "El servidor de aplicaciones no pudo crear el esquema en $tmp" >&2; exit 1 ;;
  esac
  "$build/bin/zordemo" --db "$tmp" --seed 1 --size 1
  rm -f "$tmp-wal" "$tmp-shm"
  mv "$tmp" "$db"
fi

if ! start_server --db "$db" --port "$port"; then
  echo "El servidor de aplicaciones no arrancó en el puerto $port" >&2
  exit 1
fi
echo "Servidor de aplicaciones en $server_addr (base $db); Ctrl-C lo detiene."
echo "Usuarios de demostración en server/demo/README.md; clave en ZOR_DEMO_PASSWORD (por omisión Nomina.Demo.2024)."
# The server's further output, until it ends (a signal to this script ends it
# through the traps).
cat <&"$server_fd" &
rc=0
wait "$server_pid" || rc=$?
server_pid=
wait
exit "$rc"
