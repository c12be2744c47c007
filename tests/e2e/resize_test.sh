#!/usr/bin/env bash
# The real binary in a terminal that is too small, or resized while a screen is
# open: it says so plainly, keys pressed meanwhile do nothing, and at 80 x 25
# again the screen comes back cell for cell and colour for colour. A terminal
# that cannot place the cursor is refused.
source "$(dirname "$0")/lib.sh"

export VEK_TODAY=1990-07-01
office="$WORK_DIR/office"
make_demo "$office"

too_small="VEK_MNU needs a terminal of at least 80 x 25"

# Rows 1-24 with their colours; row 25 holds the running clock.
snapshot() { tmux capture-pane -e -p -t "$SESSION" | head -24; }

resize() { tmux resize-window -t "$SESSION" -x "$1" -y "$2"; }

# says TEXT: whether the screen shows TEXT, which may wrap over two rows.
says() { [[ $(screen_text | tr '\n' ' ') == *"$1"* ]]; }

# says_size COLS ROWS: the message names that size.
says_size() { wait_until 5 "the message to tell the size $1 x $2" says "$too_small - this one is $1 x $2. Please enlarge it."; }

# shrink_and_back WHAT KEYS...: shrinks the terminal to 60 x 20, presses KEYS
# while it is too small, makes it 80 x 25 again and expects rows 1-24 as
# before, and the program still running.
shrink_and_back() {
  local what=$1 before i; shift
  before=$(snapshot)
  resize 79 25
  says_size 79 25
  resize 60 20
  says_size 60 20
  send "$@"
  sleep 0.3
  resize 80 25
  wait_gone "$too_small"
  for ((i = 0; i < 30; i++)); do
    [ "$(snapshot)" = "$before" ] && break
    sleep 0.1
  done
  [ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot) >&2; fail "$what: the screen did not come back whole"; }
  screen_has "EXIT STATUS" && fail "$what: the program ended"
  # The repaint may still be on its way to the last row when rows 1-24 are back.
  wait_row 25 "^ Sun Jul  1,1990" 3
}

# Started too small: only the message; the keys that would quit do nothing.
VEK_COLS=60 VEK_ROWS=20 start_vek_watched "$office"
says_size 60 20
screen_has "M A I N" && fail "the menu is drawn on a terminal too small for it"
send Down Down Right Right Enter   # QUIT, if it were seen
sleep 0.3
resize 80 25
wait_for "M A I N   M E N U"
wait_for "Appointments Scheduler Calendar"   # the bar did not move
screen_has "EXIT STATUS" && fail "keys pressed while too small ended the program"

# The main menu: shrunk, the same keys, back; then larger than needed.
shrink_and_back "main menu" Down Down Right Right Enter
before=$(snapshot)
resize 100 30
wait_row 6 "APPOINTMENTS" 5
screen_has "$too_small" && fail "100 x 30 is called too small"
resize 80 25
sleep 0.3
[ "$(snapshot)" = "$before" ] || fail "the main menu is not whole after 100 x 30"

# The calendar: Enter would open a day, Esc would close it.
send Enter
wait_for "Wednesday"
shrink_and_back "calendar" Right Enter Escape
send Escape
wait_for "M A I N   M E N U"

# The picker over the sheet of 1 July: a typed name and Enter would pick a patient.
send Enter
wait_for "Wednesday"
send Enter
wait_for "Save Appointments"
slot1=$(screen_row 3)
send F3
wait_for "Sx  Birth date"
shrink_and_back "picker" Z Z Enter F10
send F10
wait_gone "Sx  Birth date"
[ "$(screen_row 3)" = "$slot1" ] || fail "a patient was put in slot 1: $(screen_row 3)"
send Escape
wait_for "Wednesday"
send Escape
wait_for "M A I N   M E N U"
# The recall date range, half typed: the cursor too comes back where it was,
# and typing goes on in the same field.
send Up Right Enter
wait_for "Update PATIENT file"
send R
wait_for "Set Patient's last appointment date range"
send_text "07"
sleep 0.2
cursor="$(pane_flag cursor_flag) $(pane_flag cursor_x),$(pane_flag cursor_y)"
[ "$cursor" = "1 44,11" ] || fail "the cursor is not on the day of From Date: $cursor"   # 0-based
shrink_and_back "range" 1 2 Enter
[ "$(pane_flag cursor_flag) $(pane_flag cursor_x),$(pane_flag cursor_y)" = "$cursor" ] ||
  fail "the cursor did not come back to From Date"
send_text "1590"
send Enter
wait_for "From Date: 07/15/90"
send Enter   # To Date: the range ends before it begins, so no recall is listed
wait_for "Del Unmark"
send F10
wait_for "NO RECALLS between Jul 15,1990 and Apr  1,1990"
send Space
wait_gone "P A T I E N T   R E C A L L S"
send F10
wait_gone "Update PATIENT file"
send Down Down Right Right Enter   # QUIT
wait_for "EXIT STATUS 0"
[ "$("$VEKDATA" -C "$office" export APPOINTS.DAT | sed 1d | wc -l)" -eq 0 ] || fail "a day was saved"
"$VEKDATA" -C "$office" check >/dev/null || fail "vekdata check failed"

# A terminal that cannot place the cursor is refused as an unknown type is: a
# message, a non-zero status, and the terminal's modes as they were.
stop_vek
start_vek_watched "$office" "TERM=dumb"
wait_shell_done
says 'cannot work with the terminal type "dumb"' || fail "TERM=dumb is not refused with the message"
grep -q "^EXIT STATUS 2" <<<"$(screen_text)" || fail "TERM=dumb does not end with status 2"
shell_mode_has icanon || fail "TERM=dumb leaves the terminal out of its normal mode"
[ "$(pane_flag alternate_on)" = "0" ] || fail "TERM=dumb leaves the alternate screen on"
echo "resize end-to-end: ok"
