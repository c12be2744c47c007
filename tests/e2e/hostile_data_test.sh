#!/usr/bin/env bash
# Patients whose names hold every control byte, terminal escape sequences and
# bytes 128-255, and numbers and dates at the limits of their fields, shown by
# the real binary in the patient picker and the recall list. On the screen the
# bytes must show as their PC glyphs with the layout intact; in what the
# program wrote to the terminal (recorded with pipe-pane) no byte of the data
# may appear raw, only the sequences curses itself sends.
source "$(dirname "$0")/lib.sh"

# Far in the future, so that a two-digit year of the range prompt reaches 9999.
export VEK_TODAY=9999-06-01
office="$WORK_DIR/office"
make_demo "$office"
rm -f "$office"/PATIENT.DAT*

# The glyphs stand for the bytes they are drawn for: vekdata stores
# ←[2J←]0;PWNED• as ESC [ 2 J ESC ] 0 ; P W N E D BEL, ☺ as 0x01, Ç as 0x80,
# ¢ as 0x9B (the one-byte CSI), ¥ as 0x9D (OSC), É as 0x90 (DCS), £ as 0x9C (ST).
ctl_last='←[2J←]0;PWNED•'       # ESC sequences, BEL
ctl_first='☺☻♥♦♣♠•◘○◙♂♀'          # 0x01-0x0C
ctl2_last='♪♫☼►◄↕‼¶§▬↨↑↓→∟↔'      # 0x0D-0x1A, 0x1C, 0x1D
ctl2_first='▲▼⌂←ÇüÉ¢£¥₧ƒ'         # 0x1E, 0x1F, 0x7F, ESC, 0x80...: the name fills its 30 cells
high_last='ÇüÉ¢£¥₧ƒáÑ░▒▓│╬█'      # 0x80, 0x81, 0x90, 0x9B-0x9F, 0xA0, 0xA5, ...
high_first='αßΓπΣ≈■²'             # 0xE0-0xE4, 0xF7, 0xFE, 0xFD
cat >"$WORK_DIR/patients.csv" <<EOF
PAT_ID,ACCT_ID,FIRST,LAST,SEX,DOB,ADDRESS,CITY,STATE,ZIP,ZIP4,PHON_HOME,LAST_APPT
101,1,$ctl_first,$ctl_last,M,1990-05-17,$ctl_last,$ctl_first,•←,99999,9999,5551234567,1990-02-01
102,2,$ctl2_first,$ctl2_last,F,2000-02-29,$ctl2_last,$ctl2_first,↑↓,0,0,0,2000-01-01
103,3,$high_first,$high_last,←,1950-01-01,$high_last,$high_first,¢¥,1,1,0,5000-05-05
-9999999999999,-99999999999,NEGATIVE,LIMITS,M,1801-01-01,1 MIN ST,LOW,AA,0,0,-99999999999,1801-01-01
-999999999999,0,ZERO,LIMITS,F,,2 ZERO ST,NONE,BB,0,0,0,1900-01-01
9999999999999,99999999999,POSITIVE,LIMITS,,9999-12-31,3 MAX ST,HIGH,CC,99999,9999,99999999999,9999-12-31
EOF
"$VEKDATA" -C "$office" import-patients "$WORK_DIR/patients.csv" >/dev/null || fail "import-patients refused the patients"
# The bytes really are stored raw (in the database or still in its log).
for raw in $'\e[2J\e]0;PWNED\a' $'\x01\x02\x03\x04' $'\x1e\x1f\x7f\e' $'\x80\x81\x90\x9b\x9c\x9d'; do
  grep -qaF -- "$raw" "$office"/PATIENT.DAT* || fail "not stored as raw bytes: $(printf %q "$raw")"
done

output="$WORK_DIR/terminal.out"
start_vek_watched "$office"
tmux pipe-pane -o -t "$SESSION" "cat >>'$output'"
wait_for "M A I N   M E N U"
wait_row 25 "^ Tue Jun  1,9999"

