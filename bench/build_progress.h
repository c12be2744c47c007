// Progress of a benchmark's data being built: a line on standard error at
// every tenth of the records and one at the end with the time taken, so that
// a first run, which builds files of a million patients, is not silent.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vek {

class BuildProgress {
 public:
  BuildProgress(std::string what, int64_t total)
      : what_(std::move(what)), total_(total), start_(std::chrono::steady_clock::now()) {
    std::fprintf(stderr, "building %s (%lld records, once; later runs reuse it)\n", what_.c_str(),
                 static_cast<long long>(total_));
  }
  // Call with the number of records built so far.
  void at(int64_t done) {
    if (total_ < 10 || done % (total_ / 10) != 0) return;
    std::fprintf(stderr, "  %s: %lld%%\n", what_.c_str(), static_cast<long long>(done * 100 / total_));
  }
  ~BuildProgress() {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "built %s in %.0f s\n", what_.c_str(), s);
  }

 private:
  std::string what_;
  int64_t total_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace vek
