#!/usr/bin/env bash
# The real binary in tmux: the main menu comes up on a demo office without
# loading the server store's or CUPS's library, the bar moves, and QUIT leaves
# a clean screen with exit status 0.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
make_demo "$office"
start_vek "$office"
wait_for "M A I N   M E N U"
wait_for "Appointments Scheduler Calendar"
# The libraries of the database-server store and of CUPS are loaded when they
# are first needed, never by a start on the data directory's files.
pid=$(pgrep -P "$(tmux display -p -t "$SESSION" '#{pane_pid}')" -x vek_mnu) || fail "no vek_mnu process"
grep -qE "libpq|libcups" "/proc/$pid/maps" && fail "vek_mnu loaded libpq or libcups at its start"
screen_row 6 | grep -q "APPOINTMENTS" || fail "no APPOINTMENTS item on row 6"
screen_row 2 | grep -q "╔══" || fail "no double frame on row 2"
send Right
wait_for "Patient Information, Visit, Medical Data"
send Escape
send F2
wait_for "Patient Information, Visit, Medical Data"
send Down Down Right Right Enter   # QUIT
wait_for "EXIT STATUS 0"
[ "$(screen_text | grep -c 'M A I N')" -eq 0 ] || fail "the menu is still on the screen after QUIT"
# A clean screen: nothing but the shell's next line, at the top, with the
# terminal back in its normal mode (main screen, cursor shown).
[ "$(screen_text | grep -vc '^ *$')" -eq 1 ] || fail "more than the prompt is left after QUIT"
screen_row 1 | grep -q "^EXIT STATUS 0" || fail "the prompt is not at the top after QUIT"
[ "$(tmux display -p -t "$SESSION" '#{alternate_on}#{cursor_flag}')" = "01" ] \
  || fail "the terminal is not in its normal mode after QUIT"
echo "main menu end-to-end: ok"
