/*
 * Looks for a server program by trying a list of directories in order and taking the first that
 * holds an executable file of that name. The directories of PATH come first, followed by those of
 * serverToolDirs(), which either come from the environment or are built from fixed places and the
 * PostgreSQL versions found on disk. serverToolMissing() reports the same places when the search
 * has failed.
 */
#include "support/server_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace vek {
namespace {

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream in(list);
  // An empty list gives no parts, and an empty part in the middle is kept: "/a::/b" gives "/a", ""
  // and "/b".
  for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
  return parts;
}

// The numbers of a version directory's name ("15", "9.6"), for the order.
std::vector<long> versionOf(const std::string& name) {
  std::vector<long> numbers;
  std::stringstream in(name);
  for (std::string part; std::getline(in, part, '.');) numbers.push_back(std::strtol(part.c_str(), nullptr, 10));
  return numbers;
}

bool isProgram(const std::string& path) {
  std::error_code ec;
  // Directories usually carry the execute bit too, so access() alone would accept a folder with
  // the program's name.
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

}  // namespace

std::vector<std::string> postgresqlBinDirs(const std::string& root) {
  std::vector<std::filesystem::path> versions;
  std::error_code ec;
  // With the error code, a root that does not exist gives an empty walk instead of an exception,
  // and so an empty result.
  for (const auto& entry : std::filesystem::directory_iterator(root, ec))
    if (std::filesystem::is_directory(entry.path() / "bin", ec)) versions.push_back(entry.path());
  std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    // Versions compare number by number: {15} comes before {9, 6}, whereas as text "9.6" would
    // sort ahead of "15".
    return versionOf(a.filename().string()) > versionOf(b.filename().string());
  });
  std::vector<std::string> dirs;
  for (const auto& v : versions) dirs.push_back((v / "bin").string());
  return dirs;
}

std::vector<std::string> serverToolDirs() {
  // A variable that is set but empty still counts, and split() then gives no places at all.
  if (const char* dirs = std::getenv("VEK_SERVER_TOOL_DIRS")) return split(dirs);
  std::vector<std::string> dirs = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
  for (auto& d : postgresqlBinDirs("/usr/lib/postgresql")) dirs.push_back(d);
  dirs.push_back("/usr/lib/cups/daemon");
  return dirs;
}

std::string serverTool(const std::string& name) {
  // A name with a slash would be a path and could lead out of the directories searched.
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const char* path = std::getenv("PATH");
  std::vector<std::string> dirs = split(path ? path : "");
  for (auto& d : serverToolDirs()) dirs.push_back(d);
  for (const auto& dir : dirs) {
    // Only absolute places: an empty or relative PATH entry would run
    // whatever the current directory holds.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + name;
    if (isProgram(candidate)) return candidate;
  }
  return "";
}

std::string serverToolMissing(const std::string& name, const std::string& package) {
  const char* path = std::getenv("PATH");
  std::string places = joined(serverToolDirs());
  return name + " is not installed: found neither on PATH (" + (path ? path : "") + ") nor in " +
         (places.empty() ? "no other place" : places) + " (tools/setup.sh installs " + package + ")";
}

}  // namespace vek
