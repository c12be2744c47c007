// The modem dialer: the number forms, the settings checks, and whole calls
// against the scripted terminal and a simulated modem on a pseudo-terminal.
#include "comm/dialer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "comm/linux_serial_backend.h"
#include "comm/serial_driver.h"
#include "frame/globals.h"
#include "comm/dialer.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/posix/monotonic_tick_clock.h"
#include "support/modem_sim.h"
#include "support/odd_files.h"
#include "support/screen_fixture.h"
#include "support/simulated_tick_clock.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

// What the dialer sent has left the line when it returns; the simulated
// modem's thread reads it soon after, later on a loaded machine.
constexpr int kModemReadsWithinMs = 10000;

TEST(DialNumberText, ShortensLocalNumbersAndWidensLongDistanceOnes) {
  const struct {
    int64_t phone;
    const char* areaCode;
    const char* text;
  } cases[] = {
      {5551234567, "555", "123-4567"},          // local
      {2125551234, "555", "1 (212) 555-1234"},  // long distance
      {12125551234, "555", "1 (121) 255-5123"},  // 11 digits: the last is dropped
      {55512345678, "555", "123-4567"},
      {5551234567, "   ", "1 (555) 123-4567"},  // no area code: nothing is local
      {55512345, "555", "123-45"},               // 8 digits
      {555123456, "555", "123-456"},             // 9 digits
      {5551234, "555", "5551234"},               // 7 digits stay as they are
      {2125551, "555", "2125551"},
      {212555123, "555", "212555123"},
  };
  for (const auto& c : cases) {
    std::string text = dialNumberText(c.phone, c.areaCode);
    EXPECT_EQ(text.size(), 20u);
    EXPECT_EQ(clip(text), c.text) << c.phone << " in " << c.areaCode;
  }
}

class DialerTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    setDialName("John Smith");
    DIAL_PHONE = 5551234567;
    writeCommSet("024001555   ");
  }

  void writeCommSet(std::string_view bytes) {
    std::ofstream(dataDir() + "/COMM.SET", std::ios::binary) << bytes;
  }

  // A driver whose COM1 is the modem and whose COM2 has no device.
  struct Line {
    explicit Line(TickClock* clockToUse = nullptr)
        : backend({modem.devicePath(), "/nonexistent/ttyVEK", "", ""}),
          driver(backend, clockToUse ? *clockToUse : realClock) {}
    ModemSim modem;
    LinuxSerialBackend backend;
    MonotonicTickClock realClock;
    SerialDriver driver;
  };

  // What the modem got from one call in which the first key is Esc.
  std::string dialOnce() {
    Line line;
    term().key(kEsc);
    run([&] { dialWith(line.driver); });
    line.modem.waitForReceived("ATH0\r", kModemReadsWithinMs);
    return line.modem.received();
  }

  // The runtime's message starts in column 2.
  std::string messageLine() const { return clip(text(24, 2, 79)); }
};

// The dial procedure takes its line from the environment, as the program
// installs it.
TEST_F(DialerTest, Comm1DialsOnTheEnvironmentsSerialLine) {
  ModemSim modem;
  rt().env().setSerial(
      std::make_unique<LinuxSerialBackend>(std::array<std::string, kSerialDevices>{modem.devicePath(), "", "", ""}),
      std::make_unique<MonotonicTickClock>());
  term().key(kEsc);
  run([] { COMM1(); });
  rt().env().setSerial(nullptr, std::make_unique<MonotonicTickClock>());
  ASSERT_TRUE(modem.waitForReceived("ATH0\r", kModemReadsWithinMs));
  EXPECT_EQ(modem.received().substr(0, 11), "ATE0 V1 X1\r");
}

