#!/usr/bin/env bash
# The book's history with two desks: two real vek_mnu, one with VEK_DESK
# FRONT-1 and one with FRONT-2, book the same slot of one day; the second
# desk's first F2 meets the conflict and writes nothing; it takes its own
# booking back with F7 and its second F2 saves.
# `vekdata history` and the view appointment_history then hold exactly the two
# entries (before, after, desk, the moment of each save), on the SQLite files
# of one directory and on a private database server shared by two.
source "$(dirname "$0")/lib.sh"

desk() { SESSION="vek_e2e_$$_history_$1"; }
on_both() { local d; for d in A B; do desk "$d"; "$@"; done; }

open_july_3() {
  wait_for "M A I N   M E N U"
  send Enter
  wait_for "Wednesday"
  send Right Right Enter   # Tuesday 3 July
  wait_for "Save Appointments"
}

now() { date +%H:%M:%S; }

# two_desks_save DIR_A DIR_B: the two desks' saves; sets saved_a and saved_b
# to the clock before and after each desk's save ("HH:MM:SS HH:MM:SS").
two_desks_save() {
  desk A; start_vek "$1" VEK_DESK=FRONT-1 ${PGPASSFILE:+PGPASSFILE=$PGPASSFILE}
  desk B; start_vek "$2" VEK_DESK=FRONT-2 ${PGPASSFILE:+PGPASSFILE=$PGPASSFILE}
  on_both open_july_3
  desk A; send Down Down; send_text "SMITH BARBARA"   # slot 3, 8:30
  desk B; send Down Down; send_text "JONES MARY"
  desk A; local a0; a0=$(now); send F2; wait_for "1 APPT AM"; saved_a="$a0 $(now)"
  desk B; send F2
  wait_for "1 slot was changed at another desk; check it and press F2 again"
  screen_row 5 | grep -q "SMITH BARBARA" || fail "slot 3 does not show what desk A stored"
  # Desk B takes its own booking back (F7) and saves again.
  send F7; wait_row 5 "JONES MARY"
  local b0; b0=$(now); send F2; wait_for "1 APPT AM"; saved_b="$b0 $(now)"
  on_both send Escape
  on_both wait_for "M A I N   M E N U"
}

# within TIME "FROM TO": whether FROM <= TIME <= TO.
within() { local from=${2% *} to=${2#* }; [[ ! "$1" < "$from" && ! "$1" > "$to" ]]; }

# expect_history LISTING: the listing of vekdata history, its two lines
# exactly but for the seconds of the saves, which lie within the saves.
expect_history() {
  local listing=$1 t1 t2
  [ "$(sed -n 1p <<<"$listing")" = "Tuesday Jul  3,1990: 2 changes" ] || fail "history: $listing"
  t1=$(sed -n 2p <<<"$listing" | cut -c12-19)
  t2=$(sed -n 3p <<<"$listing" | cut -c12-19)
  within "$t1" "$saved_a" || fail "desk A's save at $t1 is not within $saved_a: $listing"
  within "$t2" "$saved_b" || fail "desk B's save at $t2 is not within $saved_b: $listing"
  [ "$(sed -n 2p <<<"$listing")" = "1990-07-01 $t1  FRONT-1  slot  3  8:30  \"\" → \"SMITH BARBARA\"" ] ||
    fail "desk A's entry: $listing"
  [ "$(sed -n 3p <<<"$listing")" = "1990-07-01 $t2  FRONT-2  slot  3  8:30  \"SMITH BARBARA\" → \"JONES MARY\"" ] ||
    fail "desk B's entry: $listing"
  [ "$(wc -l <<<"$listing")" -eq 3 ] || fail "history holds more than the two saves: $listing"
  view_expected="1990-07-03|3|08:30|1990-07-01 $t1|FRONT-1||SMITH BARBARA
1990-07-03|3|08:30|1990-07-01 $t2|FRONT-2|SMITH BARBARA|JONES MARY"
}

view_query="SELECT date, slot, time, changed_at, desk, before, after FROM appointment_history ORDER BY desk"

# On the SQLite files of one data directory.
office="$WORK_DIR/office"
make_demo "$office"
two_desks_save "$office" "$office"
expect_history "$("$VEKDATA" -C "$office" history 1990-07-03)"
view=$(python3 - "$office/APPOINTS.DAT" "$view_query" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
for row in db.execute(sys.argv[2]):
    print("|".join("" if v is None else str(v) for v in row))
PY
)
[ "$view" = "$view_expected" ] || fail "the view of the SQLite file shows: $view"
"$VEKDATA" -C "$office" check >/dev/null || fail "vekdata check failed on the SQLite files"
on_both stop_vek
echo "history end-to-end on the SQLite files: ok"

# On a database server, from two workstations' data directories.
cluster="$SOURCE_DIR/tests/support/pg_cluster.sh"
if ! started=$("$cluster" start $$ 2>"$WORK_DIR/pg.err"); then
  server_unavailable "no private PostgreSQL server for the second half: $(cat "$WORK_DIR/pg.err")"
fi
pgdir=${started%%$'\t'*}
trap '"$cluster" stop "$pgdir"; cleanup' EXIT
export PGPASSFILE="$pgdir/pgpass"
desk_a="$WORK_DIR/desk_a" desk_b="$WORK_DIR/desk_b"
mkdir -p "$desk_a" "$desk_b"
for dir in "$desk_a" "$desk_b"; do
  printf 'VEK_OWNER_PASSWORD=E2ESECRT\nVEK_DATABASE=host=%s port=5432 user=vek dbname=postgres\n' "$pgdir" >"$dir/vek.ini"
  chmod 600 "$dir/vek.ini"
  "$VEKDATA" -C "$dir" set-comm --baud 2400 --port 1 --area-code 555 >/dev/null
done
"$VEKDATA" -C "$desk_a" set-logo --start 08:00 --incr 15 >/dev/null || fail "set-logo on the server failed"
two_desks_save "$desk_a" "$desk_b"
[ -e "$desk_a/APPOINTS.DAT" ] && fail "APPOINTS.DAT was made in the directory, not on the server"
expect_history "$("$VEKDATA" -C "$desk_b" history 1990-07-03)"
view=$("$cluster" sql "$pgdir" "$view_query")
[ "$view" = "$view_expected" ] || fail "the view on the server shows: $view"
"$VEKDATA" -C "$desk_a" check >/dev/null || fail "vekdata check failed on the server"
echo "history end-to-end on a database server: ok"
