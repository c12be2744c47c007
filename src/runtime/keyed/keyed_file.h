// Keyed files: one record buffer (and memo buffer) bound to a data file, with
// the operations the procedures use: get by key or record number, key orders
// with next/previous/skip and end-of-file, walks that read a whole key order
// through one cursor, add/put/delete with every key kept, and a hold for a
// guarded write. The storage behind it is a KeyedStore (keyed_store.h), made
// by the installed environment: SQLite databases in the data directory
// unless the settings choose another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/keyed/file_layout.h"
#include "runtime/keyed/record_visitors.h"

namespace vek {

class KeyedStore;
class KeyedWalk;
class StoreCursor;
struct StoredRecord;
enum class Direction;

// error() is one of the codes of runtime/base/status.h.

class KeyedFile {
 public:
  // `record` points at the global record buffer (layout.recordSize bytes),
  // `memo` at the memo buffer (layout.memoSize bytes) or is null.
  KeyedFile(const FileLayout& layout, void* record, char* memo = nullptr);
  ~KeyedFile();
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  const FileLayout& layout() const { return layout_; }

  // Opens layout.fileName in the data directory (the current directory unless
  // set by setDataDirectory). Returns error(): 0, kErrNotFound, or another.
  int open();
  // Makes a new empty file with the layout and keys (replacing nothing: an
  // existing file is an error). Leaves it closed.
  int create();
  // Opens the file, making it first when it is missing. Another desk that
  // makes it at the same moment is no failure: its file is opened.
  int openOrCreate();
  // An open that failed for a reason that may pass (the database server was
  // restarting, the disk was full) is tried again by the next operation on
  // the file, until close().
  void close();
  bool isOpen() const;
  // The last open failed for a reason that may pass: the next operation opens
  // the file again.
  bool reopensOnUse() const { return openFailedForNow_; }

  int error() const { return error_; }
  const std::string& errorText() const { return errorText_; }
  // The last operation met a failure of the storage (kErrIo: a server away,
  // a full disk), not a missing record or file: one that may pass.
  bool storageFailed() const { return error_ == kErrIo; }

  // Blanks every string of the buffer and zeros every number; blanks the memo.
  void clear();

  // Reads the record whose key `key` (index into layout.keys) equals the key
  // value in the buffer. On failure the buffer is unchanged, position() is 0.
  // A record that the store gives with another key value (getRecord: another
  // record number) is a failure of the storage: storageFailed().
  bool get(int key);
  // get() for a procedure that reads thousands of records and none of their
  // memos: the memo buffer is blanked rather than read, and a put() of the
  // record so read is refused, so that its memo cannot be lost.
  bool getWithoutMemo(int key);
  bool getRecord(int64_t recordNumber);

  // Key orders: from the first record, or from the first record whose key value
  // is not less than the buffer's. next()/previous() read along it.
  void setOrder(int key);
  // The order of record numbers, which every file has, keys or not.
  static constexpr int kRecordOrder = -2;
  void setOrderAt(int key);
  bool next();      // false at the end; the buffer is then unchanged
  bool previous();  // false at the start
  void skip(int records);  // moves along the order without reading (negative: back)
  // End of file: true when no record follows the position (so a loop that tests
  // eof() before next() visits every record once); bof() likewise backwards.
  bool eof();
  bool bof();

  // A walk reads the records of a key order into the buffer as setOrder()
  // (walkFrom: setOrderAt()) followed by next() after next() would, through
  // one cursor of the store: for a procedure that reads a whole file, or a
  // key range it ends itself, in order. The file's order and position follow
  // the walk, so that eof(), put() or remove() after a record behave as after
  // next(). kRecordOrder walks the record numbers.
  KeyedWalk walk(int key);
  KeyedWalk walkFrom(int key);
  // A walk that gives only the records `keep` takes, as if the others were
  // not in the file. `keep` sees the bytes of every record along the order,
  // in order, and one it turns down is never copied into the buffer; a record
  // of another length than the layout's is given, for its read to tell the
  // damage.
  KeyedWalk walkWhere(int key, RecordFilter keep);

  // Gives `visit` the record number and the values of the number fields
  // named in `fields` (each a field that some key uses) of every record whose
  // value of key `key` lies from the key value held by `low` to the one held
  // by `high` (record buffers of the layout), both included, in no particular
  // order: for a list that needs no more of each record than that. The buffer
  // and the position stay as they are. False on a failure, after the records
  // given until then.
  bool keyFieldsBetween(int key, const void* low, const void* high, const std::vector<std::string>& fields,
                        const KeyFieldsVisitor& visit);

