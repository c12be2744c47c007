// The storage behind a KeyedFile: one open data file that keeps records with
// their memos and record numbers, and one order per key of the layout. The
// interface speaks of records, key values and record numbers only, never of
// SQL, so that another engine (a database server, an in-memory table for
// tests) can sit behind the same KeyedFile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/keyed/file_layout.h"
#include "runtime/keyed/record_visitors.h"

namespace vek {

// One component of a key value: a string as stored (blank padded) or a number.
using KeyPart = std::variant<int64_t, std::string>;
using KeyValue = std::vector<KeyPart>;


struct StoredRecord {
  int64_t number = 0;
  std::string record;  // layout.recordSize bytes
  std::string memo;    // layout.memoSize bytes
  // For an add: the record of another file that a view of this one shows
  // beside it, as just read from that file, or empty. A store that keeps a
  // copy of it for the view may take this one rather than read it again.
  std::string beside;
};

class OfficeSnapshot;
class OfficeLoad;

// A place along a key order: at a key value and record number. A value with
// record number 0 lies before every record of that value.
struct KeyPosition {
  KeyValue value;
  int64_t number = 0;
};

enum class Direction { Forward, Backward };

// A walk along one key order as a single cursor: each next() gives the
// following record (Forward) or the preceding one (Backward).
class StoreCursor {
 public:
  virtual ~StoreCursor() = default;
  // kErrNoRecord at the end of the walk.
  virtual Status next(StoredRecord* out, KeyPosition* at) = 0;
  // The next record that `keep` takes, the others passed over; `keep` sees
  // every record of the walk in order. This default reads each with next().
  virtual Status nextKept(const RecordFilter& keep, StoredRecord* out, KeyPosition* at);
};


// The key number that walks the order of record numbers, which every file
// has, keys or not; `at` then holds only the record number.
constexpr int kRecordNumberOrder = -2;

class KeyedStore {
 public:
  virtual ~KeyedStore() = default;

  // Makes a new empty file at `path`; an existing file is never replaced.
  virtual Status create(const std::string& path, const FileLayout& layout,
                             const std::string& ownerPassword) = 0;
  // Opens an existing file, refusing one whose layout differs from `layout`.
  virtual Status open(const std::string& path, const FileLayout& layout,
                           const std::string& ownerPassword) = 0;
  virtual void close() = 0;

  virtual Status read(int64_t number, StoredRecord* out) = 0;
  // The first record along key `key` strictly after (Forward) or before
  // (Backward) `from`; a null `from` starts at the beginning (Forward) or the
  // end (Backward). `out` may be null when only the position is wanted.
  // Gives kErrNoRecord when there is none.
  virtual Status step(int key, Direction direction, const KeyPosition* from,
                           StoredRecord* out, KeyPosition* at) = 0;
  // The record with the lowest number above `from` (Forward) or the highest
  // below it (Backward); a null `from` starts at an end.
  virtual Status stepByNumber(Direction direction, const int64_t* from, StoredRecord* out) = 0;
  // The records along key `key` (or kRecordNumberOrder) strictly after
  // (Forward) or before (Backward) `from`, or from an end when `from` is
  // null, in the order repeated step() gives them. A write through this store
  // during the walk is seen or not exactly as step() would see it; one by
  // another user of the file may reach the walk a little later than it would
  // reach step(), and the walk still keeps its order. `out` must not be null.
  // The cursor must not outlive the store or its open file (KeyedFile ends
  // its walks before it closes). This default is built on step().
  virtual std::unique_ptr<StoreCursor> scan(int key, Direction direction, const KeyPosition* from);
  // The record with the lowest number whose key value equals `value`.
  virtual Status findEqual(int key, const KeyValue& value, StoredRecord* out) = 0;
  // findEqual() for a reader of many records that needs none of their memos:
  // `out->memo` may be left empty. This default reads the memo too.
  virtual Status findEqualRecord(int key, const KeyValue& value, StoredRecord* out) {
    return findEqual(key, value, out);
  }
  // Gives `visit` the record number and the values of `fields` (indexes into
  // the fields of `layout`, the file's own, each a number that some key uses)
  // of every record whose value of key `key` lies from `low` to `high`, both
  // included, in no particular order. A store that keeps key fields beside
  // the records reads them without the records. Stops at the first failure,
  // after the records given until then. This default walks the key with scan().
  virtual Status keyFieldsBetween(const FileLayout& layout, int key, const KeyValue& low, const KeyValue& high,
                                  const std::vector<int>& fields, const KeyFieldsVisitor& visit);

