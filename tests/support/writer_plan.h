// The sequence of writes a test writer makes, so that a test can tell what
// the writer was doing when it was killed: step n saves one day with a text
// that names the writer and n, and toggles one patient's recall.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/base/date.h"

namespace vek {

struct WriterStep {
  int32_t date;
  std::string text;
  int64_t patient;
};

constexpr int kWriterDays = 12;
constexpr int kWriterPatients = 20;

inline WriterStep writerStep(const std::string& tag, long n) {
  return WriterStep{dateOf(6, 1, 1990) + static_cast<int32_t>(n % kWriterDays), tag + "-" + std::to_string(n),
                    1 + n % kWriterPatients};
}

}  // namespace vek
