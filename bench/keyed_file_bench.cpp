// The cost of the keyed-file layer over SQLite itself: each operation the
// patient picker and the recall list use, on PATIENT.DAT files of 10,000 and
// 1,000,000 patients, next to the same statement written directly on SQLite.
// The files are built once into /tmp and kept for later runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "build_progress.h"
#include "data/data_files.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/keyed/keyed_store.h"

namespace vek {
namespace {

// Times keyed-file operations on PATIENT.DAT beside hand-written SQL that does the same work on a
// second connection to the same file. fixture() builds or reuses the file of a given size and
// keeps both connections open for the life of the process, so opening and building stay outside
// the timed loops. The benchmarks of one size share the record and memo buffers, the random
// generator and the keyed file's place in its order, so a benchmark that depends on a key or a
// place sets it before it reads. The add benchmarks undo their inserts, which keeps the file as
// built for the benchmarks and runs that follow.
const char* const kNames[] = {"SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "GARCIA", "MILLER", "DAVIS",
                              "WILSON", "TAYLOR", "CLARK", "LEWIS", "WALKER", "YOUNG", "KING", "HILL"};

// 16 and 5003 share no factor, so a name comes back only after 80,048 patients: 1 and 80,049 are
// both JOHNSON1. Among 1,000,000 patients up to 13 share a name, and the account and patient
// number settle their order.
std::string lastName(int64_t i) { return std::string(kNames[i % 16]) + std::to_string(i % 5003); }

// Builds dir/PATIENT.DAT with `count` patients (PAT_ID 1..count) once.
std::string patientFile(int64_t count) {
  std::string dir = "/tmp/vek-bench-" + std::to_string(count);
  std::string path = dir + "/PATIENT.DAT";
  struct stat st;
  // The marker is the last thing a build writes. A directory without it holds a broken build,
  // whose file is removed below and made again.
  if (::stat((dir + "/complete").c_str(), &st) == 0) return dir;
  BuildProgress progress(path, count);
  ::mkdir(dir.c_str(), 0755);
  std::remove(path.c_str());
  currentEnv().setDataDirectory(dir);
  PatientRecord rec;
  KeyedFile file(patientLayout(), &rec);
  // create() lays out the tables through the keyed-file layer; the rows then go in over a plain
  // SQLite connection, which needs the tables to be there.
  if (file.create() != kErrNone) std::abort();

  int rc = SQLITE_OK;
  SqliteDb owned = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
  sqlite3* db = owned.get();
  // One transaction and no flushing make the load quick. A crash could spoil the file, but then
  // the marker is missing and the next run builds it again.
  sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
  SqliteStatement statement =
      prepareSqlite(db, "INSERT INTO vek_records(record, memo, f_LAST, f_ACCT_ID, f_PAT_ID) VALUES(?1, ?2, ?3, ?4, ?5)");
  sqlite3_stmt* insert = statement.get();
  std::string memo(kPatObservSize, ' ');
  for (int64_t i = 1; i <= count; ++i) {
    progress.at(i);
    // The struct is stored byte for byte, so the fields not set below must be cleared too.
    clearRecord(patientLayout(), reinterpret_cast<uint8_t*>(&rec));
    rec.LAST = lastName(i);
    rec.FIRST = "ANN";
    (void)rec.ACCT_ID.set(i / 3);
    (void)rec.PAT_ID.set(i);
    // SQLITE_STATIC makes no copy: rec and memo have to stay in place and unchanged until the step
    // is done.
    sqlite3_bind_blob(insert, 1, &rec, sizeof rec, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, memo.data(), static_cast<int>(memo.size()), SQLITE_STATIC);
    // The key is bound at its full 16 bytes, padding included; the direct walks start from a value
    // of the same width.
    sqlite3_bind_text(insert, 3, rec.LAST.bytes, 16, SQLITE_STATIC);
    // The key columns repeat fields of the record blob and must agree with them. With i / 3,
    // patients 3, 4 and 5 share account 1.
    sqlite3_bind_int64(insert, 4, rec.ACCT_ID.get());
    sqlite3_bind_int64(insert, 5, i);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  // The statement goes before its connection, because SQLite cannot finish closing a connection
  // that still has statements.
  statement.reset();
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  owned.reset();
  std::fclose(std::fopen((dir + "/complete").c_str(), "w"));
  return dir;
}

// One file opened both ways.
struct Fixture {
  // The file works on rec and memo, the same buffers the direct reads copy into.
  explicit Fixture(int64_t n) : count(n), file(patientLayout(), &rec, memo) {
    // patientFile leaves the data directory alone when the file already exists, so it is set here
    // in either case, before open().
    currentEnv().setDataDirectory(patientFile(n));
    if (file.open() != kErrNone) std::abort();
    int rc = SQLITE_OK;
    owned = openSqlite(currentEnv().dataDirectory() + "/PATIENT.DAT", SQLITE_OPEN_READWRITE, &rc);
    db = owned.get();
    // Two connections share the file; this one waits up to 10 seconds for a lock the other holds
    // instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  }
  ~Fixture() {
    statements.clear();  // before the connection closes
  }
  // Prepares each SQL text once and hands out the same statement afterwards. The map owns it, so
  // callers reset it but must not finalize it.
  sqlite3_stmt* stmt(const char* sql) {
    SqliteStatement& s = statements[sql];
    if (!s) s = prepareSqlite(db, sql, SQLITE_PREPARE_PERSISTENT);
    return s.get();
  }
  int64_t count;
  PatientRecord rec;
  char memo[kPatObservSize];
  // Declared after rec and memo so that it is destroyed before the buffers it works on.
  KeyedFile file;
  SqliteDb owned;
  sqlite3* db = nullptr;
  std::map<std::string, SqliteStatement> statements;
  std::mt19937_64 random{42};
};

// The first call for a size does the slow building and opening. Benchmarks call this ahead of
// their timed loop, and the reference stays good until the process ends.
Fixture& fixture(int64_t n) {
  static std::map<int64_t, std::unique_ptr<Fixture>> all;
  auto& f = all[n];
  if (!f) f = std::make_unique<Fixture>(n);
  return *f;
}

// What a direct read copies out: the record, the memo and the key columns.
void copyRow(sqlite3_stmt* s, PatientRecord* rec, char* memo, std::string* last, int64_t* acct, int64_t* id,
             int64_t* recno) {
  *recno = sqlite3_column_int64(s, 0);
  // Callers must select recno, record, memo and the three key columns in this order, and call this
  // before sqlite3_reset, which ends the life of the column pointers.
  std::memcpy(rec, sqlite3_column_blob(s, 1), sizeof *rec);
  std::memcpy(memo, sqlite3_column_blob(s, 2), kPatObservSize);
  last->assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), sqlite3_column_bytes(s, 3));
  *acct = sqlite3_column_int64(s, 4);
  *id = sqlite3_column_int64(s, 5);
}

void BM_GetByKey_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    (void)f.rec.PAT_ID.set(1 + static_cast<int64_t>(f.random() % f.count));
    // The ids run from 1 to count without a gap, so a drawn id must be found and a miss is an
    // error.
    if (!f.file.get(PAT_PAT_KEY)) state.SkipWithError("get failed");
  }
}

