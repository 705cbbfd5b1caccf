#!/usr/bin/env bash
# The demo: installs and builds, creates the demo database when missing, starts
# the application server on it on a free loopback port and opens the menu host
# with the plug-in. Without a display the same load runs offscreen and leaves a
# picture of the window in demo-data/window.png.
#
# Environment: ZOR_DEMO_PASSWORD (the demo users' password; default in
# server/demo/README.md), ZOR_DEMO_USER / ZOR_DEMO_TYPE / ZOR_DEMO_FLAGS /
# ZOR_DEMO_COMPANY (who logs in, default ADMIN, type A, 0000S, company 1),
# ZOR_BUILD_DIR (default build/), ZOR_DEMO_DIR (default demo-data/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_BUILD_DIR:-$top/build}
data=${ZOR_DEMO_DIR:-$top/demo-data}

"$top/scripts/deps.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# zorhost brings the plug-in and the companion libraries with it.
cmake --build "$build" --parallel "$(nproc)" --target zorhost zorappserver zordemo zorvortel

server_bin=$build/bin/zorappserver
# The demo generator and the host read the password from the environment.
export ZOR_DEMO_PASSWORD=${ZOR_DEMO_PASSWORD:-Nomina.Demo.2024}
export ZOR_SUITE_ROOT=${ZOR_SUITE_ROOT:-$data/suite}
mkdir -p "$data" "$ZOR_SUITE_ROOT"
db=$data/demo.sqlite
log=$data/server.log
: >"$log"

server_log=$log
# shellcheck source=scripts/demo-server.sh
. "$top/scripts/demo-server.sh"
vortel_pid=
stop_vortel() {
  if [ -n "$vortel_pid" ]; then
    kill -TERM "$vortel_pid" 2>/dev/null || true
    wait "$vortel_pid" 2>/dev/null || true
    vortel_pid=
  fi
}
trap 'stop_server; stop_vortel' EXIT
trap 'exit 130' INT TERM

ensure_demo_db "$db" || exit 1

# The translation service on a free loopback port, with the English document
# as language 1. Its address is stored where the program looks for it
# (GN_WEBSE, TIP_SERV "EML"), as the server's address is handed to the host:
# two demos on one machine each translate through their own service.
vdb=$data/vortel.sqlite
if [ ! -f "$vdb" ] || [ "$top/tools/vortel/demo/en.json" -nt "$vdb" ]; then
  rm -f "$vdb"
  "$build/bin/zorvortel" --db "$vdb" --load 1 "$top/tools/vortel/demo/en.json" >/dev/null
fi
exec {vortel_fd}< <(exec "$build/bin/zorvortel" --db "$vdb" --port 0 2>>"$data/vortel.log")
vortel_pid=$!
vortel_url=
if IFS= read -r -t 30 -u "$vortel_fd" vline && [ "${vline%% *}" = LISTENING ]; then
  vortel_url="http://${vline#LISTENING }/wsvortel"
  echo "Servicio de traducción en ${vline#LISTENING }"
else
  echo "El servicio de traducción no arrancó (vea $data/vortel.log): el programa se verá sin traducir" >&2
  vortel_pid=
fi
# Before the server opens the database; without a service the row is emptied
# so that no other demo's service answers for this one.
sqlite3 "$db" "UPDATE GN_WEBSE SET WES_URLU = '$vortel_url' WHERE UPPER(TIP_SERV) = 'EML';"

start_server --db "$db" --port 0 || { echo "El servidor de aplicaciones no arrancó; vea $log" >&2; exit 1; }
echo "Servidor de aplicaciones en $server_addr (registro en $log)"

user=${ZOR_DEMO_USER:-ADMIN}
hostargs=(--server "$server_addr" --user "$user" --password-env ZOR_DEMO_PASSWORD
          --company "${ZOR_DEMO_COMPANY:-1}" --type "${ZOR_DEMO_TYPE:-A}" --flags "${ZOR_DEMO_FLAGS:-0000S}")
echo "Menú como $user"
status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  "$build/bin/zorhost" "${hostargs[@]}" || status=$?
else
  echo "No hay pantalla: el programa se carga sin ventana visible (QT_QPA_PLATFORM=offscreen) y su imagen queda en $data/window.png"
  QT_QPA_PLATFORM=offscreen "$build/bin/zorhost" "${hostargs[@]}" --grab "$data/window.png" || status=$?
  # And what the form produces: the third-party report of the first half of
  # the demo year, through the same form in a batch run.
  if [ "$status" -eq 0 ]; then
    # Two employees with a current head assignment in the company (seed 1).
    case "${ZOR_DEMO_COMPANY:-1}" in
      2) signatories=(--signatory1 34975439 --signatory2 25930895) ;;
      3) signatories=(--signatory1 1005067364 --signatory2 79361753) ;;
      *) signatories=(--signatory1 45938832 --signatory2 30431063) ;;
    esac
    echo "Generando el reporte de terceros en $data/reporte.pdf"
    QT_QPA_PLATFORM=offscreen "$build/bin/zorhost" "${hostargs[@]}" --batch --output "$data/reporte.pdf" \
      --kind 0 --nature 1 --title "DESCUENTOS DE NÓMINA" --cdp CDP-2024-01 \
      --start 01/01/2024 --end 30/06/2024 --accounting 1 --process 1 --unit 9 \
      --prototypes 146,147,148,149,151,150,153,154,155,304 \
      "${signatories[@]}" || status=$?
  fi
fi
exit "$status"
