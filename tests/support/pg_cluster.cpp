// Starts and stops the test program's PostgreSQL cluster through pg_cluster.sh.
#include "support/pg_cluster.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/shell_command.h"

namespace vek {
namespace {

std::string script() { return (std::filesystem::path(__FILE__).parent_path() / "pg_cluster.sh").string(); }

std::string run(const std::string& command, bool* ok) { return runShell(command, ok); }

// Read once, when get() builds its static cluster; setting it later changes nothing.
bool durableCluster = false;

}  // namespace

void PgCluster::startDurable() { durableCluster = true; }

PgCluster& PgCluster::get() {
  // Settings given last win over the script's own for tests.
  static PgCluster cluster(durableCluster ? std::vector<std::string>{"fsync=on", "full_page_writes=on",
                                                                     "synchronous_commit=on"}
                                          : std::vector<std::string>{});
  return cluster;
}

std::unique_ptr<PgCluster> PgCluster::startAnother(const std::vector<std::string>& settings) {
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<PgCluster>(new PgCluster(settings));
}

PgCluster::PgCluster(const std::vector<std::string>& settings) {
  bool ok = false;
  static int started = 0;
  // The process number and the counter keep the names apart, both between test programs running
  // side by side and between several clusters of one program.
  std::string err = std::filesystem::temp_directory_path() /
                    ("vek-pg-start-" + std::to_string(::getpid()) + "-" + std::to_string(++started));
  std::string options;
  // Each setting becomes a quoted option of its own: "port=N" is passed on as -c 'port=N'.
  for (const std::string& setting : settings) options += " -c " + shellQuoted(setting);
  // Stderr goes to a file of its own, so that a warning cannot get into the directory, tab and
  // connection string expected on stdout.
  std::string out =
      run(shellQuoted(script()) + " start " + std::to_string(::getpid()) + options + " 2>" + shellQuoted(err), &ok);
  size_t tab = out.find('\t');
  if (ok && tab != std::string::npos) {
    dir_ = out.substr(0, tab);
    conninfo_ = out.substr(tab + 1);
    while (!conninfo_.empty() && conninfo_.back() == '\n') conninfo_.pop_back();
    up_ = true;
  } else {
    bool read = false;
    // The reason is whatever the script wrote to stderr, without its closing newlines; a silent
    // failure still gets a text, so why() is not empty when up() is false.
    why_ = run("cat " + shellQuoted(err), &read);
    while (!why_.empty() && why_.back() == '\n') why_.pop_back();
    if (why_.empty()) why_ = "pg_cluster.sh failed";
    std::cerr << "PostgreSQL tests " << (serverMustStart() ? "fail" : "skipped")
              << ": no private server could be started (" << why_ << ")\n";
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
  // Output of a failed command is dropped, so a caller cannot tell a failure from a statement that
  // printed nothing.
  return ok ? out : std::string();
}

bool PgCluster::halt() const {
  bool ok = false;
  run(shellQuoted(script()) + " halt " + shellQuoted(dir_), &ok);
  return ok;
}

bool PgCluster::resume() const {
  bool ok = false;
  run(shellQuoted(script()) + " resume " + shellQuoted(dir_), &ok);
  return ok;
}

// The first line of postmaster.pid holds the process number. If the file cannot be opened the
// result is 0, which a caller must not hand to kill(), where 0 means the caller's whole process
// group.
pid_t PgCluster::postmaster() const {
  std::ifstream pid(dir_ + "/data/postmaster.pid");
  long first = 0;
  pid >> first;
  return static_cast<pid_t>(first);
}

// Dropping the schema with CASCADE takes views, sequences and functions along with the tables.
void PgCluster::wipe() const { sql("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"); }

}  // namespace vek