void BM_GetByKey_Direct(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  sqlite3_stmt* s = f.stmt("SELECT recno, record, memo FROM vek_records WHERE f_PAT_ID = ?1 ORDER BY recno LIMIT 1");
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, 1 + static_cast<int64_t>(f.random() % f.count));
    if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("no row");
    std::memcpy(&f.rec, sqlite3_column_blob(s, 1), sizeof f.rec);
    std::memcpy(f.memo, sqlite3_column_blob(s, 2), kPatObservSize);
    sqlite3_reset(s);
  }
}

void BM_Step_Ours(benchmark::State& state, bool forward) {
  Fixture& f = fixture(state.range(0));
  f.file.clear();
  f.rec.LAST = "M";
  f.file.setOrderAt(PAT_NAME_KEY);
  for (auto _ : state) {
    if (!(forward ? f.file.next() : f.file.previous())) {
      f.file.setOrderAt(PAT_NAME_KEY);
    }
  }
}

void BM_Step_Direct(benchmark::State& state, bool forward) {
  Fixture& f = fixture(state.range(0));
  // Each step is a new search from the place of the last row, with no cursor left open. recno
  // makes that place unique, so the strict comparison neither repeats nor skips a row. Going back
  // turns both the comparison and the sort directions.
  sqlite3_stmt* s = f.stmt(forward ? "SELECT recno, record, memo, f_LAST, f_ACCT_ID, f_PAT_ID FROM vek_records "
                                     "WHERE (f_LAST, f_ACCT_ID, f_PAT_ID, recno) > (?1, ?2, ?3, ?4) "
                                     "ORDER BY f_LAST, f_ACCT_ID, f_PAT_ID, recno LIMIT 1"
                                   : "SELECT recno, record, memo, f_LAST, f_ACCT_ID, f_PAT_ID FROM vek_records "
                                     "WHERE (f_LAST, f_ACCT_ID, f_PAT_ID, recno) < (?1, ?2, ?3, ?4) "
                                     "ORDER BY f_LAST DESC, f_ACCT_ID DESC, f_PAT_ID DESC, recno DESC LIMIT 1");
  std::string last = "M               ";
  int64_t acct = 0, id = 0, recno = 0;
  for (auto _ : state) {
    // Bound as a copy, since copyRow overwrites last while the statement still has it bound.
    sqlite3_bind_text(s, 1, last.data(), static_cast<int>(last.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, acct);
    sqlite3_bind_int64(s, 3, id);
    sqlite3_bind_int64(s, 4, recno);
    if (sqlite3_step(s) == SQLITE_ROW) {
      copyRow(s, &f.rec, f.memo, &last, &acct, &id, &recno);
    } else {
      // At the end of the order this iteration only goes back to the start value; the next one
      // reads again.
      last = "M               ", acct = id = recno = 0;
    }
    sqlite3_reset(s);
  }
}

void BM_Next_Ours(benchmark::State& state) { BM_Step_Ours(state, true); }
void BM_Next_Direct(benchmark::State& state) { BM_Step_Direct(state, true); }
void BM_Previous_Ours(benchmark::State& state) { BM_Step_Ours(state, false); }
void BM_Previous_Direct(benchmark::State& state) { BM_Step_Direct(state, false); }

// The picker's search: place the order at a typed name and read the first.
void BM_SetOrderAtAndRead_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    f.file.clear();
    f.rec.LAST = kNames[f.random() % 16];
    f.file.setOrderAt(PAT_NAME_KEY);
    if (!f.file.next()) state.SkipWithError("nothing found");
  }
}

