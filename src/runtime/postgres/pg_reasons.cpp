// The reasons of pg_reasons.h: SQLSTATEs first, then libpq's own texts.
#include "runtime/postgres/pg_reasons.h"

#include <cctype>

namespace vek {
namespace {

// Turns what is known of a database failure into a Status whose text a desk can read. A failed
// connection goes through pgConnectReason, which gets its code from pgSqlStateIn and falls back on
// libpq's wording when there is none; a failed statement goes through pgServerReason with the code
// already extracted. Both test specific causes before general ones, so the order of their ifs is
// part of the logic. Nothing here keeps state, and secrets must be scrubbed from the texts before
// they are passed in.
std::string at(const std::string& server) { return "the database server at " + server; }

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The text between the first double quotes after `after` in `text`.
std::string quotedAfter(const std::string& text, const char* after) {
  size_t start = text.find(after);
  if (start == std::string::npos) return "";
  size_t open = text.find('"', start);
  // The test for npos matters: npos + 1 wraps to 0, and the search would then start again at the
  // front of the text.
  size_t close = open == std::string::npos ? open : text.find('"', open + 1);
  return close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
}

// The first line of a libpq message without its "FATAL:  28P01: " head.
std::string primaryOf(const std::string& message) {
  std::string line = message.substr(0, message.find('\n'));
  size_t head = line.find(":  ");
  // In "FATAL:  28P01: text" head is 5, the colon after the code is at 13 and the text starts at
  // 15. Without a code only the severity and its three separators go.
  if (head != std::string::npos && head + 8 < line.size() && line[head + 8] == ':') line.erase(0, head + 10);
  else if (head != std::string::npos) line.erase(0, head + 3);
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

// pgbouncer and other poolers answer with SQLSTATE 08P01 and a text of their
// own, which is not translated.
bool poolIsFull(const std::string& sqlState, const std::string& text) {
  // 53300 is enough by itself, but 08P01 is the general protocol violation, so it counts only
  // together with one of the pooler's phrases.
  return sqlState == "53300" || (sqlState == "08P01" && (has(text, "max_client_conn") || has(text, "query_wait_timeout") ||
                                                         has(text, "no more connections allowed")));
}

}  // namespace

std::string pgSqlStateIn(const std::string& message) {
  // libpq writes "SEVERITY:  SQLSTATE: text"; the severity may be translated.
  for (size_t at = message.find(":  "); at != std::string::npos; at = message.find(":  ", at + 1)) {
    size_t code = at + 3;
    // Five characters and a colon must still fit, which also keeps the index code + 5 inside the
    // message. A separator that fails this is passed over and the next one tried.
    if (code + 6 > message.size() || message[code + 5] != ':') continue;
    bool valid = true;
    for (size_t i = code; i < code + 5; ++i)
      valid = valid && (std::isdigit(static_cast<unsigned char>(message[i])) || std::isupper(static_cast<unsigned char>(message[i])));
    if (valid) return message.substr(code, 5);
  }
  return "";
}

std::string pgLossWords(const std::string& sqlState) {
  // 57P02: it crashed and restarts; 57P03: it is starting up or shutting
  // down. 57P01 is a shutdown or an administrator's pg_terminate_backend.
  if (sqlState == "57P02" || sqlState == "57P03") return "is restarting; try again in a moment";
  if (sqlState == "57P01") return "ended the connection; try again in a moment";
  // Also the answer for an empty code, as when the connection broke without a farewell.
  return "cannot be reached";
}

Status pgNoAnswer(const std::string& server) { return {kErrIo, at(server) + " does not answer"}; }

Status pgConnectReason(const PgConnectFacts& f) {
  const std::string& m = f.message;
  const std::string state = pgSqlStateIn(m);
  if (state == "57P03") return {kErrIo, at(f.server) + " " + pgLossWords(state)};
  if (state == "28P01") return {kErrAccessDenied, at(f.server) + " refused the password of user " + f.user};
  if (poolIsFull(state, m))
    return {kErrIo, at(f.server) + (state == "53300" ? " has no free connection (too many in use)"
                                                     : " has no free connection (its pool is full)") +
                        "; try again in a moment"};
  // A missing password is noticed by libpq itself, so the message carries no SQLSTATE.
  if (state.empty() && f.needsPassword)
    return {kErrAccessDenied, at(f.server) + " asks for the password of user " + f.user +
                                  ", and none is set (~/.pgpass or PGPASSFILE)"};
  // Takes every code not handled above, so the text checks below see only messages without one.
  if (!state.empty()) return {kErrAccessDenied, at(f.server) + " refused the connection: " + primaryOf(m)};
  // libpq's own texts: the certificate checks of sslmode=verify-ca/verify-full.
  if (has(m, "root certificate file") && has(m, "does not exist"))
    return {kErrAccessDenied, at(f.server) + " cannot be checked: this workstation has no root certificate (" +
                                  quotedAfter(m, "root certificate file") + ")"};
  if (has(m, "could not read root certificate file"))
    return {kErrAccessDenied, at(f.server) + " cannot be checked: the root certificate " +
                                  quotedAfter(m, "root certificate file") + " cannot be read"};
  if (has(m, "certificate verify failed"))
    return {kErrAccessDenied, "the certificate of " + at(f.server) +
                                  " is not one that this workstation's root certificate vouches for"};
  // The message quotes two names; reading after "server certificate for" picks the certificate's,
  // not the host asked for.
  if (has(m, "does not match host name"))
    return {kErrAccessDenied, "the certificate of " + at(f.server) + " is made out to another name (" +
                                  quotedAfter(m, "server certificate for") + ")"};
  if (has(m, "server does not support SSL"))
    return {kErrAccessDenied, at(f.server) + " offers no encrypted connection, which VEK_DATABASE asks for"};
  if (has(m, "timeout expired")) return pgNoAnswer(f.server);
  return {kErrIo, at(f.server) + " cannot be reached"};
}

Status pgServerReason(const std::string& server, const std::string& state, const std::string& primary,
                      bool lockWait) {
  if (state == "23505") return {kErrDuplicateKey, primary};
  // Must precede the plain 57014 test: a cancelled statement means a held file only if it was
  // waiting for that file's lock.
  if (lockWait && (state == "57014" || state == "55P03"))
    return {kErrIo, "the file is in use at another desk and stayed so too long"};
  if (state == "57014") return {kErrIo, at(server) + " took too long to answer"};
  if (state == "42P01" || state == "42703" || state == "3F000") return {kErrNotOurs, primary};
  if (state == "42501") return {kErrAccessDenied, at(server) + " refused: " + primary};
  // A prefix test for the 57P0x family. 57P04, a dropped database, is left to the last line, which
  // quotes the server.
  if (state.rfind("57P0", 0) == 0 && state != "57P04") return {kErrIo, at(server) + " " + pgLossWords(state)};
  if (poolIsFull(state, primary))
    return {kErrIo, at(server) + " has no free connection (its pool is full); try again in a moment"};
  if (state == "53100") return {kErrIo, at(server) + " has a full disk"};
  if (state == "53200") return {kErrIo, at(server) + " is out of memory"};
  // The server's idle_in_transaction_session_timeout, which the session sets to 60000 ms.
  if (state == "25P03") return {kErrIo, at(server) + " ended a hold that lasted too long"};
  return {kErrIo, at(server) + " says: " + primary};
}

}  // namespace vek
