// vekdata print-day run as a program: the day sheet of a booked day, byte for
// byte against a committed printout, through a file: printer, --to and the
// raw queue of a private print server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "cups/cups_fixture.h"
#include "data/data_files.h"
#include "runtime/base/date.h"
#include "support/child_process.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

// A day of the demo office with two morning and one afternoon booking, a
// slot whose text holds an escape byte, and two lines of notes.
class PrintDayTest : public ::testing::Test, public CupsFixture {
 protected:
  void SetUp() override {
    dir_ = makeTempDir();
    std::ofstream(dir_ + "/vek.ini") << "VEK_OWNER_PASSWORD=DAYPASS\n";
    ASSERT_EQ(vekdata({"set-logo", "--start", "08:00", "--incr", "15", "--logo1", "LAKESIDE FAMILY PRACTICE",
                       "--logo2", "Dr. A. Example"}),
              0);
    currentEnv().setDataDirectory(dir_);
    ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone) << APPOINTS_DAT.errorText();
    APPOINTS_DAT.clear();
    APP.DATE = dateOf(12, 22, 2026);
    APP.APPOINTMENT[0] = "SMITH JOHN";
    APP.APPOINTMENT[15] = "LEE ANN \x1b[2J";
    APP.APPOINTMENT[16] = "M\x9ALLER HANS";  // code page 437 U with diaeresis
    APP.AM = 2;
    APP.PM = 1;
    std::string notes = std::string("Dr. Example away after 15:00") + std::string(42, ' ') + "Call the lab";
    std::memcpy(APP_COMMENTS, notes.data(), notes.size());
    ASSERT_TRUE(APPOINTS_DAT.add()) << APPOINTS_DAT.errorText();
    APPOINTS_DAT.close();
  }
  void TearDown() override { removeTree(dir_); }

  int vekdata(const std::vector<std::string>& args, const std::string& env = "") {
    std::string command = env + " '" + std::string(VEKDATA) + "' -C '" + dir_ + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    int status = std::system((command + " >/dev/null 2>'" + dir_ + "/stderr'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string fixture(const char* name) { return contents(std::string(VEK_TESTS_DIR) + "/cups/" + name); }
  std::string dir_;
};

TEST_F(PrintDayTest, TheBookedSlotsPrintAsTheFixtureThroughAFilePrinterAndTo) {
  ASSERT_EQ(vekdata({"print-day", "2026-12-22"}, "VEK_PRINTER=file:" + dir_ + "/day.prn"), 0)
      << contents(dir_ + "/stderr");
  EXPECT_EQ(contents(dir_ + "/day.prn"), fixture("day_sheet.prn"));
  ASSERT_EQ(vekdata({"print-day", "2026-12-22", "--all", "--to", dir_ + "/all.prn"}), 0) << contents(dir_ + "/stderr");
  EXPECT_EQ(contents(dir_ + "/all.prn"), fixture("day_sheet_all.prn"));
}

TEST_F(PrintDayTest, ABadDateOrAPrinterThatIsNotReadyIsRefusedWithTheReason) {
  EXPECT_EQ(vekdata({"print-day", "2026-02-30"}), 1);
  EXPECT_NE(contents(dir_ + "/stderr").find("usage: vekdata print-day"), std::string::npos);
  EXPECT_EQ(vekdata({"print-day", "2026-12-22"}, "VEK_PRINTER=device:" + dir_ + "/vek.ini"), 1);
  EXPECT_EQ(contents(dir_ + "/stderr"), "vekdata: The printer is not ready: " + dir_ +
                                            "/vek.ini: not a printer device; use file:" + dir_ +
                                            "/vek.ini for a file.\n");
}

// --to names a FIFO that nobody reads: refused at once, not waited on.
TEST_F(PrintDayTest, AFifoAfterToIsRefusedAtOnce) {
  std::string fifo = dir_ + "/day.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildRun run = runProgram({VEKDATA, "-C", dir_, "print-day", "2026-12-22", "--to", fifo}, std::chrono::seconds(10));
  ASSERT_TRUE(run.finished) << "vekdata print-day waited on the FIFO";
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "vekdata: The printer is not ready: " + fifo +
                         ": a named pipe (FIFO), not a file; a file: printer writes only into a plain file.\n");
}

TEST_F(PrintDayTest, TheDaySheetReachesTheRawQueueByteForByteAsOneNamedJob) {
  VEK_NEED_CUPSD();
  clearOutputs();
  std::string env = "CUPS_SERVER='" + cupsd().socket() + "' VEK_PRINTER=lp:vekraw";
  ASSERT_EQ(vekdata({"print-day", "2026-12-22"}, env), 0) << contents(dir_ + "/stderr");
  ASSERT_TRUE(cupsd().waitIdle());
  EXPECT_EQ(contents(cupsd().rawOutput()), fixture("day_sheet.prn"));
  EXPECT_EQ(cupsd().jobTitles("vekraw"), std::vector<std::string>{"VEK_MNU day sheet Dec 22,2026"});
}

}  // namespace
}  // namespace vek
