// The recall list and the mail merge at office scale: the search over a
// PATIENT.DAT of 1,000,000 patients of whom 10% are due, loading and sorting
// the 100,000 recalls of the range, drawing a page of that list, and printing
// 10,000 letters of 2 KB to a file printer. The search and the load are also
// written directly on SQLite, the floor that ours is measured against; both
// run on warm caches, several times, for a median. The patient file is built
// once under /tmp and kept for later runs.
//
//   recalls_bench                 the figures at full size
//   recalls_bench --quick         a tenth of the sizes, one iteration each
//   recalls_bench --patients N    an office of N patients (N/10 due)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "build_progress.h"
#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "recalls/mail_merge.h"
#include "recalls/merge_engine.h"
#include "recalls/recall_page.h"
#include "recalls/recall_search.h"
#include "recalls/recall_support.h"
#include "runtime/env/clock.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "runtime/system/printers.h"
#include "runtime/screen/runtime.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "support/fake_clock.h"
#include "support/scripted_terminal.h"
#include "support/test_env.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

int64_t gPatients = 1000000;
int gIterations = 0;  // 0: let the library choose
int gRepetitions = 5;  // of the search and the load, ours and direct

// Patients due are every tenth, last seen on one of the 100 days from
// kFirstDay; the others were last seen before it.
const int32_t kFirstDay = dateOf(1, 1, 1990);
constexpr int kDueDays = 100;
constexpr int kLetterDays = 10;  // the days whose recalls get letters: a tenth

int64_t due() { return gPatients / 10; }
int32_t lastApptOf(int64_t id) {
  return id % 10 == 0 ? kFirstDay + static_cast<int32_t>((id / 10) % kDueDays)
                      : kFirstDay - 1 - static_cast<int32_t>(id % 300);
}

std::string officeDir() { return "/tmp/vek-recalls-bench-" + std::to_string(gPatients); }

void fail(const std::string& what) {
  std::fprintf(stderr, "recalls_bench: %s\n", what.c_str());
  std::exit(1);
}

// Builds the office's PATIENT.DAT once, in one hold.
void buildPatients(const std::string& dir) {
  if (fs::exists(dir + "/complete")) return;
  fs::remove_all(dir);
  fs::create_directories(dir);
  currentEnv().setDataDirectory(dir);
  BuildProgress progress(dir + "/PATIENT.DAT", gPatients);
  if (PATIENT_DAT.create() != kErrNone || PATIENT_DAT.open() != kErrNone) fail(PATIENT_DAT.errorText());
  static const char* const kLast[] = {"SMITH", "JONES", "LEE", "GARCIA", "MILLER", "DAVIS", "WILSON", "CLARK"};
  PATIENT_DAT.hold();
  for (int64_t id = 1; id <= gPatients; ++id) {
    progress.at(id);
    PATIENT_DAT.clear();
    PAT.FIRST = "ANN";
    PAT.LAST = std::string(kLast[id % 8]) + std::to_string(id % 997);
    PAT.SEX = id % 2 ? "F" : "M";
    PAT.ADDRESS = std::to_string(id % 900 + 1) + " ELM STREET";
    PAT.CITY = "SPRINGFIELD";
    PAT.STATE = "IL";
    PAT.ZIP = 62704;
    PAT.ZIP4 = id % 3 ? 0 : 1234;
    (void)PAT.ACCT_ID.set(id / 2);
    (void)PAT.PHON_HOME.set(5550000000 + id % 10000);
    PAT.LAST_APPT = lastApptOf(id);
    (void)PAT.PAT_ID.set(id);
    if (!PATIENT_DAT.add()) fail(PATIENT_DAT.errorText());
  }
  PATIENT_DAT.release();
  PATIENT_DAT.close();
  std::ofstream(dir + "/complete") << "ok\n";
}

void removeRecalls(const std::string& dir) {
  RECALLS_DAT.close();
  for (const char* tail : {"", "-wal", "-shm", "-journal"}) fs::remove(dir + "/RECALLS.DAT" + tail);
}

void openRecalls() {
  if (RECALLS_DAT.open() == kErrNotFound) {
    if (RECALLS_DAT.create() != kErrNone) fail(RECALLS_DAT.errorText());
    RECALLS_DAT.open();
  }
  if (RECALLS_DAT.error() != kErrNone) fail(RECALLS_DAT.errorText());
}

ScriptedTerminal* gTerminal = nullptr;

