// One connection to the database server, shared by the stores of a thread
// that name the same server with the same environment, so that a desk holds
// one server connection however many files it has open. Straight to the
// server, the session keeps its settings and the statements it has sent
// (named prepared statements), so each is parsed and planned once; through a
// pooler in transaction mode (pgbouncer), which may hand every transaction
// another server session, it relies on no state of the server's session:
// statements go unnamed and the settings are set anew, local to each
// transaction. The connection is made with PQconnectStart/PQconnectPoll, so
// the wait for it is told to the busy listener like any other wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_store.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
typedef unsigned int Oid;

namespace vek {

// Parameters in binary form: numbers as 8 bytes, bytes as they are.
class PgParams {
 public:
  void number(int64_t v);
  void bytes(std::string s);
  void text(std::string s);
  void nullBytes();
  // A key component as its column holds it: a string folded to lower case.
  void part(const KeyPart& p);

  int size() const { return static_cast<int>(values_.size()); }
  const Oid* types() const { return types_.data(); }
  // Pointers into the values; valid until the next push.
  void pointers(std::vector<const char*>* values, std::vector<int>* lengths, std::vector<int>* formats) const;

 private:
  void push(std::string s, Oid type, bool null);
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
  void reset(PGresult* r);
  int rows() const;
  bool null(int row, int column) const;
  std::string bytes(int row, int column) const;
  int64_t number(int row, int column) const;
};

// One statement of a request: its SQL and its parameters (none when null).
struct PgStatement {
  const std::string* sql;
  const PgParams* params = nullptr;
};

// The server's name as messages show it (a host name, an address or a socket
// directory, never the password) and the password, which messages must not
// show, from a connection string and the environment's PGHOST/PGPASSWORD.
void pgServerOf(const std::string& conninfo, Env& env, std::string* server, std::string* password);

class PgSession {
 public:
  // The session of the calling thread for `conninfo` and `env`: made on the
  // first call, shared while any store keeps it.
  static std::shared_ptr<PgSession> shared(const std::string& conninfo, Env& env);
  // A session of its own, for a store that needs a transaction while another
  // store's is open on the shared one.
  PgSession(std::string conninfo, Env& env);
  ~PgSession();
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  const std::string& serverName() const { return server_; }
  // `text` with the connection string, the password and control characters
  // taken out.
  std::string scrub(std::string text) const;

  // Connected, or why not. A connection the server ended while it was idle
  // (a restart, a killed backend) is made again here, unless a transaction
  // was open on it: that transaction is gone, and its store must hear so.
  Status ready();
  bool connected() const;
  // Counts the connections made, so a transaction knows whether the one it
  // began on is still the one in use.
  int64_t generation() const { return generation_; }
  // Ends the connection (a transaction open on it is lost).
  void disconnect();

  // Sends `statements` together, with one sync after them, and waits at most
  // kCallLimitMs for all their answers; `take(i, result)` is given each
  // result of statement i and keeps it by returning true. The first error
  // wins. `kind` and `fileName` are what the busy listener is told of a wait.
  using Take = std::function<bool(size_t statement, PGresult* result)>;
  Status request(const std::vector<PgStatement>& statements, const Take& take, WaitKind kind,
                 const std::string& fileName);
  // The SQLSTATE of the error the last request met ("" for none).
  const std::string& lastSqlState() const { return lastSqlState_; }
  // The last request failed because the connection was lost (not a time
  // limit, not an error the server gave).
  bool lastLost() const { return lastLost_; }
  // Why the connection went: "cannot be reached", "is restarting; ...".
  const std::string& lossWords() const { return lossWords_; }
  Status lostStatus() const;

  // The statement that sets the settings of a transaction, to go first in
  // each; null when the session holds them itself.
  const std::string* transactionSettings() const;
  // Whether the server keeps this session's statements between requests.
  bool keepsStatements() const { return keepsStatements_; }

  // The store whose transaction is open on the connection; null: none.
  const void* owner() const { return owner_; }
  void setOwner(const void* owner) { owner_ = owner; }
  // The open transaction met an error and takes no statement but ROLLBACK.
  bool transactionFailed() const;

 private:
  class Wait;
  Status connectNow();
  bool droppedWhileIdle();
  void notePasswordUsed();
  Status lost(const std::string& sqlState);
  Status awaitInput(int64_t deadlineMs, Wait& wait);
  Status keepStateIfDirect();
  static std::string keyOf(const PgStatement& s, const PgParams& p);

  Env& env_;
  std::string conninfo_;
  std::string server_;
  std::string password_;  // only to keep it out of messages
  std::string passwordUsed_;  // libpq's, perhaps from the password file; likewise
  PGconn* conn_ = nullptr;
  int64_t generation_ = 0;
  const void* owner_ = nullptr;
  std::string lastSqlState_;
  bool lastLost_ = false;
  std::string lossWords_ = "cannot be reached";
  std::string farewell_;  // the SQLSTATE of a FATAL the server sent unasked
  bool keepsStatements_ = false;
  // The statements prepared on the connection, by their text and parameter
  // types: the name each has there.
  std::unordered_map<std::string, std::string> kept_;
  int64_t named_ = 0;  // statements named on the connection, for the next name
};

}  // namespace vek
