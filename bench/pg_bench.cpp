// The database-server store at office scale, on a private PostgreSQL server
// started for the run: the keyed-file operations on 1,000,000 patients next to
// the same statements sent directly with libpq, the patient picker's keys at
// 1,000 and 1,000,000 patients, and the recall search over 1,000,000 patients
// of whom 10% are due. The patient tables are loaded with COPY, once a run.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "key_latency.h"
#include "picker_keys.h"
#include "recalls/recall_search.h"
#include "runtime/base/date.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/screen/runtime.h"
#include "support/pg_cluster.h"
#include "support/test_env.h"

namespace vek {
namespace {

// Loads patients into databases on a private PostgreSQL server and times keyed-file operations and
// the recall search against the same work written with libpq. main has to start the server first,
// since every connection string is taken from it. buildPatients makes the database of a size once
// a run, and the fixtures, the picker and the recall benchmarks all go through it. useDatabase
// then points the runtime's store factory at that database; this is shared state, so it is set
// again before files are opened. The recall benchmarks also share FROM_DATE and TO_DATE, and check
// their result against the rule in lastApptOf.
const int32_t kFirstDay = dateOf(1, 1, 1990);
constexpr int kDueDays = 100;

// Every tenth patient is due: last seen on one of the 100 days from kFirstDay.
int32_t lastApptOf(int64_t id) {
  // Patient 10 was last seen on kFirstDay + 1 and patient 1000 on kFirstDay again. The others fall
  // 1 to 300 days before kFirstDay, as patient 7 does by 8 days, so none of them is due.
  return id % 10 == 0 ? kFirstDay + static_cast<int32_t>((id / 10) % kDueDays)
                      : kFirstDay - 1 - static_cast<int32_t>(id % 300);
}

// Ends the whole run, for errors after which no later figure would mean anything. A failure inside
// a timed loop mostly goes to SkipWithError instead.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "pg_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string conninfoOf(int64_t patients) {
  return PgCluster::get().conninfo() + " dbname=bench_" + std::to_string(patients);
}

void useDatabase(int64_t patients) {
  std::string conninfo = conninfoOf(patients);
  // The lambda holds its own copy of the string, because the factory is called after this function
  // has returned.
  rt().env().setStoreFactory([conninfo] { return std::make_unique<PgStore>(conninfo, currentEnv()); });
}

// The caller owns the connection and closes it with PQfinish.
PGconn* connect(int64_t patients) {
  PGconn* conn = PQconnectdb(conninfoOf(patients).c_str());
  if (PQstatus(conn) != CONNECTION_OK) fail(PQerrorMessage(conn));
  // Makes each commit of this session wait for the log to reach the disk, so the direct side does
  // not gain by a weaker setting.
  PQclear(PQexec(conn, "SET synchronous_commit = on"));
  return conn;
}

// COPY's binary form: one tuple of bytea and bigint fields.
struct CopyTuple {
  std::string bytes;
  // A tuple opens with the number of its fields, and each field is a 32-bit length followed by its
  // bytes. Numbers go high byte first whatever the machine's own order, so a length of 8 is 00 00
  // 00 08.
  explicit CopyTuple(int16_t fields) { int16(fields); }
  void int16(int16_t v) {
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 0xFF);
  }
  void int32(int32_t v) {
    for (int i = 3; i >= 0; --i) bytes += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  }
  void field(const std::string& value) {
    int32(static_cast<int32_t>(value.size()));
    bytes += value;
  }
  void number(int64_t v) {
    int32(8);
    for (int i = 7; i >= 0; --i) bytes += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  }
};

// Folds the ASCII capitals only and leaves other bytes as they are, whatever the locale. The name
// key column holds this form, so direct queries must fold their values too.
std::string folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

