#include "runtime/keyed/office_transfer.h"

namespace vek {

Status addEveryRecord(KeyedStore& store, const std::vector<StoredRecord>& records) {
  int64_t added = 0;
  if (Status s = store.addAll(records, &added); !s.ok()) return s;
  if (added != static_cast<int64_t>(records.size()))
    return Status{kErrDuplicateKey, "Records with the same unique key came twice; nothing was written."};
  return {};
}

}  // namespace vek
