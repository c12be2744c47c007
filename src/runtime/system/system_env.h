// The environment of this system: the services the program and its tools run
// on, and the one place where the settings choose the store.
#pragma once

#include <memory>
#include <string>

#include "runtime/env/env.h"

namespace vek {

// The system's files, clocks and free-memory figure, with the SQLite files of
// the data directory as the store; no setting is read.
std::unique_ptr<Env> makeLocalEnv();

// As makeLocalEnv, with the store that the setting VEK_DATABASE names and the
// log of failures: the file the setting VEK_LOG names, else syslog under
// `program`'s name. Fails when the settings cannot be read or ask for what
// this build cannot do. The program adds its terminal, printer, launcher and
// serial line.
Status makeSystemEnv(std::unique_ptr<Env>* env, const std::string& program = "vek_mnu");

// The store that a VEK_DATABASE value names: empty for the SQLite files of
// the data directory, else a PostgreSQL connection string. The stores it
// makes use `env`'s clock, settings and busy listener.
Status storeNamed(Env& env, const std::string& database, StoreFactory* factory);

}  // namespace vek