// Makes the database bench_N with PATIENT.DAT of N patients.
void buildPatients(int64_t patients) {
  static std::map<int64_t, bool> built;
  if (built[patients]) return;
  // Marked before the work is done, which is enough because a failed load ends the process.
  built[patients] = true;
  std::fprintf(stderr, "pg_bench: loading %lld patients ...\n", static_cast<long long>(patients));
  // The database must exist before the store, whose connection string names it, can create the
  // file in it.
  PgCluster::get().sql("CREATE DATABASE bench_" + std::to_string(patients));
  useDatabase(patients);
  if (PATIENT_DAT.create() != kErrNone) fail(PATIENT_DAT.errorText());
  PGconn* conn = connect(patients);
  PGresult* r = PQexec(conn,
                       "COPY patient_dat(record, memo, \"k_LAST\", \"k_ACCT_ID\", \"k_PAT_ID\") FROM STDIN (FORMAT binary)");
  if (PQresultStatus(r) != PGRES_COPY_IN) fail(PQerrorMessage(conn));
  PQclear(r);
  // The length is given because the signature ends in a zero byte, which a plain C string would
  // lose.
  std::string header("PGCOPY\n\377\r\n\0", 11);
  header.append(8, '\0');  // flags and header extension
  std::string chunk = header;
  std::mt19937 random(7);
  std::string memo(kPatObservSize, ' ');
  PatientRecord rec;
  for (int64_t id = 1; id <= patients; ++id) {
    clearRecord(patientLayout(), reinterpret_cast<uint8_t*>(&rec));
    rec.LAST = madeUpName(random, 2 + static_cast<int>(random() % 3));
    rec.FIRST = madeUpName(random, 2);
    rec.SEX = (id % 2) ? "F" : "M";
    rec.ADDRESS = std::to_string(id % 900 + 1) + " ELM STREET";
    rec.CITY = "SPRINGFIELD";
    rec.STATE = "IL";
    rec.ZIP = 62704;
    (void)rec.ACCT_ID.set(1000 + id / 2);
    rec.LAST_APPT = lastApptOf(id);
    (void)rec.PAT_ID.set(id);
    // The fields must come in the order of the COPY column list, and the 5 must match their
    // number.
    CopyTuple t(5);
    t.field(std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
    t.field(memo);
    // The name is filled with blanks to the full width of its field before folding: SMITH becomes
    // smith and 11 blanks. Keys of one width compare as the padded names do.
    t.field(folded(rec.LAST.text() + std::string(sizeof rec.LAST.bytes - rec.LAST.text().size(), ' ')));
    t.number(rec.ACCT_ID.get());
    t.number(id);
    chunk += t.bytes;
    // Sends about 1 MiB at a time, so the load never sits in memory whole. The last patient sends
    // what is left, so there must be at least one patient for anything to be sent.
    if (chunk.size() > (1 << 20) || id == patients) {
      // A field count of -1 marks the end of the binary data.
      if (id == patients) chunk += std::string("\xFF\xFF", 2);
      if (PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) != 1) fail(PQerrorMessage(conn));
      chunk.clear();
    }
  }
  if (PQputCopyEnd(conn, nullptr) != 1) fail(PQerrorMessage(conn));
  // Errors in the rows show up in this final result, not in the calls that sent them.
  r = PQgetResult(conn);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(PQerrorMessage(conn));
  PQclear(r);
  // COPY goes past the store, so the record count the store keeps has to be set by hand. ANALYZE
  // gives the planner statistics on the new rows before the first query is planned.
  std::string count = "UPDATE patient_dat_meta SET number = " + std::to_string(patients) +
                      " WHERE name = 'records'; ANALYZE patient_dat";
  PQclear(PQexec(conn, count.c_str()));
  PQfinish(conn);
  // The rows were made by hand here; the store's own check must find nothing wrong with them
  // before they are timed.
  if (!vek::PgStore(conninfoOf(patients), vek::currentEnv()).check("PATIENT.DAT", patientLayout()).empty()) fail("the loaded PATIENT.DAT does not check");
}

// ---- The keyed-file operations, ours and direct ----------------------------

