#!/usr/bin/env bash
# The demo: installs and builds, creates the demo database when missing, starts
# the application server on it and opens the menu host with the plug-in.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_BUILD_DIR:-$top/build}
data=${ZOR_DEMO_DIR:-$top/demo-data}
"$top/scripts/deps.sh"
"$top/scripts/build.sh"

export ZOR_DEMO_PASSWORD=${ZOR_DEMO_PASSWORD:-orvane-demo}
export ZOR_SUITE_ROOT=${ZOR_SUITE_ROOT:-$data/suite}
export ZOR_LIB_DIR=$build/lib
mkdir -p "$data" "$ZOR_SUITE_ROOT"
db=$data/demo.sqlite
if [ ! -f "$db" ]; then
  echo "Creando la base de datos de demostración en $db"
  "$build/bin/zorappserver" --init --db "$db.tmp" --port 0 --exit-after-init
  "$build/bin/zordemo" --db "$db.tmp" --seed 1 --size 1
  mv "$db.tmp" "$db"
fi

# Start the server on a free port and read the port from its readiness line.
fifo=$(mktemp -u); mkfifo "$fifo"
"$build/bin/zorappserver" --db "$db" --port 0 >"$fifo" 2>"$data/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r line <"$fifo"
addr=${line#LISTENING }
echo "Servidor de aplicaciones en $addr"
cat "$fifo" >>"$data/server.log" &

user=${ZOR_DEMO_USER:-ADMIN}
company=${ZOR_DEMO_COMPANY:-1}
hostargs=(--server "$addr" --user "$user" --password-env ZOR_DEMO_PASSWORD --company "$company")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/bin/zorhost" "${hostargs[@]}"
else
  echo "No hay pantalla: se carga el programa sin ventana visible y se guarda su imagen en $data/window.png"
  QT_QPA_PLATFORM=offscreen "$build/bin/zorhost" "${hostargs[@]}" --grab "$data/window.png"
fi
