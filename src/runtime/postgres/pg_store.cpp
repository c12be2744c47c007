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
// in as a parameter. Every call waits at most kCallLimitMs for the server.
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
#include "runtime/crypto/owner_password.h"

namespace vek {
namespace {

constexpr const char* kPgMagic = "VEK keyed table 1";
constexpr int kCallLimitMs = 30000;
// Records read ahead are given out for this long after they were read, which
// is no staler than a read that took as long; batches grow from 1 to 256.
constexpr int64_t kAheadLifeMs = 50;
constexpr int kLargestAhead = 1024;
// The server gives up a statement (a lock wait, say) before the client gives
// up the connection, so a slow answer is an error, not a lost connection.
constexpr const char* kSessionSetup =
    "SET synchronous_commit = on; SET statement_timeout = 20000; "
    "SET idle_in_transaction_session_timeout = 60000";

constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25;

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

void silence(void*, const char*) {}  // server notices must not reach the screen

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

// Parameters in binary form: numbers as 8 bytes, bytes as they are.
class PgParams {
 public:
  void number(int64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * (7 - i)));
    push(std::move(s), kInt8Oid, false);
  }
  void bytes(std::string s) { push(std::move(s), kByteaOid, false); }
  void text(std::string s) { push(std::move(s), kTextOid, false); }
  void nullBytes() { push("", kByteaOid, true); }
  void part(const KeyPart& p) {
    if (const int64_t* n = std::get_if<int64_t>(&p))
      number(*n);
    else
      bytes(foldCase(std::get<std::string>(p)));
  }

  int size() const { return static_cast<int>(values_.size()); }
  const Oid* types() const { return types_.data(); }
  // Pointers into the values; valid until the next push.
  void pointers(std::vector<const char*>* values, std::vector<int>* lengths, std::vector<int>* formats) const {
    for (size_t i = 0; i < values_.size(); ++i) {
      values->push_back(nulls_[i] ? nullptr : values_[i].data());
      lengths->push_back(static_cast<int>(values_[i].size()));
      formats->push_back(1);
    }
  }

 private:
  void push(std::string s, Oid type, bool null) {
    values_.push_back(std::move(s));
    types_.push_back(type);
    nulls_.push_back(null);
  }
  std::vector<std::string> values_;
  std::vector<Oid> types_;
  std::vector<bool> nulls_;
};

// A result in binary form.
struct PgReply {
  PGresult* result = nullptr;
  PgReply() = default;
  PgReply(const PgReply&) = delete;
  PgReply& operator=(const PgReply&) = delete;
  ~PgReply() { reset(nullptr); }
  void reset(PGresult* r) {
    if (result) PQclear(result);
    result = r;
  }
  int rows() const { return result ? PQntuples(result) : 0; }
  bool null(int row, int column) const { return PQgetisnull(result, row, column); }
  std::string bytes(int row, int column) const {
    if (null(row, column)) return std::string();
    return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
  }
  int64_t number(int row, int column) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column));
    int n = PQgetlength(result, row, column);
    Oid type = PQftype(result, column);
    if (null(row, column)) return 0;
    if (type == kBoolOid) return n > 0 && p[0];
    if (type != kInt8Oid && type != kInt4Oid && type != kInt2Oid) return 0;
    uint64_t v = (p[0] & 0x80) ? ~uint64_t{0} : 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return static_cast<int64_t>(v);
  }
};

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
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo_.c_str(), &error);
  if (error) PQfreemem(error);
  std::string host, hostaddr;
  for (PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (!o->val) continue;
    if (std::strcmp(o->keyword, "host") == 0) host = o->val;
    if (std::strcmp(o->keyword, "hostaddr") == 0) hostaddr = o->val;
    if (std::strcmp(o->keyword, "password") == 0) password_ = o->val;
  }
  if (options) PQconninfoFree(options);
  // libpq takes these from the environment when the string leaves them out.
  if (password_.empty()) password_ = env_.setting("PGPASSWORD");
  if (host.empty()) host = env_.setting("PGHOST");
  server_ = !host.empty() ? host : (!hostaddr.empty() ? hostaddr : "localhost");
}

