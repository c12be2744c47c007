// The shared server connection of pg_session.h, through libpq only.
#include "runtime/postgres/pg_session.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "runtime/postgres/pg_reasons.h"

namespace vek {
namespace {

constexpr int kCallLimitMs = 30000;
constexpr int kConnectLimitSeconds = 10;
constexpr int kWaitSliceMs = 100;
// Statements kept prepared on a connection at most: the store's few a file,
// with room for those a hold's adds make by their count of rows.
constexpr size_t kMostKept = 256;

// The settings of every transaction: the server gives up a statement (a lock
// wait, say) before the client gives up the connection, so a slow answer is
// an error, not a lost connection; functions and operators are those of
// pg_catalog whatever search_path the login has; every commit is durable.
std::string settingsSql(bool local) {
  static const char* const kSettings[][2] = {{"search_path", "pg_catalog"},
                                             {"synchronous_commit", "on"},
                                             {"statement_timeout", "20000"},
                                             {"idle_in_transaction_session_timeout", "60000"}};
  std::string sql = "SELECT ";
  for (const auto& setting : kSettings)
    sql += std::string(sql.size() > 7 ? ", " : "") + "pg_catalog.set_config('" + setting[0] + "', '" + setting[1] +
           "', " + (local ? "true" : "false") + ")";
  return sql;
}
const std::string kTransactionSettings = settingsSql(true);
const std::string kSessionSettings = settingsSql(false);

constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25;

// Server notices must not reach the screen; a farewell (the server ending an
// idle connection, restarting say) comes as one, and its SQLSTATE is kept.
void hearNotice(void* farewell, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  const char* state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
  if (severity && state && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
    *static_cast<std::string*>(farewell) = state;
}

bool failedResult(ExecStatusType st) {
  return st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR;
}

}  // namespace

void PgParams::number(int64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * (7 - i)));
  push(std::move(s), kInt8Oid, false);
}
void PgParams::bytes(std::string s) { push(std::move(s), kByteaOid, false); }
void PgParams::text(std::string s) { push(std::move(s), kTextOid, false); }
void PgParams::nullBytes() { push("", kByteaOid, true); }

void PgParams::pointers(std::vector<const char*>* values, std::vector<int>* lengths, std::vector<int>* formats) const {
  for (size_t i = 0; i < values_.size(); ++i) {
    values->push_back(nulls_[i] ? nullptr : values_[i].data());
    lengths->push_back(static_cast<int>(values_[i].size()));
    formats->push_back(1);
  }
}

void PgParams::push(std::string s, Oid type, bool null) {
  values_.push_back(std::move(s));
  types_.push_back(type);
  nulls_.push_back(null);
}

void PgReply::reset(PGresult* r) {
  if (result) PQclear(result);
  result = r;
}
int PgReply::rows() const { return result ? PQntuples(result) : 0; }
bool PgReply::null(int row, int column) const { return PQgetisnull(result, row, column); }
std::string PgReply::bytes(int row, int column) const {
  if (null(row, column)) return std::string();
  return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
}
int64_t PgReply::number(int row, int column) const {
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

void pgServerOf(const std::string& conninfo, Env& env, std::string* server, std::string* password) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) PQfreemem(error);  // it may quote the string, password and all
  std::string host, hostaddr;
  password->clear();
  for (PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (!o->val) continue;
    if (std::strcmp(o->keyword, "host") == 0) host = o->val;
    if (std::strcmp(o->keyword, "hostaddr") == 0) hostaddr = o->val;
    if (std::strcmp(o->keyword, "password") == 0) *password = o->val;
  }
  if (options) PQconninfoFree(options);
  // libpq takes these from the environment when the string leaves them out.
  if (password->empty()) *password = env.setting("PGPASSWORD");
  if (host.empty()) host = env.setting("PGHOST");
  *server = !host.empty() ? host : (!hostaddr.empty() ? hostaddr : "localhost");
}

