#!/usr/bin/env bash
# The real binary in tmux: each sub-menu opens over the main menu and closes
# again, a batch file runs and the general sub-menu comes back, a missing
# program is reported, Esc typed ahead of Down is two keys, and a chain hands
# over to the program named.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
programs="$WORK_DIR/programs"
make_demo "$office"
mkdir -p "$programs"
cat > "$programs/WP.BAT" <<SCRIPT
echo "word processor ran in \$(pwd)" >> "$WORK_DIR/wp.marker"
SCRIPT
cat > "$programs/VEK_PAT" <<SCRIPT
#!/bin/sh
echo "VEK_PAT started with \$# arguments" > "$WORK_DIR/vek_pat.marker"
echo "VEK_PAT IS RUNNING"
SCRIPT
chmod +x "$programs/VEK_PAT"

start_vek "$office" "VEK_PROGRAMS=$programs" "PATH=/usr/bin:/bin"
wait_for "Appointments Scheduler Calendar"

# The status line: day, date, free memory and the time.
wait_row 25 '^ Sun Jul  1,1990 +[ 0-9]{3}[0-9]k  [ 12][0-9]:[0-5][0-9]:[0-5][0-9]'

# open_close KEYS... -- TEXT CLOSE: opens a sub-menu, waits for TEXT, closes it.
open_close() {
  local keys=() text close
  while [ "$1" != "--" ]; do keys+=("$1"); shift; done
  text=$2 close=$3
  send "${keys[@]}"
  wait_for "$text"
  send "$close"
  wait_gone "$text"
}
open_close Down Down Enter -- "Personal and Office CHECKING" F10
wait_for "Checkbook, Word processor, Personal agenda, Report writer"
open_close Up Up Right Enter -- "Update PATIENT file  -  personal" Escape
wait_for "Patient Information, Visit, Medical Data"
open_close Down Left Enter -- "Bill all pending accounts" Left
wait_for "Billing of Charges and Payments"
open_close Right Right Enter -- "Doctor information, expenses, ledger" Right
wait_for "Doctor and Hospital Info"
screen_row 12 | grep -q "BILLING" || fail "the main menu is not whole again"

# A batch file, and back to the general sub-menu.
send Down Left Left Enter
wait_for "Personal and Office CHECKING"
send W
for ((i = 0; i < 50; i++)); do [ -s "$WORK_DIR/wp.marker" ] && break; sleep 0.1; done
[ -s "$WORK_DIR/wp.marker" ] || fail "WP.BAT did not run"
grep -q "in $office\$" "$WORK_DIR/wp.marker" || fail "WP.BAT ran elsewhere: $(cat "$WORK_DIR/wp.marker")"
wait_for "Word processor"
wait_gone "Loading WORD PROCESSOR"
wait_row 19 "Word process."
wait_row 6 "APPOINTMENTS"
send F10
wait_gone "Word process."

# A program that is not there: reported, and the sub-menu goes on.
send Up Up Right Enter
wait_for "Update PATIENT file"
send a
wait_for "Cannot start VEK_ACC: not found"
send Space
wait_gone "Cannot start VEK_ACC"
wait_for "Account file update and information"

# Esc and Down typed together: two keys. Esc closes the sub-menu and Down
# moves the main menu's bar from PATIENTS to DEFINITIONS below it.
send Escape Down
wait_for "Procedures, Diagnosis, Medication"
wait_gone "Account file update"
send Up Enter
wait_for "Update PATIENT file"

# A chain: this program ends and the one named runs in its place.
send p
wait_for "VEK_PAT IS RUNNING"
wait_for "EXIT STATUS 0"
grep -q "with 0 arguments" "$WORK_DIR/vek_pat.marker" || fail "VEK_PAT marker: $(cat "$WORK_DIR/vek_pat.marker" 2>&1)"
echo "sub-menus end-to-end: ok"