// The runtime as the program has it, with a terminal that takes what is
// shown without drawing it.
void setUpOffice() {
  std::string dir = officeDir();
  buildPatients(dir);
  currentEnv().setDataDirectory(dir);
  Runtime& r = rt();
  r.reset();
  auto term = std::make_unique<ScriptedTerminal>();
  gTerminal = term.get();
  r.setTerminal(std::move(term));
  auto clock = std::make_unique<FakeClock>();
  clock->setToday(dateOf(7, 1, 1990));
  r.setClock(std::move(clock));
  if (!PATIENT_DAT.isOpen() && PATIENT_DAT.open() != kErrNone) fail(PATIENT_DAT.errorText());
  ProcedureMap::get().replace("PRNREADY", [](const Args&) { return Value{int64_t{1}}; });
}

void useWholeRange() {
  FROM_DATE = kFirstDay;
  TO_DATE = kFirstDay + kDueDays - 1;
}

// The search as the recall list runs it, progress figure included.
int64_t search() {
  int shown = -1;
  return markDueRecalls([&](int64_t read, int64_t total) {
    int percent = static_cast<int>(read * 100 / std::max<int64_t>(total, read));
    if (percent == shown) return;
    char text[24];
    std::snprintf(text, sizeof text, "%3d%% checked", percent);
    scr().put(24, 63, text, 0x0E);
    rt().present();
    shown = percent;
  });
}

// RECALLS.DAT holding the recalls of every due patient.
void ensureRecalls() {
  std::string dir = officeDir();
  if (RECALLS_DAT.isOpen() && RECALLS_DAT.records() == due()) return;
  removeRecalls(dir);
  openRecalls();
  useWholeRange();
  if (search() != due()) fail("the search did not mark every due patient");
}

int64_t patientCopies();

void BM_Search(benchmark::State& state) {
  setUpOffice();
  useWholeRange();
  ensureRecalls();  // a first search warms the caches
  int64_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    removeRecalls(officeDir());
    openRecalls();
    state.ResumeTiming();
    added = search();
  }
  if (added != due()) state.SkipWithError("wrong number of recalls marked");
  if (patientCopies() != due()) state.SkipWithError("the reports' copies of the patients are not all there");
  state.counters["patients"] = static_cast<double>(gPatients);
  state.counters["marked"] = static_cast<double>(added);
}

// ---- The same work written directly on SQLite ----

