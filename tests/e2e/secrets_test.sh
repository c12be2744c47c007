#!/usr/bin/env bash
# The owner password never shows: not on the screen, not in what the program
# writes to the terminal, not in any file the program writes, and LOGO.SET
# holds it only as a salted hash.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
password="PW$RANDOM$RANDOM"
VEK_TODAY=1990-07-01 VEK_OWNER_PASSWORD="$password" "$VEKDATA" demo "$office" >/dev/null
grep -q "$password" "$office/vek.ini" || fail "the demo office does not hold its password setting"
[ "$(stat -c %a "$office/vek.ini")" = 600 ] || fail "the settings file is readable by others"

start_vek "$office" "VEK_PRINTER=file:$WORK_DIR/printer.out"
tmux pipe-pane -o -t "$SESSION" "cat >> '$WORK_DIR/terminal.out'"
wait_for "M A I N   M E N U"
send Enter                      # the calendar, on today
wait_for "Sunday"
send Enter                      # the day's sheet
wait_for "Save Appointments"
send_text "CHECKUP"
send F2
wait_for "1 APPT AM"
send Escape
wait_for "M A I N   M E N U"
send Right Enter R              # the recall list
wait_for "Set Patient's last appointment date range"
send Enter Enter
wait_for "Recalls:"
send F5                         # a label to the file printer
sleep 0.5
send F10
wait_for "Recalls"
send F10
send Down Down Right Right Enter   # QUIT
wait_for "EXIT STATUS 0"
tmux pipe-pane -t "$SESSION"

# The recordings are real: what was typed reached the terminal, the label the printer.
grep -a -q "Appointments" "$WORK_DIR/terminal.out" || fail "the terminal output was not recorded"
[ -s "$WORK_DIR/printer.out" ] || fail "the label was not printed"
if grep -a -q -F "$password" "$WORK_DIR/terminal.out"; then fail "the password reached the terminal"; fi
if screen_has "$password"; then fail "the password is on the screen"; fi
for f in "$office"/* "$WORK_DIR/printer.out"; do
  [ "$(basename "$f")" = vek.ini ] && continue
  if grep -a -q -F "$password" "$f"; then fail "the password is in $(basename "$f")"; fi
done
echo "secrets end-to-end: ok"
