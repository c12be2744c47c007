// Whole files of an office moved at once, for copy, backup and restore: a
// snapshot reads them as they stood at one moment, a load writes them as one
// change that nobody sees half done (one transaction on a database server;
// files built under temporary names and renamed into place together in a
// data directory). Each store gives its own through KeyedStore.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/keyed/file_layout.h"
#include "runtime/keyed/keyed_store.h"

namespace vek {

// Takes one batch of records; a failure stops the read.
using RecordBatch = std::function<Status(const std::vector<StoredRecord>&)>;
// Takes one batch of the rows of a table the file keeps beside its records,
// in the order they were added.
using SideRowBatch = std::function<Status(const SideTable&, const std::vector<SideRow>&)>;

class OfficeSnapshot {
 public:
  virtual ~OfficeSnapshot() = default;
  // Whether the file of `layout` is there.
  virtual Status holds(const FileLayout& layout, bool* found) = 0;
  // Every record of the file in the order of record numbers, in batches,
  // then the rows of each of its side tables, from the same moment of the
  // file. A protected file needs its owner password.
  virtual Status read(const FileLayout& layout, const std::string& ownerPassword, const RecordBatch& records,
                      const SideRowBatch& sideRows) = 0;
};

// What travels: the records (and memos) of each file and the rows of the
// tables it keeps beside them (an appointment history), in their order. Where
// both sides are SQLite files a backup copies each file with every table in
// it (VACUUM INTO) and a restore into a directory copies the files byte for
// byte; between the stores (copy, a backup from the server, a restore onto
// it) the rows go through read() and addSideRows().
class OfficeLoad {
 public:
  virtual ~OfficeLoad() = default;
  // Starts a new file of `layout` (a protected one with a new salt for
  // `ownerPassword`); the adds that follow go into it. Refused when the file
  // is there already, unless the load replaces files.
  virtual Status create(const FileLayout& layout, const std::string& ownerPassword) = 0;
  virtual Status add(const std::vector<StoredRecord>& records) = 0;
  // Adds rows to a side table of the file created last, after its records.
  virtual Status addSideRows(const SideTable& table, const std::vector<SideRow>& rows) = 0;
  // Every file created becomes visible at once. A load destroyed without a
  // commit leaves nothing behind.
  virtual Status commit() = 0;
};

// Adds `records` to the open `store` as a load does: every one of them, or
// a failure (two records with one unique key value among them is one).
Status addEveryRecord(KeyedStore& store, const std::vector<StoredRecord>& records);

// Hands every row of every side table of the file open in `store` (`layout`)
// to `batch`, table after table, in batches in the order they were added, as
// a snapshot does after the file's records.
Status readEverySideRow(KeyedStore& store, const FileLayout& layout, const SideRowBatch& batch);

}  // namespace vek
