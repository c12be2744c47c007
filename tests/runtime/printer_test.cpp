// The configured printers: a file, a device, a CUPS queue (with stand-ins for
// lp and lpstat on PATH) and a setting that names no printer.
#include "runtime/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/screen_fixture.h"

namespace vek {
namespace {

constexpr uint8_t kUnreachable = kPrinterSelected | kPrinterIoError;

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir();
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
  }
  void TearDown() override {
    unsetenv("VEK_PRINTER");
    setenv("PATH", oldPath_.c_str(), 1);
    removeTree(dir_);
  }
  std::unique_ptr<Printer> configured(const std::string& spec) {
    setenv("VEK_PRINTER", spec.c_str(), 1);
    return makeConfiguredPrinter();
  }
  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Puts a stand-in for a CUPS command first on PATH.
  void fakeCommand(const std::string& name, const std::string& body) {
    std::string bin = dir_ + "/bin";
    mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body;
    chmod((bin + "/" + name).c_str(), 0755);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  }
  bool printJob(Printer& p, const std::string& bytes) {
    p.openReport();
    p.print(bytes);
    return p.closeReport();
  }

  std::string dir_, oldPath_;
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
      {"device:" + dir_ + "/no-such-device", "No such file"},
      {"lpt1", "VEK_PRINTER=lpt1 names no printer"},
      {"file:", "names no printer"},
      {"lp:-h", "names no printer"},  // would be read as an option of lp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    auto p = configured(c.spec);
    EXPECT_EQ(p->status(), kUnreachable);
    EXPECT_FALSE(printJob(*p, "x"));
    EXPECT_NE(p->lastError().find(c.why), std::string::npos) << p->lastError();
  }
}

TEST_F(PrinterTest, ACupsQueueGetsEachReportAsOneRawJob) {
  fakeCommand("lp", "echo \"$@\" >> " + dir_ + "/lp.args\ncat >> " + dir_ + "/lp.data\n");
  auto named = configured("lp:office");
  EXPECT_TRUE(printJob(*named, "first\f"));
  auto byDefault = configured("lp");
  EXPECT_TRUE(printJob(*byDefault, "second\f"));
  EXPECT_EQ(read(dir_ + "/lp.args"), "-s -d office -o raw\n-s -o raw\n");
  EXPECT_EQ(read(dir_ + "/lp.data"), "first\fsecond\f");
}

TEST_F(PrinterTest, WhatLpSaysOnFailureBecomesTheLastError) {
  fakeCommand("lp", "cat > /dev/null\necho 'lp: The printer or class does not exist.' >&2\nexit 1\n");
  auto p = configured("lp:gone");
  EXPECT_FALSE(printJob(*p, "x"));
  EXPECT_EQ(p->lastError(), "lp failed: lp: The printer or class does not exist.");
}

TEST_F(PrinterTest, ACupsQueueIsReadyUnlessItIsStoppedOrMissing) {
  // lpstat -d names the default queue; lpstat -p QUEUE tells its state.
  fakeCommand("lpstat",
              "case \"$1 $2\" in\n"
              "  '-d ') echo 'system default destination: front' ;;\n"
              "  '-p front') echo 'printer front is idle.  enabled since Mon 01 Jan' ;;\n"
              "  '-p back') echo 'printer back disabled since Mon 01 Jan -' ;;\n"
              "  *) echo \"lpstat: Invalid destination name in list \\\"$2\\\"\" >&2; exit 1 ;;\n"
              "esac\n");
  EXPECT_EQ(configured("lp")->status(), kPrinterReady);
  EXPECT_EQ(configured("lp:front")->status(), kPrinterReady);
  EXPECT_EQ(configured("lp:back")->status(), kUnreachable);
  EXPECT_EQ(configured("lp:nowhere")->status(), kUnreachable);
}

TEST_F(PrinterTest, WithoutADefaultQueueOrWithoutCupsTheDefaultPrinterIsNotReady) {
  fakeCommand("lpstat", "echo 'no system default destination'\n");
  EXPECT_EQ(configured("lp")->status(), kUnreachable);
  setenv("PATH", (dir_ + "/empty").c_str(), 1);
  EXPECT_EQ(configured("lp")->status(), kUnreachable);
  EXPECT_EQ(configured("lp:front")->status(), kUnreachable);
}

}  // namespace
}  // namespace vek
