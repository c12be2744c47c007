# Helpers for end-to-end tests: run the real vek_mnu in a tmux session of
# 80 x 25, send keys, read the screen back. Source this file from a *_test.sh.
set -euo pipefail
# vek_mnu draws with the character set of its locale; the screens here are
# read back as UTF-8, whatever the machine's own locale is.
export LC_ALL=C.UTF-8

BIN_DIR=${VEK_BIN_DIR:?VEK_BIN_DIR must name the build directory}
SOURCE_DIR=${VEK_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
# server_tool NAME: where a server's program is (PATH, then /usr/sbin ...).
source "$SOURCE_DIR/tests/support/server_tools.sh"
VEK_MNU="$BIN_DIR/vek_mnu"
VEKDATA="$BIN_DIR/vekdata"
SESSION="vek_e2e_$$_${RANDOM}"
WORK_DIR=$(mktemp -d /tmp/vek_e2e_XXXXXX)
export TMUX_TMPDIR="$WORK_DIR"   # a tmux server of our own, gone with the test
# Nobody reads the standard error of a program in tmux, so the sanitizers of a
# sanitizer build (tools/check-sanitize) write their reports here instead, and
# any report, a leak included, fails the test.
SANITIZER_LOG="$WORK_DIR/sanitizer"
SANITIZER_ENVS=("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$SANITIZER_LOG"
  "UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$SANITIZER_LOG")
if [ -n "${LSAN_OPTIONS:-}" ]; then SANITIZER_ENVS+=("LSAN_OPTIONS=$LSAN_OPTIONS"); fi

# The reports are checked before tmux goes: a program still running then is
# ended by a hangup, which no leak check follows. A simulated modem is
# stopped first, so that its reports are in.
MODEM_PID=
cleanup() {
  local status=$?
  if [ -n "$MODEM_PID" ]; then
    kill "$MODEM_PID" 2>/dev/null || true
    wait "$MODEM_PID" 2>/dev/null || true
  fi
  if compgen -G "$SANITIZER_LOG.*" >/dev/null; then
    echo "FAIL: a sanitizer report from a program run in tmux:" >&2
    cat "$SANITIZER_LOG".* >&2
    status=1
  fi
  tmux kill-server 2>/dev/null || true
  rm -rf "$WORK_DIR"
  exit $status
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  screen_text >&2 || true
  exit 1
}

# server_unavailable REASON: a test whose private server cannot start ends
# here: skipped with the reason (exit 77, ctest's SKIP_RETURN_CODE), or
# failed when CI is set, so that CI never passes what it did not run.
server_unavailable() {
  case ${CI:-} in
    "" | 0 | false)
      echo "SKIPPED: $1"
      exit 77
      ;;
  esac
  echo "FAIL: $1 (CI is set, so a server that cannot start fails the test)" >&2
  exit 1
}

# start_vek DIR [ENV=VALUE ...]: starts vek_mnu in DIR inside tmux.
start_vek() {
  local dir=$1; shift
  local envs=("TERM=tmux-256color" "VEK_TODAY=${VEK_TODAY:-1990-07-01}" "${SANITIZER_ENVS[@]}" "$@")
  tmux -f /dev/null new-session -d -s "$SESSION" -x 80 -y 25 \
    "cd '$dir' && env ${envs[*]} '$VEK_MNU'; echo \"EXIT STATUS \$?\"; sleep 30"
  tmux set-option -t "$SESSION" status off >/dev/null
  tmux resize-window -t "$SESSION" -x 80 -y 25 2>/dev/null || true
}

# send KEY...: tmux key names (Enter, Escape, Up, F2, C-PPage) or literal text.
send() { tmux send-keys -t "$SESSION" "$@"; }
send_text() { tmux send-keys -t "$SESSION" -l "$1"; }

screen_text() { tmux capture-pane -p -t "$SESSION"; }
screen_row() { screen_text | sed -n "${1}p"; }

# The screen is read whole and then searched, never piped into `grep -q`:
# grep stops at its first match, the writer may then die of SIGPIPE, and
# pipefail turns a match into a failure (or, under `!`, a miss into a match).

