// Figures of the whole program on a pseudo-terminal of 80 x 25: the time from
// start until the main menu is drawn, the bytes written to the terminal for one
// move of the menu bar and per second of idle status line, the processor time
// used while the main menu waits, and the peak memory on an office of
// 1,000,000 patients. A timed tool rather than a Google Benchmark: it measures
// one real process from outside.
//
//   program_bench VEK_MNU_PATH [--patients N] [--idle-seconds S]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_progress.h"
#include "data/data_files.h"
#include "runtime/base/date.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_file.h"
#include "support/test_env.h"

namespace vek {
namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

// Beside LOGO.SET, its copy LOGO.SET.quick whose owner password is checked
// with one round of the key derivation in place of 210,000: the program
// started on it does all its start-up but the derivation.
void makeQuickLogo(const std::string& dir) {
  std::filesystem::copy_file(dir + "/LOGO.SET", dir + "/LOGO.SET.quick",
                             std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/LOGO.SET.quick").c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_stmt* salt = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM vek_meta WHERE name = 'pw_salt'", -1, &salt, nullptr);
  if (sqlite3_step(salt) != SQLITE_ROW) std::abort();
  std::string saltBytes(static_cast<const char*>(sqlite3_column_blob(salt, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(salt, 0)));
  sqlite3_finalize(salt);
  unsigned char hash[32];
  const char password[] = "BENCHPW";
  if (PKCS5_PBKDF2_HMAC(password, sizeof password - 1, reinterpret_cast<const unsigned char*>(saltBytes.data()),
                        static_cast<int>(saltBytes.size()), 1, EVP_sha256(), sizeof hash, hash) != 1)
    std::abort();
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, "UPDATE vek_meta SET value = ?1 WHERE name = 'pw_hash'", -1, &put, nullptr);
  sqlite3_bind_blob(put, 1, hash, sizeof hash, SQLITE_STATIC);
  if (sqlite3_step(put) != SQLITE_DONE) std::abort();
  sqlite3_finalize(put);
  if (sqlite3_exec(db, "UPDATE vek_meta SET value = 1 WHERE name = 'pw_iterations'", nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    std::abort();
  sqlite3_close(db);
}

// An office with `count` patients and the settings the program needs, built
// once under /tmp and kept for later runs.
std::string office(int64_t count) {
  std::string dir = "/tmp/vek-program-bench-" + std::to_string(count);
  struct stat st {};
  if (::stat((dir + "/complete").c_str(), &st) == 0) return dir;
  BuildProgress progress(dir, count);
  ::mkdir(dir.c_str(), 0755);
  std::remove((dir + "/PATIENT.DAT").c_str());
  std::remove((dir + "/LOGO.SET").c_str());
  currentEnv().setDataDirectory(dir);
  currentEnv().setOwnerPassword("BENCHPW");
  if (LOGO_SET.create() != kErrNone || LOGO_SET.open() != kErrNone) std::abort();
  LOGO_SET.clear();
  LOGO.DAY_START = timeOf(8, 0);
  LOGO.DAY_INCR = 15;
  LOGO_SET.add();
  LOGO_SET.close();
  if (PATIENT_DAT.create() != kErrNone || PATIENT_DAT.open() != kErrNone) std::abort();
  const char* names[] = {"SMITH", "JONES", "BROWN", "MILLER", "DAVIS", "GARCIA", "WILSON", "TAYLOR"};
  PATIENT_DAT.hold();
  for (int64_t i = 1; i <= count; ++i) {
    progress.at(i);
    PATIENT_DAT.clear();
    PAT.LAST = std::string(names[i % 8]) + std::to_string(i % 9973);
    PAT.FIRST = "ANN";
    (void)PAT.ACCT_ID.set(i / 2);
    (void)PAT.PAT_ID.set(i);
    PAT.LAST_APPT = dateOf(1, 1, 1990) + static_cast<int32_t>(i % 365);
    if (!PATIENT_DAT.add()) std::abort();
  }
  PATIENT_DAT.release();
  PATIENT_DAT.close();
  std::ofstream(dir + "/vek.ini") << "VEK_OWNER_PASSWORD=BENCHPW\n";
  makeQuickLogo(dir);
  std::ofstream(dir + "/complete") << "ok\n";
  return dir;
}

struct Child {
  pid_t pid = -1;
  int master = -1;
};

Child start(const std::string& program, const std::string& dir) {
  Child c;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);  // the screens drawn as the office sees them
    setenv("VEK_TODAY", "1990-07-01", 1);
    setenv("VEK_PRINTER", "file:/dev/null", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return c;
}

// Reads what arrives within `ms`, returning the number of bytes and appending them.
size_t drain(int fd, int ms, std::string* into) {
  size_t total = 0;
  auto until = Steady::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now()).count());
    if (left <= 0) return total;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
    if (into) into->append(buf, static_cast<size_t>(n));
  }
}

