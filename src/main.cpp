// vek_mnu: the program. Builds the environment of this system, installs it in
// the runtime and runs the program procedure VEK_MNU, starting it over
// whenever a procedure asks for a restart.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "comm/linux_serial_backend.h"
#include "frame/program.h"
#include "runtime/busy_notice.h"
#include "runtime/env.h"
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
  std::string error;
  std::unique_ptr<Env> env = makeSystemEnv(&error);
  if (!env) {
    terminal.reset();  // gives the terminal back in its normal mode
    std::cerr << "vek_mnu: " << error << "\n";
    return 2;
  }
  Runtime& r = rt();
  r.setEnv(std::move(env));
  // The services below read their settings through the installed environment.
  Env& e = r.env();
  e.setTerminal(std::move(terminal));
  e.setPrinter(makeConfiguredPrinter());
  e.setLauncher(makeRealLauncher());
  e.setSerial(std::make_unique<LinuxSerialBackend>(), std::make_unique<MonotonicTickClock>());
  BusyNotice busyNotice;
  setBusyWaitListener(&busyNotice);
  ProgramOutcome outcome;
  try {
    outcome = runProgram();
  } catch (const std::exception& ex) {
    // Whatever went wrong, the terminal goes back to its normal mode first.
    outcome = ProgramOutcome{3, false, ex.what()};
  }
  setBusyWaitListener(nullptr);
  e.setTerminal(nullptr);  // gives the terminal back in its normal mode
  if (outcome.endedByQuit && isatty(STDOUT_FILENO)) {
    // QUIT leaves the shell prompt on a cleared grey-on-black screen.
    std::fputs("\x1b[0m\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
  }
  if (!outcome.error.empty()) std::cerr << "vek_mnu: " << outcome.error << "\n";
  return outcome.exitCode;
}
