/*
 * Offers a fixed table that pairs the description of each kind of odd file with a function that
 * creates one at a given path. Each maker passes the result of its system call to check(), which
 * throws with the errno text, so a maker that returns has left its object in place.
 */
#include "support/odd_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vek {
namespace {

void check(bool ok, const std::string& what, const std::string& path) {
  if (!ok) throw std::runtime_error("cannot make " + what + " " + path + ": " + std::strerror(errno));
}

void makeFifo(const std::string& path) { check(::mkfifo(path.c_str(), 0644) == 0, "a pipe", path); }

// The socket stays bound after its descriptor is closed: the name is what counts.
void makeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The array must also hold the closing zero, so the length has to be strictly smaller: with 108
  // bytes, as on Linux, 107 characters fit and 108 do not.
  check(path.size() < sizeof address.sun_path, "a socket (path too long)", path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  check(fd >= 0, "a socket", path);
  // The result is kept until the descriptor is closed, since check() may throw and would otherwise
  // leave it open.
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  check(bound, "a socket", path);
}

void makeZeroLink(const std::string& path) { check(::symlink("/dev/zero", path.c_str()) == 0, "a link", path); }

void makeFolder(const std::string& path) { check(::mkdir(path.c_str(), 0755) == 0, "a folder", path); }

}  // namespace

const std::vector<OddFile>& oddFiles() {
  static const std::vector<OddFile> files = {
      {"a pipe", makeFifo},
      {"a socket", makeSocket},
      {"a link to /dev/zero", makeZeroLink},
      {"a folder", makeFolder},
  };
  return files;
}

}  // namespace vek
