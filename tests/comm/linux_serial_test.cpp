// The driver on the real back end, over a pseudo-terminal pair with a
// simulated Hayes modem on the far side.
#include "comm/linux_serial_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdlib>
#include <thread>

#include "comm/serial_driver.h"
#include "runtime/env/tick_clock.h"
#include "runtime/posix/monotonic_tick_clock.h"
#include "support/modem_sim.h"

namespace vek {
namespace {

class PtyTest : public ::testing::Test {
 protected:
  PtyTest()
      : backend({modem.devicePath(), "/nonexistent/ttyVEK", "", ""}),
        driver(backend, clock) {}

  // Arms COM1 with a ring of `size` bytes at 2400 bits per second and a
  // receive time-out of 2 seconds.
  void arm(size_t size) {
    ring.assign(size, '\0');
    driver.ARMCOM(0, asText(ring));
    driver.CLEARCOM(0);
    driver.SETCOM(2400, 0, 1, 8, 2, 0);
  }
  // Receives up to the terminator; what arrived, without the untouched rest.
  std::string recvLine(std::string_view terminator, size_t size = 40) {
    std::string dest(size, '\x7F');
    driver.RECVLINE(asText(dest), asText(terminator));
    return dest.substr(0, dest.find('\x7F'));
  }
  uint32_t bufferStatus() { return static_cast<uint32_t>(driver.BUFFERSTATUS(0)); }

  ModemSim modem;
  LinuxSerialBackend backend;
  MonotonicTickClock clock;
  SerialDriver driver;
  std::string ring;
};

// Keeps what the back end hands over, with room for all of it.
struct RecordingSink : ReceiveSink {
  void byteArrived(int, uint8_t byte) override { bytesArrived(0, &byte, 1); }
  void bytesArrived(int, const uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> lock(mu);
    got.append(reinterpret_cast<const char*>(bytes), count);
    ++deliveries;
  }
  size_t room(int) override { return 4096; }
  size_t size() {
    std::lock_guard<std::mutex> lock(mu);
    return got.size();
  }
  std::mutex mu;
  std::string got;
  int deliveries = 0;
};

// A pseudo-terminal pair in raw mode; the back end opens `name`, and the test
// is the far end on `master`.
struct RawPty {
  RawPty() {
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    struct termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  ~RawPty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  int master = -1;
  int slave = -1;
  char name[256] = "";
};

// The back end alone, its COM1 on a pseudo-terminal whose far end is the
// test, handing what it receives to a recording sink.
class BackendOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    backend.attach(&sink);
    ASSERT_TRUE(backend.open(0).ok());
  }
  void TearDown() override { release(); }
  // Gives the device back and lets go of the sink.
  void release() {
    backend.close(0);
    backend.attach(nullptr);
  }