// Binary parameters and results, as the store sends them.
struct Direct {
  explicit Direct(int64_t patients) : conn(connect(patients)) {}
  ~Direct() { PQfinish(conn); }
  // Prepares a statement the first time its text is seen, under the names d0, d1 and so on, and
  // afterwards sends only the values. The caller must PQclear the result. The types count only at
  // the first call for a text.
  PGresult* run(const std::string& sql, const std::vector<std::string>& values, const std::vector<Oid>& types) {
    auto it = names.find(sql);
    if (it == names.end()) {
      std::string name = "d" + std::to_string(names.size());
      PQclear(PQprepare(conn, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data()));
      it = names.emplace(sql, name).first;
    }
    std::vector<const char*> v;
    std::vector<int> lengths, formats;
    for (const std::string& s : values) {
      // Only pointers are gathered, so values must live until the call returns. The lengths are
      // needed because binary values may contain zero bytes.
      v.push_back(s.data());
      lengths.push_back(static_cast<int>(s.size()));
      formats.push_back(1);
    }
    // The closing 1 asks for binary results, which int8At and copyRow depend on.
    return PQexecPrepared(conn, it->second.c_str(), static_cast<int>(v.size()), v.data(), lengths.data(),
                          formats.data(), 1);
  }
  PGconn* conn;
  std::map<std::string, std::string> names;
};

// The binary form of a bigint, high byte first: 258 gives six zero bytes, then 01 02.
std::string int8(int64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * (7 - i)));
  return s;
}

int64_t int8At(PGresult* r, int row, int column) {
  // Read as unsigned bytes, since a signed char above 127 would spread its sign over the bytes
  // already gathered. The column must be a bigint that is not null.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, column));
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}

constexpr Oid kBytea = 17, kInt8 = 20;
// The quotes keep the capitals, as PostgreSQL folds unquoted names to lower case. This is also the
// sort order of the name key.
const char kNameCols[] = "\"k_LAST\", \"k_ACCT_ID\", \"k_PAT_ID\"";

// Hands its argument back so that the load can run inside Fixture's initializer list.
int64_t built(int64_t patients) {
  buildPatients(patients);
  return patients;
}

struct Fixture {
  // Members are initialized in the order they are declared. count comes first, so the database is
  // loaded before direct connects to it.
  explicit Fixture(int64_t n) : count(built(n)), file(patientLayout(), &rec, memo), direct(n) {
    // buildPatients does not set the store for a size loaded earlier, so it is set here before
    // open().
    useDatabase(n);
    if (file.open() != kErrNone) fail(file.errorText());
  }
  int64_t count;
  PatientRecord rec;
  char memo[kPatObservSize];
  KeyedFile file;
  Direct direct;
  std::mt19937_64 random{42};
};

// Keeps one fixture for each size until the process ends. The first call loads and connects, so
// benchmarks make it before their timed loop.
Fixture& fixture(int64_t n) {
  static std::map<int64_t, std::unique_ptr<Fixture>> all;
  auto& f = all[n];
  if (!f) f = std::make_unique<Fixture>(n);
  return *f;
}

// What a direct read copies out: the record and the memo.
void copyRow(PGresult* r, Fixture& f) {
  // Needs a result with a row 0 and with recno, record and memo as its first columns. The bytes
  // belong to the result, so they are copied before PQclear.
  std::memcpy(&f.rec, PQgetvalue(r, 0, 1), sizeof f.rec);
  std::memcpy(f.memo, PQgetvalue(r, 0, 2), kPatObservSize);
}

void BM_GetByKey_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    (void)f.rec.PAT_ID.set(1 + static_cast<int64_t>(f.random() % static_cast<uint64_t>(f.count)));
    if (!f.file.get(PAT_PAT_KEY)) state.SkipWithError("get failed");
  }
}

