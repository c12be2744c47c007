// The Hayes command interpreter on its own: bytes in, bytes out, on a clock
// the test moves.
#include "comm/hayes_modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

using DialResult = HayesModem::DialResult;

// Joins a HayesModem to recorders for its three callbacks: bytes sent back, numbers dialed and
// journal lines. The dial callback returns `answer`, so a test fixes the outcome of its calls
// beforehand.
struct Modem {
  explicit Modem(DialResult dialAnswer = DialResult::Connect)
      : answer(dialAnswer),
        modem([this](std::string_view bytes) { sent.append(bytes); },
              [this](const std::string& number) {
                numbers.push_back(number);
                return answer;
              },
              [this](const std::string& line) { journal.push_back(line); }) {}
  // What the modem sends back for `bytes`.
  std::string send(std::string_view bytes) {
    // Cleared first, so the result holds only the answer to these bytes. The clock stands still
    // during a send; only after() or a direct change of nowMs moves it.
    sent.clear();
    modem.take(bytes, nowMs);
    return sent;
  }
  // Lets time pass with no bytes arriving and returns what the modem sends on that account alone.
  std::string after(int64_t ms) {
    sent.clear();
    nowMs += ms;
    modem.idle(nowMs);
    return sent;
  }
  DialResult answer;
  std::string sent;
  std::vector<std::string> numbers;
  std::vector<std::string> journal;
  int64_t nowMs = 5000;
  // Declared last, so the members its callbacks write to are built before it and destroyed after
  // it.
  HayesModem modem;
};

