// The log an office's IT person reads: every failure a desk is shown on row
// 24 and every refusal of vekdata, each with the time, the desk's directory
// and terminal, and the text, which names the file and the reason. The texts
// are the system's failure messages, which name files, devices and reasons,
// never a patient. The system's log is syslog (runtime/posix/event_logs.h) or
// the file the setting VEK_LOG names; the tests keep what they are told.
#pragma once

#include <string>

namespace vek {

class EventLog {
 public:
  virtual ~EventLog() = default;
  // One failure, as shown or refused: "Could not write APPOINTS.DAT: disk full."
  virtual void failure(const std::string& text) = 0;
};

// Tells nobody: the environment's log until one is installed.
class SilentLog : public EventLog {
 public:
  void failure(const std::string&) override {}
};

}  // namespace vek
