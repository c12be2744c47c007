// The office as a whole on the SQLite files of a data directory: snapshots
// and loads (office_transfer.h), a backup of one file while desks write, and
// the desks that have the files open.
//
// A load builds each file under a temporary name beside its final one
// (NAME.new-PID-load, which leftoverTemporaries knows) and places them all
// together at its commit (placeTogether), under an exclusive lock on the
// directory that a second load finds taken.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/base/office_files.h"
#include "runtime/keyed/office_transfer.h"
#include "runtime/sqlite/sqlite_store.h"

namespace vek {
namespace {

Status status(int code, std::string text) { return Status{code, std::move(text)}; }

std::string inDirectory(const std::string& directory, const std::string& name) {
  return directory.empty() || directory == "." ? name : directory + "/" + name;
}

constexpr int kBatch = 1000;

class SqliteSnapshot : public OfficeSnapshot {
 public:
  SqliteSnapshot(Env& env, std::string directory) : env_(env), directory_(std::move(directory)) {}

  Status holds(const FileLayout& layout, bool* found) override {
    return SqliteStore(env_).exists(inDirectory(directory_, layout.fileName), found);
  }

  // Read under a hold: the file stands still while it is read.
  Status read(const FileLayout& layout, const std::string& ownerPassword, const RecordBatch& batch,
              const SideRowBatch& sideRows) override {
    SqliteStore store(env_);
    if (Status s = store.open(inDirectory(directory_, layout.fileName), layout, ownerPassword); !s.ok()) return s;
    if (Status s = store.begin(); !s.ok()) return s;
    std::vector<StoredRecord> records;
    StoredRecord r;
    Status s;
    for (s = store.stepByNumber(Direction::Forward, nullptr, &r); s.ok();
         s = store.stepByNumber(Direction::Forward, &r.number, &r)) {
      records.push_back(r);
      if (records.size() >= kBatch) {
        if (Status b = batch(records); !b.ok()) return b;
        records.clear();
      }
    }
    if (s.code != kErrNoRecord) return s;
    if (!records.empty())
      if (Status b = batch(records); !b.ok()) return b;
    if (Status b = readEverySideRow(store, layout, sideRows); !b.ok()) return b;
    store.rollback();
    return {};
  }

 private:
  Env& env_;
  std::string directory_;
};

class SqliteLoad : public OfficeLoad {
 public:
  SqliteLoad(Env& env, std::string directory, bool replace, int lockFd)
      : env_(env), directory_(std::move(directory)), replace_(replace), lockFd_(lockFd), store_(env) {}
  ~SqliteLoad() override {
    store_.close();
    for (const Made& m : made_) SqliteStore(env_).drop(inDirectory(directory_, m.placement.temporary));
    ::close(lockFd_);
  }

  Status create(const FileLayout& layout, const std::string& ownerPassword) override {
    if (Status s = finishFile(); !s.ok()) return s;
    std::string final = inDirectory(directory_, layout.fileName);
    bool there = false;
    if (Status s = store_.exists(final, &there); !s.ok()) return s;
    if (there && !replace_) return status(kErrIo, "The data directory already holds " + layout.fileName + ".");
    // What a load cut short before left beside the file goes first.
    for (const std::string& left : leftoverTemporaries(final)) SqliteStore(env_).drop(left);
    std::string temp = layout.fileName + ".new-" + std::to_string(::getpid()) + "-load";
    std::string tempPath = inDirectory(directory_, temp);
    SqliteStore(env_).drop(tempPath);
    if (Status s = store_.create(tempPath, layout, ownerPassword); !s.ok()) return s;
    made_.push_back(Made{Placement{temp, layout.fileName}, &layout});
    if (Status s = store_.open(tempPath, layout, ownerPassword); !s.ok()) return s;
    open_ = true;
    return store_.begin();
  }

  Status add(const std::vector<StoredRecord>& records) override {
    if (!open_) return status(kErrNotOpen, "No file of the load is open.");
    return addEveryRecord(store_, records);
  }

  Status addSideRows(const SideTable& table, const std::vector<SideRow>& rows) override {
    if (!open_) return status(kErrNotOpen, "No file of the load is open.");
    return store_.addSideRows(table, rows);
  }

  Status commit() override {
    if (Status s = finishFile(); !s.ok()) return s;
    std::vector<Placement> placements;
    for (const Made& m : made_) {
      std::string temp = inDirectory(directory_, m.placement.temporary);
      std::vector<std::string> problems = checkSqliteFile(temp, *m.layout);
      if (!problems.empty()) return status(kErrIo, problems.front());
      // The check read a file its writer had checkpointed and closed: what
      // it left beside it is empty, and must not travel under another name.
      struct stat st;
      if (::stat((temp + "-wal").c_str(), &st) == 0 && st.st_size != 0)
        return status(kErrIo, "The copy of " + m.layout->fileName + " was not written whole.");
      for (const char* suffix : {"-wal", "-shm"}) ::unlink((temp + suffix).c_str());
      placements.push_back(m.placement);
    }
    if (int e = placeTogether(directory_, placements); e != 0)
      return status(kErrIo, std::string("Cannot put the files into place: ") + std::strerror(e) + ".");
    made_.clear();
    return {};
  }

