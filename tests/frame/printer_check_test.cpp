// The printer check with a printer whose status the test sets, its Retry /
// Cancel prompt, and the interrupt entry underneath it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "data/data_files.h"
#include "frame/int_bin.h"
#include "frame/procedure_map.h"
#include "frame/printer_check.h"
#include "frame/program/program.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/posix/printers.h"
#include "support/key_help_script.h"
#include "support/screen_fixture.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

class PrinterCheckTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    scr().fill(Rect{23, 1, 2, 80}, '-', 0x17);  // what the caller's screen has there
    scr().put(23, 1, "the row above", 0x17);
    before = text(24, 1, 80);
    aboveBefore = text(23, 1, 80);
  }
  // Runs PRNREADY; -1 when the script ended with the prompt still waiting.
  int check() {
    try {
      return PRNREADY();
    } catch (const ScriptEnded&) {
      return -1;
    }
  }
  bool promptShown() const { return clip(text(24, 1, 80)).find("Printer NOT Ready") != std::string::npos; }
  // The reason on the rows above the prompt, joined; the caller's rows are
  // in other colours.
  std::string reasonShown() const {
    std::string reason;
    for (int row = 1; row <= 23; ++row)
      if (attr(row, 1) == 0x0E) reason += (reason.empty() ? "" : " ") + clip(text(row, 2, 78));
    return reason;
  }
  std::string before;
  std::string aboveBefore;
};

TEST_F(PrinterCheckTest, AReadyPrinterPassesWithoutAWordOrABeep) {
  printer().setStatus(0x90);
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(text(24, 1, 80), before);
  EXPECT_EQ(term().beeps, 0);
  EXPECT_EQ(term().presents, 0);
}

