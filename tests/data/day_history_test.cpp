// The history of the appointment book: what a save changes, the entries each
// store keeps in the save's transaction and gives back in order, a file from
// before the history, the view for report tools, and the check that holds
// the entries against the days.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "data/day_history.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/posix/system_clock.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/screen/runtime.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/system/system_env.h"
#include "support/desk_setting.h"
#include "support/fake_clock.h"
#include "support/memory_store.h"
#include "support/pg_cluster.h"
#include "support/store_kind.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

// Exercises the appointment history from the comparison of two days up to the stored entries, the
// report view and the consistency check. dayWith builds a day in memory, and save() writes it
// through writeDay under a hold, after reading the stored day that the comparison needs;
// history(), viewRows() and check() then read the outcome back by separate routes. The store tests
// share the global APPOINTS_DAT and its buffers, so SetUp chooses the store and directory before
// it creates the file, and TearDown puts the globals back. The derived fixtures inherit all of
// this and differ in the stores they run on.
int32_t theDay() { return dateOf(7, 3, 1990); }

// Slots are numbered from 1, as the history numbers them, but stored from 0: {3, "SMITH"} fills
// APPOINTMENT[2]. Slots not named stay as clearRecord leaves them and so count as empty in a
// comparison.
DayCopy dayWith(std::initializer_list<std::pair<int, const char*>> slots, const std::string& notes = "") {
  DayCopy d;
  clearRecord(dailyLayout(), reinterpret_cast<uint8_t*>(&d.record));
  d.record.DATE = theDay();
  for (auto& [i, text] : slots) d.record.APPOINTMENT[i - 1] = text;
  d.notes = notes;
  // The notes are a memo of fixed size, so short text is padded with blanks to its full length;
  // the padding must not show up in an entry.
  d.notes.resize(kAppCommentsSize, ' ');
  return d;
}

// The day with the blanks of `slot` as NUL bytes, which show as blanks.
DayCopy withNuls(DayCopy d, int slot) {
  // Each blank of the field is replaced, also one between two words, so a one-word text such as
  // "X" is needed when only the padding is to differ.
  for (char& c : d.record.APPOINTMENT[slot - 1].bytes)
    if (c == ' ') c = '\0';
  return d;
}

// The array is static, so the pointer stays good after the return. Slot n stands at index n - 1:
// slot 21 is 8:00 plus 20 quarter hours, 13:00, and slot 40 is 17:45.
const int32_t* eightOClockSlots() {
  static int32_t times[kDaySlots];
  for (int i = 0; i < kDaySlots; ++i) times[i] = timeOf(8, 0) + i * 15 * kTimeMinute;
  return times;
}

// slot, before, after: one entry as dayChanges gives it.
using Change = std::tuple<int, std::string, std::string>;

// Leaves out id, date, desk and times, which the tests compare on their own; the order is kept, so
// an expected list also pins the order of the entries.
std::vector<Change> changesOf(const std::vector<HistoryEntry>& entries) {
  std::vector<Change> out;
  for (const HistoryEntry& e : entries) out.emplace_back(e.slot, e.before, e.after);
  return out;
}

