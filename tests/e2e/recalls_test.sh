#!/usr/bin/env bash
# The real binary in tmux: patients imported from CSV, Recalls from the
# patients sub-menu, the default range accepted, the list checked, a label
# (F5) and the letters (F3) printed to a file printer and compared byte for
# byte, one recall unmarked and RECALLS.DAT checked with vekdata.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
printer="$WORK_DIR/printer.out"
make_demo "$office"
rm -f "$office"/PATIENT.DAT*
cat >"$WORK_DIR/patients.csv" <<'EOF'
PAT_ID,FIRST,LAST,SEX,ADDRESS,CITY,STATE,ZIP,ZIP4,PHON_HOME,LAST_APPT
101,JOHN,SMITH,M,12 ELM STREET,SPRINGFIELD,IL,2704,0,5551234567,1990-02-15
102,ANN,LEE,F,4 OAK AVE,DOVER,DE,19901,35,0,1990-03-01
103,PAT,DOE,,9 PINE RD,AUSTIN,TX,73301,0,0,1990-01-05
104,OLD,TIMER,M,1 MAIN ST,BOSTON,MA,2101,0,0,1989-06-01
EOF
(cd "$office" && "$VEKDATA" import-patients "$WORK_DIR/patients.csv") || fail "import-patients failed"
mkdir -p "$office/letters"
printf 'Dear ##&1\r\n##@1\r\n##@2\r\n##@3\r\nPrice #5##@7#' >"$office/letters/recall.txt"

start_vek "$office" "VEK_PRINTER=file:$printer"
wait_for "M A I N   M E N U"
send Right Enter
wait_for "Recalls"
send R
wait_for "Set Patient's last appointment date range"
wait_row 12 "From Date: 12/30/89"
wait_row 13 "To Date  : 04/01/90"
send Enter Enter
wait_for "P A T I E N T   R E C A L L S"
wait_for "Recalls:    3"
screen_row 7 | grep -q "SMITH, JOHN .*Feb 15,1990 .* 101" || fail "row 1 is not SMITH"
screen_row 8 | grep -q "LEE, ANN .*Mar  1,1990 .* 102" || fail "row 2 is not LEE"
screen_row 9 | grep -q "DOE, PAT .*Jan  5,1990 .* 103" || fail "row 3 is not DOE"
screen_has "TIMER" && fail "a patient outside the range is listed"

# wait_size BYTES: until the printer file holds that many bytes.
wait_size() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ -f "$printer" ] && [ "$(stat -c %s "$printer")" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "the printer file did not reach $1 bytes"
}

expected="$WORK_DIR/expected.out"
# The label of SMITH, the highlighted recall.
printf '\n\r  %-35s\n\r  %-34s\n\r  %-34s\n\n\n\r\r' \
  "Mr. JOHN SMITH" "12 ELM STREET" "SPRINGFIELD  IL 02704" >"$expected"
send F5
wait_size "$(stat -c %s "$expected")"

# The letters, in date order: DOE, SMITH, LEE.
letter() { printf 'Dear %s,\r\n%s\r\n%s\r\n%s\r\nPrice #5\f\r' "$1" "$1" "$2" "$3"; }
{
  letter " PAT DOE" "9 PINE RD" "AUSTIN, TX 73301"
  letter "Mr. JOHN SMITH" "12 ELM STREET" "SPRINGFIELD, IL 02704"
  letter "Ms. ANN LEE" "4 OAK AVE" "DOVER, DE 19901-0035"
} >>"$expected"
send F3
wait_for "Select Letter for Mail-Merge"
send_text "letters/"
send Enter
send_text "recall.txt"
send Enter
wait_size "$(stat -c %s "$expected")"
wait_gone "Select Letter for Mail-Merge"
cmp "$expected" "$printer" || fail "the printer file differs from the label and letters expected"

send DC   # unmark SMITH
wait_for "Recalls:    2"
screen_row 7 | grep -q "LEE, ANN" || fail "LEE is not on row 1 after Del"
send F10
wait_gone "P A T I E N T   R E C A L L S"
wait_for "M A I N   M E N U"

recalls=$(cd "$office" && "$VEKDATA" export RECALLS.DAT) || fail "vekdata export RECALLS.DAT failed"
[ "$(echo "$recalls" | sed 1d | cut -d, -f1 | sort | tr '\n' ' ')" = "102 103 " ] ||
  fail "RECALLS.DAT holds: $recalls"
grep -q "^102,1990-03-01" <<<"$recalls" || fail "recall of LEE not dated 1990-03-01: $recalls"
echo "recalls end-to-end: ok"
