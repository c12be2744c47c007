// SQLite as the store of keyed files.
//
// Schema of one data file:
//   vek_meta(name, value)     magic, layout name, record and memo size, keys,
//                             record count (kept by triggers), password hash
//   vek_records(recno INTEGER PRIMARY KEY AUTOINCREMENT, record BLOB,
//               memo BLOB, f_<FIELD>...)  one column per field used by a key
//   vek_key_<KEY>             one index per key
//   vek_<SIDE>(id, ...)       a side table of the layout (sqlite_side_tables.h),
//                             with its index
//   the views (sqlite_views.h) and what they read: vek_cp437, vek_positions,
//                             vek_copy_<FILE>
//
// Every SQL text is built from the layout, which is a constant of the program;
// every value goes in as a bound parameter.
#include "runtime/sqlite/sqlite_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>

#include "runtime/base/office_files.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/keyed/record_check.h"
#include "runtime/crypto/owner_password.h"
#include "runtime/sqlite/sqlite_side_tables.h"
#include "runtime/sqlite/sqlite_views.h"

namespace vek {

enum class SqliteStore::Query {
  First,       // the first record of the order
  Last,        // the last record of the order
  After,       // (value, recno) > (?, ?)
  Before,      // (value, recno) < (?, ?)
  SameAfter,   // value = ? and recno > ?
  SameBefore,  // value = ? and recno < ?
  Above,       // value > ?
  Below,       // value < ?
  Equal,       // value = ?, lowest recno
};

SqliteBusyWait::SqliteBusyWait(Env* env) : env_(env) {}

// A file in use by another process is waited for, not reported as a failure:
// the other program's hold ends when its write is done. The listener hears of
// the wait, so the desk is not left looking at a screen that seems frozen.
void SqliteBusyWait::sleep(int attempt) {
  if (BusyWaitListener* listener = env_ ? env_->busyListener() : nullptr) {
    int64_t now = env_->clock().monotonicMs();
    if (!active_) {
      active_ = true;
      sinceMs_ = now;
    }
    listener->waiting(WaitKind::FileInUse, fileName_, now - sinceMs_);
  }
  sqlite3_sleep(attempt < 20 ? 1 : (attempt < 100 ? 5 : 20));
}

void SqliteBusyWait::end() {
  if (!active_) return;
  active_ = false;
  if (BusyWaitListener* listener = env_ ? env_->busyListener() : nullptr) listener->waitEnded();
}

namespace {

constexpr int kSqliteBusyTimeoutMs = 0;  // the busy handler below waits instead

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// SQLite's busy handler: never gives up.
int waitWhileBusy(void* wait, int attempt) {
  static_cast<SqliteBusyWait*>(wait)->sleep(attempt);
  return 1;
}

// The reason the last open of this thread was refused (see openRegularOnly).
thread_local std::string refusedOpenReason;

std::string refusedOpen() {
  std::string reason;
  reason.swap(refusedOpenReason);
  return reason;
}

std::string notAFile(const std::string& path, mode_t mode) {
  const char* what = S_ISFIFO(mode) ? "a named pipe (FIFO)"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISDIR(mode) ? "a directory"
                     : (S_ISCHR(mode) || S_ISBLK(mode)) ? "a device"
                                                         : "not a plain file";
  return "Cannot open " + fileNameOf(path) + ": it is " + what + ", not a data file.";
}

// SQLite opens its log, shared memory and journal beside a data file with
// O_NOFOLLOW, so a symlink there fails the open; it is told as what it is,
// like anything else that is not a plain file, rather than as an I/O error.
void noteRefusedSymlink(const char* path, int flags) {
  struct stat st;
  int e = errno;
  if (e == ELOOP && (flags & O_NOFOLLOW) && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
    refusedOpenReason = "Cannot open " + fileNameOf(path) + ": it is a symbolic link, not a data file.";
  errno = e;
}

// SQLite opens every file through the "open" system call of its unix VFS. This
// one never blocks and refuses anything but a plain file (or a directory read
// for its sync), checked on the very descriptor SQLite will use: a FIFO, a
// device or a socket put in place of a data file or beside it can neither hang
// the program nor be read, and nothing can be swapped in between a check and
// the open.
int openRegularOnly(const char* path, int flags, int) {
  // A file made here (a data file, its -wal or -shm, a backup) gets the
  // office's mode whatever the umask, for it holds patients' data.
  int fd = openOfficeFile(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    noteRefusedSymlink(path, flags);
    return fd;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  // SQLite's own use of the system: its source of randomness, and /dev/null
  // to keep the standard descriptors taken.
  bool systemDevice = std::strcmp(path, "/dev/urandom") == 0 || std::strcmp(path, "/dev/null") == 0;
  bool directoryForSync = S_ISDIR(st.st_mode) && (flags & O_ACCMODE) == O_RDONLY;
  if (S_ISREG(st.st_mode) || directoryForSync || systemDevice) {
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  refusedOpenReason = notAFile(path, st.st_mode);
  ::close(fd);
  errno = ENXIO;
  return -1;
}

// SQLite keeps the errno of a failed write to itself for some failures (a
// write past the file-size limit gives SQLITE_IOERR_WRITE and no system
// error); the writes are noted here so the reason can still be told.
thread_local int lastWriteErrno = 0;

ssize_t writeNoting(int fd, const void* data, size_t size) {
  ssize_t n = ::write(fd, data, size);
  if (n < 0) lastWriteErrno = errno;
  return n;
}

ssize_t pwriteNoting(int fd, const void* data, size_t size, off_t offset) {
  ssize_t n = ::pwrite(fd, data, size, offset);
  if (n < 0) lastWriteErrno = errno;
  return n;
}

void installRegularFileOpen() {
  static bool installed = [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall) return false;
    vfs->xSetSystemCall(vfs, "write", reinterpret_cast<sqlite3_syscall_ptr>(writeNoting));
    vfs->xSetSystemCall(vfs, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(pwriteNoting));
    vfs->xSetSystemCall(vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(pwriteNoting));
    return vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(openRegularOnly)) == SQLITE_OK;
  }();
  (void)installed;
}

std::string columnOf(const FieldDef& field) { return "\"f_" + field.name + "\""; }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

bool fileExists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Makes a new directory entry durable, as synchronous=FULL does for the data.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A database under construction and whatever SQLite made beside it.
void removeTemporary(const std::string& temp) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temp + suffix).c_str());
}

}  // namespace

std::vector<std::string> leftoverTemporaries(const std::string& path);

namespace {

void removeLeftoverTemporaries(const std::string& path) {
  for (const std::string& temp : leftoverTemporaries(path)) ::unlink(temp.c_str());
}

// Runs a statement to its end, retrying while the database is busy. Some
// waits SQLite does not hand to its busy handler but ends with SQLITE_BUSY;
// they are waited out here, told to the listener like any other, so no wait
// is ever a silent one.
int stepRetrying(sqlite3_stmt* stmt, bool inTransaction, SqliteBusyWait& wait) {
  for (int attempt = 0;; ++attempt) {
    int rc = sqlite3_step(stmt);
    if ((rc & 0xFF) != SQLITE_BUSY || inTransaction) {
      wait.end();
      return rc;
    }
    sqlite3_reset(stmt);
    wait.sleep(attempt);
  }
}

int execRetrying(sqlite3* db, const char* sql, SqliteBusyWait& wait) {
  for (int attempt = 0;; ++attempt) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if ((rc & 0xFF) != SQLITE_BUSY) {
      wait.end();
      return rc;
    }
    wait.sleep(attempt);
  }
}

