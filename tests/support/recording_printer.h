// A printer for tests, which keeps what it was given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/env/printer.h"

namespace vek {

// A printer for tests: keeps every job in memory; its status is set by hand.
class RecordingPrinter : public Printer {
 public:
  uint8_t status() override { return status_; }
  Status openReport(std::string_view title) override {
    open_ = true;
    current_.clear();
    titles_.emplace_back(title);
    return {};
  }
  void print(std::string_view bytes) override { current_.append(bytes); }
  Status closeReport() override { jobs_.push_back(current_); open_ = false; return {}; }
  const std::string& lastError() const override { return error_; }

  void setStatus(uint8_t s) { status_ = s; }
  void setError(std::string why) { error_ = std::move(why); }
  const std::vector<std::string>& jobs() const { return jobs_; }
  const std::vector<std::string>& titles() const { return titles_; }
  std::string all() const { std::string s; for (auto& j : jobs_) s += j; return s; }

 private:
  uint8_t status_ = kPrinterReady;
  bool open_ = false;
  std::string current_, error_;
  std::vector<std::string> jobs_, titles_;
};

}  // namespace vek
