#!/usr/bin/env bash
# F1 help in the real binary: F1 as the terminal sends it opens the day
# sheet's help over the sheet, naming what the legend leaves out (Enter, that
# Esc leaves without saving), with the legend still on row 24; Esc closes it,
# the sheet shows again as it was, the slot keeps what was typed, and F2 then
# saves the day.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
make_demo "$office"
start_vek "$office"   # today is Sunday 1 July 1990
wait_for "M A I N   M E N U"
send Enter
wait_for "Wednesday"
send Right Right Enter   # Tuesday 3 July
wait_for "Save Appointments"
wait_row 3 " 8:00"
send_text "CHECKUP"
wait_row 3 "CHECKUP"
sheet=$(screen_text | head -24)

send F1
wait_for "Day sheet - keys"
screen_has "without saving" || fail "the help does not say that Esc leaves without saving"
screen_has "Up, Down, Enter, Tab" || fail "the help leaves out Enter"
screen_has "F1 or Esc closes this help" || fail "the help does not say how it closes"
row_has 24 "F2 Save Appointments +F3 Get Patient +F5 View/Edit Notes +Esc Back" || fail "the legend is covered"

send Escape
wait_gone "Day sheet - keys"
[ "$(screen_text | head -24)" = "$sheet" ] || fail "the sheet is not as it was before the help"
send F2
wait_for "1 APPT AM"
export_out=$("$VEKDATA" -C "$office" export APPOINTS.DAT)
grep -q "CHECKUP" <<<"$export_out" || fail "the typed slot was not saved: $export_out"

send Escape
wait_for "M A I N   M E N U"
send F1
wait_for "Main menu - keys"
send F1
wait_gone "Main menu - keys"
send Down Down Right Right Enter   # QUIT
wait_for "EXIT STATUS 0"
echo "key help end-to-end: ok"