std::shared_ptr<PgSession> PgSession::shared(const std::string& conninfo, Env& env) {
  // Per thread, for a connection serves one caller at a time; the program
  // keeps its stores on one thread.
  using Key = std::tuple<const Env*, std::string, std::thread::id>;
  static std::mutex mutex;
  static std::map<Key, std::weak_ptr<PgSession>> sessions;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = sessions.begin(); it != sessions.end();) it = it->second.expired() ? sessions.erase(it) : std::next(it);
  std::weak_ptr<PgSession>& slot = sessions[Key{&env, conninfo, std::this_thread::get_id()}];
  std::shared_ptr<PgSession> session = slot.lock();
  if (!session) {
    session = std::make_shared<PgSession>(conninfo, env);
    slot = session;
  }
  return session;
}

PgSession::PgSession(std::string conninfo, Env& env) : env_(env), conninfo_(std::move(conninfo)) {
  pgServerOf(conninfo_, env_, &server_, &password_);
}

PgSession::~PgSession() { disconnect(); }

// The password libpq took for the connection, from the password file (PGPASSFILE,
// ~/.pgpass) as often as not: a server may repeat it in a message (a database
// or user named like it), and it must not reach the screen from there either.
void PgSession::notePasswordUsed() {
  const char* used = PQpass(conn_);
  if (used && *used) passwordUsed_ = used;
}

std::string PgSession::scrub(std::string text) const {
  auto erase = [&text](const std::string& secret, const char* by) {
    if (secret.empty()) return;
    for (size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), by);
  };
  erase(conninfo_, "(the connection string)");
  erase(password_, "********");
  erase(passwordUsed_, "********");
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 && c != '\n') c = ' ';
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\n')) text.pop_back();
  return text;
}

bool PgSession::connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

bool PgSession::transactionFailed() const { return conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR; }

void PgSession::disconnect() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  owner_ = nullptr;
  farewell_.clear();
  keepsStatements_ = false;
  kept_.clear();
}

const std::string* PgSession::transactionSettings() const { return keepsStatements_ ? nullptr : &kTransactionSettings; }

// A pooler answers a connection with a cancel key of its own, never the
// process id of the server session behind it: only when the two agree is the
// session the desk's own, to keep its settings and statements in.
Status PgSession::keepStateIfDirect() {
  static const std::string backendPid = "SELECT pg_catalog.pg_backend_pid()";
  int64_t pid = -1;
  auto readPid = [&pid](size_t, PGresult* r) {
    PgReply reply;
    reply.reset(r);
    if (reply.rows() == 1) pid = reply.number(0, 0);
    return true;
  };
  if (Status s = request({{&backendPid}}, readPid, WaitKind::ServerAnswer, server_); !s.ok()) return s;
  if (pid != PQbackendPID(conn_)) return {};
  auto none = [](size_t, PGresult*) { return false; };
  if (Status s = request({{&kSessionSettings}}, none, WaitKind::ServerAnswer, server_); !s.ok()) return s;
  keepsStatements_ = true;
  return {};
}

// Tells the busy listener of a wait for the server (or, for a lock, for a
// file another desk holds) once it has lasted, and that it ended.
class PgSession::Wait {
 public:
  Wait(Env& env, WaitKind kind, const std::string& what)
      : env_(env), kind_(kind), what_(what), startMs_(env.clock().monotonicMs()) {}
  ~Wait() {
    if (told_ && env_.busyListener()) env_.busyListener()->waitEnded();
  }
  void stillWaiting() {
    BusyWaitListener* listener = env_.busyListener();
    if (!listener) return;
    told_ = true;
    listener->waiting(kind_, what_, env_.clock().monotonicMs() - startMs_);
  }

 private:
  Env& env_;
  WaitKind kind_;
  const std::string& what_;
  int64_t startMs_;
  bool told_ = false;
};

// Whether the server has ended this connection since our last request (a
// restart, a killed backend): an idle session is sent nothing unasked but the
// server's farewell and the end of the stream. Found here, before a request
// goes out, the request is served at once by a new connection rather than
// failing on the old one and leaving the desk an error for a server that is up.
bool PgSession::droppedWhileIdle() {
  pollfd p{PQsocket(conn_), POLLIN, 0};
  if (::poll(&p, 1, 0) == 0) return false;
  // What came is read, so that a farewell names the reason.
  if (!PQconsumeInput(conn_)) return true;
  PQisBusy(conn_);
  return !farewell_.empty() || PQstatus(conn_) != CONNECTION_OK;
}

