// A private CUPS server for the printing tests (private_cupsd.sh): started in
// a temporary directory, spoken to over its own Unix socket, with the queues
// "vekraw" (raw, into out/raw) and "vekpdf" (PDF driver, into out/pdf).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vek {

class PrivateCupsd {
 public:
  PrivateCupsd();
  ~PrivateCupsd();

  // Starts (or starts again) the server; false, with why(), when it cannot
  // run on this machine.
  bool start();
  void stop();
  const std::string& why() const { return why_; }

  const std::string& dir() const { return dir_; }
  std::string socket() const { return dir_ + "/cups.sock"; }
  std::string rawOutput() const { return dir_ + "/out/raw"; }
  std::string pdfOutput() const { return dir_ + "/out/pdf"; }

  // Makes this process (and the programs it runs) use the server at `path`.
  static void useServer(const std::string& path);
  // Runs an administration command (lpadmin, cupsdisable ...) against it,
  // its program found by serverTool().
  void admin(const std::string& command) const;
  // Waits until every job of the server has finished (up to 30 s).
  bool waitIdle() const;
  // The names of the jobs of a queue, oldest first.
  std::vector<std::string> jobTitles(const std::string& queue) const;
  // The attributes the server keeps for the newest job of a queue, each
  // value as text ("12", "iso_a4_210x297mm"); empty when it has no job.
  std::map<std::string, std::string> newestJobAttributes(const std::string& queue) const;

 private:
  std::string dir_, why_;
  bool running_ = false;
};

// A Unix socket that takes connections and never answers: a print server
// that has hung.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
  int fd_ = -1;
};

}  // namespace vek
