/*
 * Builds the plain text for someone asking what is installed: a version line, a store line and one
 * line per library, beside a fixed list of settings. versionText takes its store line from
 * storeInUse, and both accept a null Env, so the versions can still be told when the settings
 * cannot be read.
 */
#include "runtime/system/about.h"

#include <filesystem>

#include "runtime/crypto/crypto_version.h"
#include "runtime/cups/cups_version.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/postgres/pg_version.h"
#include "runtime/sqlite/sqlite_version.h"

namespace vek {
namespace {

// An empty VEK_DATABASE means the SQLite files, the same rule storeNamed follows. Otherwise the
// text shows the store's place(), not the raw setting.
std::string storeInUse(Env* env, const std::string& problem) {
  if (!env) return "cannot be told: " + problem;
  std::string database = env->setting("VEK_DATABASE");
  if (!database.empty()) return "PostgreSQL, " + env->newStore()->place() + " (VEK_DATABASE)";
  std::error_code ec;
  std::string dir = std::filesystem::absolute(env->dataDirectory(), ec).lexically_normal().string();
  // On an error absolute() returns an empty path, so the directory is shown as it was set.
  if (ec) dir = env->dataDirectory();
  // Normalising "/srv/vek/." leaves "/srv/vek/"; the slash is dropped, except from the root "/".
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return "the SQLite files in " + dir;
}

}  // namespace

std::string systemVersion() { return VEK_VERSION; }

std::string versionText(const std::string& program, Env* env, const std::string& problem,
                        const std::vector<std::string>& moreLibraries) {
  std::string text = program + " " + systemVersion() + "\n";
  text += "store:     " + storeInUse(env, problem) + "\n";
  std::vector<std::string> libraries = {sqliteVersion(), libpqVersion(), libcupsVersion(), opensslVersion()};
  libraries.insert(libraries.end(), moreLibraries.begin(), moreLibraries.end());
  // Later entries get 11 spaces, the width of "libraries: ", so the names line up.
  for (size_t i = 0; i < libraries.size(); ++i) text += (i == 0 ? "libraries: " : "           ") + libraries[i] + "\n";
  return text;
}

// A const array at namespace scope is local to its file unless declared extern, as about.h does.
const char kSettingsHelp[] =
    "settings (environment variables, else NAME=value lines in vek.ini of the data directory):\n"
    "  VEK_PRINTER         lp (the default CUPS queue), lp:QUEUE, lp-raw:QUEUE, lp-text:QUEUE,\n"
    "                      device:PATH or file:PATH; default lp\n"
    "  LPDEST, PRINTER     the default CUPS queue, as for lp (then lpoptions -d, then the server's)\n"
    "  CUPS_SERVER         the print server, as for lp\n"
    "  VEK_DATABASE        empty for the SQLite files of the data directory, or a PostgreSQL\n"
    "                      connection string\n"
    "  VEK_OWNER_PASSWORD  the owner password of LOGO.SET\n"
    "  VEK_DESK            the desk the appointment book's history names; default the host and\n"
    "                      terminal\n"
    "  VEK_COM1..VEK_COM4  the serial device of each port; default /dev/ttyS0../dev/ttyS3\n"
    "  VEK_PROGRAMS        where the suite's programs are; default the folder of vek_mnu\n"
    "  VEK_TODAY           YYYY-MM-DD: fixes today's date\n"
    "  LC_ALL, LANG        the locale: its character set is that of the terminal and of the\n"
    "                      text the tools are given and write\n";

}  // namespace vek
