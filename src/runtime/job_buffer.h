// The common part of the real printers: a report is gathered in memory and
// handed over whole when it is closed, so a failure never prints half a job.
#pragma once

#include <string>
#include <string_view>

#include "runtime/printer.h"

namespace vek {

class JobBuffer : public Printer {
 public:
  bool openReport(std::string_view title) override {
    title_ = title;
    job_.clear();
    error_.clear();
    return true;
  }
  void print(std::string_view bytes) override { job_.append(bytes); }
  const std::string& lastError() const override { return error_; }

 protected:
  std::string title_, job_, error_;
};

}  // namespace vek
