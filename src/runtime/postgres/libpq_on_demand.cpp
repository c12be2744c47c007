// libpq is loaded when the store first calls into it, not when the program
// starts: most offices keep their files in the data directory, and libpq with
// the libraries it brings (TLS, Kerberos, LDAP) added some 8 ms to every
// start. Each libpq function that the store (or a test of it) calls is
// defined here with libpq's own declaration and hands the call on to libpq's
// function; one that is not defined here fails the link until it is.
#include <libpq-fe.h>

#include "runtime/base/on_demand_library.h"
#include "runtime/postgres/pg_store.h"

namespace {

// One library object serves every forwarder below. As a static inside the function it is built at
// the first call, so it is ready even for a call made while other globals are still being
// constructed.
vek::OnDemandLibrary& libpq() {
  static vek::OnDemandLibrary library("libpq.so.5");
  return library;
}

}  // namespace

namespace vek {

// Asks the same library object that the forwarders use, so the answer holds for them too; the
// reason for a failure goes to the caller through why.
bool pgLibraryPresent(std::string* why) { return libpq().present(why); }

}  // namespace vek

using vek::callOnDemand;
using vek::callOnDemandVoid;

extern "C" {

// The pattern of all the forwarders: the template argument supplies the function's type, the
// string is the name to look up, and the value after it is the result when libpq cannot be had.
// The compiler does not compare the string with the function, so the two must be kept alike by
// hand. Null is also what libpq returns when it cannot allocate a connection, so callers need one
// check for both.
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  return callOnDemand<&PQconnectdbParams>(libpq(), "PQconnectdbParams", static_cast<PGconn*>(nullptr), keywords,
                                          values, expand_dbname);
}
PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  return callOnDemand<&PQconnectStartParams>(libpq(), "PQconnectStartParams", static_cast<PGconn*>(nullptr), keywords,
                                             values, expand_dbname);
}
// A failed poll ends a connecting loop; the reading or writing states would send the caller to
// wait on a socket that does not exist.
PostgresPollingStatusType PQconnectPoll(PGconn* conn) {
  return callOnDemand<&PQconnectPoll>(libpq(), "PQconnectPoll", PGRES_POLLING_FAILED, conn);
}
// 0 means no password is wanted, so a library that cannot be loaded does not lead to a password
// prompt.
int PQconnectionNeedsPassword(const PGconn* conn) {
  return callOnDemand<&PQconnectionNeedsPassword>(libpq(), "PQconnectionNeedsPassword", 0, conn);
}
// The list belongs to the caller, who gives it back through PQconninfoFree.
PQconninfoOption* PQconninfo(PGconn* conn) {
  return callOnDemand<&PQconninfo>(libpq(), "PQconninfo", static_cast<PQconninfoOption*>(nullptr), conn);
}
char* PQuser(const PGconn* conn) { return callOnDemand<&PQuser>(libpq(), "PQuser", static_cast<char*>(nullptr), conn); }
char* PQpass(const PGconn* conn) { return callOnDemand<&PQpass>(libpq(), "PQpass", static_cast<char*>(nullptr), conn); }
// 0 is lower than any real version, so a test for a least version fails.
int PQlibVersion(void) { return callOnDemand<&PQlibVersion>(libpq(), "PQlibVersion", 0); }
// Returns the previous setting; the default is also libpq's answer for a null connection.
PGVerbosity PQsetErrorVerbosity(PGconn* conn, PGVerbosity verbosity) {
  return callOnDemand<&PQsetErrorVerbosity>(libpq(), "PQsetErrorVerbosity", PQERRORS_DEFAULT, conn, verbosity);
}
// Returns the receiver that was set before; null here means there is none to put back.
PQnoticeReceiver PQsetNoticeReceiver(PGconn* conn, PQnoticeReceiver proc, void* arg) {
  return callOnDemand<&PQsetNoticeReceiver>(libpq(), "PQsetNoticeReceiver", static_cast<PQnoticeReceiver>(nullptr),
                                            conn, proc, arg);
}
void PQfinish(PGconn* conn) { callOnDemandVoid<&PQfinish>(libpq(), "PQfinish", conn); }
// The same answer as libpq gives for a null connection, so a null from PQconnectdbParams is caught
// by the usual status check.
ConnStatusType PQstatus(const PGconn* conn) {
  return callOnDemand<&PQstatus>(libpq(), "PQstatus", CONNECTION_BAD, conn);
}
// Unknown rather than idle: idle would tell the caller that a live connection stands outside any
// transaction.
PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
  return callOnDemand<&PQtransactionStatus>(libpq(), "PQtransactionStatus", PQTRANS_UNKNOWN, conn);
}
// This text is how a missing library shows up in ordinary error reports. The cast is there because
// libpq declares a plain char*; the literal must not be written to.
char* PQerrorMessage(const PGconn* conn) {
  return callOnDemand<&PQerrorMessage>(libpq(), "PQerrorMessage", const_cast<char*>("libpq is missing"), conn);
}
int PQbackendPID(const PGconn* conn) { return callOnDemand<&PQbackendPID>(libpq(), "PQbackendPID", 0, conn); }
// -1 is libpq's sign for no socket; 0 would be a valid descriptor, usually standard input.
int PQsocket(const PGconn* conn) { return callOnDemand<&PQsocket>(libpq(), "PQsocket", -1, conn); }
int PQserverVersion(const PGconn* conn) { return callOnDemand<&PQserverVersion>(libpq(), "PQserverVersion", 0, conn); }
// Null is also libpq's answer for a parameter it does not know, so callers have to test for it.
const char* PQparameterStatus(const PGconn* conn, const char* paramName) {
  return callOnDemand<&PQparameterStatus>(libpq(), "PQparameterStatus", static_cast<const char*>(nullptr), conn,
                                          paramName);
}
// Cleared before the call, so that a caller who gets null back never reads or frees an unset
// pointer. With libpq loaded, a message placed here must be released with PQfreemem.
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
  if (errmsg) *errmsg = nullptr;
  return callOnDemand<&PQconninfoParse>(libpq(), "PQconninfoParse", static_cast<PQconninfoOption*>(nullptr),
                                        conninfo, errmsg);
}
void PQconninfoFree(PQconninfoOption* connOptions) {
  callOnDemandVoid<&PQconninfoFree>(libpq(), "PQconninfoFree", connOptions);
}
void PQfreemem(void* ptr) { callOnDemandVoid<&PQfreemem>(libpq(), "PQfreemem", ptr); }
PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
  return callOnDemand<&PQsetNoticeProcessor>(libpq(), "PQsetNoticeProcessor", static_cast<PQnoticeProcessor>(nullptr),
                                             conn, proc, arg);
}

