// Stop signals turned into a request the key wait sees, with the old
// immediate end as the fallback.

#include "runtime/curses/terminal_signals.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace vek {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by arm/disarm in the normal flow, read by the handler. `armed` is
// set last and cleared first, with signal fences, so the handler never sees a
// half-written state.
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_pending = 0;
int g_fd = -1;
termios g_shell_mode;
char g_reset[512];
size_t g_reset_length = 0;

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Ends the process now with signal `sig`, the terminal restored first.
void endNow(int sig) {
  if (g_armed) {
    writeAll(g_fd, g_reset, g_reset_length);
    tcsetattr(g_fd, TCSADRAIN, &g_shell_mode);
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
}

void onStopSignal(int sig) {
  if (g_pending != 0) endNow(sig);  // asked twice: the user means it
  g_pending = sig;
  alarm(kSignalGraceSeconds);
}

// The program did not reach a key wait in time.
void onGraceOver(int) { endNow(g_pending != 0 ? static_cast<int>(g_pending) : SIGTERM); }

}  // namespace

void installTerminalSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kStopSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kStopSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onGraceOver;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
}

int pendingStopSignal() { return g_pending; }

void armTerminalRestore(int fd, const termios& shell_mode, std::string_view reset) {
  g_armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_fd = fd;
  g_shell_mode = shell_mode;
  g_reset_length = reset.size() < sizeof g_reset ? reset.size() : sizeof g_reset;
  memcpy(g_reset, reset.data(), g_reset_length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_armed = 1;
}

void disarmTerminalRestore() {
  g_armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace vek
