#!/usr/bin/env bash
# The appointment scheduler in the real binary: from the main menu into the
# month calendar, Enter on a day, an appointment typed and a patient picked by
# the first letters of the name, F2, and the day's counts back in the calendar
# cell and its record in APPOINTS.DAT.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
make_demo "$office"
printf 'FIRST,LAST,ACCT_ID,PAT_ID,SEX\nZELDA,QUIGLEY,9001,900100001,F\n' >"$WORK_DIR/patients.csv"
"$VEKDATA" -C "$office" import-patients "$WORK_DIR/patients.csv" >/dev/null

start_vek "$office"   # today is Sunday 1 July 1990
wait_for "M A I N   M E N U"
send Enter
wait_for "Wednesday"
screen_row 1 | grep -q "Sunday" || fail "no weekday header"
[ "$(screen_text | cut -c2 | sed -n 6,9p | tr -d '\n')" = "JULY" ] || fail "no JULY down the side bar"

send Right Right Enter   # Tuesday 3 July
wait_for "Save Appointments"
wait_row 1 "Tuesday"
row_has 1 "Jul  3,1990" || fail "the sheet shows another date"
wait_row 3 " 8:00"
send_text "CHECKUP"
send Enter
send F3
wait_for "Sx  Birth date"
send_text "QUIG"
wait_for "QUIGLEY, ZELDA"
send Enter
wait_gone "Sx  Birth date"
wait_row 4 "QUIGLEY ZELDA"
send F2
wait_for "2 APPT AM"
screen_row 3 | grep -q "2 APPT AM" || fail "the counts are not in the week of 3 July"

send Escape
wait_for "M A I N   M E N U"
export_out=$("$VEKDATA" -C "$office" export APPOINTS.DAT)
grep -q "1990-07-03" <<<"$export_out" || fail "no day record in APPOINTS.DAT: $export_out"
grep -q "CHECKUP" <<<"$export_out" || fail "the typed appointment was not stored: $export_out"
grep -q "QUIGLEY ZELDA" <<<"$export_out" || fail "the picked patient was not stored: $export_out"
[ "$(echo "$export_out" | grep -c "1990-07-03")" -eq 1 ] || fail "more than one record for the day"

send Down Down Right Right Enter   # QUIT
wait_for "EXIT STATUS 0"
echo "scheduler end-to-end: ok"
