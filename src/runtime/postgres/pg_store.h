// The database-server store: each data file is a pair of tables in one
// PostgreSQL database, reached through libpq, so that desks on several
// machines share one office's files. Records keep their exact bytes; each key
// field has a column of its own (strings folded to lower case, so the order is
// that of every other store) and each key an index over them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/env/env.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/postgres/pg_session.h"

namespace vek {

// The advisory lock of an office's database, held by a copy or restore into
// it and by every create of a file, for the length of its transaction.
constexpr const char* kOfficeLockKey = "7291047155";

class PgStore : public KeyedStore {
 public:
  // `conninfo` is a libpq connection string (a postgresql:// URI or key=value
  // pairs). Nothing is connected until the first operation; the stores of a
  // thread with the same `conninfo` and `env` share one connection
  // (pg_session.h). The tables are in the schema VEK_DATABASE_SCHEMA (public
  // by default). Waits are timed by `env`'s clock and told to its busy
  // listener.
  PgStore(std::string conninfo, Env& env);
  ~PgStore() override;

  Status create(const std::string& path, const FileLayout& layout,
                     const std::string& ownerPassword) override;
  Status open(const std::string& path, const FileLayout& layout,
                   const std::string& ownerPassword) override;
  void close() override;

  Status read(int64_t number, StoredRecord* out) override;
  Status step(int key, Direction direction, const KeyPosition* from, StoredRecord* out,
                   KeyPosition* at) override;
  Status stepByNumber(Direction direction, const int64_t* from, StoredRecord* out) override;
  // A walk reads batches of records along the key, each from the place of the
  // last record it gave.
  std::unique_ptr<StoreCursor> scan(int key, Direction direction, const KeyPosition* from) override;
  Status findEqual(int key, const KeyValue& value, StoredRecord* out) override;
  // Inside a hold the adds go to the server together, in one pipeline.
  Status addAll(const std::vector<StoredRecord>& records, int64_t* added) override;
  Status add(const std::string& record, const std::string& memo, int64_t* number) override;
  Status update(int64_t number, const std::string& record, const std::string& memo) override;
  Status remove(int64_t number) override;
  Status count(int64_t* records) override;
  Status changeStamp(int64_t* stamp) override;
  Status begin() override;
  Status commit() override;
  Status rollback() override;
  // Checks the tables of the file of `layout` without changing them: the meta
  // table against `layout`, the record count, and every key column against
  // the record bytes.
  std::vector<std::string> check(const std::string& path, const FileLayout& layout) override;
  // The tables of the file named by the last part of `path`.
  Status exists(const std::string& path, bool* found) override;
  Status drop(const std::string& path) override;
  std::string place() const override;
  // A file made before its layout declared a side table gets it, with its
  // view, on the first add.
  Status addSideRows(const SideTable& table, const std::vector<SideRow>& rows) override;
  Status readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after, int limit,
                      std::vector<SideRow>* rows) override;

  // The server's name as messages show it: a host name, an address or a
  // socket directory; never the password.
  const std::string& serverName() const { return server_; }

  // The office in one database (pg_office.cpp): a snapshot is one REPEATABLE
  // READ transaction over every file, a load one transaction that creates
  // and fills them all under the office's lock.
  Status snapshot(const std::string& directory, std::unique_ptr<OfficeSnapshot>* out) override;
  Status load(const std::string& directory, bool replace, std::unique_ptr<OfficeLoad>* out) override;
  // The desks connected to the database (application_name vek), by process
  // and host.
  Status openDesks(const std::string& directory, std::vector<std::string>* desks) override;

 private:
  class Cursor;
  friend class PgSnapshot;
  friend class PgLoad;

  // The tables of useTables() with their meta rows, in the transaction open.
  Status createTables(const FileLayout& layout, const std::string& ownerPassword);
  // Whether either table of the file of useTables() is there.
  Status tablesThere(bool* found);
  // The views of the open file (pg_views.h), in the transaction open, when
  // every table they read is there.
  bool viewSourcesThere();
  Status makeViews();
  void ensureViews();