void BM_GetByKey_Direct(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  std::string sql = "SELECT recno, record, memo FROM \"patient_dat\" WHERE (\"k_PAT_ID\") = ($1) ORDER BY recno LIMIT 1";
  for (auto _ : state) {
    PGresult* r = f.direct.run(sql, {int8(1 + static_cast<int64_t>(f.random() % static_cast<uint64_t>(f.count)))}, {kInt8});
    if (PQntuples(r) != 1) state.SkipWithError("no row");
    copyRow(r, f);
    PQclear(r);
  }
}

void BM_Step_Ours(benchmark::State& state, bool forward) {
  Fixture& f = fixture(state.range(0));
  f.file.clear();
  f.rec.LAST = "M";
  f.file.setOrderAt(PAT_NAME_KEY);
  for (auto _ : state)
    if (!(forward ? f.file.next() : f.file.previous())) f.file.setOrderAt(PAT_NAME_KEY);
}

// The walk written directly with libpq, as fast as it goes: the key order
// read in batches of kDirectBatch records (as many as the store reads ahead
// at most), each batch by one named prepared statement from the place of the
// last record read, and the record and memo of each copied out in turn.
constexpr int kDirectBatch = 1024;

void BM_Step_Direct(benchmark::State& state, bool forward) {
  Fixture& f = fixture(state.range(0));
  const int batchSize = kDirectBatch;
  std::string cols = kNameCols;
  // The first comparison bounds the three sorted columns; the second adds recno and drops the
  // record read last. PAT_ID differs for each loaded patient, so the three columns already give
  // one fixed order.
  std::string sql = "SELECT recno, record, memo, " + cols + " FROM \"patient_dat\" WHERE (" + cols +
                    (forward ? ") >= ($1, $2, $3) AND (" : ") <= ($1, $2, $3) AND (") + cols +
                    (forward ? ", recno) > ($1, $2, $3, $4) ORDER BY \"k_LAST\", \"k_ACCT_ID\", \"k_PAT_ID\" LIMIT "
                             : ", recno) < ($1, $2, $3, $4) ORDER BY \"k_LAST\" DESC, \"k_ACCT_ID\" DESC, "
                               "\"k_PAT_ID\" DESC LIMIT ") +
                    std::to_string(batchSize);
  // Lower case and 16 bytes wide, like the stored key.
  std::string last = "m               ";
  int64_t acct = 0, id = 0, recno = 0;
  PGresult* batch = nullptr;
  int row = 0;
  for (auto _ : state) {
    // Only a round that finds the batch used up asks the server: after a full batch of 1,024 rows
    // that is one round in 1,024. PQclear accepts the null of the first round.
    if (!batch || row == PQntuples(batch)) {
      PQclear(batch);
      batch = f.direct.run(sql, {last, int8(acct), int8(id), int8(recno)}, {kBytea, kInt8, kInt8, kInt8});
      row = 0;
      if (PQntuples(batch) == 0) {  // the end of the order: from the start again
        last = "m               ", acct = id = recno = 0;
        // This round reads no record. The batch is empty and row is 0, so the next round asks the
        // server again from the start value.
        continue;
      }
    }
    std::memcpy(&f.rec, PQgetvalue(batch, row, 1), sizeof f.rec);
    std::memcpy(f.memo, PQgetvalue(batch, row, 2), kPatObservSize);
    // The place is noted for each row, but only that of a batch's last row serves, as the start of
    // the next query.
    recno = int8At(batch, row, 0);
    last.assign(PQgetvalue(batch, row, 3), static_cast<size_t>(PQgetlength(batch, row, 3)));
    acct = int8At(batch, row, 4);
    id = int8At(batch, row, 5);
    ++row;
  }
  // Frees the batch the loop stopped in.
  PQclear(batch);
}

void BM_Next_Ours(benchmark::State& state) { BM_Step_Ours(state, true); }
void BM_Next_Direct(benchmark::State& state) { BM_Step_Direct(state, true); }
void BM_Previous_Ours(benchmark::State& state) { BM_Step_Ours(state, false); }
void BM_Previous_Direct(benchmark::State& state) { BM_Step_Direct(state, false); }