TEST(DayChangesTest, AnEntryForEachSlotAndTheNotesThatChanged) {
  struct Case {
    const char* what;
    DayCopy before, after;
    std::vector<Change> changes;
  };
  // A difference outside the slots and the notes, such as the AM counter, must give no entry. In
  // the last case slot 20 is freed while 7 and 21 are filled, yet the entries come by slot number
  // and not by kind of change.
  const Case cases[] = {
      {"nothing", dayWith({{3, "SMITH"}}, "n"), dayWith({{3, "SMITH"}}, "n"), {}},
      {"a booking", dayWith({}), dayWith({{3, "SMITH BARBARA"}}), {{3, "", "SMITH BARBARA"}}},
      {"a slot freed", dayWith({{40, "LEE ANN"}}), dayWith({}), {{40, "LEE ANN", ""}}},
      {"a slot retyped", dayWith({{1, "A"}}), dayWith({{1, "B"}}), {{1, "A", "B"}}},
      {"trailing blanks and NULs", withNuls(dayWith({{2, "X"}}), 2), dayWith({{2, "X"}}), {}},
      {"the counters only", dayWith({{5, "X"}}), [] { DayCopy d = dayWith({{5, "X"}}); d.record.AM = 9; return d; }(), {}},
      {"slots in order, then the notes", dayWith({{20, "B"}}, "old"), dayWith({{7, "A"}, {21, "C"}}, "new"),
       {{7, "", "A"}, {20, "B", ""}, {21, "", "C"}, {kNotesEntry, "old", "new"}}},
  };
  for (const Case& c : cases) {
    std::vector<HistoryEntry> entries = dayChanges(c.before, c.after, eightOClockSlots());
    EXPECT_EQ(changesOf(entries), c.changes) << c.what;
    for (const HistoryEntry& e : entries) {
      EXPECT_EQ(e.date, theDay()) << c.what;
      // The notes have no time of day, so their entry carries 0; the time of a slot is looked up
      // at slot - 1.
      EXPECT_EQ(e.slotTime, e.slot == kNotesEntry ? 0 : eightOClockSlots()[e.slot - 1]) << c.what;
    }
  }
}

TEST(DayChangesTest, TheDeskIsKeptAsUtf8OfBoundedLength) {
  // The bound is 64 bytes, not characters: 63 letters and a two-byte u-umlaut make 65, so the
  // whole umlaut goes and 63 bytes stay. The literals are split before the "d" because a hex
  // escape would take that letter in as another digit.
  const std::pair<std::string, std::string> cases[] = {
      {"FRONT-1", "FRONT-1"},
      {"Empfang S\xC3\xBC" "d", "Empfang S\xC3\xBC" "d"},
      {"A\tB\x1B[2J", "A?B?[2J"},           // control characters cannot reach a terminal
      {"caf\xE9", "caf?"},                   // Latin-1, not UTF-8
      {std::string(70, 'x'), std::string(64, 'x')},
      {std::string(63, 'x') + "\xC3\xBC", std::string(63, 'x')},  // not cut inside a character
  };
  for (const auto& [given, kept] : cases) EXPECT_EQ(historyDesk(given), kept) << given;
}

class HistoryStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    // A fatal failure or a skip inside a helper returns from the helper alone, so both are looked
    // for here before the file is touched.
    ASSERT_NO_FATAL_FAILURE(useStore(GetParam()));
    if (IsSkipped()) return;
    emptyStore(GetParam());
    auto clock = std::make_unique<FakeClock>();
    // The environment takes the clock over in setClock; the plain pointer is kept so that save()
    // can still move the time.
    clock_ = clock.get();
    // Two days before theDay(), so the date of a save and the date of the appointments cannot be
    // taken for each other.
    clock_->setToday(dateOf(7, 1, 1990));
    rt().env().setClock(std::move(clock));
    currentEnv().setDataDirectory(dir_.path());
    ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone) << APPOINTS_DAT.errorText();
  }
  void TearDown() override {
    // Closed first, while the store and the directory it was opened with are still in place.
    APPOINTS_DAT.close();
    rt().env().setClock(std::make_unique<SystemClock>(currentEnv()));
    rt().env().setStoreFactory(nullptr);
    currentEnv().setDataDirectory(".");
  }

  // Saves `day` at `desk` at `time` as the daily sheet does: the stored day
  // read under the hold, then the write.
  void save(const DayCopy& day, const std::string& desk, int32_t time, bool keep = true) {
    // writeDay is passed neither desk nor time, yet its entries bear both, so they must be set
    // before it runs.
    desk_.set(desk);
    clock_->setTime(time);
    // With the hold taken before the read, no other writer can change the day between the read and
    // the write, so the "before" text of an entry is what the write really replaces.
    APPOINTS_DAT.hold();
    APPOINTS_DAT.clear();
    APP.DATE = day.record.DATE;
    bool exists = APPOINTS_DAT.get(APP_DATE_KEY);
    // A copy, because APP and APP_COMMENTS are also handed to writeDay as its buffers. For a day
    // not yet in the file null is passed instead, and the entries then begin with an empty text.
    DayCopy stored{APP, std::string(APP_COMMENTS, kAppCommentsSize)};
    ASSERT_TRUE(writeDay(APPOINTS_DAT, &APP, APP_COMMENTS, exists ? &stored : nullptr, day, eightOClockSlots()))
        << APPOINTS_DAT.errorText();
    if (keep)
      APPOINTS_DAT.release();
    else
      APPOINTS_DAT.abandonHold();
    // The commit comes with the release and can still fail there, after writeDay has reported
    // success.
    ASSERT_EQ(APPOINTS_DAT.error(), kErrNone) << APPOINTS_DAT.errorText();
  }
  // Slot -1 asks for the whole day; a slot number or kNotesEntry narrows the answer to that one.
  // EXPECT is used because a function that returns a value cannot hold an ASSERT.
  std::vector<HistoryEntry> history(int slot = -1, int32_t date = theDay()) {
    std::vector<HistoryEntry> entries;
    EXPECT_TRUE(readDayHistory(APPOINTS_DAT, date, slot, &entries)) << APPOINTS_DAT.errorText();
    return entries;
  }
  // Asks a newly made store, not the open handle, and gets one text for each problem; an empty
  // list means that entries and days agree.
  std::vector<std::string> check() { return currentEnv().newStore()->check(APPOINTS_DAT.path(), dailyLayout()); }
  // Runs SQL on the store's own tables (not for the memory store).
  void sql(const std::string& sqlite, const std::string& postgres) {
    if (GetParam() == StoreKind::Postgres) {
      PgCluster::get().sql(postgres);
      return;
    }
    int rc = SQLITE_OK;
    // A connection of its own, so the statement goes past the keyed file and can leave the tables
    // in a state that no save makes.
    SqliteDb db = openSqlite(APPOINTS_DAT.path(), SQLITE_OPEN_READWRITE, &rc);
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db.get(), sqlite.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
  }
  // The rows of the view appointment_history in the order of the saves,
  // each as its values joined by '|'.
  std::vector<std::string> viewRows() {
    // The entries of one save share changed_at, so the slot decides between them. The notes have a
    // NULL slot, which SQLite would sort first and PostgreSQL last; NULLS LAST makes both agree
    // with the order of the entries.
    const char* query = "SELECT date, slot, time, changed_at, desk, before, after FROM appointment_history "
                        "ORDER BY changed_at, slot NULLS LAST";
    std::vector<std::string> rows;
    if (GetParam() == StoreKind::Postgres) {
      std::string out = PgCluster::get().sql(query);
      // The output has its values joined by '|' already and a newline after each row, so it needs
      // only to be cut at the newlines.
      for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        rows.push_back(out.substr(at, nl - at));
      return rows;
    }
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(APPOINTS_DAT.path(), SQLITE_OPEN_READONLY, &rc);
    SqliteStatement stmt = prepareSqlite(db.get(), query);
    EXPECT_TRUE(stmt) << sqlite3_errmsg(db.get());
    while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < 7; ++c) {
        const unsigned char* text = sqlite3_column_text(stmt.get(), c);
        // SQLite gives a null pointer for a NULL column, from which no std::string may be made; it
        // becomes an empty value, as in the server's output.
        row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Empty values keep their separators, so a notes entry, with neither slot nor time, begins
  // "1990-07-03|||".
  static std::string joined(const std::vector<std::string>& values) {
    std::string row;
    for (size_t i = 0; i < values.size(); ++i) row += (i ? "|" : "") + values[i];
    return row;
  }

  TempDir dir_;
  DeskSetting desk_;
  // Owned by the environment, and no longer valid once TearDown has set the system clock.
  FakeClock* clock_ = nullptr;
};