SqliteDb openDirect(const std::string& path) {
  int rc = SQLITE_OK;
  SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
  if (rc != SQLITE_OK) fail("cannot open " + path);
  sqlite3_busy_timeout(db.get(), 10000);
  sqlite3_exec(db.get(), "PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  return db;
}

int32_t longAt(const void* record, size_t offset) {
  int32_t v;
  std::memcpy(&v, static_cast<const char*>(record) + offset, sizeof v);
  return v;
}

// The search written directly: the patients read once in PAT_ID order by
// one statement (the record's LAST_APPT tested on SQLite's own copy of the
// row, nothing copied for a patient not due), the patients that have a
// recall read once into a sorted list, and the adds by one prepared
// statement in one transaction with a page cache of 64 MB; WAL and
// synchronous=FULL as the program's files have them. The file it leaves is
// the program's: each recall with the copy of its patient's record that the
// reports' view of RECALLS.DAT shows, written from the row in hand.
int64_t directSearch(sqlite3* patients, sqlite3* recalls) {
  SqliteStatement scan = prepareSqlite(patients, "SELECT record, f_PAT_ID FROM vek_records ORDER BY f_PAT_ID");
  SqliteStatement marked = prepareSqlite(recalls, "SELECT f_PAT_ID FROM vek_records ORDER BY f_PAT_ID");
  SqliteStatement add = prepareSqlite(
      recalls, "INSERT INTO vek_records(record, memo, f_PAT_ID, f_DATE) VALUES(?1, NULL, ?2, ?3)");
  SqliteStatement copy =
      prepareSqlite(recalls, "INSERT OR REPLACE INTO vek_copy_patient_dat(key, record) VALUES(?1, ?2)");
  if (!scan || !marked || !add || !copy) fail("the direct statements do not compile");
  const size_t lastAppt = offsetof(PatientRecord, LAST_APPT);
  int64_t added = 0;
  sqlite3_exec(recalls, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  std::vector<int64_t> have;
  while (sqlite3_step(marked.get()) == SQLITE_ROW) have.push_back(sqlite3_column_int64(marked.get(), 0));
  while (sqlite3_step(scan.get()) == SQLITE_ROW) {
    int32_t last = longAt(sqlite3_column_blob(scan.get(), 0), lastAppt);
    if (last == 0 || last < FROM_DATE || last > TO_DATE) continue;
    int64_t id = sqlite3_column_int64(scan.get(), 1);
    if (std::binary_search(have.begin(), have.end(), id)) continue;
    RecallRecord r;
    (void)r.PAT_ID.set(id);
    r.DATE = last;
    sqlite3_bind_blob(add.get(), 1, &r, sizeof r, SQLITE_STATIC);
    sqlite3_bind_int64(add.get(), 2, id);
    sqlite3_bind_int64(add.get(), 3, last);
    if (sqlite3_step(add.get()) != SQLITE_DONE) fail(std::string("direct add: ") + sqlite3_errmsg(recalls));
    sqlite3_reset(add.get());
    // The reports' copy of the patient beside the recall, from the row in hand.
    sqlite3_bind_int64(copy.get(), 1, id);
    sqlite3_bind_blob(copy.get(), 2, sqlite3_column_blob(scan.get(), 0), sqlite3_column_bytes(scan.get(), 0),
                      SQLITE_STATIC);
    if (sqlite3_step(copy.get()) != SQLITE_DONE) fail(std::string("direct copy: ") + sqlite3_errmsg(recalls));
    sqlite3_reset(copy.get());
    ++added;
  }
  if (sqlite3_exec(recalls, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("direct commit");
  return added;
}

// The patients copied beside the recalls for the reports' view.
int64_t patientCopies() {
  SqliteDb recalls = openDirect(officeDir() + "/RECALLS.DAT");
  SqliteStatement count = prepareSqlite(recalls.get(), "SELECT count(*) FROM vek_copy_patient_dat");
  return count && sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : -1;
}

// The page cache of the recalls' transaction: as the program's holds have it.
void holdCache(sqlite3* db) { sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr); }

void BM_SearchDirect(benchmark::State& state) {
  setUpOffice();
  useWholeRange();
  std::string dir = officeDir();
  SqliteDb patients = openDirect(dir + "/PATIENT.DAT");
  int64_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    removeRecalls(dir);
    if (RECALLS_DAT.create() != kErrNone) fail(RECALLS_DAT.errorText());
    SqliteDb recalls = openDirect(dir + "/RECALLS.DAT");
    sqlite3_exec(recalls.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    holdCache(recalls.get());
    state.ResumeTiming();
    added = directSearch(patients.get(), recalls.get());
  }
  if (added != due()) state.SkipWithError("wrong number of recalls marked");
  if (patientCopies() != due()) state.SkipWithError("the reports' copies of the patients are not all there");
  state.counters["marked"] = static_cast<double>(added);
}

// The recalls of the range as a scan of the table's key columns, which hold
// the record number, the patient and the date, sorted by patient.
std::vector<RecallEntry> directLoad(sqlite3_stmt* range) {
  std::vector<RecallEntry> entries;
  sqlite3_bind_int64(range, 1, FROM_DATE);
  sqlite3_bind_int64(range, 2, TO_DATE);
  while (sqlite3_step(range) == SQLITE_ROW)
    entries.push_back(RecallEntry{sqlite3_column_int64(range, 0), sqlite3_column_int64(range, 1),
                                  static_cast<int32_t>(sqlite3_column_int64(range, 2))});
  sqlite3_reset(range);
  std::sort(entries.begin(), entries.end(), [](const RecallEntry& a, const RecallEntry& b) {
    return a.patient != b.patient ? a.patient < b.patient : a.record < b.record;
  });
  return entries;
}

void BM_LoadListDirect(benchmark::State& state) {
  setUpOffice();
  ensureRecalls();
  useWholeRange();
  SqliteDb recalls = openDirect(officeDir() + "/RECALLS.DAT");
  SqliteStatement range = prepareSqlite(
      recalls.get(), "SELECT recno, f_PAT_ID, f_DATE FROM vek_records NOT INDEXED WHERE f_DATE >= ?1 AND f_DATE <= ?2");
  size_t count = directLoad(range.get()).size();  // warms the caches
  for (auto _ : state) count = directLoad(range.get()).size();
  if (static_cast<int64_t>(count) != due()) state.SkipWithError("wrong number of recalls listed");
  state.counters["recalls"] = static_cast<double>(count);
}

void BM_LoadList(benchmark::State& state) {
  setUpOffice();
  ensureRecalls();
  useWholeRange();
  Form form;
  ListField& list = form.addList(kRecallFirstRow, kRecallRows, kRecallFromCol, kRecallToCol, 0x1F);
  int count = 0;
  RecallPage(list).load();  // warms the caches
  for (auto _ : state) {
    RecallPage page(list);
    page.load();
    count = page.count();
  }
  if (count != due()) state.SkipWithError("wrong number of recalls listed");
  state.counters["recalls"] = count;
}

void BM_DrawPage(benchmark::State& state) {
  setUpOffice();
  ensureRecalls();
  useWholeRange();
  Form form;
  ListField& list = form.addList(kRecallFirstRow, kRecallRows, kRecallFromCol, kRecallToCol, 0x1F);
  RecallPage page(list);
  page.load();
  // Page down through the list, starting over at the end.
  for (auto _ : state) {
    int lastTop = page.count() - (kRecallRows - 1);
    page.handle(page.top() == lastTop ? kCtrlPgUp : kPgDn);
  }
  state.counters["recalls"] = page.count();
}

// A letter of 2 KB with its merge codes, in the office's directory.
std::string writeLetter(const std::string& dir) {
  std::string letter = "##@1\r\n##@2\r\n##@3\r\n\r\nDear ##&1\r\n\r\n";
  while (letter.size() < 2048 - 40) letter += "It is time for your check-up; please call the office. #5\r\n";
  letter.resize(2048 - 13, ' ');
  letter += "\r\nSincerely\r\n";
  std::ofstream(dir + "/letter.txt", std::ios::binary) << letter;
  return letter;
}

int64_t letters() { return due() / kDueDays * kLetterDays; }

void useLetterRange() {
  FROM_DATE = kFirstDay;
  TO_DATE = kFirstDay + kLetterDays - 1;
}

void BM_MailMerge(benchmark::State& state) {
  setUpOffice();
  ensureRecalls();
  std::string dir = officeDir();
  writeLetter(dir);
  std::string out = dir + "/printer.out";
  setenv("VEK_PRINTER", ("file:" + out).c_str(), 1);
  rt().setPrinter(makeConfiguredPrinter(currentEnv()));
  useLetterRange();
  // One run before the timed ones, so that the files are as a desk's are
  // after its first run: open, and mapped.
  gTerminal->key(kEnter).type("letter.txt").key(kEnter);
  MAIL_MERGE();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    gTerminal->key(kEnter).type("letter.txt").key(kEnter);
    state.ResumeTiming();
    MAIL_MERGE();
  }
  std::error_code ec;
  auto printed = fs::file_size(out, ec);
  if (ec || printed < static_cast<uintmax_t>(letters()) * 2048)
    state.SkipWithError("the letters did not all reach the printer file");
  state.counters["letters"] = static_cast<double>(letters());
  state.counters["MB"] = static_cast<double>(printed) / 1e6;
}

// The job reaches the disk before the run ends, as the program's file
// printer has it, with one write and one flush.
bool appendToFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// The letters written directly: the recalls of the range read in RCL_KEY
// order by one statement, their patients read by one prepared lookup each in
// PAT_ID order (each page of the file met once, which is faster than in date
// order), both files in one read transaction and memory-mapped, each letter
// merged in date order by the program's own merge engine into one job,
// appended to the printer file by one write as the program's file printer
// does, so that a job is never printed in part, and flushed to the disk as
// the program's file printer flushes it.
void directMerge(sqlite3* patients, sqlite3* recalls, sqlite3_stmt* range, sqlite3_stmt* find,
                 const std::string& letter, const std::string& out) {
  sqlite3_exec(patients, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_exec(recalls, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_bind_int64(range, 1, FROM_DATE);
  sqlite3_bind_int64(range, 2, TO_DATE);
  std::vector<int64_t> ids;
  while (sqlite3_step(range) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(range, 0));
  sqlite3_reset(range);
  std::vector<size_t> byPatient(ids.size());
  for (size_t i = 0; i < byPatient.size(); ++i) byPatient[i] = i;
  std::stable_sort(byPatient.begin(), byPatient.end(), [&](size_t a, size_t b) { return ids[a] < ids[b]; });
  std::vector<MergeLines> lines(ids.size());
  std::vector<bool> found(ids.size(), false);
  for (size_t i : byPatient) {
    sqlite3_bind_int64(find, 1, ids[i]);
    if (sqlite3_step(find) == SQLITE_ROW) {
      PatientRecord p;
      std::memcpy(&p, sqlite3_column_blob(find, 0), sizeof p);
      lines[i] = mergeLinesOf(addresseeOf(p));
      found[i] = true;
    }
    sqlite3_reset(find);
  }
  std::string job;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!found[i]) continue;
    appendMerged(letter, lines[i], &job);
    job += "\f\r";
  }
  sqlite3_exec(recalls, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_exec(patients, "COMMIT", nullptr, nullptr, nullptr);
  if (!appendToFile(out, job)) fail("cannot write " + out);
}

void BM_MailMergeDirect(benchmark::State& state) {
  setUpOffice();
  ensureRecalls();
  std::string dir = officeDir();
  std::string letter = writeLetter(dir);
  std::string out = dir + "/printer-direct.out";
  useLetterRange();
  SqliteDb patients = openDirect(dir + "/PATIENT.DAT");
  SqliteDb recalls = openDirect(dir + "/RECALLS.DAT");
  for (sqlite3* db : {patients.get(), recalls.get()})
    sqlite3_exec(db, "PRAGMA mmap_size = 2147418112", nullptr, nullptr, nullptr);
  SqliteStatement range = prepareSqlite(
      recalls.get(), "SELECT f_PAT_ID FROM vek_records WHERE f_DATE >= ?1 AND f_DATE <= ?2 ORDER BY f_DATE, recno");
  SqliteStatement find = prepareSqlite(patients.get(), "SELECT record FROM vek_records WHERE f_PAT_ID = ?1");
  // One merge before the timed ones, as the program has had its first run:
  // the mapping and its pages are then in place, as the program's are.
  directMerge(patients.get(), recalls.get(), range.get(), find.get(), letter, out);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
    directMerge(patients.get(), recalls.get(), range.get(), find.get(), letter, out);
  }
  std::error_code ec;
  auto printed = fs::file_size(out, ec);
  if (ec || printed < static_cast<uintmax_t>(letters()) * 2048)
    state.SkipWithError("the direct letters did not all reach the file");
  // The same bytes as the program's letters, when those are there to compare.
  std::string ours = dir + "/printer.out";
  if (fs::exists(ours) && fs::file_size(ours) != printed) state.SkipWithError("the direct letters differ from ours");
  state.counters["letters"] = static_cast<double>(letters());
}

}  // namespace
}  // namespace vek

