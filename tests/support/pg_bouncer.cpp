// Starts and stops a test's pgbouncer through pg_bouncer.sh.
#include "support/pg_bouncer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "support/pg_cluster.h"

namespace vek {
namespace {

std::string script() { return (std::filesystem::path(__FILE__).parent_path() / "pg_bouncer.sh").string(); }

std::string shellWord(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string run(const std::string& command, bool* ok) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    *ok = false;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *ok = ::pclose(p) == 0;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

bool ciWantsEveryServer() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string_view(ci) != "0" && std::string_view(ci) != "false";
}

PgBouncer::PgBouncer(const PgCluster& cluster, const std::vector<std::string>& settings) {
  if (!cluster.up()) {
    why_ = "no PostgreSQL server to stand in front of (" + cluster.why() + ")";
    return;
  }
  std::string command = shellWord(script()) + " start " + std::to_string(::getpid()) + " " + shellWord(cluster.dir());
  for (const std::string& setting : settings) command += " " + shellWord(setting);
  bool ok = false;
  std::string out = run(command + " 2>&1", &ok);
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
  if (up_) run(shellWord(script()) + " stop " + shellWord(dir_), &ok);
}

}  // namespace vek