TEST_F(PrinterCheckTest, StatusBitsDecideWhetherThePrinterIsReady) {
  struct Case { uint8_t ah; bool ready; const char* what; };
  const Case cases[] = {
      {0x90, true, "not busy, selected"},
      {0xD0, true, "acknowledge is ignored"},
      {0x80, true, "selected is ignored"},
      {0x10, false, "busy"},
      {0x98, false, "I/O error"},
      {0xB0, false, "out of paper"},
      {0x91, false, "time-out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    printer().setStatus(c.ah);
    if (c.ready) {
      EXPECT_EQ(check(), 1);  // without asking for a key
      EXPECT_FALSE(promptShown());
      EXPECT_EQ(term().beeps, 0);
    } else {
      term().then([&] {
        EXPECT_TRUE(promptShown());
        EXPECT_EQ(term().beeps, 1);
      });
      EXPECT_EQ(check(), -1);
    }
  }
}

TEST_F(PrinterCheckTest, ThePromptAndItsTwoItems) {
  printer().setStatus(0xB0);
  term().then([&] {
    EXPECT_EQ(text(24, 1, 80), pad(std::string(18, ' ') + "Printer NOT Ready   ...   Retry  \x1B \x1A  Cancel", 80));
    EXPECT_TRUE(attrs(24, 1, 44, 0x0E));
    EXPECT_TRUE(attrs(24, 45, 49, 0x70));  // the bar starts on Retry
    EXPECT_TRUE(attrs(24, 50, 56, 0x0E));
    EXPECT_TRUE(attrs(24, 57, 62, 0x0F));
    EXPECT_TRUE(attrs(24, 63, 80, 0x0E));
    EXPECT_FALSE(scr().cursor().visible);
  });
  term().key(kRight).then([&] {
    EXPECT_TRUE(attrs(24, 45, 49, 0x0F));
    EXPECT_TRUE(attrs(24, 57, 62, 0x70));
  });
  term().key(kLeft).then([&] { EXPECT_TRUE(attrs(24, 45, 49, 0x70)); });
  EXPECT_EQ(check(), -1);
}

TEST_F(PrinterCheckTest, RetryOnceThePrinterIsReadyReturnsAndTheRowComesBack) {
  printer().setStatus(0xB0);
  term().then([&] { printer().setStatus(0x90); });
  term().key(kEnter);
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(text(24, 1, 80), before);
  EXPECT_TRUE(attrs(24, 1, 80, 0x17));
  EXPECT_EQ(term().beeps, 1);
}

TEST_F(PrinterCheckTest, RetryWhileStillNotReadyBeepsAgainAndKeepsThePrompt) {
  printer().setStatus(0x10);
  term().key(kEnter).then([&] {
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(term().beeps, 2);
    printer().setStatus(0x90);
  });
  // A key that chooses nothing sounds the speaker again but does not retry,
  // even with Retry chosen last time.
  term().key(kEsc).then([&] {
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(term().beeps, 3);
  });
  EXPECT_EQ(check(), -1);
}

TEST_F(PrinterCheckTest, ThePrintersReasonShowsAboveThePromptWithOneBeepAndFollowsItsChanges) {
  const std::string noDefault = "no default printer is set; set VEK_PRINTER or choose one with lpoptions -d";
  printer().setStatus(0x98);
  printer().setError(noDefault);
  term().then([&] {  // the reason and the prompt at once, no key between them
    EXPECT_EQ(text(23, 1, 80), pad(" " + noDefault, 80));
    EXPECT_TRUE(attrs(23, 1, 80, 0x0E));
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(term().beeps, 1);
  });
  term().key(kEnter).then([&] {  // Retry, the same reason: it stays
    EXPECT_EQ(clip(text(23, 2, 78)), noDefault);
    EXPECT_EQ(term().beeps, 2);
    printer().setStatus(0xB0);
    printer().setError("the printer \"front\" is out of paper");
  });
  term().key(kEnter).then([&] {
    EXPECT_EQ(text(23, 1, 80), pad(" the printer \"front\" is out of paper", 80));
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(term().beeps, 3);
    printer().setError("");  // still not ready, now without a reason
  });
  term().key(kEnter).then([&] {
    EXPECT_EQ(text(23, 1, 80), aboveBefore);
    EXPECT_TRUE(promptShown());
    printer().setStatus(0x90);
  });
  term().key(kEnter);
  EXPECT_EQ(check(), 1);
  EXPECT_TRUE(term().scriptDone());
  EXPECT_EQ(term().beeps, 4);  // one a prompt
  EXPECT_EQ(text(23, 1, 80), aboveBefore);
  EXPECT_TRUE(attrs(23, 1, 80, 0x17));
  EXPECT_EQ(text(24, 1, 80), before);
}

TEST_F(PrinterCheckTest, AReasonTooLongForARowTakesTheRowsAboveAndGivesThemBack) {
  scr().fill(Rect{22, 1, 1, 80}, '*', 0x17);
  const std::string row22 = text(22, 1, 80);
  const std::string longReason = "the print server at printhost.office.lan:631 refused the connection; check that "
                                 "the server is switched on and that this desk may print there";
  printer().setStatus(0x98);
  printer().setError(longReason);
  term().then([&] {
    EXPECT_EQ(clip(text(22, 2, 78)) + " " + clip(text(23, 2, 78)), longReason);
    EXPECT_TRUE(attrs(22, 1, 80, 0x0E));
    EXPECT_TRUE(promptShown());
    printer().setStatus(0x90);
  });
  term().key(kEnter);
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(text(22, 1, 80), row22);
  EXPECT_EQ(text(23, 1, 80), aboveBefore);
  EXPECT_EQ(term().beeps, 1);
}

TEST_F(PrinterCheckTest, F1ListsThePromptsKeysAndTheBarStillMoves) {
  printer().setStatus(0x98);
  printer().setError("the printer \"front\" is out of paper");
  scriptKeyHelp(term(), "Printer not ready", {kLeft, kRight, kHome, kEnd, kEnter}, kEsc,
                {"Retry", "Cancel: prints nothing"});
  term().key(kRight).then([&] {
    EXPECT_TRUE(attrs(24, 57, 62, 0x70));  // the bar on Cancel
    EXPECT_EQ(term().beeps, 1);            // the help's Esc is not the prompt's
    printer().setStatus(0x90);
  });
  term().key(kLeft).key(kEnter);
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(text(23, 1, 80), aboveBefore);
}

// A file: printer whose file is a FIFO that nobody reads: the desk is told
// why at once, together with the prompt, and Retry prints once a plain file
// is there.
TEST_F(PrinterCheckTest, AFifoInThePrinterFilesPlaceIsToldAndTheKeysStillWork) {
  TempDir dir;
  std::string fifo = dir.file("printer.out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  rt().setPrinter(makeFilePrinter(fifo));
  term().then([&] {
    EXPECT_EQ(reasonShown(), fifo + ": a named pipe (FIFO), not a file; a file: printer writes only into a plain file");
    EXPECT_TRUE(promptShown());
    std::filesystem::remove(fifo);
  });
  term().key(kEnter);  // Retry
  EXPECT_EQ(check(), 1);
  EXPECT_TRUE(term().scriptDone());
  EXPECT_TRUE(std::filesystem::is_regular_file(fifo));
  EXPECT_EQ(term().beeps, 1);
  EXPECT_EQ(text(23, 1, 80), aboveBefore);
  rt().setPrinter(std::make_unique<RecordingPrinter>());
}

TEST_F(PrinterCheckTest, CancelAbandonsTheOperationThroughARestart) {
  printer().setStatus(0x98);
  printer().setError("the printer \"front\" is out of paper");
  term().keys({kRight, kEnter});
  bool restarted = false;
  try {
    PRNREADY();
  } catch (const RestartRequest& r) {
    restarted = true;
    EXPECT_EQ(r.procedure, "");
  }
  EXPECT_TRUE(restarted);
  EXPECT_EQ(text(24, 1, 80), before);  // the prompt and the reason went with the unwinding
  EXPECT_EQ(text(23, 1, 80), aboveBefore);
}

TEST_F(PrinterCheckTest, AfterCancelTheProgramStartsOverAtTheMainMenu) {
  ProcedureMap::get().replace("SHOW_TIME", [](const Args&) { return Value{}; });
  int printed = 0;
  ProcedureMap::get().replace("PAT_MNU", [&](const Args&) {
    call("PRNREADY");
    ++printed;
    return Value{};
  });
  currentEnv().setOwnerPassword("TESTPASS");
  ASSERT_EQ(LOGO_SET.create(), kErrNone) << LOGO_SET.errorText();  // an office as set up: a quiet start
  printer().setStatus(0x98);
  term().keys({kRight, kEnter});  // PATIENTS on the main menu
  term().keys({kRight, kEnter});  // Cancel in the prompt
  term().then([&] {
    EXPECT_EQ(text(1, 33, 17), "M A I N   M E N U");
    EXPECT_EQ(clip(text(24, 2, 78)), "Appointments Scheduler Calendar");
    EXPECT_TRUE(attrs(6, 11, 24, 0x0E));
  });
  run([] { runProgram(); });
  EXPECT_EQ(printed, 0);
}

TEST(InterruptTest, AnswersThePrinterStatusCallAndRefusesEveryOther) {
  auto printer = std::make_unique<RecordingPrinter>();
  RecordingPrinter& p = *printer;
  rt().setPrinter(std::move(printer));
  p.setStatus(0xB0);
  const REGS start{0x0234, 0x1111, 0x2222, 0x0000, 0x3333, 0x4444, 0x5555, 0x6666, 0x17, 0x0001};
  struct Case { uint8_t intNo; uint16_t ax, dx; bool answered; uint16_t axAfter; };
  const Case cases[] = {
      {0x17, 0x0234, 0, true, 0xB034},   // AH = status, AL kept
      {0x17, 0x0200, 1, true, 0x0100},   // a second printer is not there: time-out
      {0x17, 0x0041, 0, false, 0x0041},  // print a character: not offered
      {0x10, 0x0200, 0, false, 0x0200},  // not the printer service
  };
  for (const Case& c : cases) {
    REGS r = start;
    r.INTNO = c.intNo;
    r.AX = c.ax;
    r.DX = c.dx;
    r.FLAGS = c.answered ? 0x0001 : 0x0000;
    INTERRUPT(r);
    EXPECT_EQ(r.AX, c.axAfter) << std::hex << c.ax;
    EXPECT_EQ(r.FLAGS & kCarryFlag, c.answered ? 0 : 1) << std::hex << c.ax;
    EXPECT_EQ(r.BX, start.BX);
    EXPECT_EQ(r.CX, start.CX);
    EXPECT_EQ(r.DX, c.dx);
    EXPECT_EQ(r.SI, start.SI);
    EXPECT_EQ(r.DI, start.DI);
    EXPECT_EQ(r.DS, start.DS);
    EXPECT_EQ(r.ES, start.ES);
    EXPECT_EQ(r.INTNO, c.intNo);
  }
  rt().setPrinter(std::make_unique<RecordingPrinter>());
}

}  // namespace
}  // namespace vek
