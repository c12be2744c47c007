#!/usr/bin/env bash
# A desk ended by a signal leaves its files whole at rest: the program
# checkpoints and closes them, so no -wal holds data outside the .DAT files and
# a plain copy of a stopped office's RECALLS.DAT holds every recall, and of its
# APPOINTS.DAT the day saved just before. Under umask 022 every file the desk
# makes (the data files, their -wal and -shm, the printer file) is the
# office's alone.
source "$(dirname "$0")/lib.sh"

umask 022
export VEK_TODAY=1990-07-01
office="$WORK_DIR/office"
make_demo "$office"

# wait_ended PID: until the process has gone.
wait_ended() {
  local i
  for ((i = 0; i < 100; i++)); do
    case $(ps -o stat= -p "$1" 2>/dev/null) in "" | Z*) return 0 ;; esac
    sleep 0.1
  done
  fail "vek_mnu $1 did not end"
}

# no_wal_data DIR FILE: FILE has no -wal beside it, or an empty one.
no_wal_data() {
  if [ -s "$1/$2-wal" ]; then fail "$2-wal holds $(stat -c %s "$1/$2-wal") bytes after the desk ended"; fi
}

# not_for_others DIR: no file of DIR can be read by other accounts.
not_for_others() {
  local f
  for f in "$1"/*; do
    [ -e "$f" ] || continue
    case $(basename "$f") in *.TXT | COMM.SET | vek.ini | printer.out | *.DAT | *.SET | *-wal | *-shm)
      [ $((8#$(stat -c %a "$f") & 8#007)) -eq 0 ] || fail "$(basename "$f") is $(stat -c %a "$f") under umask 022" ;;
    esac
  done
}

# SIGHUP in the recall list, after the search has marked the recalls.
start_vek_watched "$office" "VEK_PRINTER=file:$office/printer.out"
wait_for "M A I N   M E N U"
send Right Enter
wait_for "Update PATIENT file"
send R
wait_for "Set Patient's last appointment date range"
send Enter Enter
wait_for "Del Unmark"
send F5   # a label, so that the printer file is made
sleep 0.5
[ -e "$office/RECALLS.DAT-wal" ] || fail "the recall list has no -wal open: the test sees nothing"
not_for_others "$office"
pid=$(vek_pid)
kill -HUP "$pid"
wait_ended "$pid"
grep -qx "EXIT STATUS 129" <<<"$(screen_text)" || fail "SIGHUP: the exit status does not show the signal"
stop_vek
no_wal_data "$office" RECALLS.DAT
no_wal_data "$office" PATIENT.DAT
not_for_others "$office"
alone="$WORK_DIR/alone"
mkdir "$alone"
cp "$office/RECALLS.DAT" "$alone/"
recalls=$("$VEKDATA" -C "$alone" export RECALLS.DAT | tail -n +2 | wc -l)
[ "$recalls" -gt 0 ] || fail "a copy of RECALLS.DAT alone holds no recall"
[ "$recalls" -eq "$("$VEKDATA" -C "$office" export RECALLS.DAT | tail -n +2 | wc -l)" ] ||
  fail "a copy of RECALLS.DAT alone holds $recalls recalls, fewer than the office"

# SIGTERM in the calendar right after a save.
start_vek_watched "$office"
wait_for "M A I N   M E N U"
send Enter
wait_for "Wednesday"
send Right Right Enter
wait_for "Save Appointments"
send_text "KEPT AT REST"
send Enter F2
wait_for "1 APPT AM"
pid=$(vek_pid)
kill -TERM "$pid"
wait_ended "$pid"
stop_vek
no_wal_data "$office" APPOINTS.DAT
cp "$office/APPOINTS.DAT" "$alone/"
"$VEKDATA" -C "$alone" export APPOINTS.DAT | grep -q '^1990-07-03,KEPT AT REST,' ||
  fail "a copy of APPOINTS.DAT alone lacks the day saved before SIGTERM"
echo "ok"
