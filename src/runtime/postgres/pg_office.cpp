// The office as a whole on a database server (office_transfer.h): every file
// read in one REPEATABLE READ transaction, or created and filled in one
// transaction that holds the office's advisory lock, so that a copy killed
// at any moment leaves nothing, and a second copy at the same time is told
// that one is running rather than meeting half-made tables.
#include <cstring>

#include "runtime/keyed/office_transfer.h"
#include "runtime/postgres/pg_store.h"

namespace vek {

namespace {

Status status(int code, std::string text) { return Status{code, std::move(text)}; }

// The most records fetched by one query, and so held in memory at one time.
constexpr int kBatch = 1000;

}  // namespace

// Holds its own store, and so its own transaction, from start() until it is destroyed; that is
// what lets calls for different files see one state of the database.
class PgSnapshot : public OfficeSnapshot {
 public:
  PgSnapshot(const std::string& conninfo, Env& env) : store_(conninfo, env) {}
  ~PgSnapshot() override { store_.close(); }

  // PostgreSQL fixes what the transaction sees at its first query, not at BEGIN. READ ONLY makes
  // the server refuse a write to the tables.
  Status start() { return store_.openTransaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", false); }

  Status holds(const FileLayout& layout, bool* found) override {
    store_.useTables(layout);
    return store_.tablesThere(found);
  }

  Status read(const FileLayout& layout, const std::string& ownerPassword, const RecordBatch& batch,
              const SideRowBatch& sideRows) override {
    store_.useTables(layout);
    if (Status s = store_.checkTables(ownerPassword); !s.ok()) return s;
    // Pages by the last number seen instead of an offset, so no page has to count past earlier
    // rows. 2,500 records come as 1,000, 1,000 and 500; a fourth, empty reply ends the loop.
    std::string sql = "SELECT recno, record, memo FROM " + store_.table_ + " WHERE recno > $1 ORDER BY recno LIMIT " +
                      std::to_string(kBatch);
    // The first query asks for recno above 0, so record numbers are taken to be positive.
    int64_t last = 0;
    std::vector<StoredRecord> records;
    for (;;) {
      PgParams p;
      p.number(last);
      PgReply rows;
      if (Status s = store_.execute(sql, p, &rows); !s.ok()) return s;
      // Side rows follow once all records have been handed over.
      if (rows.rows() == 0) return readEverySideRow(store_, layout, sideRows);
      records.clear();
      for (int i = 0; i < rows.rows(); ++i) {
        last = rows.number(i, 0);
        records.push_back(StoredRecord{last, rows.bytes(i, 1), rows.bytes(i, 2), {}});
      }
      if (Status s = batch(records); !s.ok()) return s;
    }
  }

 private:
  PgStore store_;
};

// Fills one file at a time: create() opens a file and closes the one before, and commit() closes
// the last.
class PgLoad : public OfficeLoad {
 public:
  PgLoad(const std::string& conninfo, Env& env, bool replace) : store_(conninfo, env), replace_(replace) {}
  ~PgLoad() override { store_.close(); }  // a transaction not committed is rolled back

  Status start() {
    if (Status s = store_.openTransaction("BEGIN", false); !s.ok()) return s;
    PgReply got;
    // The try form answers at once instead of waiting. The lock belongs to the transaction, so the
    // server frees it at commit, at rollback or when the connection is lost.
    if (Status s = store_.execute("SELECT pg_try_advisory_xact_lock(" + std::string(kOfficeLockKey) + ")", PgParams(), &got);
        !s.ok())
      return s;
    if (got.number(0, 0) == 0)
      return status(kErrIo, "Another copy into the database at " + store_.server_ + " is running; nothing was copied.");
    return {};
  }