  // Reads until endReads() see one state of the file, at the cost of one
  // read transaction for all of them: for a procedure that reads many records
  // in one go. A write, a hold or close() ends them sooner.
  void beginReads();
  void endReads();

  int64_t records();                       // constant time
  // The store's change stamp (keyed_store.h): it differs from the last one
  // read once another desk has saved a change to the file. False on failure.
  bool changeStamp(int64_t* stamp);
  int64_t position() const { return position_; }  // record number last read, 0: none

  bool add();     // adds the buffer as a new record; position() becomes its number
  // Adds under a hold that may wait a little: the buffer is kept and added
  // with the ones kept after it, together, once a batch of them waits, at
  // addWaiting() or at release(), in fewer trips to a database server than
  // add() after add(). A clash with a unique key leaves that record out.
  // Without a hold it is add(). False when a batch could not be added.
  // `readBeside` (may be null) is a file that a view of this one reads beside
  // each record: when its buffer holds, unchanged, the record it last read,
  // and that is the one the view shows beside this record, the store is
  // given it with the add and need not read it again.
  bool addSoon(const KeyedFile* readBeside = nullptr);
  // Adds what addSoon() keeps waiting; `added` (may be null) is set to the
  // number that addSoon() has added since the last addWaiting().
  bool addWaiting(int64_t* added = nullptr);
  bool put();     // rewrites the record last read
  bool remove();  // deletes the record last read

  // The layout's side tables (side_table.h): adds `rows` to `table` in the
  // hold's transaction, or in one of their own when the file is not held.
  bool addSideRows(const SideTable& table, const std::vector<SideRow>& rows);
  // Sets `rows` to the rows of `table` whose leading columns equal `match`,
  // with ids above `after`, in the order of their ids, at most `limit`.
  bool readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after, int limit,
                    std::vector<SideRow>* rows);

  // A hold makes the writes until release() one transaction that other
  // processes wait for; without a hold every write is its own transaction.
  void hold();
  void release();
  // Gives up the writes made since hold() and ends the hold.
  void abandonHold();
  bool held() const;

  // The file's path: the data directory and layout.fileName.
  std::string path() const;

 private:
  const FileLayout& layout_;
  uint8_t* record_;
  char* memo_;
  std::unique_ptr<KeyedStore> store_;
  int error_ = kErrNone;
  std::string errorText_;
  int64_t position_ = 0;
  bool openFailedForNow_ = false;  // the last open met a failure of the storage
  // The current key order and where along it the file stands.
  int orderKey_ = -1;
  // ... further private state is the implementation's.
  struct Cursor;
  std::unique_ptr<Cursor> cursor_;

  bool ready();
  bool orderReady();
  bool validKey(int key);
  bool lastReadReady(const char* what);
  bool succeeded(const Status& s);
  // Loads `r`; without its memo, the memo buffer blanked.
  bool load(const StoredRecord& r, bool withMemo = true);
  // Loads `r`, or fails as the storage when `wrong` says why it is not the
  // record that was asked for.
  bool answered(const StoredRecord& r, const std::string& wrong, bool withMemo = true);
  bool getByKey(int key, bool withMemo);
  bool move(Direction direction, bool read);
  bool atEnd(Direction direction);
  KeyedWalk startWalk(int key, bool fromBuffer, RecordFilter keep);
  bool walkNext(KeyedWalk& walk);
  friend class KeyedWalk;
  std::string recordBytes() const;
  std::string memoBytes() const;
  std::string recordReadBeside(const KeyedFile& other) const;
};

// The reads of a file from here to the end of the scope share one state of
// it (KeyedFile::beginReads).
class SharedReads {
 public:
  explicit SharedReads(KeyedFile& file) : file_(file) { file_.beginReads(); }
  ~SharedReads() { file_.endReads(); }
  SharedReads(const SharedReads&) = delete;
  SharedReads& operator=(const SharedReads&) = delete;

 private:
  KeyedFile& file_;
};

// One walk of a KeyedFile (KeyedFile::walk). Closing the file ends it.
class KeyedWalk {
 public:
  ~KeyedWalk();
  KeyedWalk(const KeyedWalk&) = delete;
  KeyedWalk& operator=(const KeyedWalk&) = delete;

  // Reads the following record into the buffer. False at the end, with the
  // buffer unchanged, or on a failure, which the file's error() tells.
  bool next();

 private:
  friend class KeyedFile;
  KeyedWalk(KeyedFile& file, int key, std::unique_ptr<StoreCursor> cursor, RecordFilter keep);

  KeyedFile& file_;
  const int key_;
  std::unique_ptr<StoreCursor> cursor_;  // null once the file has closed
  RecordFilter keep_;                    // empty: every record
};

}  // namespace vek
