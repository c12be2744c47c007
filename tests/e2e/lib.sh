# Helpers for end-to-end tests: run the real vek_mnu in a tmux session of
# 80 x 25, send keys, read the screen back. Source this file from a *_test.sh.
set -euo pipefail

BIN_DIR=${VEK_BIN_DIR:?VEK_BIN_DIR must name the build directory}
SOURCE_DIR=${VEK_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
VEK_MNU="$BIN_DIR/vek_mnu"
VEKDATA="$BIN_DIR/vekdata"
SESSION="vek_e2e_$$_${RANDOM}"
WORK_DIR=$(mktemp -d /tmp/vek_e2e_XXXXXX)
export TMUX_TMPDIR="$WORK_DIR"   # a tmux server of our own, gone with the test

cleanup() {
  tmux kill-server 2>/dev/null || true
  rm -rf "$WORK_DIR"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  screen_text >&2 || true
  exit 1
}

# start_vek DIR [ENV=VALUE ...]: starts vek_mnu in DIR inside tmux.
start_vek() {
  local dir=$1; shift
  local envs=("TERM=tmux-256color" "VEK_TODAY=${VEK_TODAY:-1990-07-01}" "$@")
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

# wait_for TEXT [SECONDS]: until TEXT shows somewhere on the screen.
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $text"
}

# wait_gone TEXT [SECONDS]: until TEXT is no longer on the screen.
wait_gone() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    if ! screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for the screen to lose: $text"
}

# make_demo DIR: a demo office made by vekdata.
make_demo() { "$VEKDATA" demo "$1" >/dev/null; }