void BM_SetOrderAtAndRead_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    f.file.clear();
    f.rec.LAST = std::string(1, kConsonants[f.random() % (sizeof kConsonants - 1)]) + kVowels[f.random() % 5];
    f.file.setOrderAt(PAT_NAME_KEY);
    // Any record at or after the two letters will do, so finding none is an error.
    if (!f.file.next()) state.SkipWithError("nothing found");
  }
}

void BM_SetOrderAtAndRead_Direct(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  std::string cols = kNameCols;
  // With zeros for account, patient and recno the search begins ahead of the records that have
  // exactly this name.
  std::string sql = "SELECT recno, record, memo, " + cols + " FROM \"patient_dat\" WHERE (" + cols +
                    ") >= ($1, $2, $3) AND (" + cols +
                    ", recno) > ($1, $2, $3, $4) ORDER BY \"k_LAST\", \"k_ACCT_ID\", \"k_PAT_ID\" LIMIT 1";
  for (auto _ : state) {
    std::string name = folded(std::string(1, kConsonants[f.random() % (sizeof kConsonants - 1)]) + kVowels[f.random() % 5]);
    // The direct side has to give the key its stored form, folded and 16 bytes wide; the other
    // side just sets LAST in the record.
    name.resize(16, ' ');
    PGresult* r = f.direct.run(sql, {name, int8(0), int8(0), int8(0)}, {kBytea, kInt8, kInt8, kInt8});
    if (PQntuples(r) != 1) state.SkipWithError("nothing found");
    copyRow(r, f);
    PQclear(r);
  }
}

void BM_Records_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(f.file.records());
}

void BM_Records_Direct(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    PGresult* r = f.direct.run("SELECT number FROM \"patient_dat_meta\" WHERE name = 'records'", {}, {});
    benchmark::DoNotOptimize(int8At(r, 0, 0));
    PQclear(r);
  }
}

// Adds inside a transaction that is rolled back, so the file stays as built.
void BM_Add_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  int64_t id = f.count + 1;
  // The adds stay in one hold, and abandonHold drops them. That is why each run can start at count
  // + 1 again without meeting an id already there.
  f.file.hold();
  for (auto _ : state) {
    f.file.clear();
    f.rec.LAST = "NEWCOMER";
    (void)f.rec.PAT_ID.set(id++);
    if (!f.file.add()) state.SkipWithError(f.file.errorText().c_str());
  }
  f.file.abandonHold();
}

void BM_Add_Direct(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  // Under a hold, as the store writes then: the file's lock is taken once.
  std::string sql =
      "INSERT INTO \"patient_dat\"(record, memo, \"k_LAST\", \"k_ACCT_ID\", \"k_PAT_ID\") VALUES($1, $2, $3, $4, $5) "
      "ON CONFLICT DO NOTHING RETURNING recno";
  int64_t id = f.count + 1;
  // The row lock lasts until the ROLLBACK below. A hold still open on the same file would keep
  // this waiting, so BM_Add_Ours must have ended its own.
  PQclear(PQexec(f.direct.conn, "BEGIN; SELECT 1 FROM patient_dat_meta WHERE name = 'records' FOR UPDATE"));
  for (auto _ : state) {
    clearRecord(patientLayout(), reinterpret_cast<uint8_t*>(&f.rec));
    f.rec.LAST = "NEWCOMER";
    (void)f.rec.PAT_ID.set(id);
    std::memset(f.memo, ' ', kPatObservSize);
    PGresult* r = f.direct.run(sql,
                               {std::string(reinterpret_cast<const char*>(&f.rec), sizeof f.rec),
                                std::string(f.memo, kPatObservSize), folded(std::string(f.rec.LAST.bytes, 16)), int8(0),
                                int8(id++)},
                               {kBytea, kBytea, kBytea, kInt8, kInt8});
    // On a conflict the insert returns no row and no error, so the row count is what shows that
    // the record went in.
    if (PQntuples(r) != 1) state.SkipWithError(PQresultErrorMessage(r));
    PQclear(r);
  }
  PQclear(PQexec(f.direct.conn, "ROLLBACK"));
}

