/*
 * Runs a private CUPS server in a temporary directory and reports what became of the jobs sent to
 * it. The constructor points the process environment and libcups at that directory before the
 * script starts the server there; the destructor stops the server, then removes the directory.
 * Queries use the default connection of libcups and so ask whichever server useServer() named
 * last, while admin() is tied to its own socket. SilentServer serves the tests of time limits: its
 * socket takes connections and gives no reply.
 */
#include "cups/private_cupsd.h"

#include <cups/cups.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/screen_fixture.h"
#include "support/server_tool.h"

namespace vek {

namespace {

std::string script() { return std::string(VEK_TESTS_DIR) + "/cups/private_cupsd.sh"; }

// Gives the exit status of the command, or -1 when the shell did not exit normally, for instance
// because of a signal.
int runShell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PrivateCupsd::PrivateCupsd() : dir_(makeTempDir()) {
  // The default destination comes from the server alone, never from the
  // user's or the machine's lpoptions.
  std::string client = dir_ + "/client";
  setenv("CUPS_SERVERROOT", client.c_str(), 1);
  setenv("HOME", client.c_str(), 1);
  unsetenv("PRINTER");
  unsetenv("LPDEST");
  useServer(socket());
}

PrivateCupsd::~PrivateCupsd() {
  stop();
  removeTree(dir_);
}

bool PrivateCupsd::start() {
  std::string err = dir_ + "/start.err";
  int rc = runShell("bash '" + script() + "' start '" + dir_ + "' 2>'" + err + "'");
  running_ = rc == 0;
  if (!running_) {
    // The script's error output went to a file so that its first line can serve as the reason.
    std::ifstream in(err);
    std::getline(in, why_);
    if (why_.empty()) why_ = "private_cupsd.sh failed with status " + std::to_string(rc);
  }
  return running_;
}

void PrivateCupsd::stop() {
  if (!running_) return;
  runShell("bash '" + script() + "' stop '" + dir_ + "'");
  running_ = false;
}

void PrivateCupsd::useServer(const std::string& path) {
  setenv("CUPS_SERVER", path.c_str(), 1);
  cupsSetServer(nullptr);  // libcups keeps the server it read first
}

void PrivateCupsd::admin(const std::string& command) const {
  // The administration tools live in /usr/sbin, which PATH may lack.
  const std::string name = command.substr(0, command.find(' '));
  const std::string tool = serverTool(name);
  if (tool.empty()) throw std::runtime_error(serverToolMissing(name, "cups-client"));
  // The rest of the command reaches the shell as written: "cupsdisable vekraw" splits into the
  // tool's name and " vekraw". Callers can therefore quote arguments or redirect output.
  if (runShell("CUPS_SERVER='" + socket() + "' '" + tool + "'" + command.substr(name.size()) + " 2>/dev/null") != 0)
    throw std::runtime_error("failed: " + command);
}

// Polls up to 300 times, 100 ms apart, so about 30 seconds plus the queries. A failed query gives
// -1, not 0, and counts as busy.
bool PrivateCupsd::waitIdle() const {
  for (int i = 0; i < 300; ++i) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(n, jobs);
    if (n == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::vector<std::string> PrivateCupsd::jobTitles(const std::string& queue) const {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<std::pair<int, std::string>> byId;
  for (int i = 0; i < n; ++i) byId.emplace_back(jobs[i].id, jobs[i].title ? jobs[i].title : "");
  cupsFreeJobs(n, jobs);
  // The server numbers jobs upwards, so sorting by id gives the order in which they were made.
  std::sort(byId.begin(), byId.end());
  std::vector<std::string> titles;
  for (auto& j : byId) titles.push_back(j.second);
  return titles;
}

std::map<std::string, std::string> PrivateCupsd::newestJobAttributes(const std::string& queue) const {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  int newest = 0;
  for (int i = 0; i < n; ++i) newest = std::max(newest, jobs[i].id);
  cupsFreeJobs(n, jobs);
  std::map<std::string, std::string> attributes;
  // Job ids start at 1, so 0 means that no job was found, and the map stays empty.
  if (newest == 0) return attributes;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", newest);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  // cupsDoRequest frees the request, which leaves just the response to delete.
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  for (ipp_attribute_t* a = response ? ippFirstAttribute(response) : nullptr; a; a = ippNextAttribute(response)) {
    // Separators between groups have no name, and the operation group describes the reply, not the
    // job.
    if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_JOB) continue;
    char value[1024];
    ippAttributeString(a, value, sizeof value);
    attributes[ippGetName(a)] = value;
  }
  ippDelete(response);
  return attributes;
}

SilentServer::SilentServer() : dir_(makeTempDir()), path_(dir_ + "/hung.sock") {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
  // Listening without ever accepting is the point: the kernel completes the connection, and the
  // client then waits for an answer.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("cannot make the silent socket " + path_);
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) ::close(fd_);
  removeTree(dir_);
}

}  // namespace vek