PgStore::~PgStore() { close(); }

bool pgConnectionStringValid(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) PQfreemem(error);  // it may quote the string, password and all
  if (options) PQconninfoFree(options);
  return options != nullptr;
}

std::string PgStore::scrub(std::string text) const {
  auto erase = [&text](const std::string& secret, const char* by) {
    if (secret.empty()) return;
    for (size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), by);
  };
  erase(conninfo_, "(the connection string)");
  erase(password_, "********");
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

void PgStore::disconnect() {
  if (conn_) ++changes_;
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
  if (inTransaction_) holdLost_ = true;
  inTransaction_ = false;
}

// Whether the server has ended this connection since our last request (a
// restart, a killed backend): an idle session is sent nothing unasked but the
// server's farewell and the end of the stream. Found here, before a request
// goes out, the request is served at once by a new connection rather than
// failing on the old one and leaving the desk an error for a server that is up.
bool PgStore::droppedWhileIdle() const {
  pollfd p{PQsocket(conn_), POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

Status PgStore::connect() {
  // Within a hold a dropped connection must fail its request: the hold is gone.
  if (conn_ && PQstatus(conn_) == CONNECTION_OK && (inTransaction_ || !droppedWhileIdle())) return {};
  disconnect();
  // Our time limits come first so that the connection string may override them.
  const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"10", "1", "10", "5", "3", "30000", "vek", conninfo_.c_str(), nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_) return status(kErrIo, "out of memory");
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string why = scrub(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    // A server starting up, recovering from a crash or shutting down turns
    // connections away for a while; that passes, unlike a refusal.
    if (why.find("the database system is") != std::string::npos)
      return status(kErrIo, "the database server at " + server_ + " is restarting; try again in a moment");
    // A server that answered and said no is reachable; say what it said.
    if (why.find("FATAL") != std::string::npos || why.find("authentication") != std::string::npos ||
        why.find("password") != std::string::npos)
      return status(kErrAccessDenied, "the database server at " + server_ + " refused the connection: " + why);
    return status(kErrIo, "the database server at " + server_ + " cannot be reached");
  }
  PQsetNoticeProcessor(conn_, silence, nullptr);
  return simple(kSessionSetup);
}

Status PgStore::lost() {
  disconnect();
  justLost_ = true;
  return status(kErrIo, "the database server at " + server_ + " cannot be reached");
}

// Tells the busy-file listener of a wait for the server (most often for a
// file another desk holds), and that it ended.
class PgStore::ServerWait {
 public:
  ServerWait(Env& env, const std::string& fileName)
      : env_(env), fileName_(fileName), startMs_(env.clock().monotonicMs()) {}
  ~ServerWait() {
    if (told_ && env_.busyListener()) env_.busyListener()->waitEnded();
  }
  void stillWaiting() {
    BusyWaitListener* listener = env_.busyListener();
    if (!listener) return;
    told_ = true;
    listener->waiting(fileName_, env_.clock().monotonicMs() - startMs_);
  }

 private:
  Env& env_;
  const std::string& fileName_;
  int64_t startMs_;
  bool told_ = false;
};

namespace {

constexpr int kWaitSliceMs = 100;

}  // namespace

Status PgStore::awaitInput(int64_t deadlineMs, ServerWait& wait) {
  while (PQisBusy(conn_)) {
    int64_t left = deadlineMs - env_.clock().monotonicMs();
    if (left <= 0) {
      disconnect();
      return status(kErrIo, "the database server at " + server_ + " did not answer in time");
    }
    pollfd p{PQsocket(conn_), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs)));
    if (ready < 0 && errno != EINTR) return lost();
    if (ready == 0) wait.stillWaiting();
    if (ready > 0 && !PQconsumeInput(conn_)) return lost();
  }
  return {};
}

