// vekdata where things go wrong: a disk that fills during an import, control
// bytes in what it is given, temporary files left by an interrupted create,
// and the edge values of set-logo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/small_disk.h"
#include "support/vekdata_tool.h"

namespace vek {
namespace {

// Both ends are included and ids run upward one by one, so patientsCsv(1, 2) is a header and two
// rows. The 150 letters of OBSERV give each row bulk: the 1001 rows from 100 to 1100 carry over
// 150,000 bytes of notes alone, more than the 96 KB the full disk leaves.
std::string patientsCsv(int from, int to) {
  std::string csv = "PAT_ID,LAST,FIRST,OBSERV\n";
  for (int i = from; i <= to; ++i)
    csv += std::to_string(i) + ",LAST" + std::to_string(i) + ",FIRST," + std::string(150, 'o') + "\n";
  return csv;
}

// Counts line ends, so a last line without one would not be counted.
int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

class VekdataFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  }
};

TEST_F(VekdataFailureTest, AnImportOnADiskThatFillsSaysSoAndImportsNothing) {
  SmallDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  std::ofstream(disk.path() + "/two.csv") << patientsCsv(1, 2);
  // These two patients are what the failed import must leave alone. With an empty file before it,
  // a lost record could not be told from one that was never there.
  ChildRun first = runVekdata(disk.path(), {"import-patients", "two.csv"});
  ASSERT_EQ(first.code, 0) << first.err;
  // The CSV is written before the disk is filled, or it would itself run out of room. Its ids
  // start at 100, clear of 1 and 2, so a repeated id cannot be the cause of the failure.
  std::ofstream(disk.path() + "/many.csv") << patientsCsv(100, 1100);
  disk.fill(96 * 1024);  // room to open the file, not for the patients
  ChildRun full = runVekdata(disk.path(), {"import-patients", "many.csv"});
  // Room is given back before check and export, so that they are judged by the data and not by a
  // full disk.
  disk.empty();
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.err.find("PATIENT.DAT: disk full"), std::string::npos) << full.err;
  // The first letter is left off so that the words match at the start of a sentence or inside one.
  EXPECT_NE(full.err.find("othing was imported"), std::string::npos) << full.err;

  ChildRun check = runVekdata(disk.path(), {"check"});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  ChildRun exported = runVekdata(disk.path(), {"export", "PATIENT.DAT"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(lines(exported.out), 3) << "the header and the two patients from before";
}

TEST_F(VekdataFailureTest, ControlBytesOfItsInputReachTheTerminalAsTheirCode) {
  TempDir dir;
  std::ofstream(dir.file("p.csv")) << "PAT_ID,LAST\n1,AB\x1b[31mC\n";
  ChildRun bad = runVekdata(dir.path(), {"import-patients", "p.csv"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("AB" "U+001B" "[31mC"), std::string::npos) << bad.err;
  // There is no such file, so the message has to quote the name. ESC and BEL are expected as U+
  // codes; 0x9B alone is not valid UTF-8 and is expected as a byte in hex.
  ChildRun name = runVekdata(dir.path(), {"import-patients", "no\x1b]0;x\x07\x9b.csv"});
  EXPECT_EQ(name.code, 1);
  EXPECT_NE(name.err.find("noU+001B]0;xU+0007\\x9B.csv"), std::string::npos) << name.err;
  for (const ChildRun& r : {bad, name}) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative and
    // fail the comparison. Because 0x9B passes this test, the next line looks for it by itself.
    for (char c : r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    EXPECT_EQ(r.err.find('\x9b'), std::string::npos);
  }
}

TEST_F(VekdataFailureTest, TemporariesOfAnInterruptedCreateAreNamedThenRemoved) {
  TempDir dir;
  // A child that ends at once supplies a process number that belonged to a real process and is now
  // free. It must be waited for, since an unreaped child still counts as existing.
  pid_t gone = fork();
  // _exit skips the exit handlers and the flushing of buffers the child has inherited from the
  // test program.
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  std::string temp = "RECALLS.DAT.new-" + std::to_string(gone) + "-0";
  std::ofstream(dir.file(temp)) << "half made";
  // The same kind of name with the number of this test, which is running, so it stands for a
  // create still under way.
  std::ofstream(dir.file("RECALLS.DAT.new-" + std::to_string(getpid()) + "-0")) << "being made";
  ChildRun check = runVekdata(dir.path(), {"check"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find(temp + " is left from a create that was interrupted"), std::string::npos) << check.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file(temp))) << "check changes nothing";

  // The exit code is not looked at: RECALLS.DAT does not exist, and what counts is that the
  // attempt to open it clears the leftovers.
  runVekdata(dir.path(), {"export", "RECALLS.DAT"});  // opens (and does not find) the file
  EXPECT_FALSE(std::filesystem::exists(dir.file(temp)));
  EXPECT_TRUE(std::filesystem::exists(dir.file("RECALLS.DAT.new-" + std::to_string(getpid()) + "-0")))
      << "the temporary of a create still running is left alone";
}

TEST_F(VekdataFailureTest, SetLogoTakesASlotLengthOfZero) {
  TempDir dir;
  // The tool inherits the password from this process. It is taken out again before the ASSERT,
  // which could leave the test early and pass the setting on to later tests.
  setenv("VEK_OWNER_PASSWORD", "TESTPASS", 1);
  ChildRun set = runVekdata(dir.path(), {"set-logo", "--start", "08:00", "--incr", "0"});
  unsetenv("VEK_OWNER_PASSWORD");
  ASSERT_EQ(set.code, 0) << set.err;
  setenv("VEK_OWNER_PASSWORD", "TESTPASS", 1);
  ChildRun logo = runVekdata(dir.path(), {"export", "LOGO.SET"});
  unsetenv("VEK_OWNER_PASSWORD");
  EXPECT_NE(logo.out.find(",08:00,0"), std::string::npos) << logo.out << logo.err;
}

}  // namespace
}  // namespace vek
