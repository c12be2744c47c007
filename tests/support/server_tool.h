// Finds the programs that start and run the tests' private servers (cupsd and
// the CUPS administration tools, runuser, initdb, pg_ctl, postgres,
// pgbouncer): on PATH first, then where Debian installs them, which a plain
// PATH often leaves out (/usr/sbin above all). The same rules as
// support/server_tools.sh, which the shell scripts use; VEK_SERVER_TOOL_DIRS
// (D:D..., empty for none) replaces Debian's places, for trying the tests on a
// machine without the servers.
#pragma once

#include <string>
#include <vector>

namespace vek {

// The places searched after PATH, in order: the newest PostgreSQL first.
std::vector<std::string> serverToolDirs();

// ROOT/VERSION/bin of each version under `root` (/usr/lib/postgresql), the
// newest first: a newer version with only its client installed has no
// initdb, so each is a place of its own.
std::vector<std::string> postgresqlBinDirs(const std::string& root);

// The absolute path of the program `name`; empty when it is nowhere.
std::string serverTool(const std::string& name);

// The line that says `name` is missing, naming where it was looked for and
// the Debian package that brings it.
std::string serverToolMissing(const std::string& name, const std::string& package);

}  // namespace vek
