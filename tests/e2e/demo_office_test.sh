#!/usr/bin/env bash
# The demo office as tools/demo runs it: an office made by vekdata demo, the
# simulated modem (vekdata modem) beside the program, a file printer. The
# recall list of the proposed range prints letters from the office's own
# RECALL.TXT and REMINDER.TXT with F3, one for each recall and for the right
# patients, and F4 dials a patient of the list through the simulated modem,
# whose log shows the set-up, the dial of the number on the screen and the
# hang-up.
source "$(dirname "$0")/lib.sh"

office="$WORK_DIR/office"
printer="$WORK_DIR/printer.out"
VEK_TODAY=1990-07-01 "$VEKDATA" demo "$office" >/dev/null || fail "vekdata demo failed"
start_modem "$office"
start_vek "$office" "VEK_PRINTER=file:$printer"

wait_for "M A I N   M E N U"
send Right Enter
wait_for "Recalls"
send R
wait_for "Set Patient's last appointment date range"
wait_row 13 "To Date  : 04/01/90"
send Enter Enter
wait_for "P A T I E N T   R E C A L L S"
wait_row 22 "Recalls: +[1-9][0-9]*"
count=$(screen_row 22 | sed -E 's/.*Recalls: +([0-9]+).*/\1/')

form_feeds() { [ -f "$printer" ] && tr -cd '\f' <"$printer" | wc -c || echo 0; }
printed() { [ "$(form_feeds)" -ge "$1" ]; }

# print_letters NAME: F3, the letter's name typed with the path left blank.
print_letters() {
  send F3
  wait_for "Select Letter for Mail-Merge"
  send Enter
  send_text "$1"
  send Enter
}

print_letters RECALL.TXT
wait_until 20 "$count recall letters in the printer file" printed "$count"
wait_gone "Select Letter for Mail-Merge"
letters=$(tr -d '\r' <"$printer")
[ "$(grep -c 'LAKESIDE FAMILY PRACTICE' <<<"$letters")" = "$count" ] || fail "not one letterhead a letter"
[ "$(grep -c '^Dear .*,$' <<<"$letters")" = "$count" ] || fail "not one salutation a letter"
grep -q '#' <<<"$letters" && fail "a merge code was printed as it stands"
grep -q 'due for a check-up' <<<"$letters" || fail "the recall letter's text is not printed"
# The patient on the first row of the list has a letter, with the name and
# address lines merged in.
name=$(screen_cols 7 11 40 | sed 's/ *$//')
last=${name%%, *}
first=${name#*, }
grep -Eq "^Dear (Mr\\.|Ms\\.|) $first $last,\$" <<<"$letters" || fail "no letter for $first $last"
grep -A1 -E "^(Mr\\.|Ms\\.|) $first $last\$" <<<"$letters" | grep -Eq '^[0-9]+ [A-Z]' ||
  fail "the address of $first $last does not follow the name"

print_letters REMINDER.TXT
wait_until 20 "$count reminders after the letters" printed "$((2 * count))"
[ "$(tr -d '\r' <"$printer" | grep -c 'friendly reminder')" = "$count" ] || fail "not one reminder a recall"

# Dialing: F4 on the first recall with a home number (a row without one
# opens no dialer), then Esc, which dials once and hangs up.
log="$office/modem.log"
dial_prompt() { screen_has "Press any key to Dial"; }
row=7
for ((tries = 0; tries < 6; tries++)); do
  send F4
  for ((i = 0; i < 20; i++)); do dial_prompt && break 2; sleep 0.1; done
  send Down
  row=$((row + 1))
done
dial_prompt || fail "no recall of the first rows has a home number to dial"
name=$(screen_cols "$row" 11 40 | sed 's/ *$//')
send Escape
wait_for "Dialing ${name#*, } ${name%%, *} at: "
number=$(screen_row 24 | sed -E 's/.* at: ([-0-9() ]+[0-9]).*/\1/')
wait_until 20 "the modem to be hung up" grep -q "ATH0: OK" "$log"
wait_until 5 "the port to be closed" grep -q "the port is closed (DTR off)" "$log"
grep -q "ATE0 V1 X1: OK" "$log" || fail "the modem was not set up: $(cat "$log")"
dialed=$(grep -F "ATDT$number: " "$log") || fail "the modem did not dial $number: $(cat "$log")"
[[ $dialed == *": CONNECT 2400" || $dialed == *": NO CARRIER" ]] || fail "the dial was answered so: $dialed"
grep -Eq "\\+\\+\\+ATH0: OK, (hung up|on hook)" "$log" || fail "no hang-up in the log: $(cat "$log")"
wait_gone "Dialing "
wait_row 24 "Unmark"
wait_row 22 "Recalls: +$count"
echo "demo office end-to-end: ok"
