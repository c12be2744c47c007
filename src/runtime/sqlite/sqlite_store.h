// The real store: each data file is one SQLite database. Records live in a
// table with their exact bytes and one column per key field; each key is an
// index over those columns and the record number, so every step along a key
// is one index seek whatever the size of the file, and a walk along a key is
// one statement read row by row.
#pragma once

#include <map>
#include <array>
#include <string>
#include <vector>

#include "runtime/env/env.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/sqlite/mapped_file_guard.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/sqlite/sqlite_views.h"

namespace vek {

// The wait of one store for its file while another process holds it, told to
// the environment's busy listener and timed by its clock; without an
// environment nobody is told.
class SqliteBusyWait {
 public:
  explicit SqliteBusyWait(Env* env);
  void setFile(std::string fileName) { fileName_ = std::move(fileName); }
  void sleep(int attempt);  // one pause of the wait
  void end();

 private:
  Env* env_;
  std::string fileName_;
  bool active_ = false;
  int64_t sinceMs_ = 0;
};

class SqliteStore : public KeyedStore {
 public:
  explicit SqliteStore(Env& env) : env_(env), wait_(&env) {}
  ~SqliteStore() override;

  Status create(const std::string& path, const FileLayout& layout,
                     const std::string& ownerPassword) override;
  Status open(const std::string& path, const FileLayout& layout,
                   const std::string& ownerPassword) override;
  void close() override;

  Status read(int64_t number, StoredRecord* out) override;
  Status step(int key, Direction direction, const KeyPosition* from, StoredRecord* out,
                   KeyPosition* at) override;
  Status stepByNumber(Direction direction, const int64_t* from, StoredRecord* out) override;
  std::unique_ptr<StoreCursor> scan(int key, Direction direction, const KeyPosition* from) override;
  Status findEqual(int key, const KeyValue& value, StoredRecord* out) override;
  Status findEqualRecord(int key, const KeyValue& value, StoredRecord* out) override;
  // From the key columns alone: by the key's index when the range holds few
  // of the records, else by one pass over the table.
  Status keyFieldsBetween(const FileLayout& layout, int key, const KeyValue& low, const KeyValue& high,
                          const std::vector<int>& fields, const KeyFieldsVisitor& visit) override;
  Status add(const std::string& record, const std::string& memo, int64_t* number) override;
  Status addOne(const StoredRecord& r, int64_t* number) override;
  Status update(int64_t number, const std::string& record, const std::string& memo) override;
  Status remove(int64_t number) override;
  Status count(int64_t* records) override;
  Status changeStamp(int64_t* stamp) override;
  Status begin() override;
  Status commit() override;
  Status rollback() override;
  // One deferred transaction that the reads share.
  Status beginReads() override;
  void endReads() override;
  std::vector<std::string> check(const std::string& path, const FileLayout& layout) override;
  Status exists(const std::string& path, bool* found) override;
  // The file and its -wal and -shm.
  Status drop(const std::string& path) override;
  std::string place() const override { return "the data directory"; }
  std::vector<std::string> leftovers(const std::string& path) override;
  // A file made before its layout declared a side table gets it, with its
  // view, on the first add.
  Status addSideRows(const SideTable& table, const std::vector<SideRow>& rows) override;
  Status readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after, int limit,
                      std::vector<SideRow>* rows) override;
  // The office in a data directory (sqlite_office.cpp).
  Status snapshot(const std::string& directory, std::unique_ptr<OfficeSnapshot>* out) override;
  Status load(const std::string& directory, bool replace, std::unique_ptr<OfficeLoad>* out) override;
  Status backup(const std::string& path, const FileLayout& layout, const std::string& destination) override;
  Status openDesks(const std::string& directory, std::vector<std::string>* desks) override;