void bindPart(sqlite3_stmt* stmt, int index, const KeyPart& part) {
  if (const int64_t* n = std::get_if<int64_t>(&part)) {
    sqlite3_bind_int64(stmt, index, *n);
  } else {
    const std::string& s = std::get<std::string>(part);
    sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
}

KeyPart columnPart(sqlite3_stmt* stmt, int column, const FieldDef& field) {
  if (field.type != FieldType::String) return static_cast<int64_t>(sqlite3_column_int64(stmt, column));
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return std::string(text ? text : "", sqlite3_column_bytes(stmt, column));
}

// columnPart into `part`, keeping the buffer of a string it holds, so that a
// run of steps does not allocate for every record.
void assignColumnPart(sqlite3_stmt* stmt, int column, const FieldDef& field, KeyPart* part) {
  if (field.type != FieldType::String) {
    *part = static_cast<int64_t>(sqlite3_column_int64(stmt, column));
    return;
  }
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  size_t size = text ? static_cast<size_t>(sqlite3_column_bytes(stmt, column)) : 0;
  if (std::string* held = std::get_if<std::string>(part))
    held->assign(text ? text : "", size);
  else
    part->emplace<std::string>(text ? text : "", size);
}

std::string columnBytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  return std::string(static_cast<const char*>(data), data ? sqlite3_column_bytes(stmt, column) : 0);
}

// Copies a blob into `out`, whose buffer a walk keeps from row to row.
void assignColumnBytes(sqlite3_stmt* stmt, int column, std::string* out) {
  const void* data = sqlite3_column_blob(stmt, column);
  out->assign(static_cast<const char*>(data), data ? static_cast<size_t>(sqlite3_column_bytes(stmt, column)) : 0);
}

// A row of "SELECT recno, record, memo ...".
void readRecordRow(sqlite3_stmt* stmt, StoredRecord* out) {
  out->number = sqlite3_column_int64(stmt, 0);
  assignColumnBytes(stmt, 1, &out->record);
  assignColumnBytes(stmt, 2, &out->memo);
}

