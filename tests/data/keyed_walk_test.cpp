// Walks along a key order on every store (memory, SQLite files, PostgreSQL): a walk gives exactly the records, in
// exactly the order, that next() after next() gives from the same start, also
// when the file is written during the walk; a write at another desk is never
// held up by a walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/env/env.h"
#include "runtime/screen/runtime.h"
#include "runtime/system/system_env.h"
#include "support/memory_store.h"
#include "support/pg_cluster.h"
#include "support/store_kind.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

struct Seen {
  int64_t record;
  int64_t patient;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) { *os << "#" << s.record << ":" << s.patient; }

class KeyedWalkTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(useStore(GetParam()));
    if (IsSkipped()) return;
    currentEnv().setDataDirectory(dir_.path());
  }
  void TearDown() override {
    PATIENT_DAT.close();
    RECALLS_DAT.close();
    MemoryStore::dropAll();
    rt().env().setStoreFactory(nullptr);
    currentEnv().setDataDirectory(".");
  }

  // An empty PATIENT.DAT (and RECALLS.DAT), whatever was there before.
  void freshFiles() {
    PATIENT_DAT.close();
    RECALLS_DAT.close();
    MemoryStore::dropAll();
    if (GetParam() == StoreKind::Postgres) PgCluster::get().wipe();
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry);
    for (KeyedFile* f : {&PATIENT_DAT, &RECALLS_DAT}) {
      ASSERT_EQ(f->create(), kErrNone) << f->errorText();
      ASSERT_EQ(f->open(), kErrNone) << f->errorText();
    }
  }

  static void addPatient(const std::string& last, int64_t acct, int64_t id) {
    PATIENT_DAT.clear();
    PAT.LAST = last;
    EXPECT_TRUE(PAT.ACCT_ID.set(acct));
    EXPECT_TRUE(PAT.PAT_ID.set(id));
    EXPECT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
  }

  // Ten patients with shared last names (in both cases) and shared accounts,
  // and two holes in the record numbers.
  static void tenPatients() {
    const char* names[] = {"SMITH", "jones", "Smith", "ADAMS", "JONES", "smith", "BAKER", "adams", "ZED", "SMITH"};
    for (int i = 0; i < 10; ++i) addPatient(names[i], (i * 7) % 4, 10 * (i + 1));
    for (int64_t id : {30, 80}) {
      ASSERT_TRUE(PAT.PAT_ID.set(id));
      ASSERT_TRUE(PATIENT_DAT.get(PAT_PAT_KEY));
      ASSERT_TRUE(PATIENT_DAT.remove());
    }
  }

  // Reads `key` from its start (or from the value `start` puts in the buffer)
  // to its end, by next() after next() or by one walk; `during` runs after
  // each record with the number of records read so far.
  static std::vector<Seen> readAll(bool byWalk, int key, const std::function<void()>& start,
                                   const std::function<void(int)>& during = nullptr) {
    std::vector<Seen> seen;
    auto record = [&] {
      seen.push_back({PATIENT_DAT.position(), PAT.PAT_ID.get()});
      if (during) during(static_cast<int>(seen.size()));
    };
    PATIENT_DAT.clear();
    if (start) start();
    if (byWalk) {
      for (KeyedWalk walk = start ? PATIENT_DAT.walkFrom(key) : PATIENT_DAT.walk(key); walk.next();) record();
    } else {
      if (start) {
        PATIENT_DAT.setOrderAt(key);
      } else {
        PATIENT_DAT.setOrder(key);
      }
      while (!PATIENT_DAT.eof() && PATIENT_DAT.next()) record();
    }
    EXPECT_EQ(PATIENT_DAT.error(), byWalk ? kErrNoRecord : kErrNone) << PATIENT_DAT.errorText();
    EXPECT_TRUE(PATIENT_DAT.eof());
    return seen;
  }

  TempDir dir_;
};

struct Order {
  const char* name;
  int key;
  std::function<void()> start;  // null: from the first record
};