TEST_P(HistoryStoreTest, EachSaveAddsItsChangesInTheOrderOfTheSaves) {
  save(dayWith({{3, "SMITH BARBARA"}}, "Dr. Sample out"), "FRONT-1", timeOf(9, 0, 5));
  save(dayWith({{3, "JONES MARY"}, {21, "LEE ANN"}}, "Dr. Sample out"), "FRONT-2", timeOf(9, 5, 30));
  save(dayWith({{3, "JONES MARY"}, {21, "LEE ANN"}}, "Dr. Sample out"), "FRONT-1", timeOf(9, 6));  // no change

  std::vector<HistoryEntry> all = history();
  // Three saves give 2 + 2 + 0 entries: the unchanged notes of the second save and the whole of
  // the third add nothing.
  ASSERT_EQ(changesOf(all), (std::vector<Change>{{3, "", "SMITH BARBARA"},
                                                 {kNotesEntry, "", "Dr. Sample out"},
                                                 {3, "SMITH BARBARA", "JONES MARY"},
                                                 {21, "", "LEE ANN"}}));
  const char* desks[] = {"FRONT-1", "FRONT-1", "FRONT-2", "FRONT-2"};
  const int32_t times[] = {timeOf(9, 0, 5), timeOf(9, 0, 5), timeOf(9, 5, 30), timeOf(9, 5, 30)};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].desk, desks[i]) << i;
    EXPECT_EQ(all[i].savedAt.date, dateOf(7, 1, 1990)) << i;
    EXPECT_EQ(all[i].savedAt.time, times[i]) << i;
    if (i > 0) {
      // The ids must grow even between entries of one save, whose times are equal; the time alone
      // could not give their order.
      EXPECT_GT(all[i].id, all[i - 1].id) << i;
    }
  }
  EXPECT_EQ(all[3].slotTime, timeOf(13, 0));  // slot 21 of a day from 8:00 in 15 minutes

  EXPECT_EQ(changesOf(history(3)), (std::vector<Change>{{3, "", "SMITH BARBARA"}, {3, "SMITH BARBARA", "JONES MARY"}}));
  EXPECT_EQ(changesOf(history(kNotesEntry)), (std::vector<Change>{{kNotesEntry, "", "Dr. Sample out"}}));
  EXPECT_TRUE(history(-1, theDay() + 1).empty());
}

TEST_P(HistoryStoreTest, ASaveGivenUpAddsNoEntry) {
  save(dayWith({{1, "KEPT"}}), "FRONT-1", timeOf(9, 0));
  // The write itself succeeds here, with two changes; giving up the hold must take back the
  // entries along with the day.
  save(dayWith({{1, "GONE"}, {2, "GONE TOO"}}), "FRONT-1", timeOf(9, 1), false);
  EXPECT_EQ(changesOf(history()), (std::vector<Change>{{1, "", "KEPT"}}));
}

// The stores that keep files in SQL: a file from before the history, the view
// and the check.
class SqlHistoryStoreTest : public HistoryStoreTest {};

TEST_P(SqlHistoryStoreTest, AFileFromBeforeTheHistoryGetsItWithItsFirstChange) {
  save(dayWith({{1, "OLD"}}), "FRONT-1", timeOf(9, 0));
  APPOINTS_DAT.close();
  // As a file of the version before: its views of another version.
  sql("DROP VIEW appointment_history; DROP TABLE vek_history; DELETE FROM vek_meta WHERE name = 'views';",
      "DROP TABLE appoints_dat_history CASCADE; DELETE FROM appoints_dat_meta WHERE name = 'side_tables';");
  ASSERT_EQ(APPOINTS_DAT.open(), kErrNone) << APPOINTS_DAT.errorText();
  EXPECT_TRUE(history().empty());
  // A day without any entries is no fault to the check, or every older file would be reported.
  EXPECT_EQ(check(), std::vector<std::string>{});

  save(dayWith({{1, "NEW"}}), "FRONT-1", timeOf(9, 1));
  // The first entry begins with "OLD", a text the history itself never recorded; it comes from the
  // stored day.
  EXPECT_EQ(changesOf(history()), (std::vector<Change>{{1, "OLD", "NEW"}}));
  EXPECT_EQ(check(), std::vector<std::string>{});
  EXPECT_EQ(viewRows().size(), 1u);
}

