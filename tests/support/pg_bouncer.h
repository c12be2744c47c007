// A private pgbouncer in transaction pooling mode in front of a private
// PostgreSQL server (pg_bouncer.sh), started by the test that needs it and
// stopped when it goes. Where it cannot start, the test is skipped with the
// reason, or fails when CI is set.
#pragma once

#include <string>
#include <vector>

#include "support/server_unavailable.h"

namespace vek {

class PgCluster;

class PgBouncer {
 public:
  // `settings` are lines of pgbouncer.ini ("default_pool_size=1").
  PgBouncer(const PgCluster& cluster, const std::vector<std::string>& settings);
  ~PgBouncer();
  PgBouncer(const PgBouncer&) = delete;
  PgBouncer& operator=(const PgBouncer&) = delete;

  bool up() const { return up_; }
  const std::string& why() const { return why_; }
  const std::string& conninfo() const { return conninfo_; }

 private:
  bool up_ = false;
  std::string why_, conninfo_, dir_;
};

}  // namespace vek

// Ends the current test when `bouncer` is not there (server_unavailable.h).
#define VEK_NEED_PGBOUNCER(bouncer)                                     \
  do {                                                                  \
    if (!(bouncer).up()) VEK_SERVER_UNAVAILABLE("pgbouncer: " + (bouncer).why()); \
  } while (0)
