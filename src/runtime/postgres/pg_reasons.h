// What a desk is told when the database server cannot be used, in words that
// name the true cause. The cause is taken from the server's SQLSTATE, from
// whether libpq wanted a password, and from libpq's own messages (the program
// leaves LC_MESSAGES at "C", so those are libpq's English texts); never from
// the server's words, which its lc_messages may put in any language.
#pragma once

#include <string>

#include "runtime/base/status.h"

namespace vek {

// A connection that could not be made.
struct PgConnectFacts {
  std::string server;     // as messages name it: "db.office.lan"
  std::string user;       // the login, for a refused password
  std::string message;    // libpq's message (verbose, so with SQLSTATEs), secrets scrubbed
  bool needsPassword = false;  // PQconnectionNeedsPassword
};
Status pgConnectReason(const PgConnectFacts& facts);

// A statement the server answered with an error. `lockWait` tells that the
// statement waited for the lock of a file that another desk holds.
Status pgServerReason(const std::string& server, const std::string& sqlState, const std::string& primary,
                      bool lockWait);

// The SQLSTATE that a libpq message of verbose form names ("FATAL:  28P01:
// password authentication ..."), or "" when it names none.
std::string pgSqlStateIn(const std::string& message);

// The words after "the database server at HOST " for a connection that is
// gone: the server is restarting, or it cannot be reached.
std::string pgLossWords(const std::string& sqlState);
// "the database server at HOST does not answer": our own time limit ran out.
Status pgNoAnswer(const std::string& server);

}  // namespace vek