// A null result needs no special case: PQresultStatus reads it as a fatal error and PQclear
// accepts it. The other calls below that return a result rely on the same rule.
PGresult* PQexec(PGconn* conn, const char* query) {
  return callOnDemand<&PQexec>(libpq(), "PQexec", static_cast<PGresult*>(nullptr), conn, query);
}
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                       int resultFormat) {
  return callOnDemand<&PQexecParams>(libpq(), "PQexecParams", static_cast<PGresult*>(nullptr), conn, command, nParams,
                                     paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}
PGresult* PQprepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
  return callOnDemand<&PQprepare>(libpq(), "PQprepare", static_cast<PGresult*>(nullptr), conn, stmtName, query,
                                  nParams, paramTypes);
}
PGresult* PQexecPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                         const int* paramLengths, const int* paramFormats, int resultFormat) {
  return callOnDemand<&PQexecPrepared>(libpq(), "PQexecPrepared", static_cast<PGresult*>(nullptr), conn, stmtName,
                                       nParams, paramValues, paramLengths, paramFormats, resultFormat);
}
// The PQsend functions report 1 for sent and 0 for failure, so 0 is the failing value here, unlike
// PQsetnonblocking and PQflush.
int PQsendQuery(PGconn* conn, const char* query) {
  return callOnDemand<&PQsendQuery>(libpq(), "PQsendQuery", 0, conn, query);
}
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat) {
  return callOnDemand<&PQsendQueryParams>(libpq(), "PQsendQueryParams", 0, conn, command, nParams, paramTypes,
                                          paramValues, paramLengths, paramFormats, resultFormat);
}
int PQsendPrepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
  return callOnDemand<&PQsendPrepare>(libpq(), "PQsendPrepare", 0, conn, stmtName, query, nParams, paramTypes);
}
int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                        const int* paramLengths, const int* paramFormats, int resultFormat) {
  return callOnDemand<&PQsendQueryPrepared>(libpq(), "PQsendQueryPrepared", 0, conn, stmtName, nParams, paramValues,
                                            paramLengths, paramFormats, resultFormat);
}
// Null is also how libpq says that no results are left, so a loop that drains results ends at
// once.
PGresult* PQgetResult(PGconn* conn) {
  return callOnDemand<&PQgetResult>(libpq(), "PQgetResult", static_cast<PGresult*>(nullptr), conn);
}
int PQsetSingleRowMode(PGconn* conn) { return callOnDemand<&PQsetSingleRowMode>(libpq(), "PQsetSingleRowMode", 0, conn); }
// 0 means that PQgetResult would not block. A 1 could keep a caller waiting for input that never
// comes.
int PQisBusy(PGconn* conn) { return callOnDemand<&PQisBusy>(libpq(), "PQisBusy", 0, conn); }
// 0 is the failing value, so a read loop stops here and asks for the error message.
int PQconsumeInput(PGconn* conn) { return callOnDemand<&PQconsumeInput>(libpq(), "PQconsumeInput", 0, conn); }
// Here 0 means success, so failure has to be -1.
int PQsetnonblocking(PGconn* conn, int arg) {
  return callOnDemand<&PQsetnonblocking>(libpq(), "PQsetnonblocking", -1, conn, arg);
}
// 0 would claim that everything was sent and 1 that some is still queued; -1 is the error.
int PQflush(PGconn* conn) { return callOnDemand<&PQflush>(libpq(), "PQflush", -1, conn); }
int PQenterPipelineMode(PGconn* conn) {
  return callOnDemand<&PQenterPipelineMode>(libpq(), "PQenterPipelineMode", 0, conn);
}
int PQexitPipelineMode(PGconn* conn) {
  return callOnDemand<&PQexitPipelineMode>(libpq(), "PQexitPipelineMode", 0, conn);
}
int PQpipelineSync(PGconn* conn) { return callOnDemand<&PQpipelineSync>(libpq(), "PQpipelineSync", 0, conn); }
// 0 would mean that the buffers are full and the call should be tried again, which could repeat
// without end; -1 is the error.
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) {
  return callOnDemand<&PQputCopyData>(libpq(), "PQputCopyData", -1, conn, buffer, nbytes);
}
int PQputCopyEnd(PGconn* conn, const char* errormsg) {
  return callOnDemand<&PQputCopyEnd>(libpq(), "PQputCopyEnd", -1, conn, errormsg);
}

