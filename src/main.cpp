// vek_mnu: the program. Builds the environment of this system, installs it in
// the runtime and runs the program procedure VEK_MNU, starting it over
// whenever a procedure asks for a restart. --version and --help answer on
// standard output without a terminal.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "comm/linux_serial_backend.h"
#include "frame/program/procedure_table.h"
#include "frame/program/program.h"
#include "runtime/curses/curses_version.h"
#include "runtime/curses/terminal_factory.h"
#include "runtime/posix/launcher.h"
#include "runtime/posix/monotonic_tick_clock.h"
#include "runtime/screen/busy_notice.h"
#include "runtime/screen/runtime.h"
#include "runtime/system/about.h"
#include "runtime/system/printers.h"
#include "runtime/system/system_env.h"

namespace {

const char kUsage[] =
    "usage: vek_mnu [--version | --help]\n"
    "The front-office program of the practice: the suite's main menu, the appointment book,\n"
    "patient recalls with their labels and letters, and dialing a patient's telephone. It works\n"
    "on the data files of the current directory (PATIENT.DAT, APPOINTS.DAT, RECALLS.DAT,\n"
    "LOGO.SET, COMM.SET) in a terminal of at least 80 x 25 and reads vek.ini there.\n"
    "\n"
    "  --version  show the version, the store in use and the libraries, and end\n"
    "  --help     show this text and end\n"
    "\n";

const char kExitCodes[] =
    "\n"
    "exit codes:\n"
    "  0    ended by QUIT (a chain to another program of the suite ends with that program's code)\n"
    "  1    stopped on an error it showed on the screen\n"
    "  2    could not start (vek.ini, the store's setting, the terminal) or a wrong argument\n"
    "  3    an unexpected fault, told on standard error\n"
    "  129  its terminal went away\n"
    "See vek_mnu(1).\n";

// Answers --version and --help; -1 when the program is to run.
int answerArguments(int argc, char** argv) {
  using namespace vek;
  if (argc < 2) return -1;
  std::string arg = argv[1];
  if (argc == 2 && arg == "--version") {
    std::unique_ptr<Env> env;
    Status s = makeSystemEnv(&env);
    std::cout << versionText("vek_mnu", env.get(), s.text, {cursesVersion()});
    return 0;
  }
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::cout << kUsage << kSettingsHelp << kExitCodes;
    return 0;
  }
  std::cerr << "vek_mnu: unknown argument " << arg << "; vek_mnu --help lists what it takes\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vek;
  if (int answered = answerArguments(argc, argv); answered >= 0) return answered;
  std::unique_ptr<Env> env;
  if (Status s = makeSystemEnv(&env); !s.ok()) {
    std::cerr << "vek_mnu: " << s.text << "\n";
    return 2;
  }
  std::unique_ptr<Terminal> terminal;
  if (Status s = makeRealTerminal(*env, &terminal); !s.ok()) {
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
  e.setBusyListener(nullptr);
  e.setTerminal(nullptr);  // gives the terminal back in its normal mode
  if (outcome.endedByQuit && isatty(STDOUT_FILENO)) {
    // QUIT leaves the shell prompt on a cleared grey-on-black screen.
    std::fputs("\x1b[0m\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
  }
  if (!outcome.error.empty()) std::cerr << "vek_mnu: " << outcome.error << "\n";
  return outcome.exitCode;
}