// The meta table as name -> value bytes. Returns SQLite's result: SQLITE_OK,
// or why the table could not be read.
int readMeta(sqlite3* db, std::map<std::string, std::string>* meta, SqliteBusyWait& wait) {
  SqliteStatement stmt = prepareSqlite(db, "SELECT name, value FROM vek_meta");
  if (!stmt) return sqlite3_extended_errcode(db);
  int rc;
  while ((rc = stepRetrying(stmt.get(), false, wait)) == SQLITE_ROW) {
    (*meta)[columnBytes(stmt.get(), 0)] = columnBytes(stmt.get(), 1);
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// What a file of `layout` holds in its meta table, apart from the count and
// the password.
std::map<std::string, std::string> expectedMeta(const FileLayout& layout) {
  return {
      {"magic", kSqliteMagic},
      {"layout", layout.fileName},
      {"record_size", std::to_string(layout.recordSize)},
      {"memo_size", std::to_string(layout.memoSize)},
      {"keys", describeKeys(layout)},
      {"protected", layout.ownerProtected ? "1" : "0"},
  };
}

// Why the meta table does not describe `layout`; empty when it does.
std::string metaMismatch(const std::map<std::string, std::string>& meta, const FileLayout& layout,
                         const std::string& path) {
  auto value = [&](const char* name) {
    auto it = meta.find(name);
    return it == meta.end() ? std::string() : it->second;
  };
  if (value("magic") != kSqliteMagic) return path + " is not a data file of this system.";
  if (value("layout") != layout.fileName)
    return path + " holds the file " + value("layout") + ", not " + layout.fileName + ".";
  if (value("record_size") != std::to_string(layout.recordSize))
    return path + " has records of " + value("record_size") + " bytes where " + layout.fileName +
           " has " + std::to_string(layout.recordSize) + ".";
  if (value("memo_size") != std::to_string(layout.memoSize))
    return path + " has a memo of " + value("memo_size") + " bytes where " + layout.fileName +
           " has " + std::to_string(layout.memoSize) + ".";
  if (value("keys") != describeKeys(layout))
    return path + " has other keys than " + layout.fileName + " (" + value("keys") + ").";
  if (value("protected") != (layout.ownerProtected ? "1" : "0"))
    return path + " is not protected as " + layout.fileName + " must be.";
  if (meta.find("records") == meta.end()) return path + " has no record count.";
  return "";
}

std::string schemaSql(const FileLayout& layout) {
  std::string sql =
      "CREATE TABLE vek_meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;\n"
      "CREATE TABLE vek_records(recno INTEGER PRIMARY KEY AUTOINCREMENT, record BLOB NOT NULL, memo BLOB";
  for (int f : keyColumnFields(layout)) {
    const FieldDef& field = layout.fields[f];
    sql += ", " + columnOf(field) +
           (field.type == FieldType::String ? " TEXT COLLATE NOCASE NOT NULL" : " INTEGER NOT NULL");
  }
  sql += ");\n";
  for (const KeyDef& key : layout.keys) {
    sql += std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " + quoted("vek_key_" + key.name) +
           " ON vek_records(";
    for (size_t i = 0; i < key.components.size(); ++i)
      sql += (i ? ", " : "") + columnOf(layout.fields[key.components[i]]);
    // A unique index already ends in the record number, and adding it would
    // make the index unique over nothing.
    sql += key.unique ? ");\n" : ", recno);\n";
  }
  sql +=
      "CREATE TRIGGER vek_count_add AFTER INSERT ON vek_records BEGIN "
      "UPDATE vek_meta SET value = value + 1 WHERE name = 'records'; END;\n"
      "CREATE TRIGGER vek_count_remove AFTER DELETE ON vek_records BEGIN "
      "UPDATE vek_meta SET value = value - 1 WHERE name = 'records'; END;\n";
  return sql + sqliteViewSchema(layout);
}

bool putMeta(sqlite3* db, const std::string& name, const std::string& value, bool blob, bool integer) {
  SqliteStatement owned = prepareSqlite(db, "INSERT INTO vek_meta(name, value) VALUES(?1, ?2)");
  sqlite3_stmt* stmt = owned.get();
  if (!stmt) return false;
  sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (integer)
    sqlite3_bind_int64(stmt, 2, std::stoll(value));
  else if (blob)
    sqlite3_bind_blob(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return sqlite3_step(stmt) == SQLITE_DONE;
}

Status status(int code, std::string text) { return Status{code, std::move(text)}; }

// A meta table that cannot be read because the file is not a database of
// ours, as opposed to one that cannot be read for a reason of the disk.
bool isForeignFile(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_ERROR || rc == SQLITE_CORRUPT; }

}  // namespace

std::vector<std::string> leftoverTemporaries(const std::string& path) {
  std::vector<std::string> found;
  std::string dir = directoryOf(path), prefix = fileNameOf(path) + ".new-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  while (struct dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '-') continue;
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    found.push_back(dir == "." ? name : dir + "/" + name);
  }
  ::closedir(d);
  return found;
}

std::string errnoWords(int e) {
  switch (e) {
    case ENOSPC: case EDQUOT: case EFBIG: return "disk full";
    case EACCES: case EPERM: return "no permission to write";
    case EROFS: return "read-only file system";
    case EBUSY: case ETXTBSY: return "file is in use at another desk";
    default: return "I/O error";
  }
}

// A failure that may pass (a full disk, a file held elsewhere, an I/O error)
// is kErrIo; one that waits on somebody's hand (rights, a read-only disk, a
// damaged file) is not, so that no desk is asked to try again in vain.
int sqliteFailureCode(int rc, int systemErrno) {
  std::string words = sqliteFailureWords(rc, systemErrno);
  if (words == "no permission to write" || words == "read-only file system") return kErrAccessDenied;
  if (words == "the file is damaged") return kErrNotOurs;
  return kErrIo;
}

std::string sqliteFailureWords(int rc, int systemErrno) {
  int primary = rc & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return "file is in use at another desk";
  bool fromTheDisk = primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
                     primary == SQLITE_READONLY || primary == SQLITE_PERM;
  if (fromTheDisk && systemErrno != 0) {
    std::string words = errnoWords(systemErrno);
    if (words != "I/O error" || systemErrno == EIO) return words;
  }
  switch (primary) {
    case SQLITE_FULL: return "disk full";
    case SQLITE_READONLY: case SQLITE_PERM: case SQLITE_AUTH: return "no permission to write";
    case SQLITE_CORRUPT: case SQLITE_NOTADB: return "the file is damaged";
    case SQLITE_NOMEM: return "out of memory";
    default: return "I/O error";
  }
}

SqliteStore::~SqliteStore() { close(); }



void SqliteStore::close() {
  wait_.end();
  if (!db_) return;
  detachCursors();
  if (inTransaction_ || readsShared_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  inTransaction_ = readsShared_ = false;
  keyStatements_.clear();
  insert_ = update_ = nullptr;
  statements_.clear();
  // The last program to close the file takes what its -wal holds into the
  // file and removes the -wal and -shm (SQLite does so at the last close),
  // so a stopped office keeps all its data in its .DAT files.
  db_.reset();
  layout_ = nullptr;
  sideTablesMade_ = false;
  mapped_ = cutShort_ = false;
  givenCopy_ = {};
}

Status SqliteStore::failure(const std::string& what) {
  // A failure met on zero pages in place of a file cut short says so.
  if (cutShort_ || (mapped_ && vanishedPagesOf(fileId_) != vanishedAtMap_)) return readChecked({});
  int systemErrno = db_ ? sqlite3_system_errno(db_.get()) : 0;
  if (systemErrno == 0) systemErrno = lastWriteErrno;
  lastWriteErrno = 0;
  int rc = db_ ? sqlite3_extended_errcode(db_.get()) : SQLITE_NOMEM;
  return status(sqliteFailureCode(rc, systemErrno),
                "Could not " + what + " " + fileNameOf(path_) + ": " + sqliteFailureWords(rc, systemErrno) + ".");
}

Status SqliteStore::create(const std::string& path, const FileLayout& layout,
                                const std::string& ownerPassword) {
  close();
  installRegularFileOpen();
  path_ = path;
  wait_.setFile(fileNameOf(path));
  finishPendingRenames(directoryOf(path));
  removeLeftoverTemporaries(path);
  struct stat st;
  if (fileExists(path, &st)) return status(kErrIo, "Cannot create " + path + ": a file of that name exists.");
  if (layout.ownerProtected && ownerPassword.empty())
    return status(kErrBadPassword, "Creating " + path + " needs the owner password.");

  // The file is built under a temporary name and linked into place at the end,
  // so no other program ever sees it half made, and an existing file is never
  // replaced even when two programs create it at once.
  static std::atomic<int> counter{0};
  std::string temp = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  ::unlink(temp.c_str());
  int rc = SQLITE_OK;
  SqliteDb owned = openSqlite(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
  sqlite3* db = owned.get();
  bool built = rc == SQLITE_OK;
  built = built && sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN",
                                nullptr, nullptr, nullptr) == SQLITE_OK;
  built = built && sqlite3_exec(db, schemaSql(layout).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  built = built && sqlite3_exec(db, sqliteSideTablesSql(layout).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  for (auto& [name, value] : expectedMeta(layout))
    built = built && putMeta(db, name, value, false, name == "record_size" || name == "memo_size");
  built = built && putMeta(db, "records", "0", false, true);
  if (keepsViews(layout)) built = built && putMeta(db, "views", kSqliteViewsVersion, false, false);
  if (built && layout.ownerProtected) {
    PasswordHash hash = hashNewPassword(ownerPassword);
    built = putMeta(db, "pw_kdf", "pbkdf2-hmac-sha256", false, false) &&
            putMeta(db, "pw_iterations", std::to_string(hash.iterations), false, true) &&
            putMeta(db, "pw_salt", hash.salt, true, false) && putMeta(db, "pw_hash", hash.hash, true, false);
  }
  built = built && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  std::string why = db ? sqliteFailureWords(sqlite3_extended_errcode(db), sqlite3_system_errno(db)) : "out of memory";
  owned.reset();
  if (!built) {
    removeTemporary(temp);
    return status(kErrIo, "Could not create " + fileNameOf(path) + ": " + why + ".");
  }
  int linked = ::link(temp.c_str(), path.c_str());
  int linkErrno = errno;
  removeTemporary(temp);
  if (linked != 0) {
    return status(linkErrno == EEXIST ? kErrIo : kErrAccessDenied,
                  "Could not create " + fileNameOf(path) + ": " +
                      (linkErrno == EEXIST ? std::string("a file of that name exists") : errnoWords(linkErrno)) + ".");
  }
  syncDirectory(directoryOf(path));
  return {};
}

Status SqliteStore::open(const std::string& path, const FileLayout& layout,
                              const std::string& ownerPassword) {
  close();
  installRegularFileOpen();
  refusedOpen();
  path_ = path;
  wait_.setFile(fileNameOf(path));
  finishPendingRenames(directoryOf(path));
  removeLeftoverTemporaries(path);
  struct stat st;
  if (!fileExists(path, &st)) {
    if (errno == ENOENT || errno == ENOTDIR) return status(kErrNotFound, "The file " + path + " was not found.");
    return status(kErrAccessDenied, "Cannot open " + path + ": " + std::strerror(errno) + ".");
  }
  if (!S_ISREG(st.st_mode)) return status(kErrAccessDenied, notAFile(path, st.st_mode));
  if (::access(path.c_str(), R_OK | W_OK) != 0)
    return status(kErrAccessDenied, "Cannot open " + fileNameOf(path) + ": " + errnoWords(errno) + ".");

  // Opened without SQLITE_OPEN_CREATE, and nothing is written (not even the
  // journal mode) until the meta table shows the file is ours: a stranger's
  // file must come out of this byte for byte as it went in.
  int rc = SQLITE_OK;
  SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
  if (rc != SQLITE_OK) {
    std::string refused = refusedOpen();
    return status(rc == SQLITE_CANTOPEN ? kErrAccessDenied : kErrIo,
                  !refused.empty() ? refused
                                   : "Cannot open " + fileNameOf(path) + ": " +
                                         sqliteFailureWords(rc, db ? sqlite3_system_errno(db.get()) : 0) + ".");
  }
  db_ = std::move(db);
  sqlite3_extended_result_codes(db_.get(), 1);
  sqlite3_busy_timeout(db_.get(), kSqliteBusyTimeoutMs);
  sqlite3_busy_handler(db_.get(), waitWhileBusy, &wait_);
  if (sqlite3_db_readonly(db_.get(), "main") == 1) {
    int e = ::access(path.c_str(), W_OK) == 0 ? EACCES : errno;
    close();
    return status(kErrAccessDenied, "Cannot open " + fileNameOf(path) + ": " + errnoWords(e) + ".");
  }

  std::map<std::string, std::string> meta;
  rc = readMeta(db_.get(), &meta, wait_);
  if (rc != SQLITE_OK && !isForeignFile(rc)) {
    std::string refused = refusedOpen();
    Status s = refused.empty() ? failure("open") : status(kErrAccessDenied, refused);
    close();
    return s;
  }
  std::string mismatch = rc == SQLITE_OK ? metaMismatch(meta, layout, path)
                                         : path + " is not a data file of this system.";
  if (!mismatch.empty()) {
    close();
    return status(kErrNotOurs, mismatch);
  }
  if (layout.ownerProtected) {
    PasswordHash stored;
    stored.salt = meta["pw_salt"];
    stored.hash = meta["pw_hash"];
    stored.iterations = std::atoi(meta["pw_iterations"].c_str());
    if (ownerPassword.empty() || !passwordMatches(ownerPassword, stored)) {
      close();
      return status(kErrBadPassword, "The owner password of " + path + " is missing or wrong.");
    }
  }
  // Every write of a hold keeps a journal of its own, to undo that write
  // alone should it fail (a clash with a unique key); it is kept in memory,
  // not in a temporary file written with every record added.
  // No file is mapped before the guard watches it (mapForReads), whatever
  // this SQLite was built to do by default.
  rc = sqlite3_exec(db_.get(),
                    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY; PRAGMA mmap_size=0",
                    nullptr, nullptr, nullptr);
  wait_.end();
  if (rc != SQLITE_OK) {
    Status s = failure("set up");
    close();
    return s;
  }
  layout_ = &layout;
  columnFields_ = keyColumnFields(layout);
  fileId_ = MappedFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  openViews(path, layout);
  return {};
}

// The views of a file made by an older version are made now; a file that
// cannot take them (a full disk) still opens, without them.
void SqliteStore::openViews(const std::string& path, const FileLayout& layout) {
  if (!keepsViews(layout)) return;
  refreshSqliteViews(db_.get(), layout);
  // A file under construction (a copy's temporary) reads no other file yet.
  if (fileNameOf(path) == layout.fileName) givenCopy_ = attachViewSources(db_.get(), path, layout, &copyGiven_);
  wait_.end();
}

sqlite3_stmt* SqliteStore::prepared(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second.get();
  SqliteStatement stmt = prepareSqlite(db_.get(), sql, SQLITE_PREPARE_PERSISTENT);
  if (!stmt) return nullptr;
  return (statements_[sql] = std::move(stmt)).get();
}

sqlite3_stmt* SqliteStore::statement(int key, Query query, bool withData, bool withMemo) {
  int slot = static_cast<int>(query) * 2 + (withData ? 1 : 0) + (withData && !withMemo ? 18 : 0);
  if (keyStatements_.empty()) keyStatements_.assign(layout_->keys.size(), std::vector<sqlite3_stmt*>(36, nullptr));
  sqlite3_stmt*& cached = keyStatements_[key][slot];
  if (!cached) cached = prepared(querySql(key, query, withData, withMemo) + " LIMIT 1");
  return cached;
}

// The records of `query` along key `key` in its order, every one of them.
std::string SqliteStore::querySql(int key, Query query, bool withData, bool withMemo) const {
  const KeyDef& def = layout_->keys[key];
  std::string cols, asc, desc, params;
  for (size_t i = 0; i < def.components.size(); ++i) {
    std::string c = columnOf(layout_->fields[def.components[i]]);
    cols += (i ? ", " : "") + c;
    asc += c + ", ";
    desc += c + " DESC, ";
    params += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  std::string recnoParam = "?" + std::to_string(def.components.size() + 1);
  std::string sql = std::string("SELECT recno, ") + (withData ? (withMemo ? "record, memo, " : "record, ") : "") + cols +
                    " FROM vek_records";
  switch (query) {
    case Query::First: sql += " ORDER BY " + asc + "recno"; break;
    case Query::Last: sql += " ORDER BY " + desc + "recno DESC"; break;
    case Query::After:
      sql += " WHERE (" + cols + ", recno) > (" + params + ", " + recnoParam + ") ORDER BY " + asc + "recno";
      break;
    case Query::Before:
      sql += " WHERE (" + cols + ", recno) < (" + params + ", " + recnoParam + ") ORDER BY " + desc + "recno DESC";
      break;
    case Query::SameAfter:
      sql += " WHERE (" + cols + ") = (" + params + ") AND recno > " + recnoParam + " ORDER BY recno";
      break;
    case Query::SameBefore:
      sql += " WHERE (" + cols + ") = (" + params + ") AND recno < " + recnoParam + " ORDER BY recno DESC";
      break;
    case Query::Above: sql += " WHERE (" + cols + ") > (" + params + ") ORDER BY " + asc + "recno"; break;
    case Query::Below: sql += " WHERE (" + cols + ") < (" + params + ") ORDER BY " + desc + "recno DESC"; break;
    case Query::Equal: sql += " WHERE (" + cols + ") = (" + params + ") ORDER BY recno"; break;
  }
  return sql;
}

Status SqliteStore::stepOnce(int key, Query query, bool withData, const KeyPosition* from,
                                  StoredRecord* out, KeyPosition* at, bool withMemo) {
  sqlite3_stmt* stmt = statement(key, query, withData, withMemo);
  if (!stmt) return failure("read");
  const KeyDef& def = layout_->keys[key];
  if (from) {
    for (size_t i = 0; i < def.components.size() && i < from->value.size(); ++i)
      bindPart(stmt, static_cast<int>(i + 1), from->value[i]);
    if (query != Query::Above && query != Query::Below && query != Query::Equal)
      sqlite3_bind_int64(stmt, static_cast<int>(def.components.size() + 1), from->number);
  }
  int rc = stepRetrying(stmt, inTransaction_, wait_);
  Status result;
  if (rc == SQLITE_ROW) {
    int column = 1;
    if (out) {
      if (withData && withMemo) {
        readRecordRow(stmt, out);
        column = 3;
      } else if (withData) {
        out->number = sqlite3_column_int64(stmt, 0);
        assignColumnBytes(stmt, 1, &out->record);
        out->memo.clear();
        column = 2;
      } else {
        out->number = sqlite3_column_int64(stmt, 0);
      }
    }
    if (at) {
      at->number = sqlite3_column_int64(stmt, 0);
      at->value.resize(def.components.size());
      for (size_t i = 0; i < def.components.size(); ++i)
        assignColumnPart(stmt, column + static_cast<int>(i), layout_->fields[def.components[i]], &at->value[i]);
    }
  } else if (rc == SQLITE_DONE) {
    result = status(kErrNoRecord, "No more records in " + path_ + " along " + def.name + ".");
  } else {
    result = failure("read");
  }
  sqlite3_reset(stmt);  // ends the read transaction, so writers and checkpoints are not held up
  sqlite3_clear_bindings(stmt);
  return readChecked(result);
}

Status SqliteStore::step(int key, Direction direction, const KeyPosition* from, StoredRecord* out,
                              KeyPosition* at) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  bool forward = direction == Direction::Forward;
  bool withData = out != nullptr;
  if (!from) return stepOnce(key, forward ? Query::First : Query::Last, withData, nullptr, out, at);
  // With a unique key at most one record shares the value, so one seek on the
  // whole (value, recno) pair does. With duplicates that seek would filter
  // every record of the same value, so look among them by record number first
  // and only then beyond the value: two seeks, each independent of the count.
  if (layout_->keys[key].unique)
    return stepOnce(key, forward ? Query::After : Query::Before, withData, from, out, at);
  Status s = stepOnce(key, forward ? Query::SameAfter : Query::SameBefore, withData, from, out, at);
  if (s.code != kErrNoRecord) return s;
  return stepOnce(key, forward ? Query::Above : Query::Below, withData, from, out, at);
}

Status SqliteStore::stepByNumber(Direction direction, const int64_t* from, StoredRecord* out) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  bool forward = direction == Direction::Forward;
  sqlite3_stmt* stmt = prepared(forward ? "SELECT recno, record, memo FROM vek_records WHERE recno > ?1 ORDER BY recno LIMIT 1"
                                        : "SELECT recno, record, memo FROM vek_records WHERE recno < ?1 ORDER BY recno DESC LIMIT 1");
  if (!stmt) return failure("read");
  sqlite3_bind_int64(stmt, 1, from ? *from : (forward ? 0 : INT64_MAX));
  int rc = stepRetrying(stmt, inTransaction_, wait_);
  Status result;
  if (rc == SQLITE_ROW) {
    readRecordRow(stmt, out);
  } else if (rc == SQLITE_DONE) {
    result = status(kErrNoRecord, "No more records in " + path_ + ".");
  } else {
    result = failure("read");
  }
  sqlite3_reset(stmt);
  return readChecked(result);
}

// A walk along one key as one statement read row by row. It keeps the place
// of the last record it gave, so that it can start its statement again from
// there as a step would: after a write or a change of transaction through its
// store, which would otherwise meet a statement still reading, and after every
// kRowsPerSnapshot records, so that a long walk never keeps one snapshot of
// the file (and other users' checkpoints) for long.
class SqliteStore::Cursor : public StoreCursor {
 public:
  static constexpr int64_t kRowsPerSnapshot = 10000;

  Cursor(SqliteStore& store, int key, Direction direction, const KeyPosition* from)
      : store_(&store), key_(key), forward_(direction == Direction::Forward), started_(from != nullptr) {
    if (from) at_ = *from;
    store_->cursors_.push_back(this);
  }
  ~Cursor() override {
    if (store_) std::erase(store_->cursors_, this);
  }

  Status next(StoredRecord* out, KeyPosition* at) override { return checked(advance(nullptr, out, at)); }
  // The records turned down are looked at where SQLite holds the row.
  Status nextKept(const RecordFilter& keep, StoredRecord* out, KeyPosition* at) override {
    return checked(advance(&keep, out, at));
  }

  // Lets go of the statement; the next record is sought afresh, from the
  // last record read.
  void interrupt() {
    if (placePending_) place();
    if (live_) sqlite3_reset(live_);
    live_ = nullptr;
  }
  void detach() {
    interrupt();
    for (SqliteStatement& owned : statements_) owned.reset();
    store_ = nullptr;
  }

 private:
  // Whole: the order from an end. SameValue: the records that share the
  // value of the place, beyond its record number (keys with duplicates).
  // Beyond: the records beyond the place.
  enum class Stage { Whole, SameValue, Beyond };

  Status advance(const RecordFilter* keep, StoredRecord* out, KeyPosition* at) {
    if (!store_) return status(kErrNotOpen, "The file is not open.");
    for (int attempt = 0;; ++attempt) {
      if (!live_ && !restart(!started_ ? Stage::Whole : byNumber() ? Stage::Beyond : Stage::SameValue))
        return store_->failure("read");
      // The place of a record passed over is read only when the statement is
      // let go of while it stands there; a step that fails loses it, and the
      // walk then reads again from the record before, passing over the same.
      placePending_ = false;
      int rc = sqlite3_step(live_);
      bool busy = (rc & 0xFF) == SQLITE_BUSY && !store_->inTransaction_;
      if (!busy) store_->wait_.end();
      if (rc == SQLITE_ROW) {
        bool given = !keep || (*keep)(static_cast<const uint8_t*>(sqlite3_column_blob(live_, 1)),
                                      static_cast<size_t>(sqlite3_column_bytes(live_, 1)));
        if (given) {
          readRecordRow(live_, out);
          place();
          if (at) *at = at_;
        } else {
          placePending_ = true;
        }
        if (++rows_ >= kRowsPerSnapshot) interrupt();
        if (given) return {};
        attempt = -1;  // a record passed over is no attempt that failed
        continue;
      }
      if (rc == SQLITE_DONE && stage_ == Stage::SameValue) {
        if (!restart(Stage::Beyond)) return store_->failure("read");
        --attempt;
        continue;
      }
      interrupt();
      if (rc == SQLITE_DONE)
        return status(kErrNoRecord, "No more records in " + store_->path_ + " along the walk.");
      // A reader meets a busy file only while it starts to read; starting
      // again from the last record given loses nothing.
      if (!busy) return store_->failure("read");
      store_->wait_.sleep(attempt);
    }
  }

  Status checked(Status s) { return store_ ? store_->readChecked(std::move(s)) : s; }

  bool byNumber() const { return key_ == kRecordNumberOrder; }

  std::string sqlOf(Stage stage) const {
    if (key_ == kRecordNumberOrder) {
      std::string sql = "SELECT recno, record, memo FROM vek_records";
      if (stage != Stage::Whole) sql += forward_ ? " WHERE recno > ?1" : " WHERE recno < ?1";
      return sql + (forward_ ? " ORDER BY recno" : " ORDER BY recno DESC");
    }
    // Again from a place, even along a unique key, the records of the same
    // value beyond its number come first (one that took the value since) and
    // then those beyond the value: a plain range, which SQLite reads straight
    // from the index, where the pair (value, number) is tested row by row.
    Query query = stage == Stage::Whole       ? (forward_ ? Query::First : Query::Last)
                  : stage == Stage::SameValue ? (forward_ ? Query::SameAfter : Query::SameBefore)
                                              : (forward_ ? Query::Above : Query::Below);
    return store_->querySql(key_, query, true);
  }

  bool restart(Stage stage) {
    interrupt();
    SqliteStatement& owned = statements_[static_cast<int>(stage)];
    if (!owned) owned = prepareSqlite(store_->db_.get(), sqlOf(stage), SQLITE_PREPARE_PERSISTENT);
    if (!owned) return false;
    live_ = owned.get();
    stage_ = stage;
    rows_ = 0;
    sqlite3_clear_bindings(live_);
    if (stage == Stage::Whole) return true;
    if (key_ == kRecordNumberOrder) {
      sqlite3_bind_int64(live_, 1, at_.number);
      return true;
    }
    size_t parts = store_->layout_->keys[key_].components.size();
    for (size_t i = 0; i < parts && i < at_.value.size(); ++i) bindPart(live_, static_cast<int>(i + 1), at_.value[i]);
    if (stage == Stage::SameValue) sqlite3_bind_int64(live_, static_cast<int>(parts + 1), at_.number);
    return true;
  }

  // The place of the row just read, the walk's new place.
  void place() {
    at_.number = sqlite3_column_int64(live_, 0);
    if (key_ != kRecordNumberOrder) {
      const KeyDef& def = store_->layout_->keys[key_];
      at_.value.resize(def.components.size());
      for (size_t i = 0; i < def.components.size(); ++i)
        assignColumnPart(live_, static_cast<int>(i + 3), store_->layout_->fields[def.components[i]], &at_.value[i]);
    }
    started_ = true;
    placePending_ = false;
  }

  SqliteStore* store_;
  const int key_;
  const bool forward_;
  bool started_;
  KeyPosition at_;  // the last record given, or where the walk starts
  std::array<SqliteStatement, 3> statements_;  // one per stage, made when first needed
  sqlite3_stmt* live_ = nullptr;               // the one reading now
  bool placePending_ = false;                  // live_ stands at a record passed over, not yet in at_
  Stage stage_ = Stage::Whole;
  int64_t rows_ = 0;  // read since live_ started
};

std::unique_ptr<StoreCursor> SqliteStore::scan(int key, Direction direction, const KeyPosition* from) {
  return std::make_unique<Cursor>(*this, key, direction, from);
}

void SqliteStore::interruptCursors() {
  for (Cursor* c : cursors_) c->interrupt();
}

void SqliteStore::detachCursors() {
  for (Cursor* c : cursors_) c->detach();
  cursors_.clear();
}

Status SqliteStore::findEqual(int key, const KeyValue& value, StoredRecord* out) {
  return findEqualAs(key, value, out, true);
}

// The memo is a blob of its own for SQLite to copy out: a lookup without it
// costs a tenth less.
Status SqliteStore::findEqualRecord(int key, const KeyValue& value, StoredRecord* out) {
  return findEqualAs(key, value, out, false);
}

Status SqliteStore::findEqualAs(int key, const KeyValue& value, StoredRecord* out, bool withMemo) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  equalFrom_.value = value;  // into the kept place: a run of lookups allocates nothing for it
  equalFrom_.number = 0;
  Status s = stepOnce(key, Query::Equal, true, &equalFrom_, out, nullptr, withMemo);
  if (s.code == kErrNoRecord) s.text = "No record of " + path_ + " has that " + layout_->keys[key].name + " value.";
  return s;
}

namespace {

// A range that holds this share of a file or more is read by one pass over
// the table: cheaper than a seek into the table for each of its records.
constexpr int64_t kScanShare = 10;

}  // namespace

Status SqliteStore::keyFieldsBetween(const FileLayout& layout, int key, const KeyValue& low, const KeyValue& high,
                                     const std::vector<int>& fields, const KeyFieldsVisitor& visit) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  for (int f : fields)
    if (std::find(columnFields_.begin(), columnFields_.end(), f) == columnFields_.end())
      return KeyedStore::keyFieldsBetween(layout, key, low, high, fields, visit);
  const KeyDef& def = layout_->keys[key];
  std::string cols, lowParams, highParams, wanted;
  size_t parts = def.components.size();
  for (size_t i = 0; i < parts; ++i) {
    cols += (i ? ", " : "") + columnOf(layout_->fields[def.components[i]]);
    lowParams += (i ? ", ?" : "?") + std::to_string(i + 1);
    highParams += (i ? ", ?" : "?") + std::to_string(parts + i + 1);
  }
  for (int f : fields) wanted += ", " + columnOf(layout_->fields[f]);
  std::string range = " WHERE (" + cols + ") >= (" + lowParams + ") AND (" + cols + ") <= (" + highParams + ")";
  auto bindRange = [&](sqlite3_stmt* stmt) {
    for (size_t i = 0; i < parts; ++i) {
      bindPart(stmt, static_cast<int>(i + 1), low[i]);
      bindPart(stmt, static_cast<int>(parts + i + 1), high[i]);
    }
  };
  // Whether the range holds that share of the file, counted on the key's
  // index no further than that.
  int64_t records = 0;
  if (Status s = count(&records); !s.ok()) return s;
  sqlite3_stmt* share = prepared("SELECT count(*) FROM (SELECT 1 FROM vek_records" + range + " LIMIT ?" +
                                 std::to_string(2 * parts + 1) + ")");
  if (!share) return failure("read");
  bindRange(share);
  sqlite3_bind_int64(share, static_cast<int>(2 * parts + 1), records / kScanShare + 1);
  int rc = stepRetrying(share, inTransaction_, wait_);
  Status counted = rc == SQLITE_ROW ? Status{} : failure("read");
  bool scanTable = rc == SQLITE_ROW && sqlite3_column_int64(share, 0) > records / kScanShare;
  sqlite3_reset(share);
  if (!counted.ok()) return counted;

  sqlite3_stmt* stmt =
      prepared("SELECT recno" + wanted + " FROM vek_records" + (scanTable ? " NOT INDEXED" : "") + range);
  if (!stmt) return failure("read");
  bindRange(stmt);
  std::vector<int64_t> values(fields.size());
  for (rc = stepRetrying(stmt, inTransaction_, wait_); rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
    for (size_t i = 0; i < fields.size(); ++i) values[i] = sqlite3_column_int64(stmt, static_cast<int>(i + 1));
    visit(sqlite3_column_int64(stmt, 0), values.data());
  }
  Status result = rc == SQLITE_DONE ? Status{} : failure("read");
  sqlite3_reset(stmt);
  return readChecked(result);
}

Status SqliteStore::read(int64_t number, StoredRecord* out) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  sqlite3_stmt* stmt = prepared("SELECT recno, record, memo FROM vek_records WHERE recno = ?1");
  if (!stmt) return failure("read");
  sqlite3_bind_int64(stmt, 1, number);
  int rc = stepRetrying(stmt, inTransaction_, wait_);
  Status result;
  if (rc == SQLITE_ROW) {
    readRecordRow(stmt, out);
  } else if (rc == SQLITE_DONE) {
    result = status(kErrNoRecord, path_ + " has no record number " + std::to_string(number) + ".");
  } else {
    result = failure("read");
  }
  sqlite3_reset(stmt);
  return readChecked(result);
}

