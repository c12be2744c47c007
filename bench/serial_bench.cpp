// Receiving at 115,200 bits per second: 1 MB written into a pseudo-terminal by
// another process reaches a 4,096-byte ring read with RECVBLOCK. Reports
// whether any byte was lost or changed, the time taken against the time the
// line needs, and the processor time this process used (the driver's caller
// and its receiving thread; the writer is not counted). Then a receive waits
// its full 10-second time-out on the silent line, and the processor time of
// that wait is reported too.
//
//   serial_bench [--bytes=N]
//
// 115,200 bits per second has divisor 1, which SETCOM does not offer; the
// benchmark sets the speed on the back end directly (overrideSpeed).
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/linux_serial_backend.h"
#include "comm/serial_driver.h"
#include "runtime/posix/monotonic_tick_clock.h"
#include "support/test_env.h"

namespace {

constexpr unsigned kSpeed = 115200;
constexpr size_t kRing = 4096;

uint8_t patternByte(size_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

[[noreturn]] void writeAll(int master, int go, size_t bytes) {
  char start;
  if (read(go, &start, 1) != 1) _exit(1);
  std::vector<uint8_t> chunk(4096);
  for (size_t sent = 0; sent < bytes;) {
    size_t n = std::min(chunk.size(), bytes - sent);
    for (size_t k = 0; k < n; ++k) chunk[k] = patternByte(sent + k);
    ssize_t w = write(master, chunk.data(), n);
    if (w <= 0) _exit(2);
    sent += static_cast<size_t>(w);
  }
  // Stay until the reader is done, so the line does not hang up early.
  if (read(go, &start, 1) < 0) _exit(3);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  vek::installTestEnv();
  size_t bytes = 1 << 20;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--bytes=", 8) == 0) bytes = std::strtoull(argv[i] + 8, nullptr, 10);

  int master, slave;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  struct termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  int go[2];
  if (pipe(go) != 0) return 1;
  pid_t writer = fork();
  if (writer == 0) {
    close(slave);
    close(go[1]);
    writeAll(master, go[0], bytes);
  }
  close(master);
  close(go[0]);

  vek::LinuxSerialBackend backend({name, "", "", ""});
  vek::MonotonicTickClock clock;
  vek::SerialDriver driver(backend, clock);
  std::string ring(kRing, '\0');
  driver.ARMCOM(0, vek::asText(ring));
  driver.CLEARCOM(0);
  driver.SETCOM(9600, 0, 1, 8, 5, 0);  // 5 s time-out; the speed is overridden next
  backend.overrideSpeed(0, kSpeed);
  driver.USECOM(0);

  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  if (write(go[1], "g", 1) != 1) return 1;

  std::string block(kRing, '\0');
  size_t received = 0, wrong = 0;
  bool lost = false, timedOut = false;
  while (received < bytes) {
    int16_t want = static_cast<int16_t>(std::min(kRing, bytes - received));
    std::fill(block.begin(), block.end(), '\0');
    driver.RECVBLOCK(vek::asText(block), want);
    uint32_t status = static_cast<uint32_t>(driver.BUFFERSTATUS(0));
    if (status & 0x04) lost = true;
    if (status & 0x01) {
      timedOut = true;
      break;
    }
    for (int16_t k = 0; k < want; ++k)
      if (static_cast<uint8_t>(block[k]) != patternByte(received + k)) ++wrong;
    received += static_cast<size_t>(want);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);

  driver.SETCOM(9600, 0, 1, 8, 10, 0);
  struct rusage waitBefore, waitAfter;
  getrusage(RUSAGE_SELF, &waitBefore);
  auto waitStart = std::chrono::steady_clock::now();
  std::string response(20, ' ');
  driver.RECVLINE(vek::asText(response), vek::asText("CONNECT"));
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
  getrusage(RUSAGE_SELF, &waitAfter);

  if (write(go[1], "d", 1) != 1) return 1;
  close(go[1]);
  waitpid(writer, nullptr, 0);
  driver.DISARMCOM(0);

  double user = seconds(after.ru_utime) - seconds(before.ru_utime);
  double sys = seconds(after.ru_stime) - seconds(before.ru_stime);
  double lineTime = static_cast<double>(bytes) * 10.0 / kSpeed;
  std::printf("serial_bench: %zu bytes at %u bits/s into a %zu-byte ring\n", bytes, kSpeed, kRing);
  std::printf("  received %zu, wrong %zu, lost %s, timed out %s\n", received, wrong,
              lost ? "yes" : "no", timedOut ? "yes" : "no");
  std::printf("  wall %.2f s (the line needs %.2f s), %.0f bytes/s\n", wall, lineTime, static_cast<double>(received) / wall);
  std::printf("  processor %.3f s user + %.3f s system = %.2f%% of one core\n", user, sys,
              100.0 * (user + sys) / wall);
  double waitCpu = seconds(waitAfter.ru_utime) - seconds(waitBefore.ru_utime) +
                   seconds(waitAfter.ru_stime) - seconds(waitBefore.ru_stime);
  std::printf("  a receive waiting out its time-out on the silent line: %.2f s, processor %.4f s = %.3f%% of one core\n",
              waited, waitCpu, 100.0 * waitCpu / waited);
  return (received == bytes && wrong == 0 && !lost) ? 0 : 1;
}
