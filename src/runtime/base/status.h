// The outcome of every fallible call below the procedures (stores, file
// access, the printer, the launcher, the serial line, the environment's
// factories): an error code, and when it failed a sentence that says why in
// words a front desk understands. The codes are those the procedures test
// after a keyed-file operation.
#pragma once

#include <string>
#include <utility>

namespace vek {

constexpr int kErrNone = 0;
constexpr int kErrNotFound = 2;          // the file does not exist
constexpr int kErrAccessDenied = 5;      // the file cannot be opened for reading and writing
constexpr int kErrNoRecord = 35;         // no record with that key or record number
constexpr int kErrNotOpen = 37;          // the file is not open
constexpr int kErrDuplicateKey = 40;     // a unique key already holds that value
constexpr int kErrBadPassword = 47;      // wrong owner password
constexpr int kErrNotOurs = 90;          // not a data file of ours, or another layout
constexpr int kErrIo = 91;               // any other failure of the storage
constexpr int kErrBadText = 92;          // text that a character set or the files' code page cannot hold

struct Status {
  int code = kErrNone;
  std::string text;

  Status() = default;
  Status(int c, std::string t) : code(c), text(std::move(t)) {}

  bool ok() const { return code == kErrNone; }
  // A failure of the storage or the platform that may pass (a server away, a
  // full disk), as opposed to a missing record or a refusal.
  bool mayPass() const { return code == kErrIo; }
};

}  // namespace vek
