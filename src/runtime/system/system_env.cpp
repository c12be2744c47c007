/*
 * Assembles an Env in two stages. makeLocalEnv fills in the services and a default SQLite store;
 * makeSystemEnv then adds the log, checks the settings and replaces the store factory with the one
 * storeNamed picks. The factories keep a reference to the Env, so it must outlive them and the
 * stores they make.
 */
#include "runtime/system/system_env.h"

#include "runtime/posix/event_logs.h"
#include "runtime/posix/free_memory.h"
#include "runtime/posix/locale_charset.h"
#include "runtime/posix/monotonic_tick_clock.h"
#include "runtime/posix/posix_file_access.h"
#include "runtime/posix/system_clock.h"
#include "runtime/posix/workstation.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/sqlite/sqlite_store.h"

namespace vek {

std::unique_ptr<Env> makeLocalEnv() {
  auto env = std::make_unique<Env>();
  // Refers to the Env itself, not to the pointer, so the lambda below stays valid when `env` is
  // moved to the caller.
  Env& e = *env;
  e.setFiles(makePosixFileAccess());
  e.setTextCharset(localeCharset(e));
  e.setClock(std::make_unique<SystemClock>(e));
  e.setSerial(nullptr, std::make_unique<MonotonicTickClock>());
  e.setWorkstation(workstationName);
  e.setDefaults(systemFreeMemory, [&e] { return std::make_unique<SqliteStore>(e); });
  return env;
}

// Sets `factory` only on success. The PostgreSQL factory copies `database`, since it may run after
// the caller's string is gone.
Status storeNamed(Env& env, const std::string& database, StoreFactory* factory) {
  if (database.empty()) {
    *factory = [&env] { return std::make_unique<SqliteStore>(env); };
    return {};
  }
  std::string missing;
  if (!pgLibraryPresent(&missing))
    return {kErrNotFound, "VEK_DATABASE names a database server, but its library cannot be loaded (" + missing + ")."};
  if (!pgConnectionStringValid(database))
    return {kErrNotOurs, "VEK_DATABASE is not a connection string of a database server."};
  *factory = [&env, database] { return std::make_unique<PgStore>(database, env); };
  return {};
}

Status makeSystemEnv(std::unique_ptr<Env>* out, const std::string& program) {
  std::unique_ptr<Env> env = makeLocalEnv();
  std::string logFile = env->setting("VEK_LOG");
  // The log is set before the settings are checked, so that a settings problem can be written to
  // it.
  env->setLog(logFile.empty() ? makeSyslogLog(program) : makeFileLog(logFile, program));
  if (!env->settingsProblem().empty()) {
    env->log().failure(env->settingsProblem());
    return {kErrAccessDenied, env->settingsProblem()};
  }
  StoreFactory store;
  // On failure `*out` is left as it was and the new Env is destroyed.
  if (Status s = storeNamed(*env, env->setting("VEK_DATABASE"), &store); !s.ok()) return s;
  env->setStoreFactory(std::move(store));
  *out = std::move(env);
  return {};
}

}  // namespace vek