TEST_P(SqlHistoryStoreTest, TheViewShowsEachEntryAsUtf8) {
  // Code page 437: 0x81 is u-umlaut, 0x9A U-umlaut, 0x01 the smiling face.
  save(dayWith({{2, "M\x81LLER \x9A"}, {40, "O'BRIEN \x01"}}, "Call the lab"), "Empfang S\xC3\xBC" "d", timeOf(9, 0, 7));
  save(dayWith({{40, "O'BRIEN \x01"}}), "FRONT-2", timeOf(14, 30, 59));
  std::vector<std::string> expected;
  // These come in the order of the entries, while the view is sorted by time and slot; the times
  // and slots of the two saves are chosen so that both orders are the same.
  for (const HistoryEntry& e : history()) expected.push_back(joined(historyViewValues(e)));
  // The first save gives slots 2 and 40 and the notes; the second keeps slot 40 but frees slot 2
  // and empties the notes, so 3 + 2.
  ASSERT_EQ(expected.size(), 5u);
  // Written out in full, so that the view and historyViewValues cannot pass by sharing a mistake.
  EXPECT_EQ(expected[0], "1990-07-03|2|08:15|1990-07-01 09:00:07|Empfang S\xC3\xBC" "d||M\xC3\xBCLLER \xC3\x9C");
  EXPECT_EQ(expected[1], "1990-07-03|40|17:45|1990-07-01 09:00:07|Empfang S\xC3\xBC" "d||O'BRIEN \xE2\x98\xBA");
  EXPECT_EQ(expected[2], "1990-07-03|||1990-07-01 09:00:07|Empfang S\xC3\xBC" "d||Call the lab");
  EXPECT_EQ(viewRows(), expected);

  // Read-only: a report tool cannot change the history through it.
  if (GetParam() == StoreKind::Postgres) {
    PgCluster::get().sql("DELETE FROM appointment_history");
  } else {
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(APPOINTS_DAT.path(), SQLITE_OPEN_READWRITE, &rc);
    // SQLite refuses a write to a view that has no trigger to take it.
    EXPECT_NE(sqlite3_exec(db.get(), "DELETE FROM appointment_history", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  EXPECT_EQ(viewRows().size(), 5u);
}

TEST_P(SqlHistoryStoreTest, TheCheckHoldsTheEntriesAgainstTheDays) {
  struct Case {
    const char* damage;
    std::string sqlite, postgres;  // empty: the day is changed without an entry
    const char* found;
  };
  // The three saves below make entries 1 (empty to SMITH), 2 (SMITH to JONES) and 3 (JONES to
  // LEE). Without entry 2, entry 3 begins with JONES although entry 1 ended with SMITH; a change
  // to the end of entry 3, or to the day alone, parts the last entry from the day.
  const Case cases[] = {
      {"an entry lost", "DELETE FROM vek_history WHERE id = 2", "DELETE FROM appoints_dat_history WHERE id = 2",
       "entry 3 of its history (slot 1 of Jul  3,1990) does not begin where the entry before it ended"},
      {"an entry changed", "UPDATE vek_history SET after = x'4142' WHERE id = 3",
       "UPDATE appoints_dat_history SET after = '\\x4142' WHERE id = 3",
       "the history of slot 1 of Jul  3,1990 does not end with what the day holds"},
      {"a day changed without an entry", "", "", "the history of slot 1 of Jul  3,1990 does not end with what the day holds"},
      {"no such slot", "UPDATE vek_history SET slot = 45 WHERE id = 1", "UPDATE appoints_dat_history SET slot = 45 WHERE id = 1",
       "entry 1 of its history names no slot of a day"},
      {"a time no clock shows", "UPDATE vek_history SET saved_time = 0 WHERE id = 1",
       "UPDATE appoints_dat_history SET saved_time = 0 WHERE id = 1", "holds values no save makes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    APPOINTS_DAT.close();
    if (GetParam() == StoreKind::Postgres) {
      PgCluster::get().wipe();
    } else {
      // SQLite may keep a write-ahead log and its index beside the database; left behind, they
      // would be found next to the new file of the same name.
      for (const char* suffix : {"", "-wal", "-shm"}) std::remove((APPOINTS_DAT.path() + suffix).c_str());
    }
    ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
    save(dayWith({{1, "SMITH BARBARA"}}), "FRONT-1", timeOf(9, 0));
    save(dayWith({{1, "JONES MARY"}}), "FRONT-1", timeOf(9, 1));
    save(dayWith({{1, "LEE ANN"}}), "FRONT-1", timeOf(9, 2));
    // Shows that the history agrees before the damage, so what is found later comes from the
    // damage alone.
    ASSERT_EQ(check(), std::vector<std::string>{});
    if (c.sqlite.empty()) {
      APPOINTS_DAT.clear();
      APP.DATE = theDay();
      ASSERT_TRUE(APPOINTS_DAT.get(APP_DATE_KEY));
      APP.APPOINTMENT[0] = "SOMEONE ELSE";
      ASSERT_TRUE(APPOINTS_DAT.put());  // a writer that leaves the history out
    } else {
      sql(c.sqlite, c.postgres);
    }
    std::vector<std::string> problems = check();
    ASSERT_FALSE(problems.empty());
    // The expected problem must come first; others may follow from the same damage.
    EXPECT_NE(problems[0].find(c.found), std::string::npos) << problems[0];
    // Problem texts may name the slot and the day, but never what is written in an appointment.
    for (const std::string& p : problems)
      for (const char* name : {"SMITH", "JONES", "LEE", "SOMEONE"}) EXPECT_EQ(p.find(name), std::string::npos) << p;
  }
}

// A SQLite file holds its history, and a drop removes the file; on the
// server the history is a table of its own.
class ServerHistoryStoreTest : public HistoryStoreTest {};

TEST_P(ServerHistoryStoreTest, DroppingTheFileTakesItsHistoryAndViewWithIt) {
  save(dayWith({{1, "X"}}), "FRONT-1", timeOf(9, 0));
  APPOINTS_DAT.close();
  ASSERT_TRUE(currentEnv().newStore()->drop("APPOINTS.DAT").ok());
  // to_regclass gives NULL for a relation that does not exist, where a plain query would end in an
  // error.
  EXPECT_EQ(PgCluster::get().sql("SELECT to_regclass('appoints_dat_history') IS NULL, "
                                 "to_regclass('appointment_history') IS NULL, to_regclass('appoints_dat') IS NULL"),
            "t|t|t\n");
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();  // made again, empty
  ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
  EXPECT_TRUE(history().empty());
}


// The memory store runs only the tests that go through the keyed file; the others need SQL tables,
// a view or the check.
INSTANTIATE_TEST_SUITE_P(Stores, HistoryStoreTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Memory, StoreKind::Postgres), storeName);
INSTANTIATE_TEST_SUITE_P(Stores, SqlHistoryStoreTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         storeName);
INSTANTIATE_TEST_SUITE_P(Stores, ServerHistoryStoreTest, ::testing::Values(StoreKind::Postgres), storeName);

}  // namespace
}  // namespace vek
