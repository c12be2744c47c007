/*
 * Moves whole sets of records and side rows through a KeyedStore, handing a failure of the store
 * or the batch callback straight back.
 */
#include "runtime/keyed/office_transfer.h"

namespace vek {

Status addEveryRecord(KeyedStore& store, const std::vector<StoredRecord>& records) {
  int64_t added = 0;
  if (Status s = store.addAll(records, &added); !s.ok()) return s;
  // addAll() passes over a clash without failing, so only the smaller count reveals it.
  if (added != static_cast<int64_t>(records.size()))
    return Status{kErrDuplicateKey, "Records with the same unique key came twice; nothing was written."};
  return {};
}

Status readEverySideRow(KeyedStore& store, const FileLayout& layout, const SideRowBatch& batch) {
  constexpr int kBatch = 1000;
  for (const SideTable& table : layout.sideTables) {
    std::vector<SideRow> rows;
    for (int64_t after = 0;;) {
      if (Status s = store.readSideRows(table, {}, after, kBatch, &rows); !s.ok()) return s;
      if (rows.empty()) break;
      if (Status s = batch(table, rows); !s.ok()) return s;
      // The next read takes only ids above this one, so batches neither overlap nor repeat.
      after = rows.back().id;
    }
  }
  return {};
}

}  // namespace vek
