// The words for libpq's and the server's failures, from the exact texts
// libpq 15 gives (verbose, so with the SQLSTATE), including a server whose
// messages are in German: the cause is read from codes and libpq's own words.
#include <gtest/gtest.h>

#include "runtime/postgres/pg_reasons.h"

namespace vek {
namespace {

// Feeds fixed failure texts and SQLSTATE codes to the two functions that turn them into a Status,
// and compares both the error code and the complete wording. No server is contacted. The first
// test covers failures to connect, where the cause has to be found in the message; the second
// covers failed statements, where the SQLSTATE is handed over separately. Because the texts are
// compared for equality, changing a word in those functions means changing the row here too.
TEST(PgReasonsTest, AConnectionThatFailedIsToldByItsCause) {
  // The prefix libpq puts before the reason. One row repeats it to imitate two attempts in a
  // single message.
  const std::string at = "connection to server at \"db1\" (10.0.0.5), port 5432 failed: ";
  const struct {
    std::string message;
    // An input, true only in the row where no password was supplied.
    bool needsPassword;
    // Rows for a server that is unreachable, full, restarting or silent expect kErrIo; those about
    // certificates, encryption, passwords or a missing database expect kErrAccessDenied.
    int code;
    std::string words;
  } cases[] = {
      {"connection to server on socket \"/none/.s.PGSQL.5432\" failed: No such file or directory\n\tIs the server "
       "running locally and accepting connections on that socket?\n",
       false, kErrIo, "the database server at db1 cannot be reached"},
      {at + "Connection refused\n\tIs the server running on that host and accepting TCP/IP connections?\n", false,
       kErrIo, "the database server at db1 cannot be reached"},
      {at + "root certificate file \"/home/desk/.postgresql/root.crt\" does not exist\nEither provide the file or "
            "change sslmode to disable server certificate verification.\n",
       false, kErrAccessDenied,
       "the database server at db1 cannot be checked: this workstation has no root certificate "
       "(/home/desk/.postgresql/root.crt)"},
      {at + "SSL error: certificate verify failed\n", false, kErrAccessDenied,
       "the certificate of the database server at db1 is not one that this workstation's root certificate vouches for"},
      {at + "server certificate for \"db2.office.lan\" does not match host name \"db1\"\n", false, kErrAccessDenied,
       "the certificate of the database server at db1 is made out to another name (db2.office.lan)"},
      {at + "server does not support SSL, but SSL was required\n", false, kErrAccessDenied,
       "the database server at db1 offers no encrypted connection, which VEK_DATABASE asks for"},
      // Tried twice (sslmode=prefer): the reason once, not libpq's text twice.
      {at + "FATAL:  28P01: password authentication failed for user \"vek\"\nLOCATION:  auth_failed, auth.c:326\n" + at +
           "FATAL:  28P01: password authentication failed for user \"vek\"\n",
       false, kErrAccessDenied, "the database server at db1 refused the password of user vek"},
      {at + "SCHWERWIEGEND:  28P01: Passwort-Authentifizierung für Benutzer »vek« fehlgeschlagen\n", false,
       kErrAccessDenied, "the database server at db1 refused the password of user vek"},
      {at + "fe_sendauth: no password supplied\n", true, kErrAccessDenied,
       "the database server at db1 asks for the password of user vek, and none is set (~/.pgpass or PGPASSFILE)"},
      {at + "FATAL:  53300: sorry, too many clients already\n", false, kErrIo,
       "the database server at db1 has no free connection (too many in use); try again in a moment"},
      {at + "FATAL:  08P01: no more connections allowed (max_client_conn)\n", false, kErrIo,
       "the database server at db1 has no free connection (its pool is full); try again in a moment"},
      {at + "FATAL:  57P03: the database system is starting up\n", false, kErrIo,
       "the database server at db1 is restarting; try again in a moment"},
      {at + "FATAL:  3D000: database \"vek\" does not exist\nLOCATION:  InitPostgres, postinit.c:885\n", false,
       kErrAccessDenied, "the database server at db1 refused the connection: database \"vek\" does not exist"},
      {at + "timeout expired\n", false, kErrIo, "the database server at db1 does not answer"},
  };
  for (const auto& c : cases) {
    // The host and user are passed in beside the message, because the message may lack them: the
    // socket row never mentions db1 and the row without a password names no user, yet the expected
    // words do.
    Status s = pgConnectReason(PgConnectFacts{"db1", "vek", c.message, c.needsPassword});
    // The message is printed on failure because the rows have no names of their own.
    EXPECT_EQ(s.code, c.code) << c.message;
    EXPECT_EQ(s.text, c.words) << c.message;
  }
}

// The code decides the wording here, with one exception: 57014 stands in two rows, and the
// lockWait flag chooses between a file held at another desk and a server that was too slow.
TEST(PgReasonsTest, AStatementThatFailedIsToldByItsSqlState) {
  const struct {
    const char* state;
    bool lockWait;
    int code;
    std::string words;
  } cases[] = {
      {"57014", true, kErrIo, "the file is in use at another desk and stayed so too long"},
      {"57014", false, kErrIo, "the database server at db1 took too long to answer"},
      {"57P01", false, kErrIo, "the database server at db1 ended the connection; try again in a moment"},
      {"57P03", false, kErrIo, "the database server at db1 is restarting; try again in a moment"},
      {"53100", false, kErrIo, "the database server at db1 has a full disk"},
      {"08P01", false, kErrIo, "the database server at db1 has no free connection (its pool is full); try again in a moment"},
      {"42501", false, kErrAccessDenied, "the database server at db1 refused: query_wait_timeout"},
      {"XX000", false, kErrIo, "the database server at db1 says: query_wait_timeout"},
  };
  for (const auto& c : cases) {
    // The same server text goes in with every row, but only 42501 and XX000 expect it back. The
    // other rows thus show that a known state replaces the server's words with the program's own.
    Status s = pgServerReason("db1", c.state, "query_wait_timeout", c.lockWait);
    // Both 57014 rows print the same state on failure, so the compared texts are what tells them
    // apart.
    EXPECT_EQ(s.code, c.code) << c.state;
    EXPECT_EQ(s.text, c.words) << c.state;
  }
}

}  // namespace
}  // namespace vek
