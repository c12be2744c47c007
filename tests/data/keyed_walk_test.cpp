// Walks along a key order on every store (memory, SQLite files, PostgreSQL): a walk gives exactly the records, in
// exactly the order, that next() after next() gives from the same start, also
// when the file is written during the walk; a write at another desk is never
// held up by a walk.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/temp_dir.h"

namespace vek {
namespace {

enum class StoreKind { Sqlite, Memory, Postgres };

struct Seen {
  int64_t record;
  int64_t patient;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) { *os << "#" << s.record << ":" << s.patient; }

class KeyedWalkTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    rt().env().setStoreFactory(nullptr);
    if (GetParam() == StoreKind::Memory) {
      rt().env().setStoreFactory([] { return std::make_unique<MemoryStore>(); });
    } else if (GetParam() == StoreKind::Postgres) {
      VEK_NEED_PG();
      StoreFactory factory;
      std::string error = storeNamed(rt().env(), PgCluster::get().conninfo(), &factory).text;
      rt().env().setStoreFactory(factory);
      ASSERT_TRUE(error.empty()) << error;
    }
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

std::string storeName(const testing::TestParamInfo<StoreKind>& store) {
  return store.param == StoreKind::Sqlite ? "Sqlite" : (store.param == StoreKind::Memory ? "Memory" : "Postgres");
}

INSTANTIATE_TEST_SUITE_P(Stores, KeyedWalkTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Memory, StoreKind::Postgres), storeName);

}  // namespace
}  // namespace vek