// A setting already governs the answer to its own command: V0 is answered "0", Q1 with nothing,
// and Z in words again. The echo of ATE0 still appears because its characters came in before it
// ran.
TEST(HayesModem, CommandsAreEchoedAndAnsweredAsTheSettingsSay) {
  const struct {
    const char* bytes;
    const char* answer;
  } cases[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"at\r\n", "at\r\r\nOK\r\n\n"},  // the LF after a CR is echoed and ignored
      {"ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
      {"ATE0 V0\rAT\r", "ATE0 V0\r0\r0\r"},
      {"ATE0Q1\rAT\rATY\r", "ATE0Q1\r"},
      {"ATE0\rATX9\rATY1\rAT&\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nERROR\r\n\r\nERROR\r\n"},
      {"ATE0\rhello\r", "ATE0\r\r\nOK\r\n"},            // no AT: not a command
      {"ATE0\rxx+++ATH0\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},  // noise before AT
      {"ATE0\rAX\x08T L1 M0 &D2\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
      {"ATE0\rATS7=45S7?\r", "ATE0\r\r\nOK\r\n\r\n045\r\n\r\nOK\r\n"},
      {"ATE0V0\rATZ\rAT\r", "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n"},  // Z: echo and words again
  };
  // A new modem for each case, since E, V, Q and X settings last from one command to the next.
  for (const auto& c : cases) {
    Modem m;
    EXPECT_EQ(m.send(c.bytes), c.answer) << c.bytes;
    EXPECT_EQ(m.modem.dials(), 0);
  }
  Modem m;
  // The 300 letters contain no AT, yet they get ERROR where "hello" got no answer: an overlong
  // line is refused, and the next command works normally.
  EXPECT_EQ(m.send("ATE0\r" + std::string(300, 'A') + "\rAT\r"), "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nOK\r\n");
}

TEST(HayesModem, DialIsAnsweredAsTheResultSetTells) {
  const struct {
    const char* setup;
    DialResult answer;
    const char* result;
    bool connected;
  } cases[] = {
      {"ATE0 V1 X1\r", DialResult::Connect, "\r\nCONNECT 2400\r\n", true},
      {"ATE0 X0\r", DialResult::Connect, "\r\nCONNECT\r\n", true},
      {"ATE0 V1 X1\r", DialResult::Busy, "\r\nNO CARRIER\r\n", false},  // no BUSY below X3
      {"ATE0 X3\r", DialResult::Busy, "\r\nBUSY\r\n", false},
      {"ATE0\r", DialResult::Busy, "\r\nBUSY\r\n", false},  // X4 from the start
      {"ATE0\r", DialResult::NoCarrier, "\r\nNO CARRIER\r\n", false},
      {"ATE0 V0 X1\r", DialResult::Connect, "10\r", true},
      {"ATE0 V0\r", DialResult::Busy, "7\r", false},
      {"ATE0\r", DialResult::Silent, "", false},
  };
  for (const auto& c : cases) {
    Modem m(c.answer);
    m.send(c.setup);
    EXPECT_EQ(m.send("ATDT123-4567\r"), c.result) << c.setup;
    // The number reaches the callback without the D but with the T that followed it.
    EXPECT_EQ(m.numbers, std::vector<std::string>{"T123-4567"});
    EXPECT_EQ(m.modem.connected(), c.connected) << c.setup;
    EXPECT_EQ(m.modem.online(), c.connected) << c.setup;
    // An attempt counts as a dial even when it is busy or gets no answer.
    EXPECT_EQ(m.modem.dials(), 1);
  }
}

// What the dialer sends: the set-up, a dial, and at once "+++ATH0".
TEST(HayesModem, TheDialersCallConnectsAndHangsUp) {
  Modem m;
  EXPECT_EQ(m.send("ATE0 V1 X1\r"), "ATE0 V1 X1\r\r\nOK\r\n");
  EXPECT_EQ(m.send("ATDT91 (212) 555-1234\r"), "\r\nCONNECT 2400\r\n");
  // On line, the same command is neither run nor echoed, so the dial count below stays at 1.
  EXPECT_EQ(m.send("ATDT91 (212) 555-1234\r"), "") << "data for the far end while on line";
  EXPECT_EQ(m.modem.dials(), 1);
  // No guard time passes here: plusses followed directly by AT are accepted, and one OK answers
  // the whole line.
  EXPECT_EQ(m.send("+++ATH0\r"), "\r\nOK\r\n");
  EXPECT_FALSE(m.modem.connected());
  EXPECT_EQ(m.modem.hangUps(), 1);
  EXPECT_EQ(m.journal, (std::vector<std::string>{"ATE0 V1 X1: OK", "ATDT91 (212) 555-1234: CONNECT 2400",
                                                 "+++ATH0: OK, hung up"}));

  Modem busy(DialResult::Busy);
  // Both commands arrive in one send. The busy call leaves the modem in command state, so the
  // journal then says "on hook" rather than "hung up".
  busy.send("ATE0 V1 X1\rATDT5551235\r");
  EXPECT_EQ(busy.send("+++ATH0\r"), "\r\nOK\r\n") << "a hang-up in command state";
  EXPECT_EQ(busy.journal.back(), "+++ATH0: OK, on hook");
}

TEST(HayesModem, PlussesAndAGuardTimeReturnToCommandsWithTheCallUp) {
  Modem m;
  m.send("ATE0\rATD5551234\r");
  EXPECT_EQ(m.send("hello+++"), "");
  // One millisecond short of the guard time nothing happens; the next millisecond completes it.
  // The call stays up, so connected and online differ from here until ATO.
  EXPECT_EQ(m.after(HayesModem::kGuardTimeMs - 1), "");
  EXPECT_TRUE(m.modem.online());
  EXPECT_EQ(m.after(1), "\r\nOK\r\n");
  EXPECT_FALSE(m.modem.online());
  EXPECT_TRUE(m.modem.connected());
  EXPECT_EQ(m.send("ATD5551234\r"), "\r\nERROR\r\n") << "no second call while one is up";
  EXPECT_EQ(m.send("ATO\r"), "\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(m.modem.online());

  // Plusses followed by anything but silence or AT are data.
  for (const char* data : {"+++x", "+++AB", "++++"}) {
    EXPECT_EQ(m.send(data), "") << data;
    EXPECT_EQ(m.after(2 * HayesModem::kGuardTimeMs), "") << data;
    EXPECT_TRUE(m.modem.online()) << data;
    // An ordinary byte between the cases keeps the plusses of one from running on into those of
    // the next.
    m.send("\r");
  }
  m.send("+++");
  // The clock moves without a call to idle, so take itself must notice that the guard time has
  // passed. Hence two OKs: one for the escape, one for ATH0.
  m.nowMs += HayesModem::kGuardTimeMs;
  EXPECT_EQ(m.send("ATH0\r"), "\r\nOK\r\n\r\nOK\r\n") << "the guard time passed before the command came";
  EXPECT_FALSE(m.modem.connected());
  EXPECT_EQ(m.send("ATO\r"), "\r\nNO CARRIER\r\n");
}

TEST(HayesModem, DroppedDtrOrALostCarrierEndsTheCall) {
  Modem m;
  m.send("ATE0\rATD5551234\r");
  m.modem.dtrDropped();
  EXPECT_FALSE(m.modem.connected());
  EXPECT_EQ(m.journal.back(), "DTR dropped: hung up");
  EXPECT_EQ(m.send("AT\r"), "\r\nOK\r\n") << "in command state, E0 kept";

  // Were these two letters kept, the next line would read "ATATD5551234"; the plain CONNECT shows
  // they were discarded.
  m.send("AT");
  m.modem.dtrDropped();  // a half typed command goes with the line
  EXPECT_EQ(m.send("ATD5551234\r"), "\r\nCONNECT 2400\r\n");
  // carrierLost is called directly, not through send or after, so the earlier output has to be
  // cleared by hand.
  m.sent.clear();
  m.modem.carrierLost();
  EXPECT_EQ(m.sent, "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(m.modem.online());
  EXPECT_EQ(m.send("AT\r"), "\r\nOK\r\n");
}

}  // namespace
}  // namespace vek
