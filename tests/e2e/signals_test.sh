#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGINT sent to the real binary while it waits on each of
# its screens, right after F2 saves a day and in the middle of the recall
# search over a large patient file. Every time the program must die of the
# signal (exit status 128 + n), the pane's shell must find its terminal in the
# normal mode (canonical input, echo, cursor shown, normal screen, plain
# colours), and the data files must be whole, with a day saved before the
# signal still there.
source "$(dirname "$0")/lib.sh"

export VEK_TODAY=1990-07-01   # a Sunday; the demo's patients were seen in the year before
base="$WORK_DIR/base"
make_demo "$base"

# A patient file large enough that the recall search takes a good part of a
# second: every patient was last seen inside the default recall range.
big="$WORK_DIR/big"
make_demo "$big"
awk 'BEGIN { print "PAT_ID,FIRST,LAST,LAST_APPT"
             for (i = 1; i <= 40000; i++) printf "%d,P%d,NAME%d,1990-0%d-1%d\n", 5000000 + i, i, i % 977, 1 + i % 3, i % 9 }' \
  >"$WORK_DIR/big.csv"
"$VEKDATA" -C "$big" import-patients "$WORK_DIR/big.csv" >/dev/null || fail "cannot import the large patient file"

# Ways to the screens, from the main menu. Each ends when its screen shows.
goto_main_menu() { :; }
goto_sub_menu() { send Right Enter; wait_for "Update PATIENT file"; }
goto_range() { goto_sub_menu; send R; wait_for "Set Patient's last appointment date range"; }
goto_recall_list() { goto_range; send Enter Enter; wait_for "Del Unmark"; }
goto_mail_merge() { goto_recall_list; send F3; wait_for "Select Letter for Mail-Merge"; }
# The scheduler screens come after a day (3 July) has been saved in the same
# run, so that the signal finds APPOINTS.DAT open with a day in it.
goto_calendar() {
  send Enter
  wait_for "Wednesday"
  send Right Right Enter
  wait_for "Save Appointments"
  send_text "SAVED BEFORE"
  send Enter F2
  wait_for "1 APPT AM"
}
goto_sheet() { goto_calendar; send Enter; wait_for "Save Appointments"; }
goto_picker() { goto_sheet; send F3; wait_for "Sx  Birth date"; }
goto_notes() { goto_sheet; send F5; wait_for "Save Note"; }

signal_number() { kill -l "$1"; }

# check_terminal WHAT: the pane after the program has ended.
check_terminal() {
  local what=$1 flag
  wait_shell_done
  for flag in icanon echo isig icrnl opost; do
    shell_mode_has "$flag" || fail "$what: stty -a lacks $flag"
  done
  [ "$(pane_flag cursor_flag)" = 1 ] || fail "$what: the cursor is hidden"
  [ "$(pane_flag alternate_on)" = 0 ] || fail "$what: still on the alternate screen"
  [ "$(pane_flag keypad_cursor_flag)" = 0 ] || fail "$what: the cursor keys are left in application mode"
  [ "$(pane_flag keypad_flag)" = 0 ] || fail "$what: the keypad is left in application mode"
  # Plain colours: the shell's lines carry no attributes at all.
  grep -qx DONE <<<"$(tmux capture-pane -e -p -t "$SESSION")" || fail "$what: DONE is not written in plain colours"
  screen_has "M A I N" && fail "$what: the program's screen is still shown"
  return 0
}

# check_files WHAT DIR SAVED: the data files are whole; SAVED=1 when a day was saved.
check_files() {
  local what=$1 dir=$2 saved=$3 out
  out=$("$VEKDATA" -C "$dir" check) || fail "$what: vekdata check: $out"
  if [ "$saved" = 1 ]; then
    out=$("$VEKDATA" -C "$dir" export APPOINTS.DAT) || fail "$what: cannot export APPOINTS.DAT"
    grep -q '^1990-07-03,SAVED BEFORE,' <<<"$out" || fail "$what: the day saved before the signal is gone: $out"
  fi
}

# run_case SCREEN SIGNAL: a fresh office and a fresh start for each case.
run_case() {
  local screen=$1 sig=$2 dir="$WORK_DIR/case_$1_$2" pid saved=0
  cp -a "$base" "$dir"
  start_vek_watched "$dir" "VEK_PRINTER=file:$dir/printer.out"
  wait_for "M A I N   M E N U"
  "goto_$screen"
  pid=$(vek_pid)
  kill -s "$sig" "$pid"
  check_terminal "$screen/$sig"
  grep -qx "EXIT STATUS $((128 + $(signal_number "$sig")))" <<<"$(screen_text)" ||
    fail "$screen/$sig: the exit status does not show the signal"
  case $screen in calendar | sheet | picker | notes) saved=1 ;; esac
  check_files "$screen/$sig" "$dir" "$saved"
  stop_vek
}

