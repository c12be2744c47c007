// PostgreSQL as the store of keyed files, through libpq only.
//
// Tables of one data file, PATIENT.DAT say:
//   patient_dat_meta(name, value, number)   magic, layout, sizes, keys, the
//                                           password hash; the row 'records'
//                                           holds the record count and is the
//                                           file's lock
//   patient_dat(recno identity, record bytea, memo bytea, k_<FIELD>...)
//                                           one column per key field: bytea
//                                           folded to lower case for strings,
//                                           bigint for numbers
//   patient_dat_<key>                       one index per key
//
// Every write first locks the 'records' row, so writes of one file follow one
// another and a hold (a transaction that took the lock) keeps every other desk
// waiting. Each write is one statement: it happens whole or not at all. SQL
// texts are built from the layout, a constant of the program; every value goes
// in as a parameter. Every call waits at most 30 s for the server. The tables
// are named with their schema (VEK_DATABASE_SCHEMA, else public), never found
// through the session's search_path; the stores of a desk share one
// connection (pg_session.h).
#include "runtime/postgres/pg_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

#include "runtime/keyed/keyed_file.h"
#include "runtime/keyed/record_check.h"
#include "runtime/postgres/pg_views.h"
#include "runtime/crypto/owner_password.h"
#include "runtime/postgres/pg_side_tables.h"