// Collects the results of the query sent last, waiting for the socket with a
// time limit; keeps the first error, or else the last result.
Status PgStore::await(PgReply* reply) {
  int64_t deadline = env_.clock().monotonicMs() + kCallLimitMs;
  ServerWait wait(env_, name_);
  PgReply error;
  for (;;) {
    if (Status s = awaitInput(deadline, wait); !s.ok()) return s;
    PGresult* r = PQgetResult(conn_);
    if (!r) break;
    ExecStatusType st = PQresultStatus(r);
    bool failed = st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR;
    if (failed && !error.result)
      error.reset(r);
    else if (!failed && !error.result)
      reply->reset(r);
    else
      PQclear(r);
  }
  if (PQstatus(conn_) != CONNECTION_OK) return lost();
  if (error.result) return serverError(error.result);
  return {};
}

Status PgStore::serverError(PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  std::string code = state ? state : "";
  std::string text = scrub(primary ? primary : PQresultErrorMessage(result));
  if (code == "23505") return status(kErrDuplicateKey, text);
  if (code == "57014" || code == "55P03")
    return status(kErrIo, "the file is in use at another desk and stayed so too long (" + text + ")");
  if (code == "42P01" || code == "42703") return status(kErrNotOurs, text);
  return status(kErrIo, "the database server at " + server_ + " says: " + text);
}

Status PgStore::simple(const std::string& sql) {
  if (!PQsendQuery(conn_, sql.c_str())) return lost();
  PgReply reply;
  return await(&reply);
}

Status PgStore::prepare(const std::string& sql, const PgParams& params, const std::string** name) {
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    std::string made = "vek_" + std::to_string(prepared_.size() + 1);
    if (!PQsendPrepare(conn_, made.c_str(), sql.c_str(), params.size(), params.types())) return lost();
    PgReply prepared;
    if (Status s = await(&prepared); !s.ok()) return s;
    it = prepared_.emplace(sql, made).first;
  }
  *name = &it->second;
  return {};
}

bool PgStore::send(const std::string& name, const PgParams& params) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  params.pointers(&values, &lengths, &formats);
  return PQsendQueryPrepared(conn_, name.c_str(), params.size(), values.data(), lengths.data(), formats.data(), 1);
}

Status PgStore::execute(const std::string& sql, const PgParams& params, PgReply* reply) {
  justLost_ = false;
  if (Status s = connect(); !s.ok()) return s;
  const std::string* name = nullptr;
  if (Status s = prepare(sql, params, &name); !s.ok()) return s;
  if (!send(*name, params)) return lost();
  return await(reply);
}

Status PgStore::notOpen() const { return status(kErrNotOpen, "The file is not open."); }

namespace {

// "Could not read PATIENT.DAT: the database server at db1 cannot be reached."
// A server that cannot be reached is named in as few words as row 24 holds:
// "PATIENT.DAT: the database server at db1 cannot be reached."
Status because(Status s, const std::string& what, const std::string& name) {
  if (s.ok() || s.code == kErrNoRecord || s.code == kErrDuplicateKey) return s;
  if (s.text.rfind("the database server at ", 0) == 0 && s.text.find(" cannot be reached") != std::string::npos)
    s.text = name + ": " + s.text + ".";
  else
    s.text = "Could not " + what + " " + name + ": " + s.text + ".";
  return s;
}

}  // namespace

Status PgStore::useTables(const FileLayout& layout) {
  layout_ = &layout;
  name_ = layout.fileName;
  table_ = pgQuoted(pgTableOf(layout.fileName));
  meta_ = pgQuoted(pgTableOf(layout.fileName) + "_meta");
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
  }
  return s;
}