  // Every key follows each write; a write that would give a unique key a
  // second record with the same value fails with kErrDuplicateKey and changes
  // nothing.
  virtual Status add(const std::string& record, const std::string& memo, int64_t* number) = 0;
  // Adds `records` (their record and memo) as add() after add() would, where
  // a clash with a unique key leaves that one out; `added` is set to the
  // number added. Stops at the first other failure. A store may send them
  // together; this default adds them one by one.
  virtual Status addAll(const std::vector<StoredRecord>& records, int64_t* added);
  // One add of addAll(): add() of its record and memo; a store that keeps a
  // view's copy may take the record given beside it (StoredRecord::beside).
  virtual Status addOne(const StoredRecord& r, int64_t* number) { return add(r.record, r.memo, number); }
  virtual Status update(int64_t number, const std::string& record, const std::string& memo) = 0;
  virtual Status remove(int64_t number) = 0;
  virtual Status count(int64_t* records) = 0;
  // A number that differs from the one given before once another user of the
  // file has committed a change to it; a change made through this store may
  // change it too, or not. Cheap enough to ask every few seconds, so that a
  // screen can redraw what another desk saved while it waits for a key.
  virtual Status changeStamp(int64_t* stamp) = 0;

  // A transaction that other users of the file wait for.
  virtual Status begin() = 0;
  virtual Status commit() = 0;
  virtual Status rollback() = 0;

  // Reads from beginReads() to endReads() see one state of the file and share
  // one read transaction rather than paying for one each: for a procedure
  // that reads many records in one go. A write, a hold or a close ends them.
  // By default every read is on its own, as without.
  virtual Status beginReads() { return {}; }
  virtual void endReads() {}

  // Checks the file at `path` without changing it; the problems found, or
  // none. Needs no open file and no owner password.
  virtual std::vector<std::string> check(const std::string& path, const FileLayout& layout);

  // Whether this store holds a file at `path` (whatever is there, sound or
  // not); fails only when the store cannot be asked.
  virtual Status exists(const std::string& path, bool* found) = 0;
  // Removes the file at `path`: only to take back a copy that failed halfway.
  virtual Status drop(const std::string& path) = 0;
  // Where the store keeps its files, as a message names it ("the data
  // directory", "the database server at HOST").
  virtual std::string place() const = 0;
  // What an interrupted create of `path` left behind, which may be deleted.
  virtual std::vector<std::string> leftovers(const std::string& path) {
    (void)path;
    return {};
  }

  // The side tables of the open file's layout (side_table.h). Adds `rows` to
  // `table` inside the transaction of begin(), which the caller holds; a file
  // made before the layout declared the table gets it with its first rows.
  // This default keeps none.
  virtual Status addSideRows(const SideTable& table, const std::vector<SideRow>& rows);
  // Sets `rows` to the rows of `table` whose leading columns equal `match`
  // (no more values than the table's indexed columns), with ids above
  // `after`, in the order of their ids, at most `limit` of them: none when
  // the table was never made.
  virtual Status readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after,
                              int limit, std::vector<SideRow>* rows);
  // The whole office at one moment (office_transfer.h); `directory` names
  // the data directory of a store that keeps files in one.
  virtual Status snapshot(const std::string& directory, std::unique_ptr<OfficeSnapshot>* out);
  // Whole files written as one change; with `replace` the files it creates
  // take the place of those there (a restore), else they must be new.
  // Another load into the same place at the same time is refused.
  virtual Status load(const std::string& directory, bool replace, std::unique_ptr<OfficeLoad>* out);
  // A copy of the file at `path` as it stands at one moment, every table of
  // it included, written to the new file `destination` while other programs
  // go on writing; the copy is a data file of the directory store.
  virtual Status backup(const std::string& path, const FileLayout& layout, const std::string& destination);
  // The desks that have the files of the office open now, each as a short
  // description ("PATIENT.DAT: process 4711 on /dev/pts/3"); none: empty.
  virtual Status openDesks(const std::string& directory, std::vector<std::string>* desks);
};

// The value of one field as a key component: a string (a NUL byte taken as a
// blank) or a number.
KeyPart keyPartOf(const FieldDef& field, const uint8_t* record);
// The key value of key `key` of `layout` held by the record bytes `record`.
KeyValue keyValueOf(const FileLayout& layout, int key, const uint8_t* record);
// Orders key values as every store must: numbers by value, strings byte by
// byte with the letters A-Z taken as a-z.
int compareKeyValues(const KeyValue& a, const KeyValue& b);

// Blanks every string of `record` and zeros every number.
void clearRecord(const FileLayout& layout, uint8_t* record);

// The field of a record as a number (Byte, Short, Long, Date, Time, Decimal).
int64_t fieldNumber(const FieldDef& field, const uint8_t* data);
void setFieldNumber(const FieldDef& field, int64_t value, uint8_t* data);

// "PATIENT.DAT is damaged: record 7 has 12 bytes, not 406."
std::string wrongRecordSize(const FileLayout& layout, int64_t number, size_t size);

// A short text that describes a layout's keys, so that a file made with other
// keys is recognised: "PAT_KEY=PAT_ID;NAME_KEY=LAST,ACCT_ID,PAT_ID;A1_KEY*=ACCT_ID"
// (a star marks a key that allows duplicates).
std::string describeKeys(const FileLayout& layout);

}  // namespace vek