TEST_F(DialerTest, PromptsDialsShowsWhomAndRedialsUntilEsc) {
  setDialName("John Smith");
  writeCommSet("0240015559  ");
  Line line;
  line.modem.setOnlineAfterConnect(false);
  scr().put(24, 1, std::string(80, 'u'), 0x17);

  term()
      .then([&] {
        EXPECT_EQ(text(24, 30, 23), " Press any key to Dial ");
        EXPECT_TRUE(attrs(24, 1, 80, 0x0E));
        EXPECT_EQ(clip(text(24, 1, 29)), "");
      })
      .key('x')
      .then([&] {
        // "Dialing John Smith at: 123-4567" is 31 long: from 41 - 15 = 26.
        EXPECT_EQ(text(24, 26, 32), "Dialing John Smith at: 123-4567 ");
        EXPECT_EQ(clip(text(24, 1, 25)), "");
        EXPECT_EQ(line.modem.hangUps(), 0);
      })
      .key(kEnter)
      .key(kEsc);
  run([&] { dialWith(line.driver); });

  ASSERT_TRUE(line.modem.waitForReceived("ATH0\r", kModemReadsWithinMs));
  EXPECT_EQ(line.modem.received(),
            "ATE0 V1 X1\r"
            "ATDT9123-4567\rATDT9123-4567\rATDT9123-4567\r"
            "+++ATH0\r");
  EXPECT_EQ(line.modem.dials(), 3);
  EXPECT_EQ(line.modem.hangUps(), 1);
  EXPECT_FALSE(line.backend.isOpen(0));
  EXPECT_EQ(text(24, 1, 80), std::string(80, 'u'));  // the window gave row 24 back
  EXPECT_TRUE(attrs(24, 1, 80, 0x17));
}

TEST_F(DialerTest, EscAtTheFirstPromptStillDialsOnceAndHangsUp) {
  EXPECT_EQ(dialOnce(), "ATE0 V1 X1\rATDT123-4567\r+++ATH0\r");
}

TEST_F(DialerTest, ModemGetsTheNumberInItsDialedForm) {
  const struct {
    const char* commSet;
    int64_t phone;
    const char* dial;
  } cases[] = {
      {"0240015559  ", 2125551234, "ATDT91 (212) 555-1234\r"},  // long distance, prefix
      {"024001555 9 ", 2125551234, "ATDT 91 (212) 555-1234\r"},  // only trailing blanks go
      {"024001555   ", 12125551234, "ATDT1 (121) 255-5123\r"},  // 11 digits
      {"024001      ", 5551234567, "ATDT1 (555) 123-4567\r"},   // blank area code
      {"024001555   ", 5551234, "ATDT5551234\r"},               // 7 digits
  };
  for (const auto& c : cases) {
    writeCommSet(c.commSet);
    DIAL_PHONE = c.phone;
    EXPECT_EQ(dialOnce(), std::string("ATE0 V1 X1\r") + c.dial + "+++ATH0\r") << c.phone;
  }
}

TEST_F(DialerTest, DisplayedNumberHasNoPrefix) {
  writeCommSet("0240015559  ");
  DIAL_PHONE = 2125551234;
  Line line;
  term().key('x').then([&] {
    EXPECT_EQ(clip(text(24, 22, 59)), "Dialing John Smith at: 1 (212) 555-1234");
    EXPECT_EQ(clip(text(24, 1, 21)), "");
  });
  run([&] { dialWith(line.driver); });  // the script ends at the second key
  EXPECT_FALSE(line.backend.isOpen(0));  // released all the same
}

// A silent modem: the first answer wait ends after 10 seconds, the second
// after 1 second; a second dial waits as long again, the time-out bit being
// sticky for the rest of the call.
TEST_F(DialerTest, SilentModemCostsTenSecondsThenOneAWait) {
  SimulatedTickClock ticks;
  Line line(&ticks);
  line.modem.setSilent(true);
  term().key('x').key(kEsc);
  run([&] { dialWith(line.driver); });
  EXPECT_EQ(ticks.waits(), (std::vector<uint64_t>{182, 18, 182, 18}));
  ASSERT_TRUE(line.modem.waitForReceived("ATH0\r", kModemReadsWithinMs));
  EXPECT_EQ(line.modem.received(),
            "ATE0 V1 X1\rATDT123-4567\rATDT123-4567\r+++ATH0\r");
}

