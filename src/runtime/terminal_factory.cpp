// The real terminal on standard input and output.

#include "runtime/terminal_factory.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "runtime/curses_terminal.h"

namespace vek {

std::unique_ptr<Terminal> makeRealTerminal() {
  // One redirected stream is enough to refuse: with output sent to a file, the screen would be
  // lost even though the keyboard works. The check comes before any CursesTerminal exists.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw std::runtime_error(
        "VEK_MNU is a full-screen program: start it in a terminal window "
        "(standard input and output must be a terminal, not a file or a pipe).");
  }
  return std::make_unique<CursesTerminal>(stdin, stdout, nullptr);
}

}  // namespace vek