  // The session a statement of this store goes to: the one its hold is on;
  // else the shared one, unless another store's transaction is open there
  // and the statement writes, or reads the file that transaction holds.
  PgSession& sessionFor(const std::string& sql);
  PgSession& shared();
  Status connect();
  // The hold's connection went: its writes are gone.
  bool holdGone();
  Status execute(const std::string& sql, const PgParams& params, PgReply* reply);
  Status request(PgSession& session, const std::vector<PgStatement>& statements, const PgSession::Take& take,
                 WaitKind kind);
  Status simple(const std::string& sql);
  Status openTransaction(const std::string& beginSql, bool lock);
  void endTransaction();
  std::string addSql() const;
  std::string addRowsSql(size_t rows) const;
  std::string numberSql(Direction direction, bool withFrom, int limit);
  // After a write or a change of transaction: what was read ahead may be stale.
  void changed();
  Status lost();
  Status notOpen() const;
  Status useTables(const FileLayout& layout);
  Status checkTables(const std::string& ownerPassword);
  Status fetch(const std::string& sql, const PgParams& params, PgReply* reply);
  Status fetchOne(const std::string& sql, const PgParams& params, int keyForAt, bool withData,
                       StoredRecord* out, KeyPosition* at, const std::string& none);
  Status fetchAhead(int key, Direction direction, const KeyPosition* from, int size);
  std::string stepSql(int key, Direction direction, bool withFrom, int limit);
  void bindRecord(PgParams* params, const std::string& record, const std::string& memo) const;

  Env& env_;
  std::string conninfo_;
  std::string server_;
  std::string schema_;  // quoted: every table is named with its schema
  std::shared_ptr<PgSession> shared_;  // made at the first request
  std::unique_ptr<PgSession> own_;     // for a transaction beside another store's
  PgSession* held_ = nullptr;          // where this store's transaction is open
  int64_t heldGeneration_ = 0;         // the connection it began on

  const FileLayout* layout_ = nullptr;
  std::string name_;   // the file's name for messages: "PATIENT.DAT"
  std::string table_;  // quoted identifiers
  std::string meta_;
  std::vector<int> columnFields_;
  std::map<std::string, std::string> sqlCache_;

  // A walk along a key reads ahead: the records that follow the one asked
  // for, kept a moment only, so that a long walk asks the server once a batch.
  struct Ahead;
  std::unique_ptr<Ahead> ahead_;

  // Counted so that a walk knows when its batch may be stale (a write or a
  // change of transaction) or its file gone (closed).
  int64_t changes_ = 0;
  int64_t closes_ = 0;

  bool inTransaction_ = false;
  int64_t heldCountChange_ = 0;  // adds less deletes of the hold, counted at its commit
  bool holdLost_ = false;  // the connection went during a hold: its writes are gone
  Status lostHold_;        // and why
  bool justLost_ = false;  // the last execute() found the connection gone
  bool sideTablesMade_ = false;  // the open file has every side table of its layout

  Status sideTableFound(const SideTable& table, bool* found);
  // The side tables of the open file, and the meta row that names them,
  // where they are missing, in the transaction open.
  Status makeSideTables();
  // The statements that drop the side tables the meta table names.
  Status sideTablesNamed(std::vector<std::string>* drops);
  // Drops the tables of the file of useTables(), its side tables and views.
  Status dropTables();
  void checkSideTables(SideTablesCheck* check);
};

// Whether libpq can read `conninfo` as a connection string (a URI or
// key=value pairs); nothing is connected.
bool pgConnectionStringValid(const std::string& conninfo);

// Whether libpq, which is loaded at the first use of the store, is there;
// `why` says why not.
bool pgLibraryPresent(std::string* why);

// The tables of data file `fileName` ("PATIENT.DAT" -> "patient_dat" and
// "patient_dat_meta"), unquoted.
std::string pgTableOf(const std::string& fileName);
// An SQL identifier in double quotes, inner quotes doubled.
std::string pgQuoted(const std::string& identifier);

}  // namespace vek