# screen_has TEXT: whether TEXT shows somewhere on the screen.
screen_has() { [[ $(screen_text) == *"$1"* ]]; }
# row_has ROW PATTERN: whether screen row ROW matches the grep -E PATTERN.
row_has() { grep -Eq -- "$2" <<<"$(screen_row "$1")"; }

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds; after SECONDS the test fails, waiting for WHAT.
wait_until() {
  local limit=$1 what=$2 i
  shift 2
  for ((i = 0; i < limit * 10; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

# wait_for TEXT [SECONDS]: until TEXT shows somewhere on the screen.
wait_for() { wait_until "${2:-10}" "$1" screen_has "$1"; }

# wait_gone TEXT [SECONDS]: until TEXT is no longer on the screen.
screen_lacks() { ! screen_has "$1"; }
wait_gone() { wait_until "${2:-10}" "the screen to lose: $1" screen_lacks "$1"; }

# wait_row ROW PATTERN [SECONDS]: until screen row ROW matches PATTERN; for a
# row that is drawn after the text a test waited for.
wait_row() { wait_until "${3:-10}" "row $1 to show: $2" row_has "$1" "$2"; }

# start_modem DIR: the office's simulated modem (vekdata modem) in the
# background on the link DIR/modem, which a demo office's VEK_COM1 names; its
# log is DIR/modem.log. It is stopped with the test.
start_modem() {
  env "${SANITIZER_ENVS[@]}" "$VEKDATA" -C "$1" modem >"$1/modem.log" 2>&1 </dev/null &
  MODEM_PID=$!
  wait_until 5 "the simulated modem to answer" grep -q "the modem answers on" "$1/modem.log"
}

# make_demo DIR: a demo office made by vekdata, without its booked days, so
# that every day a test opens starts empty.
make_demo() { "$VEKDATA" demo "$1" >/dev/null && rm -f "$1/APPOINTS.DAT"; }

# start_vek_watched DIR [ENV=VALUE ...]: as start_vek, but the pane's shell
# keeps vek_mnu's process id in $VEK_PID_FILE and, once the program has ended,
# shows "EXIT STATUS n", the terminal's modes (stty -a) and "DONE". VEK_COLS
# and VEK_ROWS give another size than 80 x 25. Call stop_vek first to start
# again in the same script.
VEK_PID_FILE="$WORK_DIR/vek_mnu.pid"
start_vek_watched() {
  local dir=$1; shift
  local runner="$WORK_DIR/run_vek.sh"
  rm -f "$VEK_PID_FILE"
  {
    printf 'cd %q || exit 1\n' "$dir"
    # sh writes its own process id, then becomes vek_mnu with exec.
    printf 'sh -c %q sh %q' 'echo $$ >"$1"; shift; exec env "$@"' "$VEK_PID_FILE"
    printf ' %q' "TERM=tmux-256color" "VEK_TODAY=${VEK_TODAY:-1990-07-01}" "${SANITIZER_ENVS[@]}" "$@" \
      "$VEK_MNU"
    printf '\necho "EXIT STATUS $?"\nstty -a\necho DONE\nsleep 60\n'
  } >"$runner"
  tmux -f /dev/null new-session -d -s "$SESSION" -x "${VEK_COLS:-80}" -y "${VEK_ROWS:-25}" "bash $runner"
  tmux set-option -t "$SESSION" status off >/dev/null
  tmux resize-window -t "$SESSION" -x "${VEK_COLS:-80}" -y "${VEK_ROWS:-25}" 2>/dev/null || true
}

# shell_modes: what the pane's shell wrote after the program had ended, from
# "EXIT STATUS n" to "DONE", a word a line; the words of stty -a among them.
shell_modes() { screen_text | sed -n '/^EXIT STATUS/,/^DONE$/p' | tr ' ;' '\n\n'; }
shell_modes_whole() { [[ $(shell_modes) == "EXIT"*$'\n'"DONE" ]]; }
# wait_shell_done [SECONDS]: until the shell has written all of that.
wait_shell_done() { wait_until "${1:-5}" "the shell's EXIT STATUS, stty -a and DONE" shell_modes_whole; }
# shell_mode_has FLAG: whether stty -a showed FLAG (icanon, -echo...).
shell_mode_has() { grep -qx -- "$1" <<<"$(shell_modes)"; }

# vek_pid: the process id of the vek_mnu started by start_vek_watched.
vek_pid() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ -s "$VEK_PID_FILE" ] && { cat "$VEK_PID_FILE"; return 0; }
    sleep 0.1
  done
  fail "vek_mnu did not start"
}

# stop_vek: ends the tmux session (and the program in it, if still running).
stop_vek() { tmux kill-session -t "$SESSION" 2>/dev/null || true; }

# pane_flag NAME: a tmux format value of the pane, such as cursor_flag or
# alternate_on.
pane_flag() { tmux display-message -p -t "$SESSION" "#{$1}"; }

# screen_cols ROW FIRST LAST: the characters of a screen row from column
# FIRST to LAST (counted in characters, not bytes).
screen_cols() {
  screen_text | R=$1 F=$2 L=$3 perl -CSD -ne \
    'if ($. == $ENV{R}) { chomp; $_ .= " " x 80; print substr($_, $ENV{F} - 1, $ENV{L} - $ENV{F} + 1) }'
}
