#!/usr/bin/env bash
# A private PostgreSQL server for tests and benchmarks, in a new temporary
# directory, listening only on a Unix socket there, with a password login.
#
#   pg_cluster.sh start WATCH_PID [--durable]
#       prints "DIR<tab>CONNECTION-STRING" on stdout; on failure one line on
#       stderr and exit 1. The server stops by itself once WATCH_PID has gone.
#       With --durable every commit reaches the disk (fsync, full page writes
#       and synchronous commit on, as an office's server runs); without it the
#       server skips fsync, which tests do not need.
#   pg_cluster.sh sql DIR SQL      runs SQL as the cluster's superuser (psql -Atq)
#   pg_cluster.sh stop DIR         stops the server and removes DIR
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)

as_owner() {
  # initdb and the server refuse to run as root: run them as postgres then.
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  local dir=$1
  [ -f "$dir/data/postmaster.pid" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}

case "${1:-}" in
  start)
    watch=${2:?watch pid}
    durable=${3:-}
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
      echo "no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb)" >&2
      exit 1
    fi
    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
      echo "running as root and there is no user postgres to run the server" >&2
      exit 1
    fi
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vek-pg-XXXXXX")
    password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    printf '%s\n' "$password" >"$dir/pw"
    printf '%s:*:*:vek:%s\n' "$dir" "$password" >"$dir/pgpass"
    chmod 600 "$dir/pw" "$dir/pgpass"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir" "$dir/pw"
    if ! as_owner "$bin/initdb" -D "$dir/data" -U vek --auth=scram-sha-256 --pwfile="$dir/pw" \
        --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1; then
      echo "initdb failed: $(tail -1 "$dir/initdb.log")" >&2
      rm -rf "$dir"
      exit 1
    fi
    rm -f "$dir/pw"
    opts="-c listen_addresses= -c unix_socket_directories=$dir -c max_connections=200"
    if [ "$durable" = --durable ]; then
      opts="$opts -c fsync=on -c full_page_writes=on -c synchronous_commit=on"
    else
      opts="$opts -c fsync=off -c full_page_writes=off"
    fi
    if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "$opts" -w -t 60 start >/dev/null 2>&1; then
      echo "the server did not start: $(tail -1 "$dir/server.log" 2>/dev/null)" >&2
      rm -rf "$dir"
      exit 1
    fi
    # The watchdog: a test program that dies still stops its server.
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3"' \
      watchdog "$watch" "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$dir" </dev/null >/dev/null 2>&1 &
    printf '%s\thost=%s port=5432 user=vek dbname=postgres password=%s\n' "$dir" "$dir" "$password"
    ;;
  sql)
    dir=${2:?dir}
    PGOPTIONS="-c client_min_messages=warning" PGPASSFILE="$dir/pgpass" "$bin/psql" "host=$dir port=5432 user=vek dbname=postgres" -X -Atq -v ON_ERROR_STOP=1 -c "$3"
    ;;
  stop)
    stop "${2:?dir}"
    ;;
  *)
    echo "usage: pg_cluster.sh start WATCH_PID [--durable] | sql DIR SQL | stop DIR" >&2
    exit 2
    ;;
esac
