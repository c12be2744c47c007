#!/usr/bin/env bash
# A private pgbouncer in transaction pooling mode in front of a private
# PostgreSQL server of pg_cluster.sh, in a new temporary directory, listening
# only on a Unix socket there: each transaction of a client may be served by
# another server session, as in an office that runs one.
#
#   pg_bouncer.sh start WATCH_PID CLUSTER_DIR [NAME=VALUE]...
#       prints "DIR<tab>CONNECTION-STRING" on stdout; on failure one line on
#       stderr and exit 1. Each NAME=VALUE is a setting of pgbouncer.ini
#       (default_pool_size=1, say). It stops by itself once WATCH_PID has gone.
#   pg_bouncer.sh stop DIR         stops it and removes DIR
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/server_tools.sh"

# pgbouncer refuses to run as root: as root it runs as postgres.
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  if switch=$(server_tool runuser); then
    as_owner=("$switch" -u postgres --)
  elif switch=$(server_tool setpriv); then
    as_owner=("$switch" --reuid=postgres --regid=postgres --init-groups --)
  fi
fi

stop() {
  local dir=$1
  [ -f "$dir/pgbouncer.pid" ] && kill "$(cat "$dir/pgbouncer.pid")" 2>/dev/null || true
  rm -rf "$dir"
}

case "${1:-}" in
  start)
    watch=${2:?watch pid}
    cluster=${3:?cluster dir}
    shift 3
    pgbouncer=$(server_tool pgbouncer) || { server_tool_missing pgbouncer pgbouncer >&2; exit 1; }
    if [ "$(id -u)" -eq 0 ] && { ! id postgres >/dev/null 2>&1 || ((${#as_owner[@]} == 0)); }; then
      echo "running as root, and there is no user postgres, or no runuser or setpriv, to run pgbouncer as" >&2
      exit 1
    fi
    password=$(cut -d: -f5- "$cluster/pgpass")
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vek-pgb-XXXXXX")
    printf '"vek" "%s"\n' "$password" >"$dir/userlist.txt"
    chmod 600 "$dir/userlist.txt"
    {
      echo "[databases]"
      echo "postgres = host=$cluster port=$(cat "$cluster/port") dbname=postgres user=vek password=$password"
      echo "[pgbouncer]"
      echo "listen_addr ="
      echo "listen_port = 6432"
      echo "unix_socket_dir = $dir"
      echo "auth_type = scram-sha-256"
      echo "auth_file = $dir/userlist.txt"
      echo "pool_mode = transaction"
      echo "logfile = $dir/pgbouncer.log"
      echo "pidfile = $dir/pgbouncer.pid"
      for setting in "$@"; do echo "${setting%%=*} = ${setting#*=}"; done
    } >"$dir/pgbouncer.ini"
    chmod 600 "$dir/pgbouncer.ini"
    [ "$(id -u)" -eq 0 ] && chown -R postgres "$dir"
    if ! "${as_owner[@]}" "$pgbouncer" -d -q "$dir/pgbouncer.ini" 2>"$dir/start.err"; then
      echo "pgbouncer did not start: $(tail -1 "$dir/start.err") $(tail -1 "$dir/pgbouncer.log" 2>/dev/null)" >&2
      rm -rf "$dir"
      exit 1
    fi
    for ((i = 0; i < 100; i++)); do [ -S "$dir/.s.PGSQL.6432" ] && break; sleep 0.05; done
    if [ ! -S "$dir/.s.PGSQL.6432" ]; then
      echo "pgbouncer did not listen: $(tail -1 "$dir/pgbouncer.log" 2>/dev/null)" >&2
      stop "$dir"
      exit 1
    fi
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3"' \
      watchdog "$watch" "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$dir" </dev/null >/dev/null 2>&1 &
    printf '%s\thost=%s port=6432 user=vek dbname=postgres password=%s\n' "$dir" "$dir" "$password"
    ;;
  stop)
    stop "${2:?dir}"
    ;;
  *)
    echo "usage: pg_bouncer.sh start WATCH_PID CLUSTER_DIR [NAME=VALUE]... | stop DIR" >&2
    exit 2
    ;;
esac
