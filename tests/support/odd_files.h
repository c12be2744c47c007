// Things that can stand where the program expects a plain file: a pipe with
// no writer, a socket, a symbolic link to an endless device, a folder. Each
// one would make a careless open or read wait or run for ever.
#pragma once

#include <string>
#include <vector>

namespace vek {

struct OddFile {
  const char* kind;
  void (*make)(const std::string& path);  // throws std::runtime_error on failure
};

const std::vector<OddFile>& oddFiles();

}  // namespace vek
