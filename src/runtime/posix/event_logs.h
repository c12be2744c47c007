// The system's logs of failures (runtime/env/event_log.h): syslog under the
// program's name (vek_mnu, vekdata), facility user, or a file appended to
// line by line. Each entry names the process, the desk's directory and its
// terminal before the text; a file's lines begin with the local time.
#pragma once

#include <memory>
#include <string>

#include "runtime/env/event_log.h"

namespace vek {

std::unique_ptr<EventLog> makeSyslogLog(const std::string& ident);
// Appends to `path`, made with the office's mode when missing.
std::unique_ptr<EventLog> makeFileLog(const std::string& path, const std::string& ident);

}  // namespace vek