 private:
  struct Made {
    Placement placement;
    const FileLayout* layout;
  };

  // The file being filled is written whole and closed.
  Status finishFile() {
    if (!open_) return {};
    open_ = false;
    Status s = store_.commit();
    store_.close();
    return s;
  }

  Env& env_;
  std::string directory_;
  bool replace_;
  int lockFd_;
  SqliteStore store_;
  std::vector<Made> made_;
  bool open_ = false;
};

// Who holds a lock on `file` at byte `offset`: "process N on TTY", or "".
std::string lockHolder(const std::string& file, off_t offset) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return "";
  struct flock probe;
  std::memset(&probe, 0, sizeof probe);
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = 1;
  int rc = ::fcntl(fd, F_GETLK, &probe);
  ::close(fd);
  if (rc != 0 || probe.l_type == F_UNLCK) return "";
  std::string who = "process " + std::to_string(probe.l_pid);
  char tty[256];
  std::string link = "/proc/" + std::to_string(probe.l_pid) + "/fd/0";
  ssize_t n = ::readlink(link.c_str(), tty, sizeof tty - 1);
  if (n > 0 && std::strncmp(tty, "/dev/", 5) == 0) who += " on " + std::string(tty, static_cast<size_t>(n));
  return who;
}

}  // namespace

Status SqliteStore::snapshot(const std::string& directory, std::unique_ptr<OfficeSnapshot>* out) {
  finishPendingRenames(directory);
  *out = std::make_unique<SqliteSnapshot>(env_, directory);
  return {};
}

Status SqliteStore::load(const std::string& directory, bool replace, std::unique_ptr<OfficeLoad>* out) {
  finishPendingRenames(directory);
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return status(kErrIo, "Cannot open the data directory: " + errnoWords(errno) + ".");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return status(kErrIo, "Another copy into the data directory is running; nothing was copied.");
  }
  *out = std::make_unique<SqliteLoad>(env_, directory, replace, fd);
  return {};
}

// SQLite's VACUUM INTO reads the file in one read transaction, which desks
// writing meanwhile neither wait for nor disturb, and writes every table of
// it, whatever it holds, into a new file: one moment of the file, whole.
Status SqliteStore::backup(const std::string& path, const FileLayout& layout, const std::string& destination) {
  std::vector<std::string> problems = checkSqliteFile(path, layout);
  if (!problems.empty()) return status(kErrNotOurs, problems.front());
  // Read-write when it may, so that as the last user of a stopped office's
  // file it takes whatever a -wal holds into the file and removes the -wal.
  int rc = SQLITE_OK;
  SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
  if (rc != SQLITE_OK) db = openSqlite(path, SQLITE_OPEN_READONLY, &rc);
  if (rc != SQLITE_OK) return status(kErrIo, "Cannot open " + path + ": " + sqlite3_errstr(rc) + ".");
  sqlite3_busy_timeout(db.get(), 30000);
  SqliteStatement vacuum = prepareSqlite(db.get(), "VACUUM INTO ?1");
  if (!vacuum) return status(kErrIo, "Cannot back up " + path + ": " + sqlite3_errmsg(db.get()) + ".");
  sqlite3_bind_text(vacuum.get(), 1, destination.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(vacuum.get());
  if (rc != SQLITE_DONE) {
    std::string why = sqliteFailureWords(sqlite3_extended_errcode(db.get()), sqlite3_system_errno(db.get()));
    vacuum.reset();
    ::unlink(destination.c_str());
    return status(kErrIo, "Could not back up " + path + ": " + why + ".");
  }
  vacuum.reset();
  db.reset();
  // Written whole to the disk before the backup counts as taken.
  int fd = ::open(destination.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) return status(kErrIo, "Could not back up " + path + ": " + errnoWords(errno) + ".");
  return {};
}

// Every desk that has a file of the directory open holds a read lock on the
// dead-man byte of its -shm for as long as it has it open (SQLite's WAL
// index: byte 120 + 8 of the -shm), which another process can ask about.
Status SqliteStore::openDesks(const std::string& directory, std::vector<std::string>* desks) {
  desks->clear();
  constexpr off_t kShmDeadManByte = 128;
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!d) return status(kErrIo, "Cannot read the data directory: " + errnoWords(errno) + ".");
  while (struct dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, "-shm") != 0) continue;
    std::string who = lockHolder(inDirectory(directory, name), kShmDeadManByte);
    if (!who.empty()) desks->push_back(name.substr(0, name.size() - 4) + ": " + who);
  }
  ::closedir(d);
  return {};
}

}  // namespace vek