  RawPty pty;
  RecordingSink sink;
  LinuxSerialBackend backend{{pty.name, "", "", ""}};
};

TEST_F(PtyTest, ArmingOpensTheDeviceAndDisarmingGivesItBack) {
  arm(16);
  EXPECT_TRUE(backend.isOpen(0));
  driver.DISARMCOM(0);
  EXPECT_FALSE(backend.isOpen(0));
}

TEST_F(PtyTest, CommandGoesOutAndTheModemsEchoAndAnswerComeBack) {
  arm(64);
  driver.SENDLINE(asText("ATE0 V1 X1\r"), asText("\r"));
  EXPECT_EQ(recvLine("OK\r\n"), "ATE0 V1 X1\r\r\nOK\r\n");
  EXPECT_EQ(modem.received(), "ATE0 V1 X1\r");
  EXPECT_EQ(bufferStatus(), 0u);
}

// A one-byte ring gives its reader one character time to take each byte, as
// a UART does. The tests that read along with one run the line at 300 bit/s,
// so that the reader has 33 ms a byte: a machine loaded with the whole suite
// on two cores wakes it well within that, where at 2,400 bit/s (4 ms) it
// now and then did not.
constexpr int16_t kReadAlongSpeed = 300;

// The dialer's ring holds one byte: each byte has to wait in the ring until
// the receive takes it, as with a UART, and none may be lost.
TEST_F(PtyTest, OneByteRingTakesAWholeAnswer) {
  arm(1);
  driver.SETCOM(kReadAlongSpeed, 0, 1, 8, 2, 0);
  driver.SENDLINE(asText("ATE0\r"), asText("\r"));
  EXPECT_EQ(recvLine("OK\r\n"), "ATE0\r\r\nOK\r\n");
  driver.SENDLINE(asText("ATDT5551234\r"), asText("\r"));
  EXPECT_EQ(recvLine("CONNECT", 20), "\r\nCONNECT");
  EXPECT_EQ(recvLine("\r\n", 20), " 2400\r\n");
  EXPECT_EQ(bufferStatus(), 0u);
}

// The burst reaches the back end in one read, far more than the ring holds;
// the pacer hands it on a byte at a time.
TEST_F(PtyTest, LongBurstIntoAOneByteRingLosesNothingWhenReadAlong) {
  arm(1);
  driver.SETCOM(kReadAlongSpeed, 0, 1, 8, 2, 0);
  std::string burst;
  for (int i = 0; i < 64; ++i) burst.push_back(static_cast<char>('!' + i % 90));
  modem.send(burst);
  std::string dest(64, '\0');
  driver.RECVBLOCK(asText(dest), 64);
  EXPECT_EQ(dest, burst);
  EXPECT_EQ(bufferStatus() & 0x05, 0u);
}

TEST_F(PtyTest, RingThatNobodyReadsFillsAndDrops) {
  arm(4);
  driver.SETCOM(9600, 0, 1, 8, 2, 0);
  modem.send("0123456789");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(bufferStatus(), 0x0004000Eu);
  EXPECT_EQ(ring, "0123");
}

// A reader that keeps emptying a small ring is given what has come due
// whenever it waits, not only once a tick: it keeps up with a fast line.
TEST_F(PtyTest, ReaderOfASmallRingKeepsUpWithAFastLine) {
  arm(16);
  backend.overrideSpeed(0, 115200);
  std::string burst;
  for (int i = 0; i < 4000; ++i) burst.push_back(static_cast<char>(i * 7 + i / 251));
  auto start = std::chrono::steady_clock::now();
  modem.send(burst);
  std::string dest(burst.size(), '\0');
  driver.RECVBLOCK(asText(dest), static_cast<int16_t>(burst.size()));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(dest, burst);
  EXPECT_EQ(bufferStatus() & 0x05, 0u);
  // The line needs 0.35 s; 16 bytes a tick would need 250 ticks, 13.7 s.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// Bytes that come due within one tick reach the ring in one delivery, also
// when the line hands them over one by one, as a real UART's driver does.
TEST_F(BackendOnPty, BytesDueWithinATickAreDeliveredTogether) {
  backend.overrideSpeed(0, 115200);
  std::string sent;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) {  // 30 ms or more, over few ticks
    sent.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(::write(pty.master, &sent.back(), 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  auto writing = std::chrono::steady_clock::now() - start;
  for (int i = 0; i < 200 && sink.size() < sent.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  release();
  EXPECT_EQ(sink.got, sent);
  // The first byte after a silence at once, the rest once a tick (and the
  // last read may be paced into one tick more).
  int ticks = static_cast<int>(std::chrono::duration<double>(writing).count() * kTicksPerSecond) + 1;
  EXPECT_LE(sink.deliveries, ticks + 3) << "over " << ticks << " ticks";
}

// A reader that waits fetches what has come due itself (deliverDueNow), and
// may take the bytes whose arrival woke the receiving thread, which then reads
// nothing. That is no hang-up: every byte still arrives and sends still go.
// The port's reader fetches here without a pause while bytes come one by one,
// so that this happens within a few bytes.
TEST_F(BackendOnPty, AReadThatFindsNothingIsNoHangUp) {
  backend.overrideSpeed(0, 115200);
  constexpr int kBytes = 200;
  std::atomic<bool> written{false};
  std::thread farEnd([&] {
    for (int i = 0; i < kBytes && ::write(pty.master, "a", 1) == 1; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    written = true;
  });
  while (!written) backend.deliverDueNow();
  farEnd.join();
  Status sent = backend.sendByte(0, 'x');
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sink.size() < kBytes && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  release();
  EXPECT_TRUE(sent.ok()) << sent.text;
  char echo = 0;
  struct pollfd sentByte = {pty.master, POLLIN, 0};
  if (::poll(&sentByte, 1, 0) == 1) {
    EXPECT_EQ(::read(pty.master, &echo, 1), 1);
  }
  EXPECT_EQ(echo, 'x');
  EXPECT_EQ(sink.got, std::string(kBytes, 'a'));
}

// A line whose far end has gone is not polled any more, and the next send
// says why it cannot go.
TEST_F(BackendOnPty, FarEndThatWentIsToldByTheNextSend) {
  ::close(pty.slave);
  ::close(pty.master);
  pty.slave = pty.master = -1;
  backend.deliverDueNow();
  Status sent = backend.sendByte(0, 'x');
  release();
  EXPECT_EQ(sent.text, "COM1: the line hung up");
}

TEST_F(PtyTest, DialAnswersComeBackAsLines) {
  const struct {
    ModemSim::DialAnswer answer;
    const char* line;
  } cases[] = {{ModemSim::DialAnswer::Busy, "BUSY\r\n"},
               {ModemSim::DialAnswer::NoCarrier, "NO CARRIER\r\n"}};
  arm(32);
  driver.SENDLINE(asText("ATE0\r"), asText("\r"));
  recvLine("OK\r\n");
  for (const auto& c : cases) {
    modem.setDialAnswer(c.answer);
    driver.SENDLINE(asText("ATDT5551234\r"), asText("\r"));
    EXPECT_EQ(recvLine("\r\n"), "\r\n");
    EXPECT_EQ(recvLine("\r\n"), c.line);
  }
}

TEST_F(PtyTest, SilentModemRunsTheReceiveOutOfTime) {
  modem.setSilent(true);
  arm(16);
  driver.SETCOMTIME(0, 0);
  driver.SETCOM(2400, 0, 1, 8, 4, 0);  // 4 ticks, about 220 ms
  driver.SENDLINE(asText("AT\r"), asText("\r"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(recvLine("\r\n"), "");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_EQ(bufferStatus() & 1, 1u);
}

TEST_F(PtyTest, NothingReachesTheRingAfterDisarming) {
  arm(8);
  driver.DISARMCOM(0);
  modem.send("late");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  driver.CLEARCOM(0);
  EXPECT_EQ(bufferStatus(), 0u);
  EXPECT_EQ(ring, std::string(8, '\0'));
}

// A pseudo-terminal keeps the speed and the stop bits but always has 8 data
// bits and no parity.
TEST_F(PtyTest, LineSettingsReachTheDevice) {
  arm(8);
  driver.SETCOM(1200, 1, 2, 7, 1, 0);
  int fd = ::open(modem.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
}

TEST_F(PtyTest, SendingOpensTheDeviceAndArmingLaterDropsWhatCameMeanwhile) {
  driver.SENDLINE(asText("AT\r"), asText("\r"));  // COM1 is not armed
  EXPECT_TRUE(modem.waitForReceived("AT\r", 2000));
  modem.send("stale");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  arm(16);
  modem.send("new\r");
  EXPECT_EQ(recvLine("\r"), "new\r");
}

TEST_F(PtyTest, MissingDeviceIsNotAnErrorOfTheDriverButIsKept) {
  std::string other(8, '\0');
  driver.ARMCOM(1, asText(other));
  EXPECT_FALSE(backend.isOpen(1));
  EXPECT_NE(driver.fault().text.find("/nonexistent/ttyVEK"), std::string::npos);
  driver.USECOM(1);
  driver.SENDLINE(asText("AT\r"), asText("\r"));  // goes nowhere, and returns
  driver.DISARMCOM(1);
}

TEST(LinuxSerialBackend, DevicePathsComeFromTheSettings) {
  setenv("VEK_COM3", "/dev/ttyUSB7", 1);
  LinuxSerialBackend backend(currentEnv());
  unsetenv("VEK_COM3");
  EXPECT_EQ(backend.path(2), "/dev/ttyUSB7");
  EXPECT_EQ(backend.path(0), "/dev/ttyS0");
}

}  // namespace
}  // namespace vek