// ---- The picker's keys --------------------------------------------------------

// The picker on the server's PATIENT.DAT.
void openServerPatients(int64_t patients) {
  buildPatients(patients);
  // Set here as well because buildPatients returns early for a size already loaded.
  useDatabase(patients);
  if (PATIENT_DAT.open() != kErrNone) fail(PATIENT_DAT.errorText());
}

// The constant is there for its initializer, which registers the picker's benchmarks before main
// runs.
[[maybe_unused]] const bool kPickerKeys = registerPickerKeys("BM_Picker_", openServerPatients, {1000, 1000000});

// ---- The recall search --------------------------------------------------------

void BM_RecallSearch(benchmark::State& state) {
  int64_t patients = state.range(0);
  // Comes first because it resets the runtime, on whose environment useDatabase then sets the
  // store.
  installScriptedTerminal(dateOf(7, 1, 1990));
  buildPatients(patients);
  useDatabase(patients);
  if (!PATIENT_DAT.isOpen() && PATIENT_DAT.open() != kErrNone) fail(PATIENT_DAT.errorText());
  for (auto _ : state) {
    state.PauseTiming();
    // Each round starts from a new, empty RECALLS.DAT, since recalls left by the round before
    // would change the work and the number added. The file is closed before its table is dropped.
    RECALLS_DAT.close();
    vek::PgStore(conninfoOf(patients), vek::currentEnv()).drop("RECALLS.DAT");
    if (RECALLS_DAT.create() != kErrNone || RECALLS_DAT.open() != kErrNone) fail(RECALLS_DAT.errorText());
    FROM_DATE = kFirstDay;
    // Both ends count, so the range is the 100 days that lastApptOf gives the due patients.
    TO_DATE = kFirstDay + kDueDays - 1;
    state.ResumeTiming();
    int64_t added = markDueRecalls([](int64_t, int64_t) {});
    // Every tenth patient is due: 100,000 of 1,000,000.
    if (added != patients / 10) state.SkipWithError("not every due patient was marked");
  }
  RECALLS_DAT.close();
  PATIENT_DAT.close();
}

