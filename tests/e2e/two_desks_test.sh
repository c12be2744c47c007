#!/usr/bin/env bash
# Two desks: two real vek_mnu in tmux on one data directory. Both open the
# same day and book different slots: both bookings are kept. Both change the
# same slot: the second save keeps the sheet open with the other desk's text,
# its own on row 23 and the row-24 notice; F7 takes its own back and a second
# F2 saves it. Both write notes: the second desk is told, and its notes editor
# gives it both desks' notes, which it saves. Both search for recalls at once
# and delete the same recall: no recall twice, no error.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
make_demo "$office"
rm -f "$office"/PATIENT.DAT*
{
  echo "PAT_ID,FIRST,LAST,LAST_APPT"
  for i in $(seq 101 160); do echo "$i,FIRST$i,LAST$i,1990-02-$(printf %02d $((i % 28 + 1)))"; done
} >"$WORK_DIR/patients.csv"
"$VEKDATA" -C "$office" import-patients "$WORK_DIR/patients.csv" >/dev/null || fail "import-patients failed"

# desk NAME: the commands that follow talk to that desk's tmux session.
desk() { SESSION="vek_e2e_$$_desk_$1"; }
on_both() { local d; for d in A B; do desk "$d"; "$@"; done; }

open_july_3() {
  wait_for "M A I N   M E N U"
  send Enter
  wait_for "Wednesday"
  send Right Right Enter   # Tuesday 3 July
  wait_for "Save Appointments"
}

day_export() { "$VEKDATA" -C "$office" export APPOINTS.DAT | grep "^1990-07-03"; }

on_both start_vek "$office"
on_both open_july_3

# Different slots: each desk keeps the other's booking.
desk A; send_text "DESK A"
desk B; send Down; send_text "DESK B"
desk A; send F2; wait_for "1 APPT AM"
desk B; send F2; wait_for "2 APPT AM"
day=$(day_export)
grep -q "DESK A" <<<"$day" || fail "desk A's booking was lost: $day"
grep -q "DESK B" <<<"$day" || fail "desk B's booking is missing: $day"

# The same slot: the second desk is told and sees the first desk's text, with
# its own on row 23; F7 takes its own back and F2 saves it.
on_both send Enter
on_both wait_for "Save Appointments"
desk A; send Down Down; send_text "FROM A"
desk B; send Down Down; send_text "FROM B"
desk A; send F2; wait_for "3 APPT AM"
desk B; send F2
wait_for "1 slot was changed at another desk; check it and press F2 again"
row_has 5 "FROM A" || fail "slot 3 does not show what desk A stored"
row_has 4 "DESK B" || fail "slot 2 lost desk B's booking"
row_has 23 "^ yours: FROM B +F7 Take Yours" || fail "row 23 does not show desk B's own text"
day=$(day_export)
grep -q "FROM B" <<<"$day" && fail "the conflicting save was written: $day"
send F7
wait_row 5 "FROM B"
row_has 23 "another desk's: FROM A +F7 Take Theirs" || fail "row 23 does not show what desk A stored"
send F2
wait_for "3 APPT AM"
day=$(day_export)
grep -q "DESK A.*DESK B.*FROM B" <<<"$day" || fail "desk B's own text taken back was not saved: $day"
[ "$(day_export | wc -l)" -eq 1 ] || fail "more than one record for the day"

# The notes at both desks: the second desk is told, and its notes editor
# offers its own notes and both desks' together, which F2 keeps.
write_notes() {
  send F5
  wait_for "Save Note"
  send_text "$1"
  send F2
  wait_for "NOTES Posted"
}
on_both send Enter
on_both wait_for "Save Appointments"
desk A; write_notes "NOTE FROM A"
desk B; write_notes "NOTE FROM B"
desk A; send F2; wait_for "3 APPT AM"
desk B; send F2
wait_for "The notes were changed at another desk; check them and press F2 again"
row_has 23 "the notes were changed at another desk; in F5, F7 brings yours or both" ||
  fail "row 23 does not say where desk B's notes are"
send F5
wait_for "showing the other desk's notes"
row_has 9 "NOTE FROM A" || fail "the notes editor does not show desk A's notes"
send F7
wait_for "showing your notes"
row_has 9 "NOTE FROM B" || fail "F7 does not bring desk B's own notes back"
send F7
wait_for "showing both desks' notes"
row_has 9 "NOTE FROM A" && row_has 10 "NOTE FROM B" || fail "both desks' notes are not shown together"
send F2
wait_gone "Save Note"
send F2
wait_for "3 APPT AM"
day=$(day_export)
grep -q "NOTE FROM A *NOTE FROM B" <<<"$day" || fail "both desks' notes were not kept: $day"

on_both send Escape
on_both wait_for "M A I N   M E N U"

# Recalls at both desks at once.
open_recalls() {
  send Right Enter
  wait_for "Recalls"
  send R
  wait_for "Set Patient's last appointment date range"
  send Enter Enter
}
on_both open_recalls
on_both wait_for "Recalls:   60"
desk A; screen_row 7 | grep -q " 101" || fail "desk A's first row is not patient 101"
desk A; send DC; wait_for "Recalls:   59"
desk B; send DC; wait_for "Recalls:   59"
screen_row 24 | grep -q "RECALLS.DAT" && fail "desk B was shown an error for a recall already deleted"
on_both send F10
on_both wait_for "M A I N   M E N U"
recalls=$("$VEKDATA" -C "$office" export RECALLS.DAT | sed 1d)
[ "$(echo "$recalls" | wc -l)" -eq 59 ] || fail "RECALLS.DAT holds $(echo "$recalls" | wc -l) recalls, not 59"
grep -q "^101," <<<"$recalls" && fail "the deleted recall is back"
"$VEKDATA" -C "$office" check >/dev/null || fail "vekdata check failed"
echo "two desks end-to-end: ok"
