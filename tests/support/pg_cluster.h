// The private PostgreSQL server of one test program (pg_cluster.sh): started
// on first use, stopped when the program ends. Where it cannot start, one line
// says why and the tests that need it skip.
#pragma once

#include <string>

namespace vek {

class PgCluster {
 public:
  // The cluster, started on the first call; up() tells whether that worked.
  static PgCluster& get();
  // Makes the cluster that get() starts a durable one (fsync and full page
  // writes on, as an office's server runs), for benchmarks; tests leave them
  // off. Call before the first get().
  static void startDurable();

  bool up() const { return up_; }
  const std::string& why() const { return why_; }
  const std::string& conninfo() const { return conninfo_; }
  const std::string& dir() const { return dir_; }

  // Runs SQL as the superuser and gives psql's output; "" on failure.
  std::string sql(const std::string& statements) const;
  // Drops every table, so each test starts with an empty database.
  void wipe() const;

  ~PgCluster();

 private:
  PgCluster();
  bool up_ = false;
  std::string why_, conninfo_, dir_;
};

// Skips the current test when the cluster is not there.
#define VEK_NEED_PG()                                                   \
  do {                                                                  \
    if (!::vek::PgCluster::get().up())                                  \
      GTEST_SKIP() << "PostgreSQL: " << ::vek::PgCluster::get().why();  \
  } while (0)

}  // namespace vek
