// vekdata modem run as a program: the demo office's simulated modem answers
// the dialer's commands on its link by the stated rule, logs the call, takes
// the port's close for DTR dropping, and ends with its link.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/vekdata_tool.h"

namespace vek {
namespace {

using namespace std::chrono_literals;

// The condition is tested before the deadline, so one that already holds succeeds at once, and one
// that comes true during the last 20 ms sleep still counts. The steady clock keeps a change of the
// system time from stretching or cutting the wait.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// lstat looks at the link itself. With stat, a link to a terminal that is gone would look as if
// nothing were there.
bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A port on the modem's link, as the program's serial back end opens it.
class Port {
 public:
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test program, and
  // O_NONBLOCK keeps open and read from waiting.
  explicit Port(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    struct termios t;
    // Raw mode turns off the terminal's own echo and its changes to CR and LF, so what exchange()
    // returns is byte for byte what the modem sent.
    if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~Port() { close(); }
  bool isOpen() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the port closed, so the destructor does not close the same number again after a test
    // has called close().
    fd_ = -1;
  }
  // Sends `command` and reads until the answer ends with `end` (or for
  // `limit`); what came back.
  std::string exchange(const std::string& command, const std::string& end, std::chrono::milliseconds limit = 5s) {
    // A short write counts as a failure too; the text returned then matches no expected answer and
    // shows the cause.
    if (::write(fd_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return "(not sent)";
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The length is checked first, since the subtraction would wrap round while less than `end`
    // has arrived.
    while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // On a timeout the part that came is returned, and the caller's comparison shows it.
      if (left <= 0ms) break;
      struct pollfd p = {fd_, POLLIN, 0};
      // poll waits just for the time that is left. After a timeout or an interrupted call the loop
      // goes back to the deadline, which decides.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

// modem_ is above zero while a modem started here may be running: startModem sets it, stopModem
// takes it back, and TearDown ends what a failed test left behind.
class VekdataModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  }
  void TearDown() override {
    // The guard is essential: kill with -1 would signal each process this user is allowed to
    // signal.
    if (modem_ > 0) {
      ::kill(modem_, SIGKILL);
      waitChild(modem_);
    }
  }
  // Starts the modem on `link` in the directory and waits until it answers.
  void startModem(const std::string& link = "modem") {
    Child child = startChild({vekdataProgram(), "-C", dir_.path(), "modem", "--link", link},
                             ChildOutput{.outFile = log(), .errFile = dir_.file("modem.err")});
    ASSERT_GT(child.pid, 0);
    modem_ = child.pid;
    // The modem says this line once it can be used. A test that went on earlier could find no link
    // to open.
    ASSERT_TRUE(waitFor([&] { return logText().find("the modem answers on") != std::string::npos; }, 5s))
        << logText() << readFileBytes(dir_.file("modem.err"));
  }
  // Stops it as tools/demo does; its exit status.
  int stopModem() {
    ::kill(modem_, SIGTERM);
    int status = waitChild(modem_);
    // The process has been waited for and its number may be given to another, so TearDown must not
    // signal it.
    modem_ = -1;
    return status;
  }
  std::string log() const { return dir_.file("modem.log"); }
  // The log may not exist yet while waitFor polls, which counts as empty.
  std::string logText() const { return std::filesystem::exists(log()) ? readFileBytes(log()) : ""; }
  bool logged(const std::string& text) const { return logText().find(text) != std::string::npos; }

  TempDir dir_;
  pid_t modem_ = -1;
};

TEST_F(VekdataModemTest, AnswersTheDialersCallsByTheLastDigitAndLogsThem) {
  // A link that leads nowhere has to be replaced, where the next test expects a live modem's link
  // and a plain file to be left alone.
  ASSERT_EQ(::symlink("/dev/pts/no-such-terminal", dir_.file("modem").c_str()), 0);  // left by a killed run
  startModem();
  Port port(dir_.file("modem"));
  ASSERT_TRUE(port.isOpen());
  // Echo is still on while this command is sent, so it comes back with its CR before the answer.
  // E0 then turns echo off, and the later answers come alone.
  EXPECT_EQ(port.exchange("ATE0 V1 X1\r", "OK\r\n"), "ATE0 V1 X1\r\r\nOK\r\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.exchange("ATDT555-0142\r", "\r\n"), "\r\nCONNECT 2400\r\n") << "an even digit answers";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms) << "after ringing";
  // Escape and hang-up go out as one piece, and the call must be over before the next number is
  // dialed.
  EXPECT_EQ(port.exchange("+++ATH0\r", "\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(port.exchange("ATDT555-0143\r", "\r\n"), "\r\nNO CARRIER\r\n") << "an odd digit is busy, told so by X1";
  // The last digit 7 is busy as 3 was, but after X4 the modem says BUSY where X1 gave NO CARRIER.
  EXPECT_EQ(port.exchange("ATX4DT555-0147\r", "\r\n"), "\r\nBUSY\r\n");
  // Blanks, brackets and the dash are accepted in a number; the last digit, 8, is even and is
  // answered.
  EXPECT_EQ(port.exchange("ATDT1 (556) 234-5678\r", "\r\n"), "\r\nCONNECT 2400\r\n");
  port.close();  // the dialer's release drops DTR
  // The modem notices the close a little later. Stopping it at once could end it before it has
  // logged the hang-up.
  ASSERT_TRUE(waitFor([&] { return logged("DTR dropped: hung up"); }, 3s)) << logText();

  EXPECT_EQ(stopModem(), 0);
  EXPECT_FALSE(isLink(dir_.file("modem"))) << "the link goes with the modem";
  // Read after the modem has ended, so that its last line, "stopped", is included.
  std::string text = logText();
  for (const char* line : {"the port is open (DTR on)", "ATE0 V1 X1: OK", "dialing 555-0142: it rings and is answered",
                           "ATDT555-0142: CONNECT 2400", "+++ATH0: OK, hung up", "dialing 555-0143: the line is busy",
                           "ATDT555-0143: NO CARRIER", "ATX4DT555-0147: BUSY", "the port is closed (DTR off)",
                           "stopped"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " is not in\n" << text;
}

TEST_F(VekdataModemTest, TakesNoLinkFromAnotherModemOrAFile) {
  startModem("modem");
  // Without --link the name is "modem", the one already in use. The limit of 5 seconds ends a
  // second modem that starts after all.
  ChildRun second = runVekdata(dir_.path(), {"modem"}, 5s);
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("Another vekdata modem answers on modem already."), std::string::npos) << second.err;
  EXPECT_TRUE(isLink(dir_.file("modem")));
  Port port(dir_.file("modem"));
  // This modem was sent no ATE0, so the echo of the command is part of the answer.
  EXPECT_EQ(port.exchange("AT\r", "OK\r\n"), "AT\r\r\nOK\r\n") << "the first one still answers";

  writeFileBytes(dir_.file("COM1"), "a file");
  ChildRun onFile = runVekdata(dir_.path(), {"modem", "--link", "COM1"}, 5s);
  EXPECT_EQ(onFile.code, 1);
  EXPECT_NE(onFile.err.find("COM1 exists and is not a link; it was not changed."), std::string::npos) << onFile.err;
  EXPECT_EQ(readFileBytes(dir_.file("COM1")), "a file");
}

// tools/demo starts the modem in the background; however the script ends,
// the modem ends with it.
TEST_F(VekdataModemTest, EndsWithTheProgramThatStartedIt) {
  // In the script $0 is the tool and $1 the directory. The shell waits for the modem to be ready
  // and then kills itself with signal 9, which it cannot catch, so it has no chance to stop the
  // modem. modem_ is not set here, so TearDown does not stop it either.
  runProgram(
      {"/bin/sh", "-c",
       "\"$0\" -C \"$1\" modem >\"$1/modem.log\" 2>&1 </dev/null &"
       " until grep -q 'answers on' \"$1/modem.log\"; do sleep 0.05; done; kill -9 $$",
       vekdataProgram(), dir_.path()},
      10s);
  // The modem has to notice by itself that its parent is gone, log its end and remove the link.
  EXPECT_TRUE(waitFor([&] { return logged("stopped") && !isLink(dir_.file("modem")); }, 3s)) << logText();
}

}  // namespace
}  // namespace vek
