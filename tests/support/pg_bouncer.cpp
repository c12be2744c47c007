// Starts and stops a test's pgbouncer through pg_bouncer.sh.
#include "support/pg_bouncer.h"

#include <unistd.h>

#include <filesystem>

#include "support/pg_cluster.h"
#include "support/shell_command.h"

namespace vek {
namespace {

// The script is looked for beside this source file, at the path the compiler was given, so the
// source tree must still be there when the tests run.
std::string script() { return (std::filesystem::path(__FILE__).parent_path() / "pg_bouncer.sh").string(); }

std::string run(const std::string& command, bool* ok) {
  std::string out = runShell(command, ok);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

PgBouncer::PgBouncer(const PgCluster& cluster, const std::vector<std::string>& settings) {
  if (!cluster.up()) {
    why_ = "no PostgreSQL server to stand in front of (" + cluster.why() + ")";
    return;
  }
  std::string command = shellQuoted(script()) + " start " + std::to_string(::getpid()) + " " + shellQuoted(cluster.dir());
  for (const std::string& setting : settings) command += " " + shellQuoted(setting);
  bool ok = false;
  std::string out = run(command + " 2>&1", &ok);
  // On success the script prints its directory, a tab and the connection string. Since stderr is
  // merged into the same text, a failed start leaves its error messages in `out`, and they become
  // the reason.
  size_t tab = out.find('\t');
  if (!ok || tab == std::string::npos) {
    why_ = out.empty() ? "pg_bouncer.sh failed" : out;
    return;
  }
  dir_ = out.substr(0, tab);
  conninfo_ = out.substr(tab + 1);
  up_ = true;
}

PgBouncer::~PgBouncer() {
  bool ok = false;
  // Without a successful start dir_ is empty and there is nothing to stop.
  if (up_) run(shellQuoted(script()) + " stop " + shellQuoted(dir_), &ok);
}

}  // namespace vek
