// Starts and stops the test program's PostgreSQL cluster through pg_cluster.sh.
#include "support/pg_cluster.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace vek {
namespace {

std::string script() { return (std::filesystem::path(__FILE__).parent_path() / "pg_cluster.sh").string(); }

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command and gives its stdout; `ok` tells whether it exited 0.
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
  return out;
}

bool durableCluster = false;

}  // namespace

void PgCluster::startDurable() { durableCluster = true; }

PgCluster& PgCluster::get() {
  static PgCluster cluster;
  return cluster;
}

PgCluster::PgCluster() {
  bool ok = false;
  std::string err = std::filesystem::temp_directory_path() / ("vek-pg-start-" + std::to_string(::getpid()));
  std::string out = run(shellQuoted(script()) + " start " + std::to_string(::getpid()) +
                           (durableCluster ? " --durable" : "") + " 2>" + shellQuoted(err),
                       &ok);
  size_t tab = out.find('\t');
  if (ok && tab != std::string::npos) {
    dir_ = out.substr(0, tab);
    conninfo_ = out.substr(tab + 1);
    while (!conninfo_.empty() && conninfo_.back() == '\n') conninfo_.pop_back();
    up_ = true;
  } else {
    bool read = false;
    why_ = run("cat " + shellQuoted(err), &read);
    while (!why_.empty() && why_.back() == '\n') why_.pop_back();
    if (why_.empty()) why_ = "pg_cluster.sh failed";
    std::cerr << "PostgreSQL tests skipped: no private server could be started (" << why_ << ")\n";
  }
  std::remove(err.c_str());
}

PgCluster::~PgCluster() {
  bool ok = false;
  if (up_) run(shellQuoted(script()) + " stop " + shellQuoted(dir_), &ok);
}

std::string PgCluster::sql(const std::string& statements) const {
  bool ok = false;
  std::string out = run(shellQuoted(script()) + " sql " + shellQuoted(dir_) + " " + shellQuoted(statements) + " 2>/dev/null", &ok);
  return ok ? out : std::string();
}

void PgCluster::wipe() const { sql("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"); }

}  // namespace vek
