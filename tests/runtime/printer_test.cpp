// The configured printers: a file, a device and a setting that names no
// printer; what a CUPS queue's attributes mean, and a report as text. Real
// CUPS queues are tried against a private server in cups_printer_test.
#include "runtime/system/printers.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/cups/cups_printer.h"
#include "runtime/base/report_text.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

constexpr uint8_t kUnreachable = kPrinterSelected | kPrinterIoError;

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir();
  }
  void TearDown() override {
    unsetenv("VEK_PRINTER");
    removeTree(dir_);
  }
  std::unique_ptr<Printer> configured(const std::string& spec) {
    setenv("VEK_PRINTER", spec.c_str(), 1);
    return makeConfiguredPrinter(currentEnv());
  }
  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool printJob(Printer& p, const std::string& bytes) {
    p.openReport("test job");
    p.print(bytes);
    return p.closeReport().ok();
  }

  std::string dir_;
};

TEST_F(PrinterTest, AFilePrinterAppendsEveryReportByteForByte) {
  auto p = configured("file:" + dir_ + "/out.prn");
  EXPECT_EQ(p->status(), kPrinterReady);
  std::string job1("LABEL\r\n\0\xFF", 9);
  EXPECT_TRUE(printJob(*p, job1));
  EXPECT_TRUE(printJob(*p, "LETTER\f"));
  EXPECT_EQ(read(dir_ + "/out.prn"), job1 + "LETTER\f");
  EXPECT_EQ(p->lastError(), "");
}

TEST_F(PrinterTest, PrintersThatCannotBeReachedAreNotReadyAndSayWhy) {
  struct Case { std::string spec; const char* why; };
  const Case cases[] = {
      {"file:" + dir_ + "/no/such/dir/out.prn", "No such file"},
      {"device:" + dir_ + "/no-such-device", "no such printer device"},
      {"lpt1", "VEK_PRINTER=lpt1 names no printer"},
      {"file:", "names no printer"},
      {"lp-raw:", "names no printer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    auto p = configured(c.spec);
    EXPECT_EQ(p->status(), kUnreachable);
    EXPECT_FALSE(printJob(*p, "x"));
    EXPECT_NE(p->lastError().find(c.why), std::string::npos) << p->lastError();
  }
}

TEST_F(PrinterTest, ADevicePrinterUsesOnlyACharacterDevice) {
  // A regular file named as a device is refused and left as it was.
  std::string file = dir_ + "/notes.txt";
  std::ofstream(file) << "keep me\n";
  auto p = configured("device:" + file);
  EXPECT_EQ(p->status(), kUnreachable);
  EXPECT_EQ(p->lastError(), file + ": not a printer device; use file:" + file + " for a file");
  EXPECT_FALSE(printJob(*p, "overwritten?"));
  EXPECT_EQ(read(file), "keep me\n");

  // A FIFO answers at once, with or without a reader, and is never written.
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto f = configured("device:" + fifo);
  EXPECT_EQ(f->status(), kUnreachable);
  EXPECT_FALSE(printJob(*f, "x"));
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(f->status(), kUnreachable);
  EXPECT_FALSE(printJob(*f, "x"));
  EXPECT_EQ(f->lastError(), fifo + ": not a printer device");
  char b;
  EXPECT_LE(::read(reader, &b, 1), 0);  // nothing was written into it
  close(reader);

  auto missing = configured("device:" + dir_ + "/lp9");
  EXPECT_EQ(missing->status(), kUnreachable);
  EXPECT_EQ(missing->lastError(), dir_ + "/lp9: there is no such printer device");
}

TEST_F(PrinterTest, ACharacterDeviceTakesTheReportByteForByte) {
  // /dev/null is a character device without a printer status: ready.
  auto p = configured("device:/dev/null");
  EXPECT_EQ(p->status(), kPrinterReady);
  EXPECT_TRUE(printJob(*p, "label\f"));
  EXPECT_EQ(p->lastError(), "");
}

TEST(QueueStatusTest, AQueuesAttributesGiveTheStatusBitsAndTheReason) {
  struct Case {
    QueueAttributes queue;
    uint8_t ah;
    const char* why;
  };
  const Case cases[] = {
      {{"front", 3, true, "none"}, kPrinterReady, ""},
      {{"front", 4, true, "none"}, kPrinterReady, ""},  // printing: the job queues behind
      {{"front", 5, true, "paused"}, kPrinterSelected, "the printer \"front\" is stopped; start it with cupsenable front"},
      {{"front", 3, false, "none"}, kPrinterSelected,
       "the printer \"front\" refuses jobs; let it take them with cupsaccept front"},
      {{"front", 3, true, "media-empty-error"}, 0xB0, "the printer \"front\" is out of paper"},
      {{"front", 4, true, "toner-low-warning,media-needed"}, 0xB0, "the printer \"front\" is out of paper"},
      {{"front", 3, true, "offline-report"}, kPrinterIoError, "the printer \"front\" is offline; check that it is on and connected"},
      {{"front", 3, true, "media-low-warning"}, kPrinterReady, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue.reasons);
    QueueStatus s = queueStatus(c.queue);
    EXPECT_EQ(s.ah, c.ah);
    EXPECT_EQ(s.why, c.why);
  }
}

TEST(ReportTextTest, ALabelBecomesTextWithPlainLineEndsAndItsCharacters) {
  // LF CR and CR LF line ends, a form feed, a control byte and code page 437
  // letters (0x81 is u with diaeresis, 0xE1 sharp s).
  EXPECT_EQ(reportAsText("\n\r  M\x81LLER\n\rStra\xE1" "e 1\r\n\x1b\f\r"),
            "\n  M\xC3\xBCLLER\nStra\xC3\x9F" "e 1\n\f");
}

}  // namespace
}  // namespace vek
