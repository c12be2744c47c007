#!/usr/bin/env bash
# The real binary in tmux: the "Loading ..." notice is on the screen while a
# batch file runs (and the menu comes back whole after it) and stays there for
# a chained program until that program draws.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
programs="$WORK_DIR/programs"
make_demo "$office"
mkdir -p "$programs"
# Recorders that say when they started, then take their time.
cat > "$programs/WP.BAT" <<SCRIPT
touch "$WORK_DIR/wp.started"
sleep 3
SCRIPT
cat > "$programs/VEK_INS" <<SCRIPT
#!/bin/sh
touch "$WORK_DIR/ins.started"
sleep 3
echo "VEK_INS IS RUNNING"
SCRIPT
chmod +x "$programs/VEK_INS"

# wait_file PATH: until the recorder has started.
wait_file() {
  local i
  for ((i = 0; i < 100; i++)); do [ -e "$1" ] && return 0; sleep 0.1; done
  fail "$1 did not appear"
}

# expect_cols ROW FIRST LAST TEXT
expect_cols() {
  [ "$(screen_cols "$1" "$2" "$3")" = "$4" ] || fail "row $1 columns $2-$3: '$(screen_cols "$1" "$2" "$3")', not '$4'"
}

start_vek "$office" "VEK_PROGRAMS=$programs" "PATH=/usr/bin:/bin"
wait_for "Appointments Scheduler Calendar"

# A batch file: the notice while it runs, the menu whole after it.
send Down Down Enter
wait_for "Personal and Office CHECKING"
send W
wait_file "$WORK_DIR/wp.started"
sleep 0.3
expect_cols 24 28 49 "Loading WORD PROCESSOR"
expect_cols 24 51 53 "..."
wait_gone "Loading WORD PROCESSOR"
wait_for "Word processor"
expect_cols 1 33 49 "M A I N   M E N U"
expect_cols 6 11 24 " APPOINTMENTS "
expect_cols 19 11 24 " Word process."
screen_row 25 | grep -q "Jul  1,1990" || fail "no status line after the batch file"

# A chain: the notice stays on the screen the chained program inherits.
send F10
wait_gone "Word process."
send Up Up Right Right Enter
wait_file "$WORK_DIR/ins.started"
sleep 0.3
expect_cols 24 31 47 "Loading INSURANCE"
expect_cols 24 49 51 "..."
wait_for "VEK_INS IS RUNNING"
wait_for "EXIT STATUS 0"
echo "loading notice end-to-end: ok"