void BM_SetOrderAtAndRead_Direct(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  // The bare name sorts ahead of the same name with a number behind it, as SMITH before SMITH16,
  // so the row found is the first one of that name.
  sqlite3_stmt* s = f.stmt("SELECT recno, record, memo, f_LAST, f_ACCT_ID, f_PAT_ID FROM vek_records "
                           "WHERE (f_LAST, f_ACCT_ID, f_PAT_ID, recno) > (?1, 0, 0, 0) "
                           "ORDER BY f_LAST, f_ACCT_ID, f_PAT_ID, recno LIMIT 1");
  std::string last;
  int64_t acct, id, recno;
  for (auto _ : state) {
    Str<16> name;
    name = kNames[f.random() % 16];
    sqlite3_bind_text(s, 1, name.bytes, 16, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("nothing found");
    copyRow(s, &f.rec, f.memo, &last, &acct, &id, &recno);
    sqlite3_reset(s);
  }
}

// The picker's move back over up to 8 rows, then one read forward.
void BM_SkipBack8AndRead_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  f.file.clear();
  f.rec.LAST = "M";
  f.file.setOrderAt(PAT_NAME_KEY);
  // Starts 100 rows in so that there are rows to move back over. Each round moves by -8, +1 and
  // +7, which adds up to 0, so the place does not drift however many rounds run.
  f.file.skip(100);
  for (auto _ : state) {
    f.file.skip(-8);
    f.file.next();
    f.file.skip(7);
  }
}