namespace vek {
namespace {

constexpr const char* kPgMagic = "VEK keyed table 1";
// Records read ahead are given out for this long after they were read, which
// is no staler than a read that took as long; batches grow from 1 to 1,024,
// the second already larger than a page of the patient picker, so that a
// page read from a new place costs two trips to the server.
constexpr int64_t kAheadLifeMs = 50;
constexpr int kAheadGrowth = 16;
constexpr int kLargestAhead = 1024;
constexpr Oid kByteaOid = 17, kInt8Oid = 20, kTextOid = 25;

Status status(int code, std::string text) { return Status{code, std::move(text)}; }

// The data file a path names: its last part.
std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool unhex(const std::string& text, std::string* bytes) {
  if (text.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1); };
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *bytes += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

std::string keyColumn(const FieldDef& field) { return pgQuoted("k_" + field.name); }

std::map<std::string, std::string> expectedMeta(const FileLayout& layout) {
  return {
      {"magic", kPgMagic},
      {"layout", layout.fileName},
      {"record_size", std::to_string(layout.recordSize)},
      {"memo_size", std::to_string(layout.memoSize)},
      {"keys", describeKeys(layout)},
      {"protected", layout.ownerProtected ? "1" : "0"},
  };
}

}  // namespace

void PgParams::part(const KeyPart& p) {
  if (const int64_t* n = std::get_if<int64_t>(&p))
    number(*n);
  else
    bytes(foldCase(std::get<std::string>(p)));
}

std::string pgTableOf(const std::string& fileName) {
  std::string name = foldCase(fileName);
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  return name;
}

std::string pgQuoted(const std::string& identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct PgStore::Ahead {
  int key = -1;  // -1: nothing read ahead
  Direction direction = Direction::Forward;
  bool fromStart = false;  // the batch begins at an end of the order
  KeyPosition from;        // else just after this place
  PgReply batch;           // recno, record, memo and the key's columns, a row a record
  int given = -1;          // the row given last: where the next step most often starts
  bool toTheEnd = false;   // no record follows the batch
  int64_t readMs = 0;
  int size = 1;
};

PgStore::PgStore(std::string conninfo, Env& env)
    : env_(env), conninfo_(std::move(conninfo)), ahead_(std::make_unique<Ahead>()) {
  std::string password;
  pgServerOf(conninfo_, env_, &server_, &password);
  std::string schema = env_.setting("VEK_DATABASE_SCHEMA");
  schema_ = pgQuoted(schema.empty() ? "public" : schema);
}

PgStore::~PgStore() { close(); }

bool pgConnectionStringValid(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) PQfreemem(error);  // it may quote the string, password and all
  if (options) PQconninfoFree(options);
  return options != nullptr;
}

PgSession& PgStore::shared() {
  if (!shared_) shared_ = PgSession::shared(conninfo_, env_);
  return *shared_;
}

namespace {

// Whether a statement only reads: every statement that writes locks the
// file's count row first, or changes tables.
bool onlyReads(const std::string& sql) {
  return sql.rfind("SELECT ", 0) == 0 && sql.find(" FOR UPDATE") == std::string::npos;
}

}  // namespace

// A read of another file may run inside the transaction of a hold on the
// shared connection (under a savepoint); a write, a hold, or a read of the
// held file itself gets a connection of its own, so that it stays outside
// that hold, as it would at another desk.
PgSession& PgStore::sessionFor(const std::string& sql) {
  if (held_) return *held_;
  PgSession& session = shared();
  const PgStore* owner = static_cast<const PgStore*>(session.owner());
  if (!owner || (onlyReads(sql) && owner->table_ != table_ && !session.transactionFailed())) return session;
  if (!own_) own_ = std::make_unique<PgSession>(conninfo_, env_);
  return *own_;
}

Status PgStore::connect() { return sessionFor("").ready(); }

bool PgStore::holdGone() {
  if (!inTransaction_ || (held_->connected() && held_->generation() == heldGeneration_ && held_->owner() == this))
    return false;
  lostHold_ = held_->lostStatus();
  if (held_->owner() == this) held_->setOwner(nullptr);
  inTransaction_ = false;
  held_ = nullptr;
  holdLost_ = true;
  sideTablesMade_ = false;
  return true;
}

Status PgStore::lost() {
  justLost_ = true;
  if (holdLost_) return lostHold_;
  PgSession* session = held_ ? held_ : shared_.get();
  return session ? session->lostStatus() : status(kErrIo, "the database server at " + server_ + " cannot be reached");
}

Status PgStore::request(PgSession& session, const std::vector<PgStatement>& statements, const PgSession::Take& take,
                        WaitKind kind) {
  Status s = session.request(statements, take, kind, name_);
  if (!s.ok() && session.lastLost()) justLost_ = true;
  if (inTransaction_ && &session == held_) holdGone();
  return s;
}

namespace {

// The statement as a first try that does not wait for a lock.
std::string withoutWaiting(const std::string& sql) {
  std::string out = sql;
  for (size_t at = 0; (at = out.find(" FOR UPDATE", at)) != std::string::npos; at += 18) out.insert(at + 11, " NOWAIT");
  return out;
}

}  // namespace

// Outside a transaction a statement goes with the settings, as a transaction
// of its own; inside another store's, under a savepoint, so that its failure
// leaves that transaction whole. One that locks a file is first sent not to
// wait: only when another desk holds the file does the wait that follows say
// so.
Status PgStore::execute(const std::string& sql, const PgParams& params, PgReply* reply) {
  justLost_ = false;
  if (holdGone()) return lost();
  PgSession& session = sessionFor(sql);
  Status connected = session.ready();
  if (holdGone()) return lost();
  if (!connected.ok()) return connected;
  const bool mine = session.owner() == this, another = session.owner() && !mine;
  static const std::string savepoint = "SAVEPOINT vek_read", released = "RELEASE SAVEPOINT vek_read",
                           undone = "ROLLBACK TO SAVEPOINT vek_read";
  auto run = [&](const std::string& text, WaitKind kind) {
    std::vector<PgStatement> statements;
    if (!session.owner() && session.transactionSettings()) statements.push_back({session.transactionSettings()});
    if (another) statements.push_back({&savepoint});
    const size_t answer = statements.size();
    statements.push_back({&text, &params});
    if (another) statements.push_back({&released});
    return request(session, statements,
                   [&](size_t i, PGresult* r) {
                     if (i != answer) return false;
                     reply->reset(r);
                     return true;
                   },
                   kind);
  };
  const bool locks = !mine && sql.find(" FOR UPDATE") != std::string::npos;
  Status s = run(locks ? withoutWaiting(sql) : sql, WaitKind::ServerAnswer);
  if (locks && session.lastSqlState() == "55P03") s = run(sql, WaitKind::FileInUse);
  if (!s.ok() && another && session.connected() && session.transactionFailed())
    request(session, {{&undone}, {&released}}, [](size_t, PGresult*) { return false; }, WaitKind::ServerAnswer);
  return s;
}

Status PgStore::simple(const std::string& sql) {
  PgReply reply;
  return execute(sql, PgParams(), &reply);
}

Status PgStore::notOpen() const { return status(kErrNotOpen, "The file is not open."); }

namespace {

// "Could not read PATIENT.DAT: the database server at db1 says: ..."
// A server that cannot be reached or does not answer is named in as few
// words as row 24 holds: "PATIENT.DAT: the database server at db1 cannot be
// reached."
Status because(Status s, const std::string& what, const std::string& name) {
  if (s.ok() || s.code == kErrNoRecord || s.code == kErrDuplicateKey) return s;
  auto ends = [&s](const std::string& tail) {
    return s.text.size() >= tail.size() && s.text.compare(s.text.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (s.text.rfind("the database server at ", 0) == 0 && (ends(" cannot be reached") || ends(" does not answer")))
    s.text = name + ": " + s.text + ".";
  else
    s.text = "Could not " + what + " " + name + ": " + s.text + ".";
  return s;
}

}  // namespace

Status PgStore::useTables(const FileLayout& layout) {
  layout_ = &layout;
  name_ = layout.fileName;
  table_ = schema_ + "." + pgQuoted(pgTableOf(layout.fileName));
  meta_ = schema_ + "." + pgQuoted(pgTableOf(layout.fileName) + "_meta");
  columnFields_ = keyColumnFields(layout);
  return {};
}

Status PgStore::checkTables(const std::string& ownerPassword) {
  PgParams names;
  names.text(table_);
  names.text(meta_);
  PgReply found;
  if (Status s = execute("SELECT to_regclass($1) IS NOT NULL, to_regclass($2) IS NOT NULL", names, &found); !s.ok())
    return s;
  bool records = found.number(0, 0), meta = found.number(0, 1);
  if (!records && !meta)
    return status(kErrNotFound, name_ + " does not exist in the database at " + server_ + ".");
  std::string foreign = "The database at " + server_ + " holds tables of " + name_ + " that are not a data file of this system.";
  if (!records || !meta) return status(kErrNotOurs, foreign);

  PgReply rows;
  Status read = execute("SELECT name, value, number FROM " + meta_, PgParams(), &rows);
  if (read.code == kErrIo || read.code == kErrAccessDenied) return read;
  if (!read.ok() || PQnfields(rows.result) != 3 || PQftype(rows.result, 0) != kTextOid || PQftype(rows.result, 1) != kTextOid ||
      PQftype(rows.result, 2) != kInt8Oid)
    return status(kErrNotOurs, foreign);
  std::map<std::string, std::string> stored;
  bool counted = false;
  for (int i = 0; i < rows.rows(); ++i) {
    stored[rows.bytes(i, 0)] = rows.bytes(i, 1);
    if (rows.bytes(i, 0) == "records") counted = true;
  }
  if (stored["magic"] != kPgMagic) return status(kErrNotOurs, foreign);
  for (const auto& [name, value] : expectedMeta(*layout_))
    if (stored[name] != value)
      return status(kErrNotOurs, "The tables of " + name_ + " at " + server_ + " have another " + name + " (" +
                                     stored[name] + ", not " + value + ").");
  if (!counted) return status(kErrNotOurs, "The tables of " + name_ + " at " + server_ + " have no record count.");

  // Every column the statements use, with the type they decode.
  std::string probe = "SELECT recno, record, memo";
  for (int f : columnFields_) probe += ", " + keyColumn(layout_->fields[f]);
  PgReply columns;
  Status probed = execute(probe + " FROM " + table_ + " LIMIT 0", PgParams(), &columns);
  if (probed.code == kErrIo || probed.code == kErrAccessDenied) return probed;
  if (!probed.ok())
    return status(kErrNotOurs, "The tables of " + name_ + " at " + server_ + " lack its columns.");
  for (size_t i = 0; i < columnFields_.size() + 3; ++i) {
    Oid want = i == 0 ? kInt8Oid
                      : (i < 3 || layout_->fields[columnFields_[i - 3]].type == FieldType::String ? kByteaOid : kInt8Oid);
    if (PQftype(columns.result, static_cast<int>(i)) != want)
      return status(kErrNotOurs, "The tables of " + name_ + " at " + server_ + " have columns of other types.");
  }

  if (layout_->ownerProtected) {
    PasswordHash hash;
    bool readable = stored["pw_kdf"] == "pbkdf2-hmac-sha256" && unhex(stored["pw_salt"], &hash.salt) &&
                    unhex(stored["pw_hash"], &hash.hash);
    hash.iterations = std::atoi(stored["pw_iterations"].c_str());
    if (!readable || ownerPassword.empty() || !passwordMatches(ownerPassword, hash))
      return status(kErrBadPassword, "The owner password of " + name_ + " is missing or wrong.");
  }
  return {};
}

Status PgStore::open(const std::string&, const FileLayout& layout, const std::string& ownerPassword) {
  close();
  useTables(layout);
  Status s = checkTables(ownerPassword);
  if (!s.ok() && justLost_) s = checkTables(ownerPassword);  // changes nothing, so it may be asked again
  if (!s.ok()) {
    close();
    if (s.code == kErrIo || s.code == kErrAccessDenied) s = because(s, "open", layout.fileName);
    return s;
  }
  ensureViews();
  return s;
}

Status PgStore::tablesThere(bool* found) {
  *found = false;
  PgParams names;
  names.text(table_);
  names.text(meta_);
  PgReply rows;
  Status s = execute("SELECT to_regclass($1) IS NOT NULL OR to_regclass($2) IS NOT NULL", names, &rows);
  if (s.ok()) *found = rows.number(0, 0) != 0;
  return s;
}

bool PgStore::viewSourcesThere() {
  for (const ViewDef& view : layout_->views) {
    if (!view.lookup) continue;
    PgParams name;
    name.text(schema_ + "." + pgQuoted(pgTableOf(view.lookup->fileName)));
    PgReply found;
    if (!execute("SELECT to_regclass($1) IS NOT NULL", name, &found).ok() || found.number(0, 0) == 0) return false;
  }
  return true;
}

// The views of the records wait until every table they read is there; those
// of the side tables read only their own.
Status PgStore::makeViews() {
  if (!keepsViews(*layout_)) return {};
  // A file from before its side tables gets them now, for their views.
  if (Status s = makeSideTables(); !s.ok()) return s;
  std::vector<std::string> statements = pgViewFunctionsSql(schema_);
  for (std::string& view : pgViewsSql(*layout_, schema_, !layout_->views.empty() && viewSourcesThere()))
    statements.push_back(std::move(view));
  for (const std::string& statement : statements)
    if (Status s = simple(statement); !s.ok()) return s;
  return {};
}

// The views of a file made by an older version, or before a file they read
// was there, are made at its open, under the office's lock. A database that
// will not take them (no right to create) still opens the file, without them.
void PgStore::ensureViews() {
  if (!keepsViews(*layout_)) return;
  auto current = [this](const std::string& view) {
    PgParams name;
    name.text(pgViewName(schema_, view));
    PgReply comment;
    return execute("SELECT obj_description(to_regclass($1), 'pg_class')", name, &comment).ok() && comment.rows() == 1 &&
           comment.bytes(0, 0) == kPgViewsVersion;
  };
  bool sidesCurrent = true, recordsCurrent = true;
  for (const SideTable& side : layout_->sideTables)
    sidesCurrent = sidesCurrent && (side.view.name.empty() || current(side.view.name));
  for (const ViewDef& view : layout_->views) recordsCurrent = recordsCurrent && current(view.name);
  if (sidesCurrent && (recordsCurrent || !viewSourcesThere())) return;
  if (!openTransaction("BEGIN", false).ok()) return;
  Status s = simple("SELECT pg_advisory_xact_lock(" + std::string(kOfficeLockKey) + ")");
  if (s.ok()) s = makeViews();
  if (s.ok()) s = simple("COMMIT");
  if (!s.ok() && inTransaction_ && !holdGone() && held_->connected()) simple("ROLLBACK");
  endTransaction();
  holdLost_ = false;
}

Status PgStore::create(const std::string&, const FileLayout& layout, const std::string& ownerPassword) {
  close();
  useTables(layout);
  auto done = [this](Status s) {
    if (inTransaction_ && held_->connected()) simple("ROLLBACK");
    close();
    return because(std::move(s), "create", name_);
  };
  if (layout.ownerProtected && ownerPassword.empty())
    return done(status(kErrBadPassword, "Creating " + name_ + " needs the owner password."));
  if (Status s = openTransaction("BEGIN", false); !s.ok()) return done(s);
  // A copy into the database holds the office's lock until it is done: a
  // desk that creates a file meanwhile waits for it, and then finds the file.
  if (Status s = simple("SELECT pg_advisory_xact_lock(" + std::string(kOfficeLockKey) + ")"); !s.ok()) return done(s);
  if (Status s = createTables(layout, ownerPassword); !s.ok()) return done(s);
  if (Status s = makeViews(); !s.ok()) return done(s);
  if (Status s = simple("COMMIT"); !s.ok()) return done(s);
  endTransaction();
  close();
  return {};
}

Status PgStore::createTables(const FileLayout& layout, const std::string& ownerPassword) {
  std::string tableName = pgTableOf(layout.fileName);
  std::vector<std::string> ddl = {"CREATE TABLE " + meta_ +
                                  "(name text PRIMARY KEY, value text NOT NULL, number bigint NOT NULL DEFAULT 0)"};
  std::string records = "CREATE TABLE " + table_ +
                        "(recno bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, record bytea NOT NULL, memo bytea";
  for (int f : columnFields_)
    records += ", " + keyColumn(layout.fields[f]) + (layout.fields[f].type == FieldType::String ? " bytea" : " bigint") +
               " NOT NULL";
  ddl.push_back(records + ")");
  for (const KeyDef& key : layout.keys) {
    std::string index = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " +
                        pgQuoted(tableName + "_" + foldCase(key.name)) + " ON " + table_ + "(";
    for (size_t i = 0; i < key.components.size(); ++i) index += (i ? ", " : "") + keyColumn(layout.fields[key.components[i]]);
    ddl.push_back(index + (key.unique ? ")" : ", recno)"));
  }
  for (const std::string& statement : pgSideTablesSql(layout, schema_)) ddl.push_back(statement);
  for (const std::string& statement : ddl) {
    if (Status s = simple(statement); !s.ok()) {
      if (held_ && held_->lastSqlState() == "42P07") s = status(kErrIo, "the database at " + server_ + " already holds it");
      return s;
    }
  }
  std::map<std::string, std::string> meta = expectedMeta(layout);
  meta["records"] = "";
  if (!layout.sideTables.empty()) meta[kPgSideTablesMeta] = pgSideTablesMetaValue(layout);
  if (layout.ownerProtected) {
    PasswordHash hash = hashNewPassword(ownerPassword);
    meta["pw_kdf"] = "pbkdf2-hmac-sha256";
    meta["pw_iterations"] = std::to_string(hash.iterations);
    meta["pw_salt"] = hex(hash.salt);
    meta["pw_hash"] = hex(hash.hash);
  }
  for (const auto& [name, value] : meta) {
    PgParams row;
    row.text(name);
    row.text(value);
    PgReply ignored;
    if (Status s = execute("INSERT INTO " + meta_ + "(name, value) VALUES($1, $2)", row, &ignored); !s.ok())
      return s;
  }
  return {};
}

void PgStore::close() {
  changed();
  ++closes_;
  if (inTransaction_ && !holdGone()) simple("ROLLBACK");
  endTransaction();
  own_.reset();
  holdLost_ = false;
  layout_ = nullptr;
  sideTablesMade_ = false;
}

// A transaction of this store: on the shared connection unless another
// store's is open there. A hold locks the file's count row; that is first
// asked for without waiting, so that only a file another desk holds is
// waited for as one.
Status PgStore::openTransaction(const std::string& beginSql, bool lock) {
  PgSession& session = sessionFor(beginSql);
  if (Status s = session.ready(); !s.ok()) return s;
  const std::string lockSql = "SELECT 1 FROM " + meta_ + " WHERE name = 'records' FOR UPDATE";
  const std::string tryLock = withoutWaiting(lockSql), rollbackSql = "ROLLBACK";
  auto none = [](size_t, PGresult*) { return false; };
  auto start = [&](const std::string* lockText, WaitKind kind) {
    std::vector<PgStatement> statements{{&beginSql}};
    if (session.transactionSettings()) statements.push_back({session.transactionSettings()});
    if (lockText) statements.push_back({lockText});
    return request(session, statements, none, kind);
  };
  Status s = start(lock ? &tryLock : nullptr, WaitKind::ServerAnswer);
  if (lock && session.lastSqlState() == "55P03") {
    request(session, {{&rollbackSql}}, none, WaitKind::ServerAnswer);
    s = start(&lockSql, WaitKind::FileInUse);
  }
  if (!s.ok()) {
    if (session.connected()) request(session, {{&rollbackSql}}, none, WaitKind::ServerAnswer);
    return s;
  }
  session.setOwner(this);
  held_ = &session;
  heldGeneration_ = session.generation();
  inTransaction_ = true;
  return {};
}

void PgStore::endTransaction() {
  if (held_ && held_->owner() == this) held_->setOwner(nullptr);
  held_ = nullptr;
  inTransaction_ = false;
}

void PgStore::changed() {
  ahead_->key = -1;
  ++changes_;
}

Status PgStore::fetch(const std::string& sql, const PgParams& params, PgReply* reply) {
  Status s = execute(sql, params, reply);
  // A read outside a hold may be asked again of a new connection: the server
  // restarted, or our connection was cut, and nothing was changed.
  if (!s.ok() && justLost_ && !holdLost_) s = execute(sql, params, reply);
  return because(s, "read", name_);
}

// Reads at most one row of "SELECT recno[, record, memo], key columns ...".
Status PgStore::fetchOne(const std::string& sql, const PgParams& params, int keyForAt, bool withData,
                              StoredRecord* out, KeyPosition* at, const std::string& none) {
  PgReply reply;
  if (Status s = fetch(sql, params, &reply); !s.ok()) return s;
  if (reply.rows() == 0) return status(kErrNoRecord, none);
  if (out) {
    out->number = reply.number(0, 0);
    if (withData) {
      out->record = reply.bytes(0, 1);
      out->memo = reply.bytes(0, 2);
    }
  }
  if (at) {
    at->number = reply.number(0, 0);
    at->value.clear();
    int column = withData ? 3 : 1;
    for (int f : layout_->keys[keyForAt].components) {
      if (layout_->fields[f].type == FieldType::String)
        at->value.emplace_back(std::in_place_type<std::string>, reply.bytes(0, column++));
      else
        at->value.emplace_back(std::in_place_type<int64_t>, reply.number(0, column++));
    }
  }
  return {};
}

std::string PgStore::stepSql(int key, Direction direction, bool withFrom, int limit) {
  std::string cacheKey = std::to_string(key) + (direction == Direction::Forward ? "F" : "B") + (withFrom ? "f" : "") +
                         std::to_string(limit);
  auto it = sqlCache_.find(cacheKey);
  if (it != sqlCache_.end()) return it->second;
  const KeyDef& def = layout_->keys[key];
  bool forward = direction == Direction::Forward;
  std::string cols, params, order;
  for (size_t i = 0; i < def.components.size(); ++i) {
    std::string c = keyColumn(layout_->fields[def.components[i]]);
    cols += (i ? ", " : "") + c;
    params += (i ? ", $" : "$") + std::to_string(i + 1);
    order += (i ? ", " : "") + c + (forward ? "" : " DESC");
  }
  // A unique index holds no record number, and ordering by it would sort.
  if (!def.unique) order += forward ? ", recno" : ", recno DESC";
  std::string sql = "SELECT recno, record, memo, " + cols + " FROM " + table_;
  if (withFrom) {
    // The first condition is the index's range; the second places the record
    // number among records of the same value.
    std::string recno = "$" + std::to_string(def.components.size() + 1);
    sql += forward ? " WHERE (" + cols + ") >= (" + params + ") AND (" + cols + ", recno) > (" + params + ", " + recno + ")"
                   : " WHERE (" + cols + ") <= (" + params + ") AND (" + cols + ", recno) < (" + params + ", " + recno + ")";
  }
  // The limit is one of a few constants, so that each has a plan of its own.
  sql += " ORDER BY " + order + " LIMIT " + std::to_string(limit);
  return sqlCache_[cacheKey] = sql;
}

namespace {

// Key strings compared as the key's columns hold them, folded to lower case.
bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool samePlace(const KeyPosition& a, const KeyPosition& b) {
  if (a.number != b.number || a.value.size() != b.value.size()) return false;
  for (size_t i = 0; i < a.value.size(); ++i) {
    const std::string* x = std::get_if<std::string>(&a.value[i]);
    const std::string* y = std::get_if<std::string>(&b.value[i]);
    if (x && y ? !sameFolded(*x, *y) : a.value[i] != b.value[i]) return false;
  }
  return true;
}

std::string_view columnBytes(const PgReply& reply, int row, int column) {
  return std::string_view(PQgetvalue(reply.result, row, column), static_cast<size_t>(PQgetlength(reply.result, row, column)));
}

// Whether row `row` of a batch (recno, record, memo, then the columns of
// key `key`) is the record at `place`: its number first, which is cheap and
// mostly decides.
bool rowIsAt(const PgReply& batch, int row, const FileLayout& layout, int key, const KeyPosition& place) {
  const std::vector<int>& parts = layout.keys[key].components;
  if (batch.number(row, 0) != place.number || place.value.size() != parts.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    int column = static_cast<int>(i) + 3;
    const std::string* text = std::get_if<std::string>(&place.value[i]);
    if (text ? !sameFolded(*text, columnBytes(batch, row, column))
             : std::get<int64_t>(place.value[i]) != batch.number(row, column))
      return false;
  }
  return true;
}

// The place of row `row` of a batch, into `at`, keeping the buffers it has.
void placeOfRow(const PgReply& batch, int row, const FileLayout& layout, int key, KeyPosition* at) {
  const std::vector<int>& parts = layout.keys[key].components;
  at->number = batch.number(row, 0);
  at->value.resize(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    int column = static_cast<int>(i) + 3;
    if (layout.fields[parts[i]].type != FieldType::String) {
      at->value[i] = batch.number(row, column);
    } else if (std::string* text = std::get_if<std::string>(&at->value[i])) {
      std::string_view bytes = columnBytes(batch, row, column);
      text->assign(bytes.data(), bytes.size());
    } else {
      at->value[i].emplace<std::string>(columnBytes(batch, row, column));
    }
  }
}

}  // namespace

Status PgStore::fetchAhead(int key, Direction direction, const KeyPosition* from, int size) {
  Ahead& a = *ahead_;
  a.key = -1;
  PgParams params;
  if (from) {
    for (const KeyPart& p : from->value) params.part(p);
    params.number(from->number);
  }
  a.batch.reset(nullptr);
  if (Status s = fetch(stepSql(key, direction, from != nullptr, size), params, &a.batch); !s.ok()) return s;
  a.key = key;
  a.direction = direction;
  a.fromStart = from == nullptr;
  if (from) a.from = *from;
  a.given = -1;
  a.toTheEnd = a.batch.rows() < size;
  a.readMs = env_.clock().monotonicMs();
  a.size = size;
  return {};
}

Status PgStore::step(int key, Direction direction, const KeyPosition* from, StoredRecord* out, KeyPosition* at) {
  if (!layout_) return notOpen();
  Ahead& a = *ahead_;
  // Where `from` stands in what was read ahead: -1 nowhere, else the index of
  // the record that follows it. A step most often starts where the last
  // one ended, which is looked at first.
  int index = -1;
  if (a.key == key && a.direction == direction && env_.clock().monotonicMs() - a.readMs < kAheadLifeMs) {
    if (from ? !a.fromStart && samePlace(*from, a.from) : a.fromStart) index = 0;
    if (from && index < 0 && a.given >= 0 && rowIsAt(a.batch, a.given, *layout_, key, *from)) index = a.given + 1;
    for (int row = 0; from && index < 0 && row < a.batch.rows(); ++row)
      if (rowIsAt(a.batch, row, *layout_, key, *from)) index = row + 1;
  }
  if (index < 0 || (index == a.batch.rows() && !a.toTheEnd)) {
    // A walk that goes on past its batch reads a larger one; a new walk one record.
    int size = index < 0 ? 1 : std::min(a.size * kAheadGrowth, kLargestAhead);
    if (Status s = fetchAhead(key, direction, from, size); !s.ok()) return s;
    index = 0;
  }
  if (index >= a.batch.rows())
    return status(kErrNoRecord, "No more records in " + name_ + " along " + layout_->keys[key].name + ".");
  a.given = index;
  if (out) {
    out->number = a.batch.number(index, 0);
    std::string_view record = columnBytes(a.batch, index, 1), memo = columnBytes(a.batch, index, 2);
    out->record.assign(record.data(), record.size());
    out->memo.assign(memo.data(), memo.size());
  }
  if (at) placeOfRow(a.batch, index, *layout_, key, at);
  return {};
}

// A walk along one order as batches of records, each read from the place of
// the last record given: the first batch small, so that a walk its caller
// ends early reads little, the following ones larger, up to kLargestBatch. A
// write or a change of transaction through the store drops the rest of the
// batch, and the next record is sought afresh from the last one given, as
// step() would seek it.
class PgStore::Cursor : public StoreCursor {
 public:
  static constexpr int kFirstBatch = 32;
  static constexpr int kLargestBatch = 4096;

  Cursor(PgStore& store, int key, Direction direction, const KeyPosition* from)
      : store_(store), key_(key), direction_(direction), closes_(store.closes_), started_(from != nullptr) {
    if (from) at_ = *from;
  }

  Status next(StoredRecord* out, KeyPosition* at) override {
    if (!store_.layout_ || store_.closes_ != closes_) return store_.notOpen();
    bool stale = store_.changes_ != changes_;
    if (stale || row_ >= batch_.rows()) {
      if (!stale && toTheEnd_) return end();
      if (Status s = read(stale); !s.ok()) return s;
      if (batch_.rows() == 0) return end();
    }
    take(row_++, out);
    if (at) *at = at_;
    return {};
  }

 private:
  Status end() const {
    return status(kErrNoRecord, "No more records in " + store_.name_ + " along the walk.");
  }

  Status read(bool afresh) {
    size_ = afresh || size_ == 0 ? kFirstBatch : std::min(size_ * 8, kLargestBatch);
    PgParams params;
    if (started_ && key_ != kRecordNumberOrder)
      for (const KeyPart& p : at_.value) params.part(p);
    if (started_) params.number(at_.number);
    std::string sql = key_ == kRecordNumberOrder ? store_.numberSql(direction_, started_, size_)
                                                 : store_.stepSql(key_, direction_, started_, size_);
    batch_.reset(nullptr);
    row_ = 0;
    Status s = store_.fetch(sql, params, &batch_);
    changes_ = store_.changes_;  // the read itself may have connected again
    toTheEnd_ = batch_.rows() < size_;
    return s;
  }

  void take(int row, StoredRecord* out) {
    PGresult* r = batch_.result;
    out->number = batch_.number(row, 0);
    out->record.assign(PQgetvalue(r, row, 1), static_cast<size_t>(PQgetlength(r, row, 1)));
    out->memo.assign(PQgetvalue(r, row, 2), static_cast<size_t>(PQgetlength(r, row, 2)));
    at_.number = out->number;
    if (key_ != kRecordNumberOrder) {
      const std::vector<int>& parts = store_.layout_->keys[key_].components;
      at_.value.resize(parts.size());
      for (size_t i = 0; i < parts.size(); ++i) {
        int column = static_cast<int>(i) + 3;
        if (store_.layout_->fields[parts[i]].type == FieldType::String)
          at_.value[i].emplace<std::string>(PQgetvalue(r, row, column), static_cast<size_t>(PQgetlength(r, row, column)));
        else
          at_.value[i] = batch_.number(row, column);
      }
    }
    started_ = true;
  }

  PgStore& store_;
  const int key_;
  const Direction direction_;
  const int64_t closes_;   // the store's closes when the walk began
  int64_t changes_ = -1;   // the store's changes when the batch was read
  bool started_;
  KeyPosition at_;  // the last record given, or where the walk starts
  PgReply batch_;
  int row_ = 0;
  int size_ = 0;  // the limit of the batch read last
  bool toTheEnd_ = false;  // no record follows the batch
};

std::unique_ptr<StoreCursor> PgStore::scan(int key, Direction direction, const KeyPosition* from) {
  return std::make_unique<Cursor>(*this, key, direction, from);
}

std::string PgStore::numberSql(Direction direction, bool withFrom, int limit) {
  bool forward = direction == Direction::Forward;
  std::string cacheKey = std::string("N") + (forward ? "F" : "B") + (withFrom ? "f" : "") + std::to_string(limit);
  auto it = sqlCache_.find(cacheKey);
  if (it != sqlCache_.end()) return it->second;
  std::string sql = "SELECT recno, record, memo FROM " + table_;
  if (withFrom) sql += forward ? " WHERE recno > $1" : " WHERE recno < $1";
  sql += std::string(forward ? " ORDER BY recno" : " ORDER BY recno DESC") + " LIMIT " + std::to_string(limit);
  return sqlCache_[cacheKey] = sql;
}

Status PgStore::stepByNumber(Direction direction, const int64_t* from, StoredRecord* out) {
  if (!layout_) return notOpen();
  bool forward = direction == Direction::Forward;
  PgParams params;
  params.number(from ? *from : (forward ? 0 : INT64_MAX));
  std::string sql = "SELECT recno, record, memo FROM " + table_ +
                    (forward ? " WHERE recno > $1 ORDER BY recno LIMIT 1" : " WHERE recno < $1 ORDER BY recno DESC LIMIT 1");
  StoredRecord ignored;
  return fetchOne(sql, params, -1, true, out ? out : &ignored, nullptr, "No more records in " + name_ + ".");
}

Status PgStore::findEqual(int key, const KeyValue& value, StoredRecord* out) {
  if (!layout_) return notOpen();
  const KeyDef& def = layout_->keys[key];
  std::string cols, params;
  for (size_t i = 0; i < def.components.size(); ++i) {
    cols += (i ? ", " : "") + keyColumn(layout_->fields[def.components[i]]);
    params += (i ? ", $" : "$") + std::to_string(i + 1);
  }
  PgParams p;
  for (const KeyPart& part : value) p.part(part);
  return fetchOne("SELECT recno, record, memo FROM " + table_ + " WHERE (" + cols + ") = (" + params +
                      ") ORDER BY recno LIMIT 1",
                  p, -1, true, out, nullptr, "No record of " + name_ + " has that " + def.name + " value.");
}

Status PgStore::read(int64_t number, StoredRecord* out) {
  if (!layout_) return notOpen();
  PgParams p;
  p.number(number);
  return fetchOne("SELECT recno, record, memo FROM " + table_ + " WHERE recno = $1", p, -1, true, out, nullptr,
                  name_ + " has no record number " + std::to_string(number) + ".");
}

void PgStore::bindRecord(PgParams* params, const std::string& record, const std::string& memo) const {
  params->bytes(record);
  if (layout_->memoSize > 0)
    params->bytes(memo);
  else
    params->nullBytes();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());
  for (int f : columnFields_) params->part(keyPartOf(layout_->fields[f], bytes));
}

namespace {

std::string lockCte(const std::string& meta) {
  return "WITH l AS (SELECT 1 FROM " + meta + " WHERE name = 'records' FOR UPDATE)";
}

// The lock of a write that leaves the count as it is: the count row is
// rewritten as it stands, which takes the same lock and gives the row the new
// version that changeStamp looks for.
std::string stampingLockCte(const std::string& meta) {
  return "WITH l AS (UPDATE " + meta + " SET number = number WHERE name = 'records' RETURNING 1)";
}

}  // namespace

// A clash with a unique key inserts nothing, so the count stays, and the
// transaction of a hold goes on. A hold already has the lock and counts at
// its commit.
std::string PgStore::addSql() const {
  std::string cols, params;
  for (size_t i = 0; i < columnFields_.size(); ++i) {
    cols += ", " + keyColumn(layout_->fields[columnFields_[i]]);
    params += ", $" + std::to_string(i + 3);
  }
  std::string insert = "INSERT INTO " + table_ + "(record, memo" + cols + ") ";
  return inTransaction_ ? insert + "VALUES($1, $2" + params + ") ON CONFLICT DO NOTHING RETURNING recno"
                        : lockCte(meta_) + ", i AS (" + insert + "SELECT $1, $2" + params +
                              " FROM l ON CONFLICT DO NOTHING RETURNING recno) UPDATE " + meta_ +
                              " SET number = number + 1 FROM i WHERE " + meta_ + ".name = 'records' RETURNING i.recno";
}

Status PgStore::add(const std::string& record, const std::string& memo, int64_t* number) {
  if (!layout_) return notOpen();
  changed();
  if (holdLost_) return because(lost(), "write", name_);
  std::string sql = addSql();
  PgParams p;
  bindRecord(&p, record, memo);
  PgReply reply;
  Status s = execute(sql, p, &reply);
  if (s.ok() && reply.rows() == 0) s = status(kErrDuplicateKey, "");
  if (s.code == kErrDuplicateKey)
    return status(kErrDuplicateKey,
                  "Not added: " + name_ + " already holds a record with the same value of a key that allows no duplicates.");
  if (s.ok()) {
    *number = reply.number(0, 0);
    if (inTransaction_) ++heldCountChange_;
  }
  return because(s, "write", name_);
}

namespace {

// The rows one statement of a hold's adds takes at most; the server takes at
// most 65,535 parameters a statement.
constexpr size_t kRowsPerInsert = 500;

}  // namespace

// The adds of a hold as one INSERT of `rows` rows: what add() sends in a hold,
// for many records at once.
std::string PgStore::addRowsSql(size_t rows) const {
  std::string cols;
  for (int f : columnFields_) cols += ", " + keyColumn(layout_->fields[f]);
  std::string sql = "INSERT INTO " + table_ + "(record, memo" + cols + ") VALUES ";
  const size_t perRow = 2 + columnFields_.size();
  for (size_t row = 0; row < rows; ++row) {
    sql += row ? ", (" : "(";
    for (size_t i = 0; i < perRow; ++i) sql += (i ? ", $" : "$") + std::to_string(row * perRow + i + 1);
    sql += ")";
  }
  return sql + " ON CONFLICT DO NOTHING RETURNING recno";
}

// The adds of a hold go to the server together, in one trip, as statements
// of many rows each: through a connection pooler a statement is parsed and
// planned at every request (none is kept on the server, for the pooler may
// hand the next request another session), so one for a few hundred records
// rather than one a record. The rows keep their order, and so do the record
// numbers they get.
Status PgStore::addAll(const std::vector<StoredRecord>& records, int64_t* added) {
  if (!inTransaction_ || records.size() < 2) return KeyedStore::addAll(records, added);
  *added = 0;
  if (!layout_) return notOpen();
  changed();
  if (holdLost_ || holdGone()) return because(lost(), "write", name_);
  justLost_ = false;
  const size_t rowsPerStatement = std::min(kRowsPerInsert, size_t{65535} / (2 + columnFields_.size()));
  const size_t count = (records.size() + rowsPerStatement - 1) / rowsPerStatement;
  std::vector<std::string> sqls(count);
  std::vector<PgParams> params(count);
  std::vector<PgStatement> statements;
  for (size_t k = 0; k < count; ++k) {
    const size_t first = k * rowsPerStatement, rows = std::min(rowsPerStatement, records.size() - first);
    sqls[k] = addRowsSql(rows);
    for (size_t i = first; i < first + rows; ++i) bindRecord(&params[k], records[i].record, records[i].memo);
    statements.push_back({&sqls[k], &params[k]});
  }
  Status s = request(*held_, statements,
                     [added](size_t, PGresult* r) {
                       *added += PQntuples(r);
                       return false;
                     },
                     WaitKind::ServerAnswer);
  heldCountChange_ += *added;
  return because(s, "write", name_);
}

Status PgStore::update(int64_t number, const std::string& record, const std::string& memo) {
  if (!layout_) return notOpen();
  changed();
  if (holdLost_) return because(lost(), "write", name_);
  std::string set = "record = $1, memo = $2";
  for (size_t i = 0; i < columnFields_.size(); ++i)
    set += ", " + keyColumn(layout_->fields[columnFields_[i]]) + " = $" + std::to_string(i + 3);
  std::string recno = "$" + std::to_string(columnFields_.size() + 3);
  // A unique key that another record already holds leaves the record as it
  // is rather than failing the statement, so a hold's transaction goes on.
  std::string clash;
  for (const KeyDef& key : layout_->keys) {
    if (!key.unique) continue;
    std::string cols, params;
    for (size_t i = 0; i < key.components.size(); ++i) {
      size_t column = 0;
      while (columnFields_[column] != key.components[i]) ++column;
      cols += (i ? ", o." : "o.") + keyColumn(layout_->fields[key.components[i]]);
      params += (i ? ", $" : "$") + std::to_string(column + 3);
    }
    clash += " AND NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE (" + cols + ") = (" + params + ") AND o.recno <> " +
             recno + ")";
  }
  std::string sql = (inTransaction_ ? "" : stampingLockCte(meta_) + " ") + "UPDATE " + table_ + " SET " + set +
                    (inTransaction_ ? "" : " FROM l") + " WHERE " + table_ + ".recno = " + recno + clash +
                    " RETURNING " + table_ + ".recno";
  PgParams p;
  bindRecord(&p, record, memo);
  p.number(number);
  PgReply reply;
  Status s = execute(sql, p, &reply);
  if (s.ok() && reply.rows() == 0) {
    StoredRecord existing;
    s = read(number, &existing);
    if (s.ok()) s = status(kErrDuplicateKey, "");
  }
  if (s.code == kErrDuplicateKey)
    return status(kErrDuplicateKey, "Not changed: " + name_ +
                                        " already holds a record with the same value of a key that allows no duplicates.");
  return because(s, "write", name_);
}

Status PgStore::remove(int64_t number) {
  if (!layout_) return notOpen();
  changed();
  if (holdLost_) return because(lost(), "write", name_);
  std::string sql = inTransaction_ ? "DELETE FROM " + table_ + " WHERE recno = $1 RETURNING recno"
                                   : lockCte(meta_) + ", d AS (DELETE FROM " + table_ + " USING l WHERE " + table_ +
                                         ".recno = $1 RETURNING " + table_ + ".recno) UPDATE " + meta_ +
                                         " SET number = number - 1 FROM d WHERE " + meta_ +
                                         ".name = 'records' RETURNING d.recno";
  PgParams p;
  p.number(number);
  PgReply reply;
  Status s = execute(sql, p, &reply);
  if (s.ok() && reply.rows() == 0) return status(kErrNoRecord, name_ + " has no record number " + std::to_string(number) + ".");
  if (s.ok() && inTransaction_) --heldCountChange_;
  return because(s, "write", name_);
}

Status PgStore::count(int64_t* records) {
  if (!layout_) return notOpen();
  PgReply reply;
  std::string sql = "SELECT number FROM " + meta_ + " WHERE name = 'records'";
  Status s = execute(sql, PgParams(), &reply);
  if (!s.ok() && justLost_ && !holdLost_) s = execute(sql, PgParams(), &reply);
  if (s.ok() && reply.rows() != 1) s = status(kErrNotOurs, "the record count is missing");
  if (s.ok()) *records = reply.number(0, 0) + (inTransaction_ ? heldCountChange_ : 0);
  return because(s, "count the records of", name_);
}

// The row version of the count row: every write rewrites that row (or, in a
// hold, its commit does), and its xmin, the transaction that wrote the version
// a reader sees, changes only with a commit. One indexed row a question.
Status PgStore::changeStamp(int64_t* stamp) {
  if (!layout_) return notOpen();
  PgReply reply;
  std::string sql = "SELECT xmin::text::bigint FROM " + meta_ + " WHERE name = 'records'";
  Status s = fetch(sql, PgParams(), &reply);
  if (s.ok() && reply.rows() != 1) s = status(kErrNotOurs, "the record count is missing");
  if (s.ok()) *stamp = reply.number(0, 0);
  return s;
}

Status PgStore::begin() {
  if (!layout_) return notOpen();
  changed();
  if (inTransaction_) return {};
  holdLost_ = false;
  heldCountChange_ = 0;
  return because(openTransaction("BEGIN", true), "hold", name_);
}

Status PgStore::commit() {
  if (!layout_) return notOpen();
  changed();
  if (!holdLost_ && !inTransaction_) return {};
  if (inTransaction_) held_->ready();  // finds a connection the server ended
  if (holdLost_ || holdGone()) {
    holdLost_ = false;
    return status(kErrIo, name_ + " not saved: " + lostHold_.text + ".");
  }
  // The count row is written once a hold: a row rewritten at every add of a
  // long hold would leave the server a longer chain of versions each time.
  // It goes with the COMMIT, in one trip. It is written even when the count
  // stays, for its new version is how the other desks see that the file
  // changed (changeStamp).
  PgParams change;
  change.number(heldCountChange_);
  const std::string count = "UPDATE " + meta_ + " SET number = number + $1 WHERE name = 'records'", end = "COMMIT";
  std::vector<PgStatement> statements;
  statements.push_back({&count, &change});
  statements.push_back({&end});
  heldCountChange_ = 0;
  std::string ended;
  PgSession& session = *held_;
  Status s = request(session, statements,
                     [&](size_t i, PGresult* r) {
                       if (i + 1 == statements.size()) ended = PQcmdStatus(r);
                       return false;
                     },
                     WaitKind::ServerAnswer);
  if (holdLost_) {
    holdLost_ = false;
    return status(kErrIo, name_ + " not saved: " + lostHold_.text + ".");
  }
  // A transaction that met an error ends in ROLLBACK, which is no error.
  if (!s.ok() && session.connected()) simple("ROLLBACK");
  endTransaction();
  // Side tables made in the transaction stand only once it is committed.
  if (!s.ok() || ended != "COMMIT") sideTablesMade_ = false;
  if (s.ok() && ended != "COMMIT") return status(kErrIo, name_ + " not saved: a step of the change failed.");
  return because(s, "save", name_);
}

Status PgStore::rollback() {
  if (!layout_) return notOpen();
  changed();
  heldCountChange_ = 0;
  sideTablesMade_ = false;  // a side table made in the transaction is gone with it
  if (holdLost_ || holdGone()) {
    holdLost_ = false;
    return {};
  }
  if (!inTransaction_) return {};
  Status s = simple("ROLLBACK");
  endTransaction();
  holdLost_ = false;
  return because(s, "roll back", name_);
}

Status PgStore::exists(const std::string& path, bool* found) {
  *found = false;
  PgStore store(conninfo_, env_);
  FileLayout probe;
  probe.fileName = fileNameOf(path);
  store.useTables(probe);
  Status s = store.tablesThere(found);
  store.layout_ = nullptr;
  return s;
}

Status PgStore::drop(const std::string& path) {
  PgStore store(conninfo_, env_);
  FileLayout probe;
  probe.fileName = fileNameOf(path);
  store.useTables(probe);
  Status s = store.connect();
  if (s.ok()) s = store.dropTables();
  store.layout_ = nullptr;
  return s;
}

std::string PgStore::place() const { return "the database server at " + server_; }

std::vector<std::string> PgStore::check(const std::string&, const FileLayout& layout) {
  std::vector<std::string> problems;
  PgStore store(conninfo_, env_);
  store.useTables(layout);
  Status s = store.checkTables(layout.ownerProtected ? std::string() : "");
  if (!s.ok() && s.code != kErrBadPassword) {
    problems.push_back(s.code == kErrIo || s.code == kErrAccessDenied ? "Cannot check " + layout.fileName + ": " + s.text + "."
                                                                       : s.text);
    return problems;
  }
  // One transaction, so the checks see one state of the file.
  store.openTransaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", false);
  std::string sql = "SELECT recno, record, memo";
  for (int f : store.columnFields_) sql += ", " + keyColumn(layout.fields[f]);
  sql += " FROM " + store.table_ + " WHERE recno > $1 ORDER BY recno LIMIT 1000";
  RecordCheck check(layout, layout.fileName, true, &problems);
  SideTablesCheck sides(layout.sideTables, layout.fileName, &problems);
  int64_t last = 0;
  std::vector<KeyPart> columns;
  for (;;) {
    PgParams p;
    p.number(last);
    PgReply rows;
    if (Status r = store.execute(sql, p, &rows); !r.ok()) {
      problems.push_back("Cannot read " + layout.fileName + ": " + r.text + ".");
      break;
    }
    if (rows.rows() == 0) break;
    for (int i = 0; i < rows.rows(); ++i) {
      last = rows.number(i, 0);
      columns.clear();
      for (size_t c = 0; c < store.columnFields_.size(); ++c) {
        const FieldDef& field = layout.fields[store.columnFields_[c]];
        columns.push_back(field.type == FieldType::String ? KeyPart(rows.bytes(i, static_cast<int>(c) + 3))
                                                          : KeyPart(rows.number(i, static_cast<int>(c) + 3)));
      }
      check.record(last, rows.bytes(i, 1), rows.bytes(i, 2).size(), columns);
      if (sides.wantsRecords()) sides.record(rows.bytes(i, 1), rows.bytes(i, 2));
    }
  }
  PgReply count;
  std::string kept;
  if (store.execute("SELECT number FROM " + store.meta_ + " WHERE name = 'records'", PgParams(), &count).ok() &&
      count.rows() == 1)
    kept = std::to_string(count.number(0, 0));
  check.finish(kept.empty() ? nullptr : &kept);
  // Each key walked in its index's order, in the same snapshot, on records
  // found sound (a key column that disagrees with its record is told already).
  const bool recordsSound = problems.empty();
  for (size_t k = 0; recordsSound && k < layout.keys.size(); ++k) {
    const KeyDef& key = layout.keys[k];
    std::string order;
    for (int f : key.components) order += keyColumn(layout.fields[f]) + ", ";
    // Read in batches from the last place, so that a large file is not one reply.
    int64_t lastNumber = 0;
    std::vector<KeyPart> lastValue;
    bool first = true;
    for (;;) {
      PgParams p;
      std::string walk = "SELECT recno, record";
      for (int f : key.components) walk += ", " + keyColumn(layout.fields[f]);
      walk += " FROM " + store.table_;
      if (!first) {
        std::string cols, marks;
        int n = 1;
        for (int f : key.components) {
          cols += keyColumn(layout.fields[f]) + ", ";
          marks += "$" + std::to_string(n++) + ", ";
        }
        walk += " WHERE (" + cols + "recno) > (" + marks + "$" + std::to_string(n) + ")";
        for (const KeyPart& part : lastValue) p.part(part);
        p.number(lastNumber);
      }
      walk += " ORDER BY " + order + "recno LIMIT 1000";
      PgReply rows;
      if (Status r = store.execute(walk, p, &rows); !r.ok()) {
        problems.push_back("Cannot read " + layout.fileName + " along " + key.name + ": " + r.text + ".");
        break;
      }
      if (rows.rows() == 0) break;
      for (int i = 0; i < rows.rows(); ++i) check.keyRecord(static_cast<int>(k), rows.number(i, 0), rows.bytes(i, 1));
      int end = rows.rows() - 1;
      lastNumber = rows.number(end, 0);
      lastValue.clear();
      int column = 2;
      for (int f : key.components) {
        if (layout.fields[f].type == FieldType::String)
          lastValue.emplace_back(std::in_place_type<std::string>, rows.bytes(end, column++));
        else
          lastValue.emplace_back(std::in_place_type<int64_t>, rows.number(end, column++));
      }
      first = false;
    }
    check.keyEnd(static_cast<int>(k));
  }
  // What the file keeps beside its records, in the same snapshot.
  store.checkSideTables(&sides);
  sides.finish();
  store.layout_ = nullptr;
  return problems;
}

// Side tables: made with the file, or by the first add to a file from before
// them, in the hold's transaction; a read finds no rows where none was made.
namespace {

void takeSideRows(const PgReply& reply, const SideTable& table, std::vector<SideRow>* rows) {
  for (int i = 0; i < reply.rows(); ++i) {
    SideRow row;
    row.id = reply.number(i, 0);
    for (size_t c = 0; c < table.columns.size(); ++c) {
      int column = static_cast<int>(c) + 1;
      if (PQftype(reply.result, column) == kInt8Oid)
        row.values.emplace_back(reply.number(i, column));
      else
        row.values.emplace_back(reply.bytes(i, column));  // of another type than its column's: it does not fit
    }
    rows->push_back(std::move(row));
  }
}

void bindSideValue(PgParams* params, const SideValue& value) {
  if (const int64_t* n = std::get_if<int64_t>(&value))
    params->number(*n);
  else
    params->bytes(std::get<std::string>(value));
}

}  // namespace

Status PgStore::sideTableFound(const SideTable& table, bool* found) {
  PgParams name;
  name.text(schema_ + "." + pgQuoted(pgSideTableName(name_, table)));
  PgReply reply;
  Status s = fetch("SELECT to_regclass($1) IS NOT NULL", name, &reply);
  if (s.ok()) *found = reply.number(0, 0) != 0;
  return s;
}

// The side tables the meta table names go first; the views that read the
// file go with it.
Status PgStore::dropTables() {
  std::vector<std::string> drops;
  Status s = sideTablesNamed(&drops);
  for (const std::string& side : drops)
    if (s.ok()) s = simple(side);
  if (s.ok()) s = simple("DROP TABLE IF EXISTS " + table_ + ", " + meta_ + " CASCADE");
  return s;
}

Status PgStore::sideTablesNamed(std::vector<std::string>* drops) {
  drops->clear();
  PgParams names;
  names.text(meta_);
  PgReply found;
  if (Status s = execute("SELECT to_regclass($1) IS NOT NULL", names, &found); !s.ok() || !found.number(0, 0)) return s;
  PgParams side;
  side.text(kPgSideTablesMeta);
  PgReply reply;
  // A meta table of another shape names none.
  if (!execute("SELECT value FROM " + meta_ + " WHERE name = $1", side, &reply).ok() || reply.rows() != 1) return {};
  std::string listed = reply.bytes(0, 0);
  for (size_t at = 0; at <= listed.size();) {
    size_t comma = std::min(listed.find(',', at), listed.size());
    SideTable table;
    table.name = listed.substr(at, comma - at);
    if (!table.name.empty())
      drops->push_back("DROP TABLE IF EXISTS " + schema_ + "." + pgQuoted(pgSideTableName(name_, table)) + " CASCADE");
    at = comma + 1;
  }
  return {};
}

Status PgStore::makeSideTables() {
  bool all = true;
  for (const SideTable& t : layout_->sideTables) {
    bool found = false;
    if (Status s = sideTableFound(t, &found); !s.ok()) return s;
    all = all && found;
  }
  if (all) return {};
  for (const std::string& statement : pgSideTablesSql(*layout_, schema_))
    if (Status s = simple(statement); !s.ok()) return s;
  PgParams meta;
  meta.text(kPgSideTablesMeta);
  meta.text(pgSideTablesMetaValue(*layout_));
  PgReply ignored;
  return execute("INSERT INTO " + meta_ + "(name, value) VALUES($1, $2) ON CONFLICT (name) DO UPDATE SET value = $2", meta,
                 &ignored);
}

Status PgStore::addSideRows(const SideTable& table, const std::vector<SideRow>& rows) {
  if (!layout_) return notOpen();
  if (rows.empty()) return {};
  changed();
  if (holdLost_) return because(lost(), "write", name_);
  if (!sideTablesMade_) {
    if (Status s = makeSideTables(); !s.ok()) return because(s, "write", name_);
    sideTablesMade_ = true;
  }
  std::string sql = "INSERT INTO " + schema_ + "." + pgQuoted(pgSideTableName(name_, table)) + "(";
  for (size_t i = 0; i < table.columns.size(); ++i) sql += (i ? ", " : "") + pgQuoted(table.columns[i].name);
  sql += ") VALUES ";
  PgParams p;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!sideRowFits(table, rows[r]))
      return status(kErrNotOurs, "Not written: a row for the " + table.name + " of " + name_ + " has values of other types.");
    sql += r ? ", (" : "(";
    for (size_t i = 0; i < rows[r].values.size(); ++i) {
      sql += (i ? ", $" : "$") + std::to_string(p.size() + 1);
      bindSideValue(&p, rows[r].values[i]);
    }
    sql += ")";
  }
  PgReply reply;
  return because(execute(sql, p, &reply), "write", name_);
}

