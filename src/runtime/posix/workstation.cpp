/*
 * Joins the host name to the first terminal found on the standard descriptors, so redirecting some
 * of them does no harm.
 */
#include "runtime/posix/workstation.h"

#include <limits.h>
#include <unistd.h>

namespace vek {

std::string workstationName() {
  // Zeroed, and one byte longer than gethostname is told, so a cut-off name still ends.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string name = host;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    char tty[256];
    if (::ttyname_r(fd, tty, sizeof tty) != 0) continue;
    std::string terminal = tty;
    if (terminal.rfind("/dev/", 0) == 0) terminal.erase(0, 5);
    return name.empty() ? terminal : name + ":" + terminal;
  }
  return name;
}

}  // namespace vek