Status PgStore::create(const std::string&, const FileLayout& layout, const std::string& ownerPassword) {
  close();
  useTables(layout);
  auto done = [this](Status s) {
    if (conn_ && inTransaction_) simple("ROLLBACK");
    inTransaction_ = false;
    close();
    return because(std::move(s), "create", name_);
  };
  if (layout.ownerProtected && ownerPassword.empty())
    return done(status(kErrBadPassword, "Creating " + name_ + " needs the owner password."));
  if (Status s = connect(); !s.ok()) return done(s);

  std::string tableName = pgTableOf(layout.fileName);
  std::string ddl = "BEGIN; CREATE TABLE " + meta_ +
                    "(name text PRIMARY KEY, value text NOT NULL, number bigint NOT NULL DEFAULT 0); "
                    "CREATE TABLE " + table_ +
                    "(recno bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, record bytea NOT NULL, memo bytea";
  for (int f : columnFields_)
    ddl += ", " + keyColumn(layout.fields[f]) + (layout.fields[f].type == FieldType::String ? " bytea" : " bigint") +
           " NOT NULL";
  ddl += "); ";
  for (const KeyDef& key : layout.keys) {
    ddl += std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " +
           pgQuoted(tableName + "_" + foldCase(key.name)) + " ON " + table_ + "(";
    for (size_t i = 0; i < key.components.size(); ++i) ddl += (i ? ", " : "") + keyColumn(layout.fields[key.components[i]]);
    ddl += key.unique ? "); " : ", recno); ";
  }
  inTransaction_ = true;
  if (Status s = simple(ddl); !s.ok()) {
    if (s.text.find("already exists") != std::string::npos)
      s = status(kErrIo, "the database at " + server_ + " already holds it");
    return done(s);
  }
  std::map<std::string, std::string> meta = expectedMeta(layout);
  meta["records"] = "";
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
      return done(s);
  }
  if (Status s = simple("COMMIT"); !s.ok()) return done(s);
  inTransaction_ = false;
  close();
  return {};
}