// Matches what libpq answers for a null result, which is what the forwarders above hand out when
// the library is absent.
ExecStatusType PQresultStatus(const PGresult* res) {
  return callOnDemand<&PQresultStatus>(libpq(), "PQresultStatus", PGRES_FATAL_ERROR, res);
}
// A string rather than null, so a caller may build a std::string from it without a test.
char* PQresultErrorMessage(const PGresult* res) {
  return callOnDemand<&PQresultErrorMessage>(libpq(), "PQresultErrorMessage", const_cast<char*>(""), res);
}
// Null is also the ordinary answer for a field the error does not carry, so callers must test it
// in either case.
char* PQresultErrorField(const PGresult* res, int fieldcode) {
  return callOnDemand<&PQresultErrorField>(libpq(), "PQresultErrorField", static_cast<char*>(nullptr), res,
                                           fieldcode);
}
char* PQcmdStatus(PGresult* res) { return callOnDemand<&PQcmdStatus>(libpq(), "PQcmdStatus", const_cast<char*>(""), res); }
// With no rows and no columns, loops over a result do not run at all.
int PQntuples(const PGresult* res) { return callOnDemand<&PQntuples>(libpq(), "PQntuples", 0, res); }
int PQnfields(const PGresult* res) { return callOnDemand<&PQnfields>(libpq(), "PQnfields", 0, res); }
char* PQfname(const PGresult* res, int field_num) {
  return callOnDemand<&PQfname>(libpq(), "PQfname", static_cast<char*>(nullptr), res, field_num);
}
// 0 is the invalid type number in PostgreSQL, so it matches no real column type.
Oid PQftype(const PGresult* res, int field_num) {
  return callOnDemand<&PQftype>(libpq(), "PQftype", static_cast<Oid>(0), res, field_num);
}
// Not null, as in libpq, where an SQL NULL does not give a null pointer either; PQgetisnull tells
// the two apart.
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
  return callOnDemand<&PQgetvalue>(libpq(), "PQgetvalue", const_cast<char*>(""), res, tup_num, field_num);
}
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
  return callOnDemand<&PQgetlength>(libpq(), "PQgetlength", 0, res, tup_num, field_num);
}
// 1 marks the value as NULL, so it is not taken for an empty string that was really stored.
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
  return callOnDemand<&PQgetisnull>(libpq(), "PQgetisnull", 1, res, tup_num, field_num);
}
void PQclear(PGresult* res) { callOnDemandVoid<&PQclear>(libpq(), "PQclear", res); }

}  // extern "C"
