#!/usr/bin/env bash
# Two workstations of one office on a database server: two vek_mnu in two
# data directories whose vek.ini names the same private PostgreSQL server. A
# day booked at one shows its counts in the other's calendar, and the same day
# saved at both keeps the bookings of both; recalls marked
# at one are listed at the other, and both desks' recalls land in one file. A
# desk whose server cannot be reached names it on row 24.
source "$(dirname "$0")/lib.sh"

cluster="$SOURCE_DIR/tests/support/pg_cluster.sh"
if ! started=$("$cluster" start $$ 2>"$WORK_DIR/pg.err"); then
  server_unavailable "no private PostgreSQL server: $(cat "$WORK_DIR/pg.err")"
fi
pgdir=${started%%$'\t'*}
trap 'status=$?; "$cluster" stop "$pgdir"; (exit $status); cleanup' EXIT
# The password comes from a password file, never from vek.ini.
database="host=$pgdir port=5432 user=vek dbname=postgres"
export PGPASSFILE="$pgdir/pgpass"

desk_a="$WORK_DIR/desk_a" desk_b="$WORK_DIR/desk_b"
mkdir -p "$desk_a" "$desk_b"
for desk in "$desk_a" "$desk_b"; do
  printf 'VEK_OWNER_PASSWORD=E2ESECRT\nVEK_DATABASE=%s\n' "$database" >"$desk/vek.ini"
  chmod 600 "$desk/vek.ini"
  "$VEKDATA" -C "$desk" set-comm --baud 2400 --port 1 --area-code 555 >/dev/null
done
"$VEKDATA" -C "$desk_a" set-logo --start 08:00 --incr 15 >/dev/null || fail "set-logo on the server failed"
cat >"$WORK_DIR/patients.csv" <<'CSV'
PAT_ID,FIRST,LAST,LAST_APPT
101,JOHN,SMITH,1990-02-15
102,ANN,LEE,1990-03-01
103,PAT,DOE,1990-01-05
CSV
"$VEKDATA" -C "$desk_a" import-patients "$WORK_DIR/patients.csv" >/dev/null || fail "import on the server failed"
[ -e "$desk_a/PATIENT.DAT" ] && fail "PATIENT.DAT was made in the directory, not on the server"

# A desk whose server cannot be reached says so on row 24 and goes on.
nowhere="$WORK_DIR/nowhere"
mkdir -p "$nowhere"
printf 'VEK_DATABASE=host=/none port=5432 user=vek connect_timeout=2\n' >"$nowhere/vek.ini"
SESSION="vek_e2e_down_$$"
start_vek "$nowhere"
wait_for "cannot be reached"
screen_row 24 | grep -qF "PATIENT.DAT: the database server at /none cannot be reached" ||
  fail "row 24 does not name the server that cannot be reached"
stop_vek

# Desk A books Tuesday 3 July.
SESSION="vek_e2e_a_$$"
start_vek "$desk_a" "PGPASSFILE=$PGPASSFILE"
wait_for "M A I N   M E N U"
send Enter
wait_for "Wednesday"
send Right Right Enter
wait_for "Save Appointments"
send_text "CHECKUP"
send Enter
send_text "FOLLOW UP"
send Enter
send F2
wait_for "2 APPT AM"
send Escape
wait_for "M A I N   M E N U"

# Desk B, still with A running, sees the day's counts in its own calendar.
SESSION="vek_e2e_b_$$"
start_vek "$desk_b" "PGPASSFILE=$PGPASSFILE"
wait_for "M A I N   M E N U"
send Enter
wait_for "Wednesday"
screen_row 3 | grep -q "2 APPT AM" || fail "desk B does not see the day booked at desk A"
send Escape
wait_for "M A I N   M E N U"

# Both open the same day and book different slots: each keeps the other's.
open_july_3() {
  send Enter
  wait_for "Wednesday"
  send Right Right Enter
  wait_for "Save Appointments"
}
SESSION="vek_e2e_b_$$"; open_july_3
SESSION="vek_e2e_a_$$"; open_july_3
send Down Down; send_text "FROM A"
SESSION="vek_e2e_b_$$"; send Down Down Down; send_text "FROM B"
SESSION="vek_e2e_a_$$"; send F2; wait_for "3 APPT AM"
SESSION="vek_e2e_b_$$"; send F2; wait_for "4 APPT AM"
day=$("$VEKDATA" -C "$desk_a" export APPOINTS.DAT | grep "^1990-07-03")
grep -q "CHECKUP.*FOLLOW UP.*FROM A.*FROM B" <<<"$day" || fail "a booking was lost between the workstations: $day"
for desk_session in b a; do
  SESSION="vek_e2e_${desk_session}_$$"; send Escape; wait_for "M A I N   M E N U"
done

# Desk A marks the recalls of the default range and takes SMITH off again.
SESSION="vek_e2e_a_$$"
send Right Enter
wait_for "Recalls"
send R
wait_for "Set Patient's last appointment date range"
send Enter Enter
wait_for "Recalls:    3"
send DC
wait_for "Recalls:    2"
send F10
wait_for "M A I N   M E N U"

# Desk B lists them (and marks SMITH again): one file of three recalls.
SESSION="vek_e2e_b_$$"
send Right Enter
wait_for "Recalls"
send R
wait_for "Set Patient's last appointment date range"
send Enter Enter
wait_for "Recalls:    3"
screen_has "LEE, ANN" || fail "desk B does not list the recall marked at desk A"
send F10
wait_for "M A I N   M E N U"
recalls=$("$VEKDATA" -C "$desk_b" export RECALLS.DAT) || fail "export of RECALLS.DAT failed"
[ "$(echo "$recalls" | sed 1d | cut -d, -f1 | sort | tr '\n' ' ')" = "101 102 103 " ] ||
  fail "the server's RECALLS.DAT holds: $recalls"
[ -e "$desk_b/RECALLS.DAT" ] && fail "desk B made a RECALLS.DAT of its own"

send Left Down Down Right Right Enter   # QUIT at B, from Patients
wait_for "EXIT STATUS 0"
SESSION="vek_e2e_a_$$"
send Left Down Down Right Right Enter   # and at A
wait_for "EXIT STATUS 0"
echo "two workstations end-to-end: ok"
