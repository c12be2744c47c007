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
  const FileLayout* layout = nullptr;
  std::string name;
  int64_t records = 0;
  int64_t sideRows = 0;  // of the tables it keeps beside its records (its history)
};

// Every keyed file `from` holds, written by `to` and committed together.
// Throws std::runtime_error on a failure, when `to` has made nothing seen.
// The records of a file travel, and after them the rows of the tables it
// keeps beside them (the appointment book's history), in their order.
std::vector<MovedFile> moveOffice(OfficeSnapshot& from, OfficeLoad& to, const std::string& ownerPassword);

}  // namespace vek
