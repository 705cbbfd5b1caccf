# The demo database and the application server's start and stop, sourced by
# scripts/demo.sh and scripts/server.sh. Needs $build and $server_bin; the
# server's error output goes to $server_log when it is set, else stays on the
# terminal.

server_pid=
server_fd=
server_addr=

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

# Runs the server program with the given arguments, its errors where
# $server_log says.
run_server_bin() {
  if [ -n "${server_log:-}" ]; then
    exec "$server_bin" "$@" 2>>"$server_log"
  else
    exec "$server_bin" "$@"
  fi
}

# Starts the server with the given arguments and waits for its readiness line
# ("LISTENING <addr>:<port>"): 0 with the address in $server_addr, 1 when it
# did not start (it is stopped then).
start_server() {
  exec {server_fd}< <(run_server_bin "$@")
  server_pid=$!
  local line=
  if IFS= read -r -t 60 -u "$server_fd" line && [ "${line%% *}" = LISTENING ]; then
    server_addr=${line#LISTENING }
    return 0
  fi
  stop_server
  return 1
}

# Creates the demo database $1 when it is missing: the server's and the
# suite's tables (--init creates them and exits), then the demo data (seed 1,
# size 1), built beside it and renamed into place once complete.
ensure_demo_db() {
  local db=$1 tmp=$1.tmp
  [ -f "$db" ] && return 0
  echo "Creando la base de datos de demostración en $db"
  rm -f "$tmp" "$tmp-wal" "$tmp-shm"
  (run_server_bin --db "$tmp" --init) || { echo "El servidor de aplicaciones no pudo crear el esquema en $tmp" >&2; return 1; }
  "$build/bin/zordemo" --db "$tmp" --seed 1 --size 1 || return 1
  if [ -s "$tmp-wal" ]; then
    echo "La base de datos $tmp no quedó cerrada (queda $tmp-wal)" >&2
    return 1
  fi
  rm -f "$tmp-wal" "$tmp-shm"
  mv "$tmp" "$db"
}
