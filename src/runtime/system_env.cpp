// The real environment: the services of this system, and the one place where
// the settings choose the store.
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "runtime/env.h"
#include "runtime/pg_store.h"
#include "runtime/sqlite_store.h"

namespace vek {
namespace {

int64_t readNumberFile(const char* path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word == "max") return -1;
  try { return std::stoll(word); } catch (...) { return -1; }
}

}  // namespace

int64_t systemFreeMemory() {
  int64_t best = -1;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream in(line.substr(13));
      int64_t kb = 0;
      in >> kb;
      best = kb * 1024;
    }
  }
  int64_t max = readNumberFile("/sys/fs/cgroup/memory.max");
  int64_t current = readNumberFile("/sys/fs/cgroup/memory.current");
  if (max > 0 && current >= 0) {
    int64_t left = std::max<int64_t>(0, max - current);
    best = best < 0 ? left : std::min(best, left);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    int64_t left = static_cast<int64_t>(limit.rlim_cur);
    best = best < 0 ? left : std::min(best, left);
  }
  return std::max<int64_t>(0, best);
}

// Empty: the SQLite files of the data directory; else a libpq connection
// string, and the keyed files are tables on that database server.
StoreFactory storeNamed(const std::string& database, std::string* error) {
  if (database.empty()) return [] { return std::make_unique<SqliteStore>(); };
  if (!pgConnectionStringValid(database)) {
    *error = "VEK_DATABASE is not a connection string of a database server.";
    return nullptr;
  }
  return [database] { return std::make_unique<PgStore>(database); };
}

std::unique_ptr<Env> makeSystemEnv(std::string* error) {
  auto env = std::make_unique<Env>();
  if (!env->settingsProblem().empty()) {
    *error = env->settingsProblem();
    return nullptr;
  }
  StoreFactory store = storeNamed(env->setting("VEK_DATABASE"), error);
  if (!store) return nullptr;
  env->setStoreFactory(std::move(store));
  return env;
}

}  // namespace vek
