// vek_mnu: the program. Sets up the platform services and runs the program
// procedure VEK_MNU, starting it over whenever a procedure asks for a restart.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "frame/program.h"
#include "runtime/busy_notice.h"
#include "runtime/runtime.h"
#include "runtime/terminal_factory.h"

int main() {
  using namespace vek;
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = makeRealTerminal();
  } catch (const std::exception& e) {
    std::cerr << "vek_mnu: " << e.what() << "\n";
    return 2;
  }
  Runtime& r = rt();
  r.setTerminal(std::move(terminal));
  r.setClock(std::make_unique<SystemClock>());
  r.setPrinter(makeConfiguredPrinter());
  r.setLauncher(makeRealLauncher());
  BusyNotice busyNotice;
  setBusyWaitListener(&busyNotice);
  ProgramOutcome outcome;
  try {
    outcome = runProgram();
  } catch (const std::exception& e) {
    // Whatever went wrong, the terminal goes back to its normal mode first.
    outcome = ProgramOutcome{3, false, e.what()};
  }
  setBusyWaitListener(nullptr);
  r.setTerminal(nullptr);  // gives the terminal back in its normal mode
  if (outcome.endedByQuit && isatty(STDOUT_FILENO)) {
    // QUIT leaves the shell prompt on a cleared grey-on-black screen.
    std::fputs("\x1b[0m\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
  }
  if (!outcome.error.empty()) std::cerr << "vek_mnu: " << outcome.error << "\n";
  return outcome.exitCode;
}
