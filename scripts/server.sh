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

# shellcheck source=scripts/demo-server.sh
. "$top/scripts/demo-server.sh"
trap stop_server EXIT
trap 'exit 130' INT TERM

ensure_demo_db "$db" || exit 1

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