Status PgSession::ready() {
  if (connected() && !droppedWhileIdle()) return {};
  // A transaction open on the connection is gone with it, and its store
  // hears so (owner() is cleared); the caller's request gets a new one.
  if (conn_) lossWords_ = pgLossWords(farewell_);
  disconnect();
  return connectNow();
}

Status PgSession::connectNow() {
  // Our time limits come first so that the connection string may override them.
  const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "application_name", "dbname", nullptr};
  const std::string limit = std::to_string(kConnectLimitSeconds);
  const char* values[] = {limit.c_str(), "1", "10", "5", "3", "30000", "vek", conninfo_.c_str(), nullptr};
  conn_ = PQconnectStartParams(keys, values, 1);
  if (!conn_) return {kErrIo, "out of memory"};
  notePasswordUsed();
  // With the SQLSTATE in the message, a refusal is told by its code.
  PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
  // libpq leaves the time limit of a connection made step by step to its
  // caller; it is the string's connect_timeout, as for a blocking connect.
  int seconds = kConnectLimitSeconds;
  if (PQconninfoOption* options = PQconninfo(conn_)) {
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val) seconds = std::atoi(o->val);
    PQconninfoFree(options);
  }
  if (seconds <= 0) seconds = kConnectLimitSeconds;
  const int64_t deadline = env_.clock().monotonicMs() + int64_t{std::max(seconds, 2)} * 1000;
  Wait wait(env_, WaitKind::ServerConnect, server_);
  PostgresPollingStatusType polled = PQstatus(conn_) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED) {
    const short events = polled == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    for (;;) {
      int64_t left = deadline - env_.clock().monotonicMs();
      if (left <= 0) {
        disconnect();
        return pgNoAnswer(server_);
      }
      pollfd p{PQsocket(conn_), events, 0};
      if (p.fd < 0) break;
      int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs)));
      if (ready != 0 && !(ready < 0 && errno == EINTR)) break;
      wait.stillWaiting();
    }
    polled = PQconnectPoll(conn_);
  }
  if (polled == PGRES_POLLING_FAILED) {
    PgConnectFacts facts;
    facts.server = server_;
    facts.user = scrub(PQuser(conn_) ? PQuser(conn_) : "");  // a login may be named like the password
    facts.message = scrub(PQerrorMessage(conn_));
    facts.needsPassword = PQconnectionNeedsPassword(conn_) != 0;
    disconnect();
    return pgConnectReason(facts);
  }
  PQsetNoticeReceiver(conn_, hearNotice, &farewell_);
  // Every request is statements and a sync: a transaction of its own, or a
  // part of one the store opened.
  if (!PQenterPipelineMode(conn_)) return lost("");
  ++generation_;
  return keepStateIfDirect();
}

Status PgSession::lost(const std::string& sqlState) {
  lossWords_ = pgLossWords(sqlState.empty() ? farewell_ : sqlState);
  disconnect();
  lastLost_ = true;
  return lostStatus();
}

Status PgSession::lostStatus() const { return {kErrIo, "the database server at " + server_ + " " + lossWords_}; }

Status PgSession::awaitInput(int64_t deadlineMs, Wait& wait) {
  while (PQisBusy(conn_)) {
    int64_t left = deadlineMs - env_.clock().monotonicMs();
    if (left <= 0) {
      disconnect();
      return pgNoAnswer(server_);
    }
    pollfd p{PQsocket(conn_), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs)));
    if (ready < 0 && errno != EINTR) return lost("");
    if (ready == 0) wait.stillWaiting();
    // At the end of the stream the caller still reads what came before it:
    // the server's last words say why it went.
    if (ready > 0 && !PQconsumeInput(conn_)) return {};
  }
  return {};
}

// The name of a prepared statement: its text and its parameters' types.
std::string PgSession::keyOf(const PgStatement& s, const PgParams& p) {
  std::string key = *s.sql;
  key.append(reinterpret_cast<const char*>(p.types()), static_cast<size_t>(p.size()) * sizeof(Oid));
  return key;
}

