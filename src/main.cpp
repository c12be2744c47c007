// vek_mnu: the program. Builds the environment of this system, installs it in
// the runtime and runs the program procedure VEK_MNU, starting it over
// whenever a procedure asks for a restart.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "comm/linux_serial_backend.h"
#include "data/data_files.h"
#include "frame/program/procedure_table.h"
#include "frame/program/program.h"
#include "runtime/curses/terminal_factory.h"
#include "runtime/posix/launcher.h"
#include "runtime/posix/monotonic_tick_clock.h"
#include "runtime/screen/busy_notice.h"
#include "runtime/screen/runtime.h"
#include "runtime/system/printers.h"
#include "runtime/system/system_env.h"

int main() {
  using namespace vek;
  std::unique_ptr<Env> env;
  if (Status s = makeSystemEnv(&env); !s.ok()) {
    std::cerr << "vek_mnu: " << s.text << "\n";
    return 2;
  }
  std::unique_ptr<Terminal> terminal;
  if (Status s = makeRealTerminal(*env, &terminal); !s.ok()) {
    env->log().failure(s.text);
    std::cerr << "vek_mnu: " << s.text << "\n";
    return 2;
  }
  Env& e = *env;
  rt().setEnv(std::move(env));
  e.setTerminal(std::move(terminal));
  e.setPrinter(makeConfiguredPrinter(e));
  e.setLauncher(makeRealLauncher(e));
  e.setSerial(std::make_unique<LinuxSerialBackend>(e), std::make_unique<MonotonicTickClock>());
  installProgramProcedures();
  BusyNotice busyNotice;
  e.setBusyListener(&busyNotice);
  ProgramOutcome outcome;
  try {
    outcome = runProgram();
  } catch (const std::exception& ex) {
    // Whatever went wrong, the terminal goes back to its normal mode first.
    outcome = ProgramOutcome{3, false, ex.what()};
  }
  // Every data file checkpointed and closed, so that a stopped office has
  // all its data in its .DAT files and nothing in a -wal beside them.
  for (KeyedFile* file : {&APPOINTS_DAT, &PATIENT_DAT, &RECALLS_DAT, &LOGO_SET}) file->close();
  e.setBusyListener(nullptr);
  e.setTerminal(nullptr);  // gives the terminal back in its normal mode
  if (outcome.endedByQuit && isatty(STDOUT_FILENO)) {
    // QUIT leaves the shell prompt on a cleared grey-on-black screen.
    std::fputs("\x1b[0m\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
  }
  if (!outcome.error.empty()) std::cerr << "vek_mnu: " << outcome.error << "\n";
  if (outcome.signal != 0) {
    // Dies of the signal that ended it, as the shell that sent it expects.
    ::signal(outcome.signal, SIG_DFL);
    ::raise(outcome.signal);
  }
  return outcome.exitCode;
}