void BM_Records_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(f.file.records());
}

void BM_Records_Direct(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  // The count is kept as a row of its own, so this reads one value and counts no records.
  sqlite3_stmt* s = f.stmt("SELECT value FROM vek_meta WHERE name = 'records'");
  for (auto _ : state) {
    sqlite3_step(s);
    benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
  }
}

// Adds inside a transaction that is rolled back, so the file stays as built
// and the figure is the cost of the insert rather than of the disk's flush.
void BM_Add_Ours(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  // Ids start past the built ones. Each run can begin at count + 1 again because the run before it
  // gave up its adds.
  int64_t id = f.count + 1;
  f.file.hold();
  for (auto _ : state) {
    f.file.clear();
    f.rec.LAST = lastName(id);
    (void)f.rec.PAT_ID.set(id++);
    if (!f.file.add()) state.SkipWithError(f.file.errorText().c_str());
  }
  f.file.abandonHold();
}

void BM_Add_Direct(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  sqlite3_stmt* s =
      f.stmt("INSERT INTO vek_records(record, memo, f_LAST, f_ACCT_ID, f_PAT_ID) VALUES(?1, ?2, ?3, ?4, ?5)");
  int64_t id = f.count + 1;
  // Takes the write lock at once, as one transaction around all the inserts. BM_Add_Ours must have
  // abandoned its hold by then, or this waits for the busy timeout.
  sqlite3_exec(f.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    clearRecord(patientLayout(), reinterpret_cast<uint8_t*>(&f.rec));
    f.rec.LAST = lastName(id);
    (void)f.rec.PAT_ID.set(id);
    std::memset(f.memo, ' ', kPatObservSize);
    // Copies are bound because rec and memo are filled anew in each round.
    sqlite3_bind_blob(s, 1, &f.rec, sizeof f.rec, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, f.memo, kPatObservSize, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, f.rec.LAST.bytes, 16, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, 0);
    sqlite3_bind_int64(s, 5, id++);
    if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(f.db));
    sqlite3_reset(s);
  }
  sqlite3_exec(f.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool largeBenchmarks() {
  // Unset, empty or starting with 0 means no.
  const char* v = std::getenv("VEK_BENCH_LARGE");
  return v && *v && *v != '0';
}

// Every operation at 10,000 and 1,000,000 patients; the record count, whose
// growth the report shows, also at 100,000 (and 5,000,000 with
// VEK_BENCH_LARGE=1).
void sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(1000000); }
void countSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000);
  if (largeBenchmarks()) b->Arg(5000000);
}

BENCHMARK(BM_GetByKey_Ours)->Apply(sizes);
BENCHMARK(BM_GetByKey_Direct)->Apply(sizes);
BENCHMARK(BM_Next_Ours)->Apply(sizes);
BENCHMARK(BM_Next_Direct)->Apply(sizes);
BENCHMARK(BM_Previous_Ours)->Apply(sizes);
BENCHMARK(BM_Previous_Direct)->Apply(sizes);
BENCHMARK(BM_SetOrderAtAndRead_Ours)->Apply(sizes);
BENCHMARK(BM_SetOrderAtAndRead_Direct)->Apply(sizes);
BENCHMARK(BM_SkipBack8AndRead_Ours)->Apply(sizes);
BENCHMARK(BM_Records_Ours)->Apply(countSizes);
BENCHMARK(BM_Records_Direct)->Apply(countSizes);
BENCHMARK(BM_Add_Ours)->Apply(sizes);
BENCHMARK(BM_Add_Direct)->Apply(sizes);

}  // namespace
}  // namespace vek