// The same search written directly with libpq, as fast as it goes: under the
// lock of RECALLS.DAT the patients with a recall read by one statement, the
// patients streamed by one statement in PAT_ID order on a second connection,
// and the adds sent in pipelines of 1,000, in one transaction.
int64_t directSearch(PGconn* patients, PGconn* recalls) {
  // Checks a result and frees it; any other status ends the run.
  auto ok = [](PGresult* r, ExecStatusType want, PGconn* c) {
    if (PQresultStatus(r) != want) fail(std::string("direct search: ") + PQerrorMessage(c));
    PQclear(r);
  };
  ok(PQexec(recalls, "BEGIN"), PGRES_COMMAND_OK, recalls);
  // Holds the count's row until COMMIT, so another writer that takes this lock cannot add a recall
  // between the read below and the adds.
  ok(PQexec(recalls, "SELECT 1 FROM recalls_dat_meta WHERE name = 'records' FOR UPDATE"), PGRES_TUPLES_OK, recalls);
  // Sent with parameters, though there are none, because that call can ask for binary results. The
  // sort is what lets binary_search work on marked.
  PGresult* r = PQexecParams(recalls, "SELECT \"k_PAT_ID\" FROM recalls_dat ORDER BY \"k_PAT_ID\"", 0, nullptr,
                             nullptr, nullptr, nullptr, 1);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) fail(PQerrorMessage(recalls));
  std::vector<int64_t> marked;
  for (int i = 0; i < PQntuples(r); ++i) marked.push_back(int8At(r, i, 0));
  PQclear(r);
  ok(PQprepare(recalls, "add",
               "INSERT INTO recalls_dat(record, memo, \"k_PAT_ID\", \"k_DATE\") VALUES($1, NULL, $2, $3) "
               "ON CONFLICT DO NOTHING RETURNING recno",
               3, std::vector<Oid>{kBytea, kInt8, kInt8}.data()),
     PGRES_COMMAND_OK, recalls);
  int64_t added = 0, waiting = 0;
  // Ends a pipeline and reads all its answers. An insert that went in returns one row and one that
  // met a conflict returns none, so added counts real adds only. The sync does not commit, because
  // the BEGIN above is still open.
  auto drain = [&] {
    PQpipelineSync(recalls);
    for (;;) {
      PGresult* answer = PQgetResult(recalls);
      // In a pipeline a null ends the answers of one statement, not of all; only the sync result
      // ends the loop.
      if (!answer) continue;
      ExecStatusType st = PQresultStatus(answer);
      if (st == PGRES_TUPLES_OK) added += PQntuples(answer);
      PQclear(answer);
      if (st == PGRES_PIPELINE_SYNC) break;
      if (st != PGRES_TUPLES_OK) fail(std::string("direct add: ") + PQerrorMessage(recalls));
    }
    waiting = 0;
  };
  PQenterPipelineMode(recalls);
  // Single-row mode must be asked for right after sending, before any result is read. Without it
  // libpq would gather all the patients in memory before giving out the first.
  if (!PQsendQueryParams(patients, "SELECT record, \"k_PAT_ID\" FROM patient_dat ORDER BY \"k_PAT_ID\"", 0,
                         nullptr, nullptr, nullptr, nullptr, 1) ||
      !PQsetSingleRowMode(patients))
    fail(PQerrorMessage(patients));
  const size_t lastAppt = offsetof(PatientRecord, LAST_APPT);
  while (PGresult* row = PQgetResult(patients)) {
    if (PQresultStatus(row) == PGRES_SINGLE_TUPLE) {
      int32_t last;
      // Only the date is taken out of the stored record. memcpy is used since the bytes in a
      // result need not be aligned for an int32_t.
      std::memcpy(&last, PQgetvalue(row, 0, 0) + lastAppt, sizeof last);
      int64_t id = int8At(row, 0, 1);
      // A date of 0 is passed over whatever the range, and so is a patient who already has a
      // recall.
      if (last != 0 && last >= FROM_DATE && last <= TO_DATE && !std::binary_search(marked.begin(), marked.end(), id)) {
        RecallRecord rcl;
        (void)rcl.PAT_ID.set(id);
        rcl.DATE = last;
        // The order follows the parameters of the prepared add: record, patient, date. The key
        // columns repeat the record's own values.
        std::string values[] = {std::string(reinterpret_cast<const char*>(&rcl), sizeof rcl), int8(id), int8(last)};
        const char* v[] = {values[0].data(), values[1].data(), values[2].data()};
        int lengths[] = {static_cast<int>(sizeof rcl), 8, 8}, formats[] = {1, 1, 1};
        if (!PQsendQueryPrepared(recalls, "add", 3, v, lengths, formats, 1)) fail(PQerrorMessage(recalls));
        // Reading the answers every 1,000 adds bounds how many pile up; with sending alone, client
        // and server could end up each waiting for the other to read.
        if (++waiting == 1000) drain();
      }
    } else if (PQresultStatus(row) != PGRES_TUPLES_OK) {
      fail(std::string("direct scan: ") + PQerrorMessage(patients));
    }
    PQclear(row);
  }
  // Sends the last, partly filled pipeline. With 100,000 adds nothing is left over and this is
  // skipped.
  if (waiting) drain();
  // Possible only once every answer is read, and needed because PQexec is refused in pipeline
  // mode.
  PQexitPipelineMode(recalls);
  // These inserts go past the store, so its record count is raised here, in the same transaction
  // as the adds.
  std::string count = "UPDATE recalls_dat_meta SET number = number + " + std::to_string(added) +
                      " WHERE name = 'records'";
  ok(PQexec(recalls, count.c_str()), PGRES_COMMAND_OK, recalls);
  ok(PQexec(recalls, "COMMIT"), PGRES_COMMAND_OK, recalls);
  return added;
}