TEST_P(KeyedWalkTest, WalkGivesWhatRepeatedNextGives) {
  const Order orders[] = {
      {"PAT_KEY", PAT_PAT_KEY, nullptr},
      {"NAME_KEY", PAT_NAME_KEY, nullptr},
      {"NAME_KEY from smith", PAT_NAME_KEY, [] { PAT.LAST = "smith"; }},
      {"ACCT_KEY", PAT_ACCT_KEY, nullptr},
      {"A1_KEY (duplicates)", PAT_A1_KEY, nullptr},
      {"A1_KEY from account 2", PAT_A1_KEY, [] { (void)PAT.ACCT_ID.set(2); }},
      {"A1_KEY beyond the last account", PAT_A1_KEY, [] { (void)PAT.ACCT_ID.set(9); }},
      {"record numbers", KeyedFile::kRecordOrder, nullptr},
  };
  freshFiles();
  tenPatients();
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    std::vector<Seen> byNext = readAll(false, order.key, order.start);
    EXPECT_EQ(readAll(true, order.key, order.start), byNext);
    if (!order.start) {
      EXPECT_EQ(byNext.size(), 8u);
    }
  }
}

TEST_P(KeyedWalkTest, EmptyFileGivesNothing) {
  freshFiles();
  KeyedWalk walk = PATIENT_DAT.walk(PAT_NAME_KEY);
  EXPECT_FALSE(walk.next());
  EXPECT_EQ(PATIENT_DAT.error(), kErrNoRecord);
  EXPECT_TRUE(PATIENT_DAT.eof());
}