// Waits until `text` has arrived and the output has then been quiet for
// 100 ms; the time of the last byte of that first paint.
double waitDrawn(const Child& c, const char* text, Steady::time_point t0) {
  std::string seen;
  double lastByteMs = -1;
  bool found = false;
  while (msSince(t0) < 30000) {
    pollfd p{c.master, POLLIN, 0};
    int ready = poll(&p, 1, found ? 100 : 1000);
    if (ready == 0) {
      if (found) return lastByteMs;  // quiet: the first paint is complete
      continue;
    }
    if (ready < 0 || !(p.revents & POLLIN)) return -1;
    char buf[65536];
    ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0) return -1;
    lastByteMs = msSince(t0);
    seen.append(buf, static_cast<size_t>(n));
    if (!found && seen.find(text) != std::string::npos) found = true;
  }
  return -1;
}

long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = s.rfind(')');
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

long peakKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void stop(Child& c) {
  kill(c.pid, SIGTERM);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.master);
}

}  // namespace
}  // namespace vek

int main(int argc, char** argv) {
  vek::installTestEnv();
  using namespace vek;
  if (argc < 2) {
    std::fprintf(stderr, "usage: program_bench VEK_MNU_PATH [--patients N] [--idle-seconds S]\n");
    return 2;
  }
  char resolved[PATH_MAX];
  if (!realpath(argv[1], resolved)) {
    std::perror(argv[1]);
    return 2;
  }
  std::string program = resolved;  // the child changes directory before exec
  int64_t patients = 1000000;
  int idleSeconds = 10;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--patients")) patients = std::atoll(argv[i + 1]);
    if (!std::strcmp(argv[i], "--idle-seconds")) idleSeconds = std::atoi(argv[i + 1]);
  }
  std::string small = office(1000);
  std::string large = office(patients);

  // Start-up, bar move and idle on the small office.
  auto t0 = Steady::now();
  Child c = start(program, small);
  double startupMs = waitDrawn(c, "Appointments", t0);
  // Send the key just after a status-line tick, so the second's redraw is not counted.
  drain(c.master, 1100, nullptr);
  write(c.master, "\x1b[C", 3);
  size_t moveBytes = drain(c.master, 150, nullptr);
  long ticks0 = cpuTicks(c.pid);
  size_t idleBytes = drain(c.master, idleSeconds * 1000, nullptr);
  long ticks1 = cpuTicks(c.pid);
  stop(c);
  double cpuPercent = 100.0 * static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idleSeconds;

  // Start-up on the large office, with its LOGO.SET and with the quick one
  // in its place, by turns; the medians. Peak memory at the main menu.
  auto swapLogos = [&] {
    for (const char* tail : {"", "-wal", "-shm"}) {
      std::string real = large + "/LOGO.SET" + tail, quick = large + "/LOGO.SET.quick" + tail;
      std::error_code ec;
      if (!std::filesystem::exists(real, ec) && !std::filesystem::exists(quick, ec)) continue;
      std::filesystem::rename(real, real + ".swap", ec);
      std::filesystem::rename(quick, real, ec);
      std::filesystem::rename(real + ".swap", quick, ec);
    }
  };
  std::vector<double> withKdf, withoutKdf;
  long peak = 0;
  for (int run = 0; run < 14; ++run) {
    bool quick = run % 2 == 1;
    if (quick) swapLogos();
    auto t1 = Steady::now();
    Child big = start(program, large);
    double ms = waitDrawn(big, "Appointments", t1);
    if (!quick) peak = std::max(peak, peakKb(big.pid));
    stop(big);
    if (quick) swapLogos();
    (quick ? withoutKdf : withKdf).push_back(ms);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double startupLargeMs = median(withKdf), startupQuickMs = median(withoutKdf);

  std::printf("FIGURE startup_ms %.1f\n", startupMs);
  std::printf("FIGURE startup_large_ms %.1f\n", startupLargeMs);
  std::printf("FIGURE startup_large_without_kdf_ms %.1f\n", startupQuickMs);
  std::printf("FIGURE bar_move_bytes %zu\n", moveBytes);
  std::printf("FIGURE idle_bytes_per_s %.1f\n", static_cast<double>(idleBytes) / idleSeconds);
  std::printf("FIGURE idle_cpu_percent %.2f\n", cpuPercent);
  std::printf("FIGURE peak_memory_mb %.1f\n", static_cast<double>(peak) / 1024.0);
  std::printf("FIGURE patients %lld\n", static_cast<long long>(patients));
  return 0;
}
