// Reads of a data file through a memory mapping, and the file cut short under
// them by a program that takes no lock: the program lives on, every read of
// the file fails with words that say what happened, and no record is given
// for one that was not read. A SIGBUS of anything else ends the program as
// it always did.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "data/data_files.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/screen/runtime.h"
#include "runtime/sqlite/mapped_file_guard.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

constexpr int kPatients = 3000;      // about 2 MB of PATIENT.DAT
constexpr off_t kCut = 64 * 1024;    // what is left of it: the first 16 pages
const std::string kCutShort =
    "Could not read PATIENT.DAT: the file changed size while it was read; another program cut it short.";

class MappedReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt().env().setStoreFactory(nullptr);
    currentEnv().setDataDirectory(dir_.path());
    ASSERT_EQ(PATIENT_DAT.create(), kErrNone) << PATIENT_DAT.errorText();
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone) << PATIENT_DAT.errorText();
    PATIENT_DAT.hold();
    for (int id = 1; id <= kPatients; ++id) {
      PATIENT_DAT.clear();
      PAT.LAST = "PATIENT" + std::to_string(id);
      ASSERT_TRUE(PAT.PAT_ID.set(id));
      ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
    }
    PATIENT_DAT.release();
    // Closed once, so that the records are in the file itself, not in its log.
    PATIENT_DAT.close();
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone) << PATIENT_DAT.errorText();
  }
  void TearDown() override {
    PATIENT_DAT.close();
    currentEnv().setDataDirectory(".");
  }

  bool read(int64_t id) {
    PATIENT_DAT.clear();
    return PAT.PAT_ID.set(id) && PATIENT_DAT.get(PAT_PAT_KEY);
  }
  void cutShort() { ASSERT_EQ(::truncate(PATIENT_DAT.path().c_str(), kCut), 0); }

  TempDir dir_;
};

TEST_F(MappedReadsTest, AFileCutShortWhileItIsReadIsToldAndNothingIsReadFromIt) {
  SharedReads reads(PATIENT_DAT);
  ASSERT_TRUE(read(1)) << PATIENT_DAT.errorText();
  ASSERT_EQ(PAT.LAST.text(), "PATIENT1");
  cutShort();
  // The last patient's page is gone from under the mapping.
  EXPECT_FALSE(read(kPatients));
  EXPECT_EQ(PATIENT_DAT.errorText(), kCutShort);
  EXPECT_EQ(PATIENT_DAT.position(), 0);
  EXPECT_EQ(PAT.LAST.text(), "");
  // Nor is anything read after, not even a record before the cut.
  EXPECT_FALSE(read(1));
  EXPECT_EQ(PATIENT_DAT.errorText(), kCutShort);
  EXPECT_EQ(PAT.LAST.text(), "");
  int walked = 0;
  for (KeyedWalk walk = PATIENT_DAT.walk(PAT_PAT_KEY); walk.next();) ++walked;
  EXPECT_EQ(walked, 0);
  EXPECT_EQ(PATIENT_DAT.errorText(), kCutShort);
  // No write lands on the damaged file either.
  PATIENT_DAT.clear();
  ASSERT_TRUE(PAT.PAT_ID.set(kPatients + 1));
  EXPECT_FALSE(PATIENT_DAT.add());
  EXPECT_EQ(PATIENT_DAT.errorText(), kCutShort);
  PATIENT_DAT.endReads();
  PATIENT_DAT.close();
  struct stat st {};
  ASSERT_EQ(::stat(PATIENT_DAT.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kCut);
}

// A SIGBUS that is not a mapped data file's (here a file the program mapped
// itself, cut short under it) still ends the program, by SIGBUS: the guard
// neither swallows it nor loops on it.
TEST(MappedFileGuardDeathTest, ABusErrorOfAnythingElseStillEndsTheProgram) {
  ASSERT_TRUE(guardMappingsOf(MappedFileId{0, 0}));
  TempDir dir;
  const std::string path = dir.file("other");
  EXPECT_EXIT(
      {
        alarm(10);  // a guard that looped would end by SIGALRM instead
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::ftruncate(fd, 2 * 4096) != 0) std::_Exit(2);
        auto* bytes = static_cast<volatile char*>(::mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0));
        if (bytes == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::_Exit(3);
        char c = bytes[4096];
        std::_Exit(c == 0 ? 0 : 1);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace vek
