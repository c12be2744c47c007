#!/usr/bin/env bash
# A private PostgreSQL server for tests and benchmarks, in a new temporary
# directory, listening only on a Unix socket there, with a password login.
#
#   pg_cluster.sh start WATCH_PID [--durable] [-c NAME=VALUE]...
#       prints "DIR<tab>CONNECTION-STRING" on stdout; on failure one line on
#       stderr and exit 1. The server stops by itself once WATCH_PID has gone.
#       With --durable every commit reaches the disk (fsync, full page writes
#       and synchronous commit on, as an office's server runs); without it the
#       server skips fsync, which tests do not need.
#       Each -c is a server setting (-c port=N moves it off 5432).
#   pg_cluster.sh sql DIR SQL      runs SQL as the cluster's superuser (psql -Atq)
#   pg_cluster.sh halt DIR         stops the server (a fast shutdown), keeping DIR
#   pg_cluster.sh resume DIR       starts the halted server again
#   pg_cluster.sh restart DIR      restarts the server (a fast shutdown first)
#   pg_cluster.sh stop DIR         stops the server and removes DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/server_tools.sh"

# initdb and the server refuse to run as root: as root they run as postgres,
# through runuser, or through setpriv or su on a machine without it. The
# command that does so goes before theirs in as_owner (nothing when not root,
# and nothing either when none of the three is here).
as_owner=()
find_owner_switch() {
  local switch
  [ "$(id -u)" -eq 0 ] || return 0
  if switch=$(server_tool runuser); then
    as_owner=("$switch" -u postgres --)
  elif switch=$(server_tool setpriv); then
    as_owner=("$switch" --reuid=postgres --regid=postgres --init-groups --)
  elif switch=$(server_tool su); then
    as_owner=("$switch" -s /bin/sh -c 'exec "$0" "$@"' postgres --)
  fi
}

stop() {
  local dir=$1 pg_ctl
  find_owner_switch
  if [ -f "$dir/data/postmaster.pid" ] && pg_ctl=$(server_tool pg_ctl); then
    "${as_owner[@]}" "$pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start)
    watch=${2:?watch pid}
    shift 2
    durable= settings= port=5432
    while (($#)); do
      case "$1" in
        --durable) durable=--durable ;;
        -c) settings="$settings -c ${2:?setting}"; [[ $2 == port=* ]] && port=${2#port=}; shift ;;
      esac
      shift
    done
    initdb=$(server_tool initdb) || { server_tool_missing initdb postgresql >&2; exit 1; }
    pg_ctl=$(server_tool pg_ctl) || { server_tool_missing pg_ctl postgresql >&2; exit 1; }
    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
      echo "running as root and there is no user postgres to run the server" >&2
      exit 1
    fi
    find_owner_switch
    if [ "$(id -u)" -eq 0 ] && ((${#as_owner[@]} == 0)); then
      echo "running as root, and none of runuser, setpriv and su is on PATH (${PATH:-}) or in" \
        "$(server_tool_places) to run the server as postgres" >&2
      exit 1
    fi
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vek-pg-XXXXXX")
    password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    printf '%s\n' "$password" >"$dir/pw"
    printf '%s:*:*:vek:%s\n' "$dir" "$password" >"$dir/pgpass"
    chmod 600 "$dir/pw" "$dir/pgpass"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir" "$dir/pw"
    if ! "${as_owner[@]}" "$initdb" -D "$dir/data" -U vek --auth=scram-sha-256 --pwfile="$dir/pw" \
        --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1; then
      echo "initdb failed: $(tail -1 "$dir/initdb.log" 2>/dev/null)" >&2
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
    opts="$opts$settings"
    printf '%s\n' "$port" >"$dir/port"
    printf '%s\n' "$opts" >"$dir/options"
    if ! "${as_owner[@]}" "$pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "$opts" -w -t 60 start >/dev/null 2>&1; then
      echo "the server did not start: $(tail -1 "$dir/server.log" 2>/dev/null)" >&2
      rm -rf "$dir"
      exit 1
    fi
    # The watchdog: a test program that dies still stops its server.
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3"' \
      watchdog "$watch" "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$dir" </dev/null >/dev/null 2>&1 &
    printf '%s\thost=%s port=%s user=vek dbname=postgres password=%s\n' "$dir" "$dir" "$port" "$password"
    ;;
  sql)
    dir=${2:?dir}
    # The server's own psql, not the wrapper on PATH, which costs a Perl start a call.
    pg_ctl=$(server_tool pg_ctl) || { server_tool_missing pg_ctl postgresql >&2; exit 1; }
    psql="$(dirname "$(readlink -f "$pg_ctl")")/psql"
    [ -x "$psql" ] || psql=$(server_tool psql) || { server_tool_missing psql postgresql-client >&2; exit 1; }
    PGOPTIONS="-c client_min_messages=warning" PGPASSFILE="$dir/pgpass" "$psql" "host=$dir port=$(cat "$dir/port") user=vek dbname=postgres" -X -Atq -v ON_ERROR_STOP=1 -c "$3"
    ;;
  restart)
    dir=${2:?dir}
    pg_ctl=$(server_tool pg_ctl) || { server_tool_missing pg_ctl postgresql >&2; exit 1; }
    find_owner_switch
    # From the cluster's directory: the server's owner may not enter the caller's.
    cd "$dir"
    "${as_owner[@]}" "$pg_ctl" -D data -l server.log -m fast -w -t 60 restart >/dev/null
    ;;
  halt)
    dir=${2:?dir}
    pg_ctl=$(server_tool pg_ctl) || { server_tool_missing pg_ctl postgresql >&2; exit 1; }
    find_owner_switch
    cd "$dir"
    "${as_owner[@]}" "$pg_ctl" -D data -m fast -w -t 60 stop >/dev/null
    ;;
  resume)
    dir=${2:?dir}
    pg_ctl=$(server_tool pg_ctl) || { server_tool_missing pg_ctl postgresql >&2; exit 1; }
    find_owner_switch
    cd "$dir"
    "${as_owner[@]}" "$pg_ctl" -D data -l server.log -o "$(cat options)" -w -t 60 start >/dev/null
    ;;
  stop)
    stop "${2:?dir}"
    ;;
  *)
    echo "usage: pg_cluster.sh start WATCH_PID [--durable] [-c NAME=VALUE]... | sql DIR SQL | restart DIR | halt DIR | resume DIR | stop DIR" >&2
    exit 2
    ;;
esac