# expect_cols ROW FIRST TEXT: the screen shows TEXT from column FIRST on.
expect_cols() {
  local shown
  shown=$(screen_cols "$1" "$2" $(($2 + ${#3} - 1)))
  [ "$shown" = "$3" ] || fail "row $1 column $2 shows [$shown], not [$3]"
}
# padded TEXT WIDTH: TEXT with blanks to WIDTH characters.
padded() { perl -CSDA -e 'printf "%-*s", $ARGV[1], $ARGV[0]' "$1" "$2"; }

# --- The picker, over the sheet of 1 June 9999 ---
send Enter
wait_for "Wednesday"
send Enter
wait_for "Save Appointments"
send F3
wait_for "Sx  Birth date"
send Down Down Down Down Down Down PgDn Up Up Up Up Up Up PgUp   # the bar over every row and back
sleep 0.3
# In name order (last name, then account): the control bytes sort first, the
# three LIMITS by account from the negative one, the bytes above 127 last.
picker_rows=(
  "$ctl2_last, $ctl2_first|F|Feb 29,2000"
  "$ctl_last, $ctl_first|M|May 17,1990"
  "LIMITS, NEGATIVE|M|Jan  1,1801"
  "LIMITS, ZERO|F|           "
  "LIMITS, POSITIVE| |Dec 31,9999"
  "$high_last, $high_first|←|Jan  1,1950"
)
for i in "${!picker_rows[@]}"; do
  IFS='|' read -r name sex dob <<<"${picker_rows[$i]}"
  row=$((9 + i))
  expect_cols "$row" 17 "│ $(padded "$name" 30) $sex  $dob "
  expect_cols "$row" 65 "│░"
done
expect_cols 6 17 "┌$(printf '─%.0s' {1..47})┐"
expect_cols 7 17 "│ Patient:"
expect_cols 8 17 "╞$(printf '═%.0s' {1..47})╡"
for row in 15 16; do expect_cols "$row" 17 "│$(padded "" 47)│░"; done
expect_cols 17 17 "└$(printf '─%.0s' {1..47})┘░"
expect_cols 18 18 "$(printf '░%.0s' {1..49})"
expect_cols 24 1 " Enter Select      ↓ ↑ Scroll      F4 Dial Home      F6 Dial Work      F10 Exit"
# Picked into slot 1 and saved: the sheet shows the glyphs, the file keeps the bytes.
send Down Enter
wait_gone "Sx  Birth date"
picked_in_slot1() { [[ $(screen_row 3) == *" 8:00 $ctl_last $ctl_first"* ]]; }
wait_until 10 "slot 1 to show the picked patient" picked_in_slot1
send F2
wait_for "1 APPT AM"
send Escape
wait_for "M A I N   M E N U"
saved=$("$VEKDATA" -C "$office" export APPOINTS.DAT) || fail "cannot export APPOINTS.DAT"
grep -qF "9999-06-01,$ctl_last $ctl_first," <<<"$saved" || fail "the slot was not saved as it was shown"

# --- The recall list of every date from none to 31 December 9999 ---
send Right Enter
wait_for "Recalls"
send R
wait_for "Set Patient's last appointment date range"
send_text "000000"
send Enter
send_text "123199"
send Enter
wait_for "Recalls:    6"
# By identifier; the one too wide for its 13 positions shows as stars.
recall_rows=(
  "LIMITS, NEGATIVE|Jan  1,1801|*************"
  "LIMITS, ZERO|Jan  1,1900|-999999999999"
  "$ctl_last, $ctl_first|Feb  1,1990|          101"
  "$ctl2_last, $ctl2_first|Jan  1,2000|          102"
  "$high_last, $high_first|May  5,5000|          103"
  "LIMITS, POSITIVE|Dec 31,9999|9999999999999"
)
for i in "${!recall_rows[@]}"; do
  IFS='|' read -r name date id <<<"${recall_rows[$i]}"
  row=$((7 + i))
  expect_cols "$row" 8 "│  $(padded "$name" 30)   $date   $id  │█"
done
for row in 13 18; do expect_cols "$row" 8 "│$(padded "" 64)│█"; done
expect_cols 7 1 "↓"
expect_cols 7 80 "↓"
expect_cols 18 1 "↑"
expect_cols 4 8 "┌$(printf '─%.0s' {1..64})┐"
expect_cols 20 8 "└$(printf '─%.0s' {1..64})┘█"
expect_cols 22 58 "Recalls:    6"
expect_cols 24 1 " Del Unmark F3 Print Letter F5 Print Label F4 Dial Home F6 Dial Office F10 Exit"
send Down Down Down Down Down Up Up Up Up Up
sleep 0.3
send F10
wait_gone "P A T I E N T   R E C A L L S"
send F10
wait_gone "Update PATIENT file"
send Down Down Right Right Enter   # QUIT
wait_for "EXIT STATUS 0"
tmux pipe-pane -t "$SESSION"

# --- What reached the terminal ---
[ "$(pane_flag pane_title)" != "PWNED" ] || fail "the data set the terminal's title"
[ -s "$output" ] || fail "nothing was recorded from the terminal"
# Valid UTF-8 throughout (so no lone byte 128-255, and no C1 control); of the
# C0 controls only CR, LF, BS and TAB, the shift in or out that ends the
# terminal's attribute sequence, and ESC only to begin a sequence that curses
# sends: CSI, a character set choice, keypad and cursor save modes.
perl -e '
  local $/; my $out = <STDIN>;
  utf8::decode($out) or die "not UTF-8\n";
  my $rest = $out;
  $rest =~ s/\e\[[0-9;]*m[\x0e\x0f]?//g;   # attributes, with the character set shift of sgr
  $rest =~ s/\e\[[0-?]*[ -\/]*[@-~]//g;
  $rest =~ s/\e[()][0-9A-Za-z]//g;
  $rest =~ s/\e[78=>M]//g;
  if ($rest =~ /([\x00-\x07\x0b\x0c\x0e-\x1f\x7f-\x9f])/) {
    my $at = $-[0];
    printf STDERR "raw control 0x%02X near: %s\n", ord($1), join(" ", map { sprintf "%02X", ord } split //, substr($rest, $at > 20 ? $at - 20 : 0, 40));
    exit 1;
  }
' <"$output" || fail "a control byte reached the terminal raw"
for raw in $'\e[2J\e]0;PWNED' $'PWNED\a' $'\e]0;' $'\x01\x02\x03' $'\r\x0e\x0f\x10' $'\x1e\x1f\x7f'; do
  grep -qaF -- "$raw" "$output" && fail "raw data bytes reached the terminal: $(printf %q "$raw")"
done
grep -qaF "PWNED" "$output" || fail "the recording holds none of the names"
echo "hostile data end-to-end: ok"