void SqliteStore::bindRecord(sqlite3_stmt* stmt, const std::string& record, const std::string& memo) {
  sqlite3_bind_blob(stmt, 1, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
  if (layout_->memoSize > 0)
    sqlite3_bind_blob(stmt, 2, memo.data(), static_cast<int>(memo.size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(stmt, 2);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());
  for (size_t i = 0; i < columnFields_.size(); ++i)
    bindPart(stmt, static_cast<int>(i + 3), keyPartOf(layout_->fields[columnFields_[i]], bytes));
}

Status SqliteStore::write(sqlite3_stmt* stmt, int64_t* changes) {
  if (cutShort_) return cutShortFailure();
  endReads();  // a write outside a hold is a transaction of its own
  unmapReads();
  interruptCursors();
  int rc = stepRetrying(stmt, inTransaction_, wait_);
  Status result;
  if (rc == SQLITE_DONE) {
    if (changes) *changes = sqlite3_changes64(db_.get());
  } else if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
    result = status(kErrDuplicateKey, "");
  } else {
    result = failure("write");
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return result;
}

namespace {

std::string columnList(const FileLayout& layout, const std::vector<int>& fields, bool forUpdate) {
  std::string sql;
  for (size_t i = 0; i < fields.size(); ++i) {
    sql += ", " + columnOf(layout.fields[fields[i]]);
    if (forUpdate) sql += " = ?" + std::to_string(i + 3);
  }
  return sql;
}

}  // namespace

Status SqliteStore::add(const std::string& record, const std::string& memo, int64_t* number) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  if (!insert_) {
    std::string sql = "INSERT INTO vek_records(record, memo" + columnList(*layout_, columnFields_, false) +
                      ") VALUES(?1, ?2";
    for (size_t i = 0; i < columnFields_.size(); ++i) sql += ", ?" + std::to_string(i + 3);
    insert_ = prepared(sql + ")");
  }
  sqlite3_stmt* stmt = insert_;
  if (!stmt) return failure("write");
  bindRecord(stmt, record, memo);
  Status s = write(stmt, nullptr);
  if (s.ok()) *number = sqlite3_last_insert_rowid(db_.get());
  if (s.code == kErrDuplicateKey)
    s.text = "Not added: " + path_ + " already holds a record with the same value of a key that allows no duplicates.";
  return s;
}

// An add of a batch that came with the record its view shows beside it
// writes that to the view's copy itself, in the hold's transaction, so that
// the other file is not read again (sqlite_views.h).
Status SqliteStore::addOne(const StoredRecord& r, int64_t* number) {
  copyGiven_ = inTransaction_ && !givenCopy_.sql.empty() && !r.beside.empty();
  Status s = add(r.record, r.memo, number);
  if (s.ok() && copyGiven_) s = addGivenCopy(r);
  copyGiven_ = false;
  return s;
}

Status SqliteStore::addGivenCopy(const StoredRecord& r) {
  sqlite3_stmt* stmt = prepared(givenCopy_.sql);
  if (!stmt) return failure("write");
  bindPart(stmt, 1, keyPartOf(layout_->fields[givenCopy_.ownField], reinterpret_cast<const uint8_t*>(r.record.data())));
  sqlite3_bind_blob(stmt, 2, r.beside.data(), static_cast<int>(r.beside.size()), SQLITE_STATIC);
  Status s = write(stmt, nullptr);
  return s.code == kErrDuplicateKey ? failure("write") : s;
}

Status SqliteStore::update(int64_t number, const std::string& record, const std::string& memo) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  if (!update_)
    update_ = prepared("UPDATE vek_records SET record = ?1, memo = ?2" + columnList(*layout_, columnFields_, true) +
                       " WHERE recno = ?" + std::to_string(columnFields_.size() + 3));
  sqlite3_stmt* stmt = update_;
  if (!stmt) return failure("write");
  bindRecord(stmt, record, memo);
  sqlite3_bind_int64(stmt, static_cast<int>(columnFields_.size() + 3), number);
  int64_t changes = 0;
  Status s = write(stmt, &changes);
  if (s.code == kErrDuplicateKey)
    s.text = "Not changed: " + path_ + " already holds a record with the same value of a key that allows no duplicates.";
  if (s.ok() && changes == 0) s = status(kErrNoRecord, path_ + " has no record number " + std::to_string(number) + ".");
  return s;
}

