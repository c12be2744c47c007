// The private PostgreSQL server of one test program (pg_cluster.sh): started
// on first use, stopped when the program ends. Where it cannot start, one line
// says why and the tests that need it skip, or fail when CI is set.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/server_unavailable.h"

namespace vek {

class PgCluster {
 public:
  // The cluster, started on the first call; up() tells whether that worked.
  static PgCluster& get();
  // Makes the cluster that get() starts a durable one (fsync and full page
  // writes on, as an office's server runs), for benchmarks; tests leave them
  // off. Call before the first get().
  static void startDurable();
  // A cluster of the caller's own, with server settings ("ssl=on",
  // "port=N"), stopped when it goes.
  static std::unique_ptr<PgCluster> startAnother(const std::vector<std::string>& settings);

  bool up() const { return up_; }
  const std::string& why() const { return why_; }
  const std::string& conninfo() const { return conninfo_; }
  const std::string& dir() const { return dir_; }

  // Runs SQL as the superuser and gives psql's output; "" on failure.
  std::string sql(const std::string& statements) const;
  // Drops every table, so each test starts with an empty database.
  void wipe() const;
  // Stops the server (a fast shutdown, as for a restart) and starts it again.
  bool halt() const;
  bool resume() const;
  // The server's first process, which takes the connections.
  pid_t postmaster() const;

  ~PgCluster();

 private:
  explicit PgCluster(const std::vector<std::string>& settings = {});
  bool up_ = false;
  std::string why_, conninfo_, dir_;
};

// Ends the current test when the cluster is not there (server_unavailable.h).
#define VEK_NEED_PG()                                                            \
  do {                                                                           \
    if (!::vek::PgCluster::get().up())                                           \
      VEK_SERVER_UNAVAILABLE("PostgreSQL: " + ::vek::PgCluster::get().why());    \
  } while (0)

}  // namespace vek