Status PgSession::request(const std::vector<PgStatement>& statements, const Take& take, WaitKind kind,
                          const std::string& fileName) {
  lastSqlState_.clear();
  lastLost_ = false;
  if (!connected()) return lost("");
  static const PgParams none;
  // What each command sent answers: a statement of the request, or the
  // preparing of one (its key in kept_, to forget if the server refused it).
  struct Command {
    size_t statement;
    std::string prepared;
  };
  std::vector<Command> commands;
  commands.reserve(statements.size());
  for (size_t i = 0; i < statements.size(); ++i) {
    const PgStatement& s = statements[i];
    const PgParams& p = s.params ? *s.params : none;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    p.pointers(&values, &lengths, &formats);
    const std::string* name = nullptr;
    if (keepsStatements_) {
      std::string key = keyOf(s, p);
      auto it = kept_.find(key);
      if (it == kept_.end() && kept_.size() < kMostKept) {
        it = kept_.emplace(key, "vek_" + std::to_string(++named_)).first;
        if (!PQsendPrepare(conn_, it->second.c_str(), s.sql->c_str(), p.size(), p.types())) return lost("");
        commands.push_back({i, key});
      }
      if (it != kept_.end()) name = &it->second;
    }
    // Else the unnamed statement: nothing of it outlives the request.
    const int sent = name ? PQsendQueryPrepared(conn_, name->c_str(), p.size(), values.data(), lengths.data(),
                                                formats.data(), 1)
                          : PQsendQueryParams(conn_, s.sql->c_str(), p.size(), p.types(), values.data(),
                                              lengths.data(), formats.data(), 1);
    if (!sent) return lost("");
    commands.push_back({i, {}});
  }
  if (!PQpipelineSync(conn_)) return lost("");
  const int64_t deadline = env_.clock().monotonicMs() + kCallLimitMs;
  const std::string& what = kind == WaitKind::FileInUse ? fileName : static_cast<const std::string&>(server_);
  Wait wait(env_, kind, what);
  PgReply error;
  for (size_t command = 0, afterEnd = 0; command <= commands.size();) {
    if (Status s = awaitInput(deadline, wait); !s.ok()) return s;
    if (PQstatus(conn_) != CONNECTION_OK && ++afterEnd > 2 * commands.size() + 4) break;
    PGresult* r = PQgetResult(conn_);
    if (!r) {
      ++command;  // the end of one command's results
      if (PQstatus(conn_) != CONNECTION_OK) break;
      continue;
    }
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    const Command* c = command < commands.size() ? &commands[command] : nullptr;
    const bool preparing = c && !c->prepared.empty();
    if (preparing && st != PGRES_COMMAND_OK) kept_.erase(c->prepared);
    if (failedResult(st) && !error.result)
      error.reset(r);
    else if (failedResult(st) || st == PGRES_PIPELINE_ABORTED || !c || preparing || !take(c->statement, r))
      PQclear(r);
  }
  const char* state = error.result ? PQresultErrorField(error.result, PG_DIAG_SQLSTATE) : nullptr;
  lastSqlState_ = state ? state : "";
  // A statement this session prepared is gone from the server (a pooler we
  // took for the server itself, say): from now on nothing is kept there, and
  // the next request sets its transaction's settings again.
  if (lastSqlState_ == "26000") {
    keepsStatements_ = false;
    kept_.clear();
  }
  const bool gone = PQstatus(conn_) != CONNECTION_OK;
  if (!error.result) return gone ? lost("") : Status{};
  // After these the server ends the connection: it restarts, or ended an
  // idle hold. Any other error that came with the end names it better than
  // the end does (a pooler's full pool, say); libpq's own has no SQLSTATE.
  const bool ends = gone || lastSqlState_.rfind("57P0", 0) == 0 || lastSqlState_ == "25P03";
  if (ends && lastSqlState_.empty()) return lost("");
  const char* primary = PQresultErrorField(error.result, PG_DIAG_MESSAGE_PRIMARY);
  Status reason = pgServerReason(server_, lastSqlState_, scrub(primary ? primary : PQresultErrorMessage(error.result)),
                                 kind == WaitKind::FileInUse);
  if (ends) {
    lost(lastSqlState_);
    lastSqlState_ = state;
  }
  return reason;
}

}  // namespace vek
