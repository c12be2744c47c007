// The common part of the real printers: a report is gathered in memory and
// handed over whole when it is closed, so a failure never prints half a job.
#pragma once

#include <string>
#include <string_view>

#include "runtime/env/printer.h"

namespace vek {

class JobBuffer : public Printer {
 public:
  Status openReport(std::string_view title) override {
    title_ = title;
    job_.clear();
    error_.clear();
    return {};
  }
  void print(std::string_view bytes) override { job_.append(bytes); }
  void printOwned(std::string&& bytes) override {
    if (job_.empty())
      job_ = std::move(bytes);
    else
      job_.append(bytes);
  }
  const std::string& lastError() const override { return error_; }

 protected:
  // A failed report: error_ says why, and so does the status returned.
  Status failed(std::string why) {
    error_ = std::move(why);
    return {kErrIo, error_};
  }
  Status failed() { return {kErrIo, error_}; }

  std::string title_, job_, error_;
};

}  // namespace vek