Status SqliteStore::remove(int64_t number) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  sqlite3_stmt* stmt = prepared("DELETE FROM vek_records WHERE recno = ?1");
  if (!stmt) return failure("write");
  sqlite3_bind_int64(stmt, 1, number);
  int64_t changes = 0;
  Status s = write(stmt, &changes);
  if (s.ok() && changes == 0) s = status(kErrNoRecord, path_ + " has no record number " + std::to_string(number) + ".");
  return s;
}

// The one number a question gives; `what` names the work in a failure.
Status SqliteStore::askNumber(const char* sql, const char* what, int64_t* number) {
  sqlite3_stmt* stmt = prepared(sql);
  if (!stmt) return failure(what);
  int rc = stepRetrying(stmt, inTransaction_, wait_);
  Status result;
  if (rc == SQLITE_ROW)
    *number = sqlite3_column_int64(stmt, 0);
  else
    result = failure(what);
  sqlite3_reset(stmt);
  return readChecked(result);
}

Status SqliteStore::count(int64_t* records) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  return askNumber("SELECT value FROM vek_meta WHERE name = 'records'", "count the records of", records);
}

// SQLite counts the commits of other connections to the file for us; the
// question reads a counter in shared memory, not the file. Open walks let go
// of their snapshot first, which would otherwise hide those commits.
Status SqliteStore::changeStamp(int64_t* stamp) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  interruptCursors();
  return askNumber("PRAGMA data_version", "read", stamp);
}

