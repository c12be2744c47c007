// The real terminal on standard input and output.
#include "runtime/curses/terminal_factory.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "runtime/curses/curses_terminal.h"

namespace vek {

Status makeRealTerminal(Env& env, std::unique_ptr<Terminal>* terminal) {
  // Either stream being redirected ends the call before any terminal is constructed.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return {kErrAccessDenied,
            "VEK_MNU is a full-screen program: start it in a terminal window "
            "(standard input and output must be a terminal, not a file or a pipe)."};
  }
  std::string type = env.setting("TERM");
  // An empty type goes in as nullptr, which makes CursesTerminal use $TERM. Assignment follows
  // construction, so a throw leaves *terminal as it was.
  try {
    *terminal = std::make_unique<CursesTerminal>(stdin, stdout, type.empty() ? nullptr : type.c_str());
  } catch (const std::runtime_error& e) {
    return {kErrNotOurs, e.what()};
  }
  return {};
}

}  // namespace vek