void BM_RecallSearch_Direct(benchmark::State& state) {
  int64_t patients = state.range(0);
  buildPatients(patients);
  useDatabase(patients);
  // One connection serves all rounds: directSearch reads its query to the end and leaves it idle.
  PGconn* scan = connect(patients);
  for (auto _ : state) {
    state.PauseTiming();
    RECALLS_DAT.close();
    vek::PgStore(conninfoOf(patients), vek::currentEnv()).drop("RECALLS.DAT");
    if (RECALLS_DAT.create() != kErrNone) fail(RECALLS_DAT.errorText());
    // New for each round, because directSearch prepares a statement named add and a session
    // refuses the same name twice. Connecting is kept out of the timing.
    PGconn* recalls = connect(patients);
    FROM_DATE = kFirstDay;
    TO_DATE = kFirstDay + kDueDays - 1;
    state.ResumeTiming();
    int64_t added = directSearch(scan, recalls);
    state.PauseTiming();
    PQfinish(recalls);
    state.ResumeTiming();
    if (added != patients / 10) state.SkipWithError("not every due patient was marked");
  }
  PQfinish(scan);
}

// Five runs of each operation, ours and direct, which the report runs in a
// random order and takes the median of, so that neither side warms the
// server's cache for the other.
void interleaved(benchmark::internal::Benchmark* b) { b->Arg(1000000)->Repetitions(5)->MinTime(0.2); }

BENCHMARK(BM_GetByKey_Ours)->Apply(interleaved);
BENCHMARK(BM_GetByKey_Direct)->Apply(interleaved);
BENCHMARK(BM_Next_Ours)->Apply(interleaved);
BENCHMARK(BM_Next_Direct)->Apply(interleaved);
BENCHMARK(BM_Previous_Ours)->Apply(interleaved);
BENCHMARK(BM_Previous_Direct)->Apply(interleaved);
BENCHMARK(BM_SetOrderAtAndRead_Ours)->Apply(interleaved);
BENCHMARK(BM_SetOrderAtAndRead_Direct)->Apply(interleaved);
BENCHMARK(BM_Records_Ours)->Apply(interleaved);
BENCHMARK(BM_Records_Direct)->Apply(interleaved);
BENCHMARK(BM_Add_Ours)->Apply(interleaved);
BENCHMARK(BM_Add_Direct)->Apply(interleaved);
// Three runs each, of which the report takes the median.
BENCHMARK(BM_RecallSearch)->Arg(1000000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecallSearch_Direct)->Arg(1000000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek

// Has its own main because the server must be running, and its settings known, before any
// benchmark asks for a connection.
int main(int argc, char** argv) {
  vek::installTestEnv();
  // The server as an office runs it: every commit on the disk.
  vek::PgCluster::startDurable();
  if (!vek::PgCluster::get().up()) {
    // A machine without a server ends with 0, so the benchmark counts as skipped rather than
    // failed.
    std::printf("pg_bench: skipped, no private PostgreSQL server (%s)\n", vek::PgCluster::get().why().c_str());
    return 0;
  }
  // What the server was asked to be, as it says it is.
  std::string settings;
  for (const char* name : {"fsync", "full_page_writes", "synchronous_commit"}) {
    // The answer is text ending in a newline, which is cut off so that the settings join into one
    // line, such as fsync=on, full_page_writes=on.
    std::string value = vek::PgCluster::get().sql(std::string("SHOW ") + name);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    settings += std::string(settings.empty() ? "" : ", ") + name + "=" + value;
  }
  std::printf("pg_bench: server %s\n", settings.c_str());
  // Written out now so that the line stands ahead of the results even when output goes to a file.
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