// Writes through the file itself during the walk, with and without a hold: a
// record added ahead is met, one added behind is not, and a record whose key
// is changed to lie ahead is met again, exactly as next() meets them.
TEST_P(KeyedWalkTest, OwnWritesDuringTheWalkAreSeenAsNextSeesThem) {
  struct Case {
    const char* name;
    bool held;
  };
  for (const Case& c : {Case{"without a hold", false}, Case{"inside a hold released halfway", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<Seen> results[2];
    for (bool byWalk : {false, true}) {
      freshFiles();
      tenPatients();
      if (c.held) PATIENT_DAT.hold();
      results[byWalk] = readAll(byWalk, PAT_PAT_KEY, nullptr, [&](int n) {
        if (n == 2) {
          ASSERT_TRUE(PAT.PAT_ID.set(95));  // the record just read moves ahead
          ASSERT_TRUE(PATIENT_DAT.put()) << PATIENT_DAT.errorText();
          addPatient("AHEAD", 1, 65);
          addPatient("BEHIND", 1, 5);
        }
        if (n == 4 && c.held) PATIENT_DAT.release();
      });
      PATIENT_DAT.release();
    }
    EXPECT_EQ(results[1], results[0]);
    std::vector<int64_t> ids;
    for (const Seen& s : results[1]) ids.push_back(s.patient);
    EXPECT_EQ(ids, (std::vector<int64_t>{10, 20, 40, 50, 60, 65, 70, 90, 95, 100}));
  }
}

// Another desk adds and deletes while this one walks: its writes go through
// at once, a hold taken during the walk starts from them, and the walk never
// gives a record twice or out of order.
TEST_P(KeyedWalkTest, AnotherDeskWritesFreelyDuringAWalk) {
  freshFiles();
  tenPatients();
  PatientRecord otherBuffer;
  char otherMemo[kPatObservSize];
  KeyedFile other(patientLayout(), &otherBuffer, otherMemo);
  ASSERT_EQ(other.open(), kErrNone) << other.errorText();
  std::vector<int64_t> ids;
  for (KeyedWalk walk = PATIENT_DAT.walk(PAT_PAT_KEY); walk.next();) {
    ids.push_back(PAT.PAT_ID.get());
    if (ids.size() == 3) {
      other.clear();
      ASSERT_TRUE(otherBuffer.PAT_ID.set(75));
      ASSERT_TRUE(other.add()) << other.errorText();
      ASSERT_TRUE(otherBuffer.PAT_ID.set(90));
      ASSERT_TRUE(other.get(PAT_PAT_KEY));
      ASSERT_TRUE(other.remove()) << other.errorText();
      // A hold here begins on the file as the other desk left it.
      PATIENT_DAT.hold();
      ASSERT_EQ(PATIENT_DAT.error(), kErrNone) << PATIENT_DAT.errorText();
      PATIENT_DAT.release();
    }
  }
  EXPECT_EQ(PATIENT_DAT.error(), kErrNoRecord) << PATIENT_DAT.errorText();
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << "at " << i;
  for (int64_t id : {10, 20, 40, 50, 60, 70, 100}) EXPECT_NE(std::count(ids.begin(), ids.end(), id), 0) << id;
  // The next walk sees the other desk's file as it is now.
  std::vector<Seen> now = readAll(true, PAT_PAT_KEY, nullptr);
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(now[6].patient, 75);
  EXPECT_EQ(now[7].patient, 100);
  other.close();
}

// Enough recalls on few dates that a long walk starts its reading again
// (SQLite takes a fresh snapshot every 10,000 records) inside a run of equal
// dates, from a date in the middle.
TEST_P(KeyedWalkTest, LongWalkOverDuplicatesFromADate) {
  freshFiles();
  RECALLS_DAT.hold();
  for (int64_t id = 1; id <= 10600; ++id) {
    ASSERT_TRUE(RCL.PAT_ID.set(id));
    RCL.DATE = static_cast<int32_t>(1000 + (id * 37) % 1500 / 7);
    ASSERT_TRUE(RECALLS_DAT.add()) << RECALLS_DAT.errorText();
  }
  RECALLS_DAT.release();
  auto read = [](bool byWalk) {
    std::vector<Seen> seen;
    RCL.DATE = 1010;
    if (byWalk) {
      for (KeyedWalk walk = RECALLS_DAT.walkFrom(RCL_RCL_KEY); walk.next();)
        seen.push_back({RECALLS_DAT.position(), RCL.PAT_ID.get()});
    } else {
      RECALLS_DAT.setOrderAt(RCL_RCL_KEY);
      while (RECALLS_DAT.next()) seen.push_back({RECALLS_DAT.position(), RCL.PAT_ID.get()});
    }
    return seen;
  };
  std::vector<Seen> byNext = read(false);
  EXPECT_GT(byNext.size(), 10000u);
  EXPECT_EQ(read(true), byNext);
}

// A walk with a filter gives, in order, the records of the plain walk that
// the filter takes, and the filter sees every record once, in order: also
// over a walk long enough that SQLite starts its reading again from a record
// the filter turned down.
TEST_P(KeyedWalkTest, FilteredWalkGivesTheRecordsTakenAndSeesEveryRecord) {
  freshFiles();
  PATIENT_DAT.hold();
  for (int64_t id = 1; id <= 21000; ++id) {
    PATIENT_DAT.clear();
    PAT.LAST = "P" + std::to_string(id % 97);
    ASSERT_TRUE(PAT.ACCT_ID.set(id % 13));
    ASSERT_TRUE(PAT.PAT_ID.set(id));
    ASSERT_TRUE(PATIENT_DAT.addSoon()) << PATIENT_DAT.errorText();
  }
  PATIENT_DAT.release();
  ASSERT_EQ(PATIENT_DAT.error(), kErrNone) << PATIENT_DAT.errorText();
  auto idOf = [](const uint8_t* record) {
    PatientRecord p;
    std::memcpy(&p, record, sizeof p);
    return p.PAT_ID.get();
  };
  struct Case {
    const char* name;
    int key;
    std::function<bool(int64_t)> take;
  };
  const Case cases[] = {
      {"every 7th along PAT_KEY", PAT_PAT_KEY, [](int64_t id) { return id % 7 == 0; }},
      {"none", PAT_PAT_KEY, [](int64_t) { return false; }},
      {"a run at the end along NAME_KEY", PAT_NAME_KEY, [](int64_t id) { return id > 20990; }},
      {"every 5th along A1_KEY (duplicates)", PAT_A1_KEY, [](int64_t id) { return id % 5 == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> plain, taken, looked;
    for (KeyedWalk walk = PATIENT_DAT.walk(c.key); walk.next();) plain.push_back(PAT.PAT_ID.get());
    ASSERT_EQ(plain.size(), 21000u);
    for (int64_t id : plain)
      if (c.take(id)) taken.push_back(id);
    std::vector<int64_t> given;
    auto keep = [&](const uint8_t* record, size_t size) {
      EXPECT_EQ(size, sizeof(PatientRecord));
      looked.push_back(idOf(record));
      // A walk that starts over from the beginning is given records, so
      // that it ends and the comparison below shows it.
      return looked.size() > plain.size() || c.take(looked.back());
    };
    for (KeyedWalk walk = PATIENT_DAT.walkWhere(c.key, keep); walk.next();) given.push_back(PAT.PAT_ID.get());
    EXPECT_EQ(PATIENT_DAT.error(), kErrNoRecord) << PATIENT_DAT.errorText();
    EXPECT_EQ(given, taken);
    EXPECT_EQ(looked, plain);
  }
}

// The key fields of a range are those of the records a walk finds in it,
// bounds included, letter case folded as in every key order: a range of a
// few records and one of the whole file (which SQLite reads in two different
// ways), one value, none, a key of two fields with duplicates, and a field
// the store keeps only inside the record.
TEST_P(KeyedWalkTest, KeyFieldsOfARangeAreThoseOfTheRecordsInIt) {
  freshFiles();
  tenPatients();
  RECALLS_DAT.hold();
  for (int64_t id = 1; id <= 500; ++id) {
    ASSERT_TRUE(RCL.PAT_ID.set(id));
    RCL.DATE = static_cast<int32_t>(1000 + id % 50);
    ASSERT_TRUE(RECALLS_DAT.addSoon()) << RECALLS_DAT.errorText();
  }
  RECALLS_DAT.release();
  using Row = std::vector<int64_t>;  // record number, then the fields
  // What a walk of the file finds in the range.
  auto walked = [](KeyedFile& file, const uint8_t* buffer, int key, const KeyValue& low, const KeyValue& high,
                   const std::vector<std::string>& fields) {
    std::vector<Row> rows;
    for (KeyedWalk walk = file.walk(key); walk.next();) {
      KeyValue v = keyValueOf(file.layout(), key, buffer);
      if (compareKeyValues(v, low) < 0 || compareKeyValues(v, high) > 0) continue;
      Row row{file.position()};
      for (const std::string& name : fields)
        for (const FieldDef& f : file.layout().fields)
          if (f.name == name) row.push_back(fieldNumber(f, buffer + f.offset));
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  auto ranged = [](KeyedFile& file, int key, const void* low, const void* high, const std::vector<std::string>& fields) {
    std::vector<Row> rows;
    EXPECT_TRUE(file.keyFieldsBetween(key, low, high, fields, [&](int64_t number, const int64_t* values) {
      Row row{number};
      row.insert(row.end(), values, values + fields.size());
      rows.push_back(row);
    })) << file.errorText();
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  struct DateRange {
    const char* name;
    int32_t from, to;
    size_t expected;
  };
  for (const DateRange& r : {DateRange{"three dates", 1010, 1012, 30}, DateRange{"every date", 1000, 1049, 500},
                             DateRange{"one date", 1049, 1049, 10}, DateRange{"none", 2000, 3000, 0},
                             DateRange{"the wrong way round", 1020, 1010, 0}}) {
    SCOPED_TRACE(r.name);
    RecallRecord low{}, high{};
    low.DATE = r.from;
    high.DATE = r.to;
    KeyValue lowValue = keyValueOf(recallLayout(), RCL_RCL_KEY, reinterpret_cast<const uint8_t*>(&low));
    KeyValue highValue = keyValueOf(recallLayout(), RCL_RCL_KEY, reinterpret_cast<const uint8_t*>(&high));
    std::vector<Row> expected = walked(RECALLS_DAT, reinterpret_cast<const uint8_t*>(&RCL), RCL_RCL_KEY, lowValue,
                                       highValue, {"PAT_ID", "DATE"});
    EXPECT_EQ(expected.size(), r.expected);
    EXPECT_EQ(ranged(RECALLS_DAT, RCL_RCL_KEY, &low, &high, {"PAT_ID", "DATE"}), expected);
  }
  struct PatientRange {
    const char* name;
    int key;
    std::function<void(PatientRecord&, PatientRecord&)> bounds;
    std::vector<std::string> fields;
  };
  const PatientRange patientRanges[] = {
      {"accounts 1 to 2 (duplicates)", PAT_A1_KEY,
       [](PatientRecord& lo, PatientRecord& hi) {
         (void)lo.ACCT_ID.set(1);
         (void)hi.ACCT_ID.set(2);
       },
       {"PAT_ID", "ACCT_ID"}},
      {"jones to SMITH of account 2", PAT_NAME_KEY,
       [](PatientRecord& lo, PatientRecord& hi) {
         lo.LAST = "jones";
         hi.LAST = "SMITH";
         (void)hi.ACCT_ID.set(2);
         (void)hi.PAT_ID.set(999);
       },
       {"ACCT_ID", "PAT_ID"}},
      {"a field kept only in the record", PAT_PAT_KEY,
       [](PatientRecord& lo, PatientRecord& hi) {
         (void)lo.PAT_ID.set(20);
         (void)hi.PAT_ID.set(70);
       },
       {"LAST_APPT", "PAT_ID"}},
  };
  for (const PatientRange& r : patientRanges) {
    SCOPED_TRACE(r.name);
    PatientRecord low, high;
    clearRecord(patientLayout(), reinterpret_cast<uint8_t*>(&low));
    clearRecord(patientLayout(), reinterpret_cast<uint8_t*>(&high));
    r.bounds(low, high);
    KeyValue lowValue = keyValueOf(patientLayout(), r.key, reinterpret_cast<const uint8_t*>(&low));
    KeyValue highValue = keyValueOf(patientLayout(), r.key, reinterpret_cast<const uint8_t*>(&high));
    std::vector<Row> expected =
        walked(PATIENT_DAT, reinterpret_cast<const uint8_t*>(&PAT), r.key, lowValue, highValue, r.fields);
    EXPECT_FALSE(expected.empty());
    EXPECT_LT(expected.size(), 8u);
    EXPECT_EQ(ranged(PATIENT_DAT, r.key, &low, &high, r.fields), expected);
  }
  RecallRecord low{}, high{};
  EXPECT_FALSE(RECALLS_DAT.keyFieldsBetween(RCL_RCL_KEY, &low, &high, {"NO_SUCH"}, [](int64_t, const int64_t*) {}));
}

// Reads shared from beginReads() see the file as it was at the first of them
// (on SQLite; elsewhere each read is on its own); a write ends them and
// reaches the file at once, and a hold after it works as ever.
TEST_P(KeyedWalkTest, SharedReadsSeeOneStateUntilAWrite) {
  freshFiles();
  tenPatients();
  PatientRecord otherBuffer;
  KeyedFile other(patientLayout(), &otherBuffer);
  ASSERT_EQ(other.open(), kErrNone) << other.errorText();
  auto read = [](int64_t id) {
    EXPECT_TRUE(PAT.PAT_ID.set(id));
    return PATIENT_DAT.get(PAT_PAT_KEY);
  };
  {
    SharedReads shared(PATIENT_DAT);
    ASSERT_TRUE(read(10));
    other.clear();
    ASSERT_TRUE(otherBuffer.PAT_ID.set(77));
    ASSERT_TRUE(other.add()) << other.errorText();  // another desk is not held up
    EXPECT_EQ(read(77), GetParam() != StoreKind::Sqlite);
    ASSERT_TRUE(read(10));
    PAT.FIRST = "CHANGED";
    ASSERT_TRUE(PATIENT_DAT.put()) << PATIENT_DAT.errorText();
    ASSERT_TRUE(otherBuffer.PAT_ID.set(10));
    ASSERT_TRUE(other.get(PAT_PAT_KEY));
    EXPECT_EQ(otherBuffer.FIRST.text(), "CHANGED");
    EXPECT_TRUE(read(77));
    PATIENT_DAT.hold();
    addPatient("HELD", 1, 78);
    PATIENT_DAT.release();
    EXPECT_EQ(PATIENT_DAT.error(), kErrNone) << PATIENT_DAT.errorText();
  }
  ASSERT_TRUE(otherBuffer.PAT_ID.set(78));
  EXPECT_TRUE(other.get(PAT_PAT_KEY));
  other.close();
}

TEST_P(KeyedWalkTest, ClosingTheFileEndsTheWalk) {
  freshFiles();
  tenPatients();
  KeyedWalk walk = PATIENT_DAT.walk(PAT_PAT_KEY);
  ASSERT_TRUE(walk.next());
  PATIENT_DAT.close();
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  EXPECT_FALSE(walk.next());
  EXPECT_EQ(PATIENT_DAT.error(), kErrNotOpen);
}

// The cursor of the store itself, in both directions, against step().
TEST_P(KeyedWalkTest, StoreCursorMatchesStepBothWays) {
  freshFiles();
  tenPatients();
  PATIENT_DAT.close();
  std::unique_ptr<KeyedStore> store = rt().env().newStore();
  ASSERT_TRUE(store->open(PATIENT_DAT.path(), patientLayout(), "").ok());
  auto bySteps = [&](int key, Direction d, const KeyPosition* from) {
    std::vector<int64_t> numbers;
    KeyPosition at;
    StoredRecord r;
    bool started = from != nullptr;
    if (from) at = *from;
    for (;;) {
      KeyPosition next;
      Status s = key == kRecordNumberOrder ? store->stepByNumber(d, started ? &at.number : nullptr, &r)
                                                : store->step(key, d, started ? &at : nullptr, &r, &next);
      if (!s.ok()) break;
      at = key == kRecordNumberOrder ? KeyPosition{{}, r.number} : next;
      started = true;
      numbers.push_back(r.number);
    }
    return numbers;
  };
  auto byCursor = [&](int key, Direction d, const KeyPosition* from) {
    std::vector<int64_t> numbers;
    std::unique_ptr<StoreCursor> cursor = store->scan(key, d, from);
    StoredRecord r;
    KeyPosition at;
    while (cursor->next(&r, &at).ok()) numbers.push_back(r.number);
    return numbers;
  };
  KeyPosition smith{{std::string("SMITH           "), int64_t{2}, int64_t{0}}, 0};
  KeyPosition account2{{int64_t{2}}, 7};
  KeyPosition number6{{}, 6};
  for (Direction d : {Direction::Forward, Direction::Backward}) {
    for (auto [key, from] : {std::pair<int, const KeyPosition*>{PAT_NAME_KEY, nullptr}, {PAT_NAME_KEY, &smith},
                             {PAT_A1_KEY, nullptr}, {PAT_A1_KEY, &account2},
                             {kRecordNumberOrder, nullptr}, {kRecordNumberOrder, &number6}}) {
      SCOPED_TRACE(testing::Message() << "key " << key << (d == Direction::Forward ? " forward" : " backward")
                                      << (from ? " from a place" : ""));
      std::vector<int64_t> expected = bySteps(key, d, from);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(byCursor(key, d, from), expected);
    }
  }
  store->close();
}

INSTANTIATE_TEST_SUITE_P(Stores, KeyedWalkTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Memory, StoreKind::Postgres), storeName);

}  // namespace
}  // namespace vek