int main(int argc, char** argv) {
  vek::installTestEnv();
  bool quick = std::getenv("VEK_BENCH_QUICK") != nullptr;
  int kept = 1;
  int64_t patients = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[i], "--patients") == 0 && i + 1 < argc) patients = std::atoll(argv[++i]);
    else argv[kept++] = argv[i];
  }
  argc = kept;
  if (quick) {
    vek::gPatients = 100000;
    vek::gIterations = 1;
    vek::gRepetitions = 3;
  }
  if (patients > 0) vek::gPatients = patients;
  if (const char* reps = std::getenv("VEK_BENCH_REPS")) vek::gRepetitions = std::atoi(reps);  // for profiling
  auto add = [&](const char* name, void (*fn)(benchmark::State&), benchmark::TimeUnit unit) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->Unit(unit);
    if (vek::gIterations) b->Iterations(vek::gIterations);
    return b;
  };
  // The figures set against their direct twins run one iteration at a time,
  // repeated, and report their median.
  auto twin = [&](const char* name, void (*fn)(benchmark::State&), int repetitions) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
  };
  // The search, a few seconds a run that the machine's moments sway by a
  // fifth, takes more runs for a median that holds.
  const int searchRepetitions = vek::gRepetitions * 9 / 5;
  twin("recalls/search", vek::BM_Search, searchRepetitions);
  twin("recalls/search_direct", vek::BM_SearchDirect, searchRepetitions);
  twin("recalls/load_and_sort_list", vek::BM_LoadList, vek::gRepetitions);
  twin("recalls/load_and_sort_list_direct", vek::BM_LoadListDirect, vek::gRepetitions);
  add("recalls/draw_page", vek::BM_DrawPage, benchmark::kMicrosecond);
  twin("recalls/mail_merge", vek::BM_MailMerge, vek::gRepetitions);
  twin("recalls/mail_merge_direct", vek::BM_MailMergeDirect, vek::gRepetitions);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vek::RECALLS_DAT.close();
  vek::PATIENT_DAT.close();
  return 0;
}