 private:
  enum class Query;
  class Cursor;
  // withMemo false leaves the memo out of what withData reads.
  std::string querySql(int key, Query query, bool withData, bool withMemo = true) const;
  sqlite3_stmt* statement(int key, Query query, bool withData, bool withMemo = true);
  sqlite3_stmt* prepared(const std::string& sql);
  Status failure(const std::string& what);
  Status askNumber(const char* sql, const char* what, int64_t* number);
  void openViews(const std::string& path, const FileLayout& layout);
  Status stepOnce(int key, Query query, bool withData, const KeyPosition* from,
                       StoredRecord* out, KeyPosition* at, bool withMemo = true);
  Status findEqualAs(int key, const KeyValue& value, StoredRecord* out, bool withMemo);
  Status write(sqlite3_stmt* stmt, int64_t* changes);
  Status addGivenCopy(const StoredRecord& r);
  void bindRecord(sqlite3_stmt* stmt, const std::string& record, const std::string& memo);
  // The page cache for a hold, or the smaller one out of it.
  void sizeCache(bool forHold);
  // Makes every open walk let go of its statement (and so of its snapshot of
  // the file) before a write or a change of transaction; each goes on from
  // where it stands, as a fresh step would.
  void interruptCursors();
  // Ends every open walk for good, when the file closes.
  void detachCursors();
  // Reads through a memory mapping of the file, which spares SQLite a read
  // of every page from the disk cache: from beginReads() on, until the next
  // write, hold or close (mapped_file_guard.h keeps a file cut short under
  // the mapping from ending the program).
  void mapForReads();
  void unmapReads();
  // `read`, or the failure of a file cut short under the mapping, when pages
  // of it have vanished since it was mapped: what the read gave may then be
  // zeros in place of records. Every read ends here.
  Status readChecked(Status read);
  Status cutShortFailure() const;

  Env& env_;
  SqliteDb db_;
  std::string path_;
  SqliteBusyWait wait_;
  const FileLayout* layout_ = nullptr;
  std::vector<int> columnFields_;  // the fields that some key uses, one column each
  std::map<std::string, SqliteStatement> statements_;  // every statement but the cursors'
  // The statements of each key by query and data wanted, looked up without
  // building their text again on every step; statements_ owns them.
  std::vector<std::vector<sqlite3_stmt*>> keyStatements_;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  GivenCopy givenCopy_;       // how an add given the record beside it copies that (sqlite_views.h)
  bool copyGiven_ = false;    // the add being made writes that copy itself
  bool inTransaction_ = false;
  bool readsShared_ = false;  // beginReads() holds a read transaction
  std::vector<Cursor*> cursors_;  // the open walks, which tell the store when they end
  bool sideTablesMade_ = false;  // the open file holds every side table of its layout
  MappedFileId fileId_;
  bool mapped_ = false;
  uint64_t vanishedAtMap_ = 0;     // the guard's count of the file when it was mapped
  uint64_t vanishedAnywhere_ = 0;  // and of every file
  bool cutShort_ = false;          // pages vanished under the mapping: every read fails until close()
  KeyPosition equalFrom_;          // the value findEqual() seeks
};

// The schema version and the text that marks a SQLite database as a data file
// of ours.
constexpr const char* kSqliteMagic = "VEK keyed file 1";

// Why a store operation failed, in words a front desk understands ("disk
// full", "no permission to write", "read-only file system", "file is in use at
// another desk", "I/O error"): from SQLite's extended result code and the
// errno of the system call that failed, or from an errno alone.
std::string sqliteFailureWords(int extendedCode, int systemErrno);
// The error code of the same failure: kErrIo for one that may pass,
// kErrAccessDenied for rights or a read-only disk, kErrNotOurs for damage.
int sqliteFailureCode(int extendedCode, int systemErrno);
std::string errnoWords(int systemErrno);

// The temporary files that creates of `path` left behind when they were
// interrupted ("NAME.new-PID-N" of a process no longer running here). An open
// or a create of the file removes them.
std::vector<std::string> leftoverTemporaries(const std::string& path);

// Checks a data file without changing it: SQLite's integrity check, the meta
// table against `layout`, the record count, and every key column against the
// record bytes. Returns one sentence per problem; empty when the file is sound.
std::vector<std::string> checkSqliteFile(const std::string& path, const FileLayout& layout);

}  // namespace vek
