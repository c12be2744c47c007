// The printer check of the program against a real print server: a queue that
// is stopped or refuses jobs, a stopped server and one that never answers each
// bring up the reason (row 23) with the Retry / Cancel prompt (row 24) within
// seconds and with one beep, the status line ticking meanwhile, and Retry
// prints once the printer is back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "cups/cups_fixture.h"
#include "frame/printer_check.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

// A clock whose milliseconds are real, so that the idle procedure falls due.
class RealTimeClock : public FakeClock {
 public:
  int64_t monotonicMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

class PrinterPromptTest : public ScreenFixture, public CupsFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    VEK_NEED_CUPSD();
    clearOutputs();
    rt().setClock(std::make_unique<RealTimeClock>());
    rt().setIdle([this] { ++ticks; }, 1);
    rt().setPrinter(printerFor("lp:vekraw"));
  }
  std::string row23() const { return clip(text(23, 2, 79)); }
  std::string row24() const { return clip(text(24, 2, 79)); }
  int ticks = 0;
};

TEST_F(PrinterPromptTest, EveryWayOfNotBeingReadyPromptsAndRetryPrintsOnceReady) {
  SilentServer silent;
  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    const char* why;
  };
  const Case cases[] = {
      {"disabled queue", [&] { cupsd().admin("cupsdisable vekraw"); }, [&] { cupsd().admin("cupsenable vekraw"); },
       "the printer \"vekraw\" is stopped; start it with cupsenable vekraw"},
      {"queue that rejects jobs", [&] { cupsd().admin("cupsreject vekraw"); },
       [&] { cupsd().admin("cupsaccept vekraw"); },
       "the printer \"vekraw\" refuses jobs; let it take them with cupsaccept vekraw"},
      {"stopped server", [&] { stopServer(); }, [&] { ASSERT_TRUE(cupsd().start()); },
       "the print server cannot be reached"},
      {"server that never answers", [&] { PrivateCupsd::useServer(silent.path()); },
       [&] { PrivateCupsd::useServer(cupsd().socket()); }, "the print server did not answer in time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    ticks = 0;
    int beepsBefore = term().beeps;
    auto start = std::chrono::steady_clock::now();
    double tookSeconds = 0;
    term().then([&] {
      tookSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(row23().substr(0, std::string(c.why).size()), c.why) << row23();
      EXPECT_NE(row24().find("Printer NOT Ready"), std::string::npos) << row24();
      c.mend();
    });
    term().key(kEnter);  // Retry
    EXPECT_EQ(PRNREADY(), 1);
    EXPECT_TRUE(term().scriptDone());
    EXPECT_LT(tookSeconds, 6.0);
    EXPECT_EQ(term().beeps - beepsBefore, 1);  // the reason and the prompt together
    if (tookSeconds > 2.0) {
      EXPECT_GE(ticks, 2) << "the status line stood still while the server was asked";
    }

    Printer& p = rt().printer();
    ASSERT_TRUE(printJob(p, "VEK_MNU address label LEE ANN", "LABEL\n\r")) << p.lastError();
    ASSERT_TRUE(cupsd().waitIdle());
    EXPECT_EQ(contents(cupsd().rawOutput()), "LABEL\n\r");
    clearOutputs();
  }
}

}  // namespace
}  // namespace vek