Status SqliteStore::begin() {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  if (inTransaction_) return {};
  if (cutShort_) return cutShortFailure();
  endReads();
  unmapReads();
  interruptCursors();
  // IMMEDIATE takes the write lock now, so a hold never meets a writer halfway
  // and has to give up its snapshot.
  if (execRetrying(db_.get(), "BEGIN IMMEDIATE", wait_) != SQLITE_OK) return failure("hold");
  inTransaction_ = true;
  sizeCache(true);
  return {};
}

namespace {

// A hold may change a great many pages (a recall search, an import): they
// stay in memory until its commit, up to this many KiB, rather than being
// written to the log early and again at every later change. Out of a hold
// the cache has SQLite's own size, so a long walk keeps no large cache.
constexpr int kHoldCacheKib = 64 * 1024;
constexpr int kReadCacheKib = 2000;

}  // namespace

void SqliteStore::sizeCache(bool forHold) {
  std::string sql = "PRAGMA cache_size = -" + std::to_string(forHold ? kHoldCacheKib : kReadCacheKib);
  sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
}

Status SqliteStore::commit() {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  if (!inTransaction_) return {};
  interruptCursors();
  if (execRetrying(db_.get(), "COMMIT", wait_) != SQLITE_OK) {
    Status s = failure("write");
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
    sideTablesMade_ = false;
    sizeCache(false);
    return s;
  }
  inTransaction_ = false;
  sizeCache(false);
  return {};
}