void PgStore::close() {
  changed();
  ++closes_;
  if (conn_ && inTransaction_) simple("ROLLBACK");
  disconnect();
  holdLost_ = false;
  layout_ = nullptr;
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
    int size = index < 0 ? 1 : std::min(a.size * 4, kLargestAhead);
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

// The adds of a hold are sent one after another without waiting for the
// answers, which then come back together: one trip to the server for the
// lot. They stay the statements add() sends, in the one transaction.
Status PgStore::addAll(const std::vector<StoredRecord>& records, int64_t* added) {
  if (!inTransaction_ || records.size() < 2) return KeyedStore::addAll(records, added);
  *added = 0;
  if (!layout_) return notOpen();
  changed();
  if (holdLost_) return because(lost(), "write", name_);
  justLost_ = false;
  if (Status s = connect(); !s.ok()) return because(s, "write", name_);
  PgParams shape;
  bindRecord(&shape, records[0].record, records[0].memo);
  const std::string* name = nullptr;
  if (Status s = prepare(addSql(), shape, &name); !s.ok()) return because(s, "write", name_);
  if (!PQenterPipelineMode(conn_)) return because(lost(), "write", name_);
  for (const StoredRecord& r : records) {
    PgParams p;
    bindRecord(&p, r.record, r.memo);
    if (!send(*name, p)) return because(lost(), "write", name_);
  }
  if (!PQpipelineSync(conn_)) return because(lost(), "write", name_);
  Status s = awaitAdds(records.size(), added);
  if (conn_ && !PQexitPipelineMode(conn_)) {
    Status gone = lost();
    if (s.ok()) s = gone;
  }
  heldCountChange_ += *added;
  return because(s, "write", name_);
}

// Collects the answers to `statements` adds sent in one pipeline, up to its
// end: the number of records added, or the first failure.
Status PgStore::awaitAdds(size_t statements, int64_t* added) {
  int64_t deadline = env_.clock().monotonicMs() + kCallLimitMs;
  ServerWait wait(env_, name_);
  PgReply error;
  for (size_t answered = 0; answered <= statements;) {
    if (Status s = awaitInput(deadline, wait); !s.ok()) return s;
    PGresult* r = PQgetResult(conn_);
    if (!r) {
      ++answered;  // the end of one statement's results
      continue;
    }
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    if (st == PGRES_TUPLES_OK)
      *added += PQntuples(r);
    else if (st != PGRES_PIPELINE_ABORTED && !error.result)
      error.reset(r), r = nullptr;
    if (r) PQclear(r);
  }
  if (PQstatus(conn_) != CONNECTION_OK) return lost();
  if (error.result) return serverError(error.result);
  return {};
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
  std::string sql = (inTransaction_ ? "" : lockCte(meta_) + " ") + "UPDATE " + table_ + " SET " + set +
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

Status PgStore::begin() {
  if (!layout_) return notOpen();
  changed();
  if (inTransaction_) return {};
  holdLost_ = false;
  if (Status s = connect(); !s.ok()) return because(s, "hold", name_);
  inTransaction_ = true;
  heldCountChange_ = 0;
  Status s = simple("BEGIN; SELECT 1 FROM " + meta_ + " WHERE name = 'records' FOR UPDATE");
  if (!s.ok()) {
    if (conn_) simple("ROLLBACK");
    inTransaction_ = false;
    holdLost_ = false;
  }
  return because(s, "hold", name_);
}

Status PgStore::commit() {
  if (!layout_) return notOpen();
  changed();
  if (holdLost_) {
    holdLost_ = false;
    return status(kErrIo, name_ + " not saved: the database server at " + server_ + " cannot be reached.");
  }
  if (!inTransaction_) return {};
  // The count row is written once a hold: a row rewritten at every add of a
  // long hold would leave the server a longer chain of versions each time.
  Status s;
  if (heldCountChange_ != 0) {
    PgParams change;
    change.number(heldCountChange_);
    PgReply counted;
    s = execute("UPDATE " + meta_ + " SET number = number + $1 WHERE name = 'records'", change, &counted);
  }
  heldCountChange_ = 0;
  PgReply reply;
  if (s.ok()) {
    if (!PQsendQuery(conn_, "COMMIT")) return because(lost(), "save", name_);
    s = await(&reply);
  }
  inTransaction_ = false;
  // A transaction that met an error ends in ROLLBACK, which is no error.
  if (s.ok() && std::strcmp(PQcmdStatus(reply.result), "COMMIT") != 0)
    return status(kErrIo, name_ + " not saved: a step of the change failed.");
  if (!s.ok() && conn_) simple("ROLLBACK");
  if (holdLost_) {
    holdLost_ = false;
    return status(kErrIo, name_ + " not saved: the database server at " + server_ + " cannot be reached.");
  }
  return because(s, "save", name_);
}

Status PgStore::rollback() {
  if (!layout_) return notOpen();
  changed();
  if (holdLost_) {
    holdLost_ = false;
    return {};
  }
  heldCountChange_ = 0;
  if (!inTransaction_) return {};
  Status s = simple("ROLLBACK");
  inTransaction_ = false;
  holdLost_ = false;
  return because(s, "roll back", name_);
}

Status PgStore::exists(const std::string& path, bool* found) {
  *found = false;
  PgStore store(conninfo_, env_);
  FileLayout probe;
  probe.fileName = fileNameOf(path);
  store.useTables(probe);
  PgParams names;
  names.text(store.table_);
  names.text(store.meta_);
  PgReply rows;
  Status s = store.execute("SELECT to_regclass($1) IS NOT NULL OR to_regclass($2) IS NOT NULL", names, &rows);
  store.layout_ = nullptr;
  if (!s.ok()) return s;
  *found = rows.number(0, 0) != 0;
  return {};
}

Status PgStore::drop(const std::string& path) {
  PgStore store(conninfo_, env_);
  FileLayout probe;
  probe.fileName = fileNameOf(path);
  store.useTables(probe);
  Status s = store.connect();
  if (s.ok()) s = store.simple("DROP TABLE IF EXISTS " + store.table_ + ", " + store.meta_);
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
  store.inTransaction_ = true;
  store.simple("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  std::string sql = "SELECT recno, record, memo";
  for (int f : store.columnFields_) sql += ", " + keyColumn(layout.fields[f]);
  sql += " FROM " + store.table_ + " WHERE recno > $1 ORDER BY recno LIMIT 1000";
  RecordCheck check(layout, layout.fileName, true, &problems);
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
  store.layout_ = nullptr;
  return problems;
}

}  // namespace vek
