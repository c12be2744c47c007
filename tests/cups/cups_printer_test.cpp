// The CUPS printer against a real, private print server: what reaches a raw
// queue and a queue with a driver, the job names, and the status a queue's
// state gives, including a server that is stopped or never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "cups/cups_fixture.h"
#include "runtime/cups/cups_printer.h"

namespace vek {
namespace {

// The status when no queue can be asked: a missing queue, no default, a stopped server and a
// silent one all give these two bits, so the tests tell the cases apart by lastError().
constexpr uint8_t kUnreachable = kPrinterSelected | kPrinterIoError;
// The server answers and knows the queue, but the queue is stopped or refuses jobs; the I/O error
// bit stays clear.
constexpr uint8_t kBusy = kPrinterSelected;

// A label as the recall list prints it, with a name in code page 437 (0x9A is
// U with diaeresis), and three letters ended by form feeds.
const std::string kLabel = "\n\r  Mr. JOHN M\x9ALLER                       \n\r  12 ELM ST                          \n\r"
                           "  SPRINGFIELD  IL 62704             \n\n\n\r\r";
// Three letters, each closed by its own form feed, so a queue with a driver must make exactly
// three pages of them.
const std::string kLetters = "Dear Ms. ANN LEE,\r\n4 OAK AVE\r\n\f\rDear Mr. PAT DOE,\r\n\f\rDear X,\r\n\f\r";

class CupsPrinterTest : public ::testing::Test, public CupsFixture {
 protected:
  void SetUp() override {
    VEK_NEED_CUPSD();
    // Has to follow the server's start, because the paths come from the object that startServer()
    // makes. It also creates the files when they are not there yet.
    clearOutputs();
  }
};

TEST_F(CupsPrinterTest, ARawQueueGetsTheLabelAndTheLettersByteForByteUnderTheirNames) {
  auto p = printerFor("lp:vekraw");
  EXPECT_EQ(p->status(), kPrinterReady);
  EXPECT_EQ(p->lastError(), "");
  ASSERT_TRUE(printJob(*p, "VEK_MNU address label M\x9ALLER JOHN", kLabel)) << p->lastError();
  // The server writes the output on its own after the job is handed over, so the file is read once
  // no job is active.
  ASSERT_TRUE(cupsd().waitIdle());
  EXPECT_EQ(contents(cupsd().rawOutput()), kLabel);
  // The letters are 64 bytes, shorter than the label; without this the label's tail would still
  // stand behind them in the file.
  clearOutputs();
  ASSERT_TRUE(printJob(*p, "VEK_MNU recall letters (3)", kLetters)) << p->lastError();
  ASSERT_TRUE(cupsd().waitIdle());
  EXPECT_EQ(contents(cupsd().rawOutput()), kLetters);
  // The title is converted although the data is not: 0x9A in code page 437 is U+00DC, sent as the
  // UTF-8 bytes C3 9C, while the same byte in the label arrived unchanged. The titles come in the
  // order of the jobs.
  EXPECT_EQ(cupsd().jobTitles("vekraw"),
            (std::vector<std::string>{"VEK_MNU address label M\xC3\x9CLLER JOHN", "VEK_MNU recall letters (3)"}));
}

TEST_F(CupsPrinterTest, AQueueWithADriverGetsTextThatItPrintsAsPages) {
  auto p = printerFor("lp:vekpdf");
  EXPECT_EQ(p->status(), kPrinterReady);
  ASSERT_TRUE(printJob(*p, "VEK_MNU recall letters (3)", kLetters)) << p->lastError();
  ASSERT_TRUE(cupsd().waitIdle());
  std::string pdf = contents(cupsd().pdfOutput());
  // A PDF header shows that the job went through the driver instead of reaching the file as plain
  // bytes.
  EXPECT_NE(pdf.find("%PDF-"), std::string::npos);
  std::string text = pdfText();
  // The comma after LEE is missing on purpose, since pdfText() cannot recover it.
  EXPECT_NE(text.find("Dear Ms. ANN LEE\n4 OAK AVE\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Dear Mr. PAT DOE"), std::string::npos) << text;
  // Each form feed ends a page: pdftotext marks a page end with one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3) << text;
  EXPECT_EQ(cupsd().jobTitles("vekpdf"), std::vector<std::string>{"VEK_MNU recall letters (3)"});
}

TEST_F(CupsPrinterTest, TheSettingForcesRawBytesOrText) {
  // The prefix overrides what the queue itself would choose: with plain "lp:" vekpdf gets text and
  // vekraw gets bytes, and here each gets the other form.
  auto rawOnDriverQueue = printerFor("lp-raw:vekpdf");
  ASSERT_TRUE(printJob(*rawOnDriverQueue, "raw", kLabel)) << rawOnDriverQueue->lastError();
  ASSERT_TRUE(cupsd().waitIdle());
  EXPECT_EQ(contents(cupsd().pdfOutput()), kLabel);  // the driver left out

  auto textOnRawQueue = printerFor("lp-text:vekraw");
  ASSERT_TRUE(printJob(*textOnRawQueue, "text", kLabel)) << textOnRawQueue->lastError();
  ASSERT_TRUE(cupsd().waitIdle());
  // As text, each "\n\r" becomes "\n", the closing "\n\n\n\r\r" becomes three line feeds and 0x9A
  // becomes C3 9C. The blanks that pad the lines stay.
  EXPECT_EQ(contents(cupsd().rawOutput()), "\n  Mr. JOHN M\xC3\x9CLLER                       \n  12 ELM ST                          \n"
                                           "  SPRINGFIELD  IL 62704             \n\n\n");
}

TEST_F(CupsPrinterTest, AStoppedOrRefusingQueueIsNotReadyAndSaysWhy) {
  struct Case {
    const char* spoil;
    const char* mend;
    uint8_t ah;
    const char* why;
  };
  const Case cases[] = {
      {"cupsdisable vekraw", "cupsenable vekraw", kBusy,
       "the printer \"vekraw\" is stopped; start it with cupsenable vekraw"},
      {"cupsreject vekraw", "cupsaccept vekraw", kBusy,
       "the printer \"vekraw\" refuses jobs; let it take them with cupsaccept vekraw"},
  };
  // One printer object serves all the cases, so status() has to ask the server anew at each call
  // instead of keeping an earlier answer.
  auto p = printerFor("lp:vekraw");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spoil);
    cupsd().admin(c.spoil);
    EXPECT_EQ(p->status(), c.ah);
    EXPECT_EQ(p->lastError(), c.why);
    cupsd().admin(c.mend);
    EXPECT_EQ(p->status(), kPrinterReady);
    // A ready answer also clears the reason left by the failed one.
    EXPECT_EQ(p->lastError(), "");
  }
  // This time the job is sent without asking status() first, so the refusal must come out of
  // openReport() or closeReport(). Just the start of the message is compared.
  cupsd().admin("cupsreject vekraw");
  EXPECT_FALSE(printJob(*p, "refused", "x"));
  EXPECT_NE(p->lastError().find("the printer \"vekraw\" took no job"), std::string::npos) << p->lastError();
}

