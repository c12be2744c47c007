#!/usr/bin/env bash
# A database server that takes connections but does not answer (its
# postmaster stopped): the desk's screen does not freeze while it connects.
# Row 24 says it is waiting for the server, the clock on row 25 goes on, the
# connect gives up with the reason, and once the server answers again the
# keys the desk then presses are read and the file opens.
source "$(dirname "$0")/lib.sh"

cluster="$SOURCE_DIR/tests/support/pg_cluster.sh"
if ! started=$("$cluster" start $$ 2>"$WORK_DIR/pg.err"); then
  server_unavailable "no private PostgreSQL server: $(cat "$WORK_DIR/pg.err")"
fi
pgdir=${started%%$'\t'*}
postmaster=$(head -1 "$pgdir/data/postmaster.pid")
# cleanup takes the script's status from $?, which the steps before it keep.
trap 'status=$?; kill -CONT "$postmaster" 2>/dev/null; "$cluster" stop "$pgdir"; (exit $status); cleanup' EXIT
export PGPASSFILE="$pgdir/pgpass"
desk="$WORK_DIR/desk"
mkdir -p "$desk"
printf 'VEK_OWNER_PASSWORD=E2ESECRT\nVEK_DATABASE=host=%s port=5432 user=vek dbname=postgres connect_timeout=5\n' \
  "$pgdir" >"$desk/vek.ini"
chmod 600 "$desk/vek.ini"
"$VEKDATA" -C "$desk" set-comm --baud 2400 --port 1 --area-code 555 >/dev/null
"$VEKDATA" -C "$desk" set-logo --start 08:00 --incr 15 >/dev/null || fail "set-logo on the server failed"

clock() { screen_row 25 | grep -oE '[0-9]{2}:[0-9]{2}:[0-9]{2}' | tail -1; }

start_vek "$desk" "PGPASSFILE=$PGPASSFILE"
wait_for "M A I N   M E N U"
# The server stops answering, and the desk's connection is gone (its backend
# ended): the next file the desk opens connects anew.
backend=$("$cluster" sql "$pgdir" "SELECT pid FROM pg_stat_activity WHERE application_name = 'vek'")
[ -n "$backend" ] || fail "the desk has no connection"
kill -STOP "$postmaster"
kill -TERM $backend
sleep 0.5
send Enter
wait_row 24 "Connecting to the database server at $pgdir - waiting \.\.\." 5
first=$(clock)
sleep 2.2
row_has 24 "Connecting to the database server at $pgdir" || fail "the notice went while still connecting"
[ -n "$first" ] && [ "$(clock)" != "$first" ] || fail "the clock stood still while connecting ($first)"
wait_row 24 "APPOINTS.DAT: the database server at $pgdir does not answer\." 8

kill -CONT "$postmaster"
send Enter
wait_for "M A I N   M E N U"
send Enter
wait_for "Wednesday"
send Right Right Enter
wait_for "Save Appointments"
send_text "BOOKED AFTER"
send F2
wait_for "1 APPT AM"
"$VEKDATA" -C "$desk" export APPOINTS.DAT | grep -q "BOOKED AFTER" || fail "the booking is not on the server"
echo "server wait end-to-end: ok"
