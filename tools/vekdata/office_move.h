// The keyed files of an office moved from one store to another as one
// change: read from a snapshot, written by a load, committed only when every
// file is in (copy, a backup from the server, a restore onto it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/keyed/keyed_store.h"
#include "runtime/keyed/office_transfer.h"

namespace vek {

// The keyed files of an office: PATIENT.DAT, APPOINTS.DAT, RECALLS.DAT, LOGO.SET.
std::vector<const FileLayout*> keyedLayouts();

struct MovedFile {
  std::string name;
  int64_t records = 0;
};

// Every keyed file `from` holds, written by `to` and committed together.
// Throws std::runtime_error on a failure, when `to` has made nothing seen.
// The records of a file travel; a table that a file holds beside them
// travels only where both stores keep files as SQLite files (backup,
// restore) until the load is told of it.
std::vector<MovedFile> moveOffice(OfficeSnapshot& from, OfficeLoad& to, const std::string& ownerPassword);

}  // namespace vek