Status PgStore::readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after, int limit,
                             std::vector<SideRow>* rows) {
  rows->clear();
  if (!layout_) return notOpen();
  if (!sideTablesMade_) {
    bool found = false;
    if (Status s = sideTableFound(table, &found); !s.ok() || !found) return s;
  }
  PgParams p;
  for (const SideValue& v : match) bindSideValue(&p, v);
  p.number(after);
  p.number(limit);
  PgReply reply;
  if (Status s = fetch(pgSideRowsSql(schema_, name_, table, match.size()), p, &reply); !s.ok()) return s;
  takeSideRows(reply, table, rows);
  return {};
}

void PgStore::checkSideTables(SideTablesCheck* check) {
  for (size_t t = 0; t < layout_->sideTables.size(); ++t) {
    const SideTable& table = layout_->sideTables[t];
    bool found = false;
    if (Status s = sideTableFound(table, &found); !s.ok()) {
      check->unreadable(t, s.text + ".");
      continue;
    }
    if (!found) continue;  // a file from before the table: nothing kept yet
    std::string sql = pgSideRowsSql(schema_, name_, table, 0);
    std::vector<SideRow> batch;
    for (int64_t last = 0;;) {
      PgParams p;
      p.number(last);
      p.number(1000);
      PgReply reply;
      if (Status s = fetch(sql, p, &reply); !s.ok()) {
        check->unreadable(t, s.text + ".");
        break;
      }
      batch.clear();
      takeSideRows(reply, table, &batch);
      for (const SideRow& row : batch) check->row(t, row);
      if (batch.empty()) break;
      last = batch.back().id;
    }
  }
}

}  // namespace vek