# Each screen meets two of the three signals, each signal six screens or more.
cases=(
  "main_menu TERM" "main_menu HUP"
  "sub_menu INT" "sub_menu TERM"
  "calendar HUP" "calendar INT"
  "sheet TERM" "sheet INT"
  "picker HUP" "picker TERM"
  "notes INT" "notes HUP"
  "range TERM" "range HUP"
  "recall_list INT" "recall_list HUP"
  "mail_merge TERM" "mail_merge INT"
)
for c in "${cases[@]}"; do
  # shellcheck disable=SC2086
  run_case $c
done

# On a terminal too small for the screens, with only the message shown.
goto_too_small() {
  tmux resize-window -t "$SESSION" -x 60 -y 20
  wait_for "VEK_MNU needs a terminal of at least 80 x 25"
}
run_case too_small TERM

# Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S typed on the calendar are keys, not
# signals: the program goes on, and the calendar with it.
dir="$WORK_DIR/keys"
cp -a "$base" "$dir"
start_vek_watched "$dir"
wait_for "M A I N   M E N U"
goto_calendar
before=$(tmux capture-pane -e -p -t "$SESSION" | head -24)
send C-c C-z 'C-\' C-s C-q
sleep 0.3
[ "$(tmux capture-pane -e -p -t "$SESSION" | head -24)" = "$before" ] || fail "a control key changed the calendar"
send Escape
wait_for "M A I N   M E N U"
stop_vek

# The terminal itself goes away (its window is closed) while the calendar
# has APPOINTS.DAT open: the program ends, and the saved day stays.
dir="$WORK_DIR/hangup"
cp -a "$base" "$dir"
start_vek_watched "$dir"
wait_for "M A I N   M E N U"
goto_calendar
pid=$(vek_pid)
stop_vek
for ((i = 0; i < 50; i++)); do
  case $(ps -o stat= -p "$pid") in "" | Z*) break ;; esac
  sleep 0.1
done
case $(ps -o stat= -p "$pid") in
  "" | Z*) ;;
  *) kill -KILL "$pid"; fail "vek_mnu runs on after its terminal has gone" ;;
esac
check_files "hangup" "$dir" 1

# A signal a moment after F2 on the sheet (at once, and 5 ms later): the new
# day is either saved whole or not at all, and the day saved before it stays.
for pair in "TERM 0" "HUP 0.005"; do
  read -r sig delay <<<"$pair"
  dir="$WORK_DIR/save_$sig"
  cp -a "$base" "$dir"
  start_vek_watched "$dir"
  wait_for "M A I N   M E N U"
  goto_calendar
  pid=$(vek_pid)
  send Right Enter   # 4 July
  wait_for "Jul  4,1990"
  send_text "WRITTEN AT THE SIGNAL"
  send Enter F2
  sleep "$delay"
  kill -s "$sig" "$pid"
  check_terminal "F2/$sig"
  grep -qx "EXIT STATUS $((128 + $(signal_number "$sig")))" <(screen_text) || fail "F2/$sig: wrong exit status"
  check_files "F2/$sig" "$dir" 1
  out=$("$VEKDATA" -C "$dir" export APPOINTS.DAT)
  if grep -q '^1990-07-04,' <<<"$out"; then
    grep -q '^1990-07-04,WRITTEN AT THE SIGNAL,' <<<"$out" || fail "F2/$sig: 4 July half written: $out"
  fi
  stop_vek
done

# A signal in the middle of the recall search, while it adds recalls.
for sig in INT TERM; do
  dir="$WORK_DIR/search_$sig"
  cp -a "$big" "$dir"
  start_vek_watched "$dir"
  wait_for "M A I N   M E N U"
  goto_range
  pid=$(vek_pid)
  send Enter Enter
  wait_for "Checking PATIENT file for Recalls"
  kill -s "$sig" "$pid"
  check_terminal "search/$sig"
  grep -qx "EXIT STATUS $((128 + $(signal_number "$sig")))" <(screen_text) || fail "search/$sig: wrong exit status"
  check_files "search/$sig" "$dir" 0
  marked=$("$VEKDATA" -C "$dir" export RECALLS.DAT | sed 1d | wc -l)
  [ "$marked" -lt 40000 ] || fail "search/$sig: the search had ended before the signal"
  stop_vek
done

echo "signals end-to-end: ok"