TEST_F(CupsPrinterTest, AMissingQueueNamesTheSettingThatChoseIt) {
  // The server object set HOME to this client directory, so this is the user's own lpoptions file
  // and not that of whoever runs the tests.
  const std::string lpoptions = cupsd().dir() + "/client/.cups/lpoptions";
  std::filesystem::create_directories(cupsd().dir() + "/client/.cups");
  struct Case {
    const char* spec;
    const char* variable;  // set to "nosuch", or null
    const char* defaultLine;  // the user's lpoptions file, or null
    const char* check;
  };
  const Case cases[] = {
      {"lp:nosuch", nullptr, nullptr, "check VEK_PRINTER"},
      {"lp", "LPDEST", nullptr, "check LPDEST"},
      {"lp", "PRINTER", nullptr, "check PRINTER"},
      {"lp", nullptr, "Default nosuch\n", "check lpoptions -d"},
      // LPDEST comes before PRINTER and lpoptions, as for lp.
      {"lp", "LPDEST", "Default vekraw\n", "check LPDEST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " " + (c.variable ? c.variable : "") + " " + (c.defaultLine ? c.defaultLine : ""));
    // The variable stays set until the job has been tried, and is removed before the next case,
    // which would otherwise find two settings at work.
    if (c.variable) setenv(c.variable, "nosuch", 1);
    if (c.defaultLine) std::ofstream(lpoptions) << c.defaultLine;
    auto p = printerFor(c.spec);
    EXPECT_EQ(p->status(), kUnreachable);
    EXPECT_EQ(p->lastError(), std::string("there is no printer \"nosuch\" on the print server; ") + c.check);
    EXPECT_FALSE(printJob(*p, "x", "x"));
    if (c.variable) unsetenv(c.variable);
    // Removing a file that was never written is no error, so cases without a default line pass
    // through here too.
    std::filesystem::remove(lpoptions);
  }
  // PRINTER=lp is no queue's name, for lp either.
  setenv("PRINTER", "lp", 1);
  auto byDefault = printerFor("lp");
  EXPECT_EQ(byDefault->status(), kUnreachable);
  EXPECT_EQ(byDefault->lastError(), "no default printer is set; set VEK_PRINTER or choose one with lpoptions -d");
  unsetenv("PRINTER");
}

TEST_F(CupsPrinterTest, TheDefaultQueueIsTheUsersChoiceBeforeTheServers) {
  auto byDefault = printerFor("lp");
  EXPECT_EQ(byDefault->status(), kUnreachable);
  EXPECT_EQ(byDefault->lastError(), "no default printer is set; set VEK_PRINTER or choose one with lpoptions -d");
  cupsd().admin("lpadmin -d vekraw");
  // The printer was made before the server had a default; it is ready now because the default is
  // looked up at each use, not when the printer is made.
  EXPECT_EQ(byDefault->status(), kPrinterReady);
  ASSERT_TRUE(printJob(*byDefault, "to the default", "DEFAULT\f"));
  ASSERT_TRUE(cupsd().waitIdle());
  EXPECT_EQ(contents(cupsd().rawOutput()), "DEFAULT\f");
  // The user's own choice (lpoptions -d) comes before the server's.
  std::filesystem::create_directories(cupsd().dir() + "/client/.cups");
  std::ofstream(cupsd().dir() + "/client/.cups/lpoptions") << "Default vekpdf\n";
  // The server's default is still vekraw, yet the same printer object now sends to vekpdf.
  ASSERT_TRUE(printJob(*byDefault, "to the user's default", "USER\f"));
  ASSERT_TRUE(cupsd().waitIdle());
  EXPECT_EQ(cupsd().jobTitles("vekpdf"), std::vector<std::string>{"to the user's default"});
}

// The options an office sets for a queue with lpoptions travel with every
// job to it, as with lp: the same attributes as a job that lp sends.
TEST_F(CupsPrinterTest, TheQueuesLpoptionsGoWithEveryJobAsWithLp) {
  cupsd().admin("lpoptions -p vekpdf -o cpi=12 -o lpi=8 -o media=A4 -o page-left=36 -o page-top=54");
  // A different cpi on the other queue, and no lpi, so that options mixed up between queues show
  // in the checks at the end.
  cupsd().admin("lpoptions -p vekraw -o cpi=17");
  auto p = printerFor("lp:vekpdf");
  ASSERT_TRUE(printJob(*p, "VEK_MNU recall letters (3)", kLetters)) << p->lastError();
  ASSERT_TRUE(cupsd().waitIdle());
  std::map<std::string, std::string> ours = cupsd().newestJobAttributes("vekpdf");
  EXPECT_EQ(ours["job-name"], "VEK_MNU recall letters (3)");
  const char* const kSet[] = {"cpi", "lpi", "media", "page-left", "page-top"};
  EXPECT_EQ(ours["cpi"], "12");
  EXPECT_EQ(ours["lpi"], "8");
  EXPECT_EQ(ours["page-left"], "36");
  EXPECT_EQ(ours["page-top"], "54");
  // How the server words the media is left open here; the comparison with lp's job below settles
  // it.
  EXPECT_NE(ours["media"], "");

  std::string letter = cupsd().dir() + "/letter.txt";
  std::ofstream(letter) << "Dear Ms. ANN LEE,\n";
  cupsd().admin("lp -d vekpdf -t 'from lp' '" + letter + "' >/dev/null");
  ASSERT_TRUE(cupsd().waitIdle());
  std::map<std::string, std::string> lp = cupsd().newestJobAttributes("vekpdf");
  // Makes sure that the newest job is now the one from lp; otherwise the loop would compare our
  // job with itself.
  ASSERT_EQ(lp["job-name"], "from lp");
  for (const char* name : kSet) EXPECT_EQ(ours[name], lp[name]) << name;

  // The default queue brings its own options, none of another queue's.
  std::ofstream(cupsd().dir() + "/client/lpoptions", std::ios::app) << "Default vekraw\n";
  auto byDefault = printerFor("lp");
  ASSERT_TRUE(printJob(*byDefault, "label", kLabel)) << byDefault->lastError();
  ASSERT_TRUE(cupsd().waitIdle());
  std::map<std::string, std::string> raw = cupsd().newestJobAttributes("vekraw");
  EXPECT_EQ(raw["cpi"], "17");
  // lpi was set for vekpdf alone, so finding it here would mean that another queue's options had
  // leaked into this job.
  EXPECT_EQ(raw.count("lpi"), 0u);
  EXPECT_EQ(contents(cupsd().rawOutput()), kLabel);
}

// Measures one call on the steady clock, which a change of the system time does not move. The
// result of f is dropped, so callers put their checks inside the lambda.
template <typename F>
double secondsOf(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(CupsPrinterTest, AStoppedServerIsNotReadyAtOnceAndReadyWhenItRunsAgain) {
  auto p = printerFor("lp:vekraw");
  stopServer();
  // A server that is gone must be noticed quickly, unlike one that is silent, which is given time
  // to answer.
  EXPECT_LT(secondsOf([&] { EXPECT_EQ(p->status(), kUnreachable); }), 1.0);
  EXPECT_EQ(p->lastError(), "the print server cannot be reached");
  EXPECT_FALSE(printJob(*p, "x", "x"));
  // The server starts again in the same directory and on the same socket, so the printer made
  // before the stop finds it without being set up anew.
  ASSERT_TRUE(cupsd().start());
  EXPECT_EQ(p->status(), kPrinterReady);
}

TEST_F(CupsPrinterTest, AServerThatNeverAnswersCostsOnlySeconds) {
  SilentServer silent;
  // Only the address changes; the private server keeps running, so pointing back to it below is
  // enough to be ready again.
  PrivateCupsd::useServer(silent.path());
  auto p = printerFor("lp:vekraw");
  double took = secondsOf([&] { EXPECT_EQ(p->status(), kUnreachable); });
  EXPECT_GT(took, 2.0);  // it was waited for, not given up on at once
  EXPECT_LT(took, 6.0);
  EXPECT_EQ(p->lastError(), "the print server did not answer in time");
  // Printing has to keep to the time limit by itself, as printJob() makes no status() call that
  // could stop it beforehand.
  EXPECT_LT(secondsOf([&] { EXPECT_FALSE(printJob(*p, "x", "x")); }), 6.0);
  PrivateCupsd::useServer(cupsd().socket());
  EXPECT_EQ(p->status(), kPrinterReady);
}

}  // namespace
}  // namespace vek
