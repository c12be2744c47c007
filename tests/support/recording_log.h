// A log of failures that keeps what it is told, for tests.
#pragma once

#include <string>
#include <vector>

#include "runtime/env/event_log.h"

namespace vek {

class RecordingLog : public EventLog {
 public:
  explicit RecordingLog(std::vector<std::string>* entries) : entries_(entries) {}
  void failure(const std::string& text) override { entries_->push_back(text); }

 private:
  std::vector<std::string>* entries_;
};

}  // namespace vek
