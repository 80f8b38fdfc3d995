#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests that run the station's records on a server.
#
#   eval "$(bash scripts/pg-test-server.sh start)"   starts one; prints the variables to export
#   bash scripts/pg-test-server.sh stop [DIR]          stops it and removes its folder
#
# The cluster lives in a fresh temporary folder, listens on 127.0.0.1 only, on a free port, and
# takes passwords (scram). The server never runs as root: when started by root (CI) it runs as
# the account "postgres" (or TESSALY_PG_ACCOUNT), which is given the cluster's folder. The test
# programs read the server from the variables printed:
#   TESSALY_PG_DIR, TESSALY_PG_HOST, TESSALY_PG_PORT, TESSALY_PG_USER, TESSALY_PG_PASSWORD_FILE
# The password file belongs to the account that started the script and only it may read it.
#
# Besides the superuser (TESSALY_PG_USER, for the tests' own set-up and checks) the server has the
# two roles a site gives its stations: the owner of the tables (TESSALY_PG_OWNER) and a station's
# role (TESSALY_PG_STATION), each with a password file of its own (..._PASSWORD_FILE). The tests'
# program folders get a database owned by the owner role, set up by it, and a DATABAZE.CFG with
# the station's role (tests/support/pgserver.h).
set -euo pipefail

bin=${TESSALY_PG_BIN:-}
if [ -z "$bin" ]; then
  for v in 17 16 15 14 13; do
    if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then bin=/usr/lib/postgresql/$v/bin; break; fi
  done
fi
[ -n "$bin" ] && [ -x "$bin/initdb" ] || { echo "PostgreSQL (initdb, pg_ctl) not found" >&2; exit 77; }

as_server() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u "${TESSALY_PG_ACCOUNT:-postgres}" -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

start() {
  local dir port pw
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-pg-XXXXXX")
  chmod 755 "$dir"
  mkdir "$dir/data" "$dir/run"
  if [ "$(id -u)" = 0 ]; then
    chown "${TESSALY_PG_ACCOUNT:-postgres}:" "$dir/data" "$dir/run"
  fi
  pw=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  # The superuser's password, for initdb (readable by the server's account only, removed after).
  (umask 077; printf '%s\n' "$pw" >"$dir/run/initpw")
  [ "$(id -u)" = 0 ] && chown "${TESSALY_PG_ACCOUNT:-postgres}:" "$dir/run/initpw"
  as_server "$bin/initdb" -D "$dir/data" -U tessaly --pwfile="$dir/run/initpw" \
    --auth=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/run/initpw"
  # The station's copy of the password: its own account's, 0600.
  (umask 077; printf '%s\n' "$pw" >"$dir/password")
  port=$(free_port)
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir/run'
max_connections = 200
fsync = on
CONF
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/run/server.log" -w -t 60 start >/dev/null \
    || { cat "$dir/run/server.log" >&2; exit 1; }
  # The owner of the tables and a station's role, each with its own password (0600 files).
  local owner_pw station_pw
  owner_pw=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  station_pw=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  (umask 077; printf '%s\n' "$owner_pw" >"$dir/owner-password"; printf '%s\n' "$station_pw" >"$dir/station-password")
  PGPASSWORD="$pw" "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U tessaly -d postgres \
    -c "CREATE ROLE tessaly_vlastnik LOGIN PASSWORD '$owner_pw'" \
    -c "CREATE ROLE tessaly_stanice LOGIN PASSWORD '$station_pw'" >"$dir/roles.log" 2>&1 \
    || { cat "$dir/roles.log" >&2; exit 1; }
  cat >"$dir/env" <<ENV
export TESSALY_PG_DIR=$dir
export TESSALY_PG_HOST=127.0.0.1
export TESSALY_PG_PORT=$port
export TESSALY_PG_USER=tessaly
export TESSALY_PG_PASSWORD_FILE=$dir/password
export TESSALY_PG_OWNER=tessaly_vlastnik
export TESSALY_PG_OWNER_PASSWORD_FILE=$dir/owner-password
export TESSALY_PG_STATION=tessaly_stanice
export TESSALY_PG_STATION_PASSWORD_FILE=$dir/station-password
ENV
  cat "$dir/env"
}

stop() {
  local dir=${1:-${TESSALY_PG_DIR:-}}
  [ -n "$dir" ] && [ -d "$dir/data" ] || { echo "no server folder given" >&2; exit 2; }
  as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}

# Stops and starts the server of DIR again in place (the tests of a server gone and back).
pause() { as_server "$bin/pg_ctl" -D "$1/data" -m fast -w stop >/dev/null; }
resume() { as_server "$bin/pg_ctl" -D "$1/data" -l "$1/run/server.log" -w -t 60 start >/dev/null; }

case "${1:-}" in
  start) start ;;
  stop) stop "${2:-}" ;;
  pause) pause "${2:?folder}" ;;
  resume) resume "${2:?folder}" ;;
  *) echo "usage: $0 start | stop [DIR] | pause DIR | resume DIR" >&2; exit 2 ;;
esac