Status SqliteStore::rollback() {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  if (!inTransaction_) return {};
  interruptCursors();
  inTransaction_ = false;
  sideTablesMade_ = false;  // a side table made in the transaction is gone with it
  Status s;
  if (sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) s = failure("roll back");
  sizeCache(false);
  return s;
}

Status SqliteStore::beginReads() {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  if (inTransaction_ || readsShared_) return {};
  mapForReads();
  // Deferred: the read transaction starts with the first read, and takes no
  // lock that a writer at another desk would wait for.
  if (sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return failure("read");
  readsShared_ = true;
  return {};
}

void SqliteStore::endReads() {
  if (!readsShared_) return;
  readsShared_ = false;
  interruptCursors();
  sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
}

namespace {

// As much of a file as SQLite maps at most (its own limit, 2 GB less 64 KB);
// a larger file has the rest read as before.
constexpr const char* kMapWholeFile = "PRAGMA main.mmap_size = 2147418112";

}  // namespace

// SQLite reads through the mapping only while it holds a read lock on the
// file, under which no other SQLite user can shrink it, and it drops the
// whole mapping when it finds the file changed since its last transaction,
// so the mapping may stay from one run of reads to the next: mapping the file
// for every run, and taking its pages in again, costs more than reading them.
// A write or a hold takes the mapping away first, so only reads go through it.
void SqliteStore::mapForReads() {
  if (mapped_ || cutShort_ || !guardMappingsOf(fileId_)) return;
  vanishedAnywhere_ = vanishedPages();
  vanishedAtMap_ = vanishedPagesOf(fileId_);
  mapped_ = sqlite3_exec(db_.get(), kMapWholeFile, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteStore::unmapReads() {
  if (!mapped_) return;
  interruptCursors();  // no statement may hold a page of the mapping as it goes
  sqlite3_exec(db_.get(), "PRAGMA main.mmap_size = 0", nullptr, nullptr, nullptr);
  mapped_ = false;
}

Status SqliteStore::readChecked(Status read) {
  if (cutShort_) return cutShortFailure();
  if (!mapped_ || vanishedPages() == vanishedAnywhere_ || vanishedPagesOf(fileId_) == vanishedAtMap_) return read;
  cutShort_ = true;
  unmapReads();
  sqlite3_db_release_memory(db_.get());  // nothing read from the zero pages stays in the cache
  return cutShortFailure();
}

Status SqliteStore::cutShortFailure() const {
  return status(kErrNotOurs, "Could not read " + fileNameOf(path_) +
                                 ": the file changed size while it was read; another program cut it short.");
}

std::vector<std::string> SqliteStore::check(const std::string& path, const FileLayout& layout) {
  return checkSqliteFile(path, layout);
}

std::vector<std::string> SqliteStore::leftovers(const std::string& path) { return leftoverTemporaries(path); }

Status SqliteStore::exists(const std::string& path, bool* found) {
  finishPendingRenames(directoryOf(path));
  struct stat st;
  *found = ::lstat(path.c_str(), &st) == 0;
  if (!*found && errno != ENOENT && errno != ENOTDIR)
    return status(kErrIo, "Cannot look for " + fileNameOf(path) + ": " + errnoWords(errno) + ".");
  return {};
}

Status SqliteStore::drop(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string name = path + suffix;
    if (::unlink(name.c_str()) != 0 && errno != ENOENT)
      return status(kErrIo, "Cannot remove " + fileNameOf(name) + ": " + errnoWords(errno) + ".");
  }
  return {};
}

std::vector<std::string> checkSqliteFile(const std::string& path, const FileLayout& layout) {
  std::vector<std::string> problems;
  installRegularFileOpen();
  refusedOpen();
  int rc = SQLITE_OK;
  SqliteDb owned = openSqlite(path, SQLITE_OPEN_READONLY, &rc);
  sqlite3* db = owned.get();
  if (rc != SQLITE_OK) {
    std::string refused = refusedOpen();
    problems.push_back(!refused.empty() ? refused
                                        : "Cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory") + ".");
    return problems;
  }
  SqliteBusyWait quiet(nullptr);  // a check tells nobody of its waits
  sqlite3_busy_handler(db, waitWhileBusy, &quiet);

  // One read transaction from the meta table on, so that every check sees
  // one state of the file however the desks write meanwhile.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::map<std::string, std::string> meta;
  rc = readMeta(db, &meta, quiet);
  if (rc != SQLITE_OK) {
    problems.push_back(isForeignFile(rc) ? path + " is not a data file of this system."
                                         : "Cannot read " + path + ": " +
                                               sqliteFailureWords(rc, sqlite3_system_errno(db)) + " (" +
                                               sqlite3_errstr(rc) + ").");
    return problems;
  }
  std::string mismatch = metaMismatch(meta, layout, path);
  if (!mismatch.empty()) {
    problems.push_back(mismatch);
    return problems;
  }

  if (SqliteStatement integrity = prepareSqlite(db, "PRAGMA integrity_check")) {
    while (sqlite3_step(integrity.get()) == SQLITE_ROW) {
      std::string line = columnBytes(integrity.get(), 0);
      if (line != "ok") problems.push_back(path + ": " + line + ".");
    }
  }

  RecordCheck check(layout, path, false, &problems);
  SideTablesCheck sides(layout.sideTables, path, &problems);
  std::string sql = "SELECT recno, record, memo";
  for (int f : check.columnFields()) sql += ", " + columnOf(layout.fields[f]);
  sql += " FROM vek_records ORDER BY recno";
  SqliteStatement records = prepareSqlite(db, sql);
  sqlite3_stmt* stmt = records.get();
  if (!stmt) {
    problems.push_back(path + " lacks the columns of " + layout.fileName + ": " + sqlite3_errmsg(db) + ".");
  } else {
    std::vector<KeyPart> columns;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      columns.clear();
      for (size_t i = 0; i < check.columnFields().size(); ++i)
        columns.push_back(columnPart(stmt, static_cast<int>(i + 3), layout.fields[check.columnFields()[i]]));
      check.record(sqlite3_column_int64(stmt, 0), columnBytes(stmt, 1),
                   static_cast<size_t>(sqlite3_column_bytes(stmt, 2)), columns);
      if (sides.wantsRecords()) sides.record(columnBytes(stmt, 1), columnBytes(stmt, 2));
    }
  }
  records.reset();
  auto it = meta.find("records");
  check.finish(it != meta.end() ? &it->second : nullptr);
  // Each key walked through its own index, as the program walks it: worth
  // doing on records found sound, as a key column that disagrees with its
  // record is already told.
  const bool recordsSound = problems.empty();
  for (size_t k = 0; stmt && recordsSound && k < layout.keys.size(); ++k) {
    const KeyDef& key = layout.keys[k];
    std::string order;
    for (int f : key.components) order += columnOf(layout.fields[f]) + ", ";
    SqliteStatement walk = prepareSqlite(db, "SELECT recno, record FROM vek_records INDEXED BY " +
                                                 quoted("vek_key_" + key.name) + " ORDER BY " + order + "recno");
    if (!walk) {
      problems.push_back(path + " lacks the key " + key.name + ": " + sqlite3_errmsg(db) + ".");
      continue;
    }
    while (sqlite3_step(walk.get()) == SQLITE_ROW)
      check.keyRecord(static_cast<int>(k), sqlite3_column_int64(walk.get(), 0), columnBytes(walk.get(), 1));
    check.keyEnd(static_cast<int>(k));
  }
  // What the file keeps beside its records, in the same snapshot.
  checkSqliteSideTables(db, layout, &sides);
  sides.finish();
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return problems;
}