  Status create(const FileLayout& layout, const std::string& ownerPassword) override {
    // Must come before useTables: the count is written to the tables the store points at, which
    // are still those of the previous file.
    if (Status s = finishFile(); !s.ok()) return s;
    store_.useTables(layout);
    if (replace_) {
      // The drop is part of the load's transaction, so the old tables come back if the load does
      // not commit.
      if (Status s = store_.dropTables(); !s.ok()) return s;
    }
    if (layout.ownerProtected && ownerPassword.empty())
      return status(kErrBadPassword, "Creating " + layout.fileName + " needs the owner password.");
    if (Status s = store_.createTables(layout, ownerPassword); !s.ok()) {
      // Recognised by its wording: a change to that text in createTables must be made here too.
      if (s.text.find("already holds") != std::string::npos)
        return status(kErrIo, store_.place() + " already holds " + layout.fileName + ".");
      return s;
    }
    // From here the change counts this file's records alone.
    store_.heldCountChange_ = 0;
    open_ = true;
    // Only the address is kept, so the caller's layout must live until commit().
    created_.push_back(&layout);
    return {};
  }

  Status add(const std::vector<StoredRecord>& records) override { return addEveryRecord(store_, records); }
  Status addSideRows(const SideTable& table, const std::vector<SideRow>& rows) override {
    if (!open_) return status(kErrNotOpen, "No file of the load is open.");
    return store_.addSideRows(table, rows);
  }

  Status commit() override {
    if (Status s = finishFile(); !s.ok()) return s;
    // Every table is in now, so every view finds what it reads.
    for (const FileLayout* layout : created_) {
      store_.useTables(*layout);
      if (Status s = store_.makeViews(); !s.ok()) return s;
    }
    Status s = store_.simple("COMMIT");
    // Runs whether or not COMMIT worked; the caller gets the result of COMMIT.
    store_.endTransaction();
    return s;
  }

 private:
  // The count of the file filled last, written once.
  Status finishFile() {
    if (!open_) return {};
    // The flag and the count are cleared before the update, so a failed update is not sent a
    // second time.
    open_ = false;
    PgParams change;
    change.number(store_.heldCountChange_);
    PgReply counted;
    store_.heldCountChange_ = 0;
    return store_.execute("UPDATE " + store_.meta_ + " SET number = number + $1 WHERE name = 'records'", change, &counted);
  }

  PgStore store_;
  bool replace_;
  bool open_ = false;
  std::vector<const FileLayout*> created_;
};

// Works on a new store made from the same connection settings, leaving this store's own tables and
// transaction alone. The result is handed out only once the transaction has begun.
Status PgStore::snapshot(const std::string&, std::unique_ptr<OfficeSnapshot>* out) {
  auto snapshot = std::make_unique<PgSnapshot>(conninfo_, env_);
  if (Status s = snapshot->start(); !s.ok()) return s;
  *out = std::move(snapshot);
  return {};
}

// Returns with the lock already held; destroying the load without commit() undoes it.
Status PgStore::load(const std::string&, bool replace, std::unique_ptr<OfficeLoad>* out) {
  auto load = std::make_unique<PgLoad>(conninfo_, env_, replace);
  if (Status s = load->start(); !s.ok()) return s;
  *out = std::move(load);
  return {};
}

Status PgStore::openDesks(const std::string&, std::vector<std::string>* desks) {
  desks->clear();
  PgStore store(conninfo_, env_);
  PgReply rows;
  // Finds connections by their application name, leaving out the one that asks. client_addr is
  // null for a local socket, which then shows as "this server".
  Status s = store.execute(
      "SELECT 'process ' || pid || ' of ' || coalesce(client_hostname, host(client_addr), 'this server') "
      "FROM pg_stat_activity WHERE datname = current_database() AND application_name = 'vek' "
      "AND pid <> pg_backend_pid() ORDER BY pid",
      PgParams(), &rows);
  if (!s.ok()) return s;
  for (int i = 0; i < rows.rows(); ++i) desks->push_back("a desk: " + rows.bytes(i, 0));
  return {};
}

}  // namespace vek