TEST_F(DialerTest, BadSettingsAreReportedAndNothingIsDialed) {
  const struct {
    const char* commSet;  // nullptr: no file
    const char* message;
  } cases[] = {
      {nullptr, "Cannot dial: COMM.SET was not found"},
      {"02400", "Cannot dial: COMM.SET is shorter than its 12-byte record"},
      {"24OO 1555   ", "Cannot dial: BAUD_RATE in COMM.SET is \"24OO \", not a number"},
      {"     1555   ", "Cannot dial: BAUD_RATE in COMM.SET is \"     \", not a number"},
      {"02400X555   ", "Cannot dial: COM_PORT in COMM.SET is \"X\", not a number"},
      {"024005555   ", "Cannot dial: COM_PORT in COMM.SET is 5; ports are 1 to 4"},
      {"024000555   ", "Cannot dial: COM_PORT in COMM.SET is 0; ports are 1 to 4"},
  };
  for (const auto& c : cases) {
    std::remove((dataDir() + "/COMM.SET").c_str());
    if (c.commSet) writeCommSet(c.commSet);
    Line line;
    std::string shown;
    term().then([&] { shown = messageLine(); }).key(kEnter);
    run([&] { dialWith(line.driver); });
    EXPECT_EQ(shown, std::string(c.message) + " - Press any key");
    EXPECT_FALSE(line.backend.isOpen(0));
    EXPECT_EQ(line.modem.received(), "");
  }
}

TEST_F(DialerTest, AnOddFileInPlaceOfCommSetIsReportedUnread) {
  std::string path = dataDir() + "/COMM.SET";
  for (const OddFile& odd : oddFiles()) {
    std::filesystem::remove(path);
    odd.make(path);
    CommSettings settings;
    std::string error;
    EXPECT_FALSE(readCommSettings(&settings, &error)) << odd.kind;
    EXPECT_EQ(error, "Cannot dial: Cannot open " + path + ": it is not a file.") << odd.kind;
  }
}

TEST_F(DialerTest, PortWithoutADeviceIsReportedAndNothingIsDialed) {
  writeCommSet("024002555   ");
  Line line;
  std::string shown;
  term().then([&] { shown = messageLine(); }).key(kEnter);
  run([&] { dialWith(line.driver); });
  EXPECT_EQ(shown.rfind("COM2: cannot open /nonexistent/ttyVEK", 0), 0u) << shown;
}

TEST(CommSettings, NumbersMayHaveLeadingBlanksOrZeros) {
  const struct {
    const char* record;
    int16_t speed;
  } cases[] = {{" 24001555   ", 2400}, {"024001555   ", 2400}, {"2400 1555   ", 2400},
               {"384002555   ", static_cast<int16_t>(0x9600)}, {"999992555   ", 0}};
  std::string dir = makeTempDir();
  currentEnv().setDataDirectory(dir);
  for (const auto& c : cases) {
    std::ofstream(dir + "/COMM.SET", std::ios::binary) << c.record;
    CommSettings settings;
    std::string error;
    ASSERT_TRUE(readCommSettings(&settings, &error)) << error;
    EXPECT_EQ(settings.speed, c.speed) << c.record;
  }
  currentEnv().setDataDirectory(".");
  removeTree(dir);
}

TEST_F(DialerTest, F1ListsTheDialersKeysAndDialsNothing) {
  Line line;
  scriptKeyHelp(term(), "Dialing", {kEsc}, kF1, {"any other key dials and stays on the line"});
  term().key(kEsc);
  run([&] { dialWith(line.driver); });
  ASSERT_TRUE(line.modem.waitForReceived("ATH0\r", 2000));
  EXPECT_EQ(line.modem.received(), "ATE0 V1 X1\rATDT123-4567\r+++ATH0\r");  // one dial: Esc's, not F1's
}

}  // namespace
}  // namespace vek