// Side tables: the first add of an open file makes those a file from before
// them lacks, in the hold's transaction; a read finds no rows there.
namespace {

void bindSideValue(sqlite3_stmt* stmt, int index, const SideValue& value) {
  if (const int64_t* n = std::get_if<int64_t>(&value)) {
    sqlite3_bind_int64(stmt, index, *n);
  } else {
    const std::string& bytes = std::get<std::string>(value);
    sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
}

}  // namespace

Status SqliteStore::addSideRows(const SideTable& table, const std::vector<SideRow>& rows) {
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  if (rows.empty()) return {};
  if (!sideTablesMade_) {
    bool all = true;
    for (const SideTable& t : layout_->sideTables) all = all && sqliteHasSideTable(db_.get(), t);
    interruptCursors();
    if (!all && execRetrying(db_.get(), sqliteSideTablesSql(*layout_).c_str(), wait_) != SQLITE_OK)
      return failure("write");
    sideTablesMade_ = true;
  }
  std::string sql = "INSERT INTO " + quoted(sqliteSideTableName(table)) + "(";
  std::string values;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    sql += (i ? ", " : "") + quoted(table.columns[i].name);
    values += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  sqlite3_stmt* stmt = prepared(sql + ") VALUES(" + values + ")");
  if (!stmt) return failure("write");
  for (const SideRow& row : rows) {
    if (!sideRowFits(table, row))
      return status(kErrNotOurs, "Not written: a row for the " + table.name + " of " + fileNameOf(path_) +
                                     " has values of other types.");
    for (size_t i = 0; i < row.values.size(); ++i) bindSideValue(stmt, static_cast<int>(i + 1), row.values[i]);
    if (Status s = write(stmt, nullptr); !s.ok()) return s.code == kErrDuplicateKey ? failure("write") : s;
  }
  return {};
}

Status SqliteStore::readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after,
                                 int limit, std::vector<SideRow>* rows) {
  rows->clear();
  if (!db_) return status(kErrNotOpen, "The file is not open.");
  if (!sideTablesMade_ && !sqliteHasSideTable(db_.get(), table)) return readChecked({});
  sqlite3_stmt* stmt = prepared(sqliteSideRowsSql(table, match.size()));
  if (!stmt) return failure("read");
  for (size_t i = 0; i < match.size(); ++i) bindSideValue(stmt, static_cast<int>(i + 1), match[i]);
  sqlite3_bind_int64(stmt, static_cast<int>(match.size() + 1), after);
  sqlite3_bind_int64(stmt, static_cast<int>(match.size() + 2), limit);
  // A busy file is met only as the read starts, so only the first step waits.
  int rc = stepRetrying(stmt, inTransaction_, wait_);
  for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) rows->push_back(sqliteSideRow(stmt, table));
  Status result = rc == SQLITE_DONE ? Status{} : failure("read");
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return readChecked(result);
}

}  // namespace vek
