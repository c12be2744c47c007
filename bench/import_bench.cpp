// vekdata import-patients of a CSV file of 1,000,000 patients (about 94 MB)
// into an empty data directory: the time it takes and the most memory it
// holds, measured from outside as a front desk's run of it. The CSV file is
// made once under /tmp and kept for later runs.
//
//   import_bench VEKDATA_PATH [--patients N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "build_progress.h"

namespace {

namespace fs = std::filesystem;

// Times one vekdata import as a separate process, so that its peak memory can be told from the
// benchmark's own. main makes or reuses the CSV file first, which keeps that work out of the
// figure, then gives the child an empty office directory named after the process id. The child's
// standard output goes to /dev/null, leaving the parent's for the FIGURE lines. A child that fails
// yields no figures and exit code 1.
const char* const kLast[] = {"SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "GARCIA", "MILLER", "DAVIS"};
const char* const kFirst[] = {"ANN", "BOB", "CARL", "DORA", "EVA", "FRANK", "GRACE", "HUGO"};

// The CSV file of `count` patients, made once.
std::string csvFile(int64_t count) {
  std::string dir = "/tmp/vek-import-bench";
  std::string path = dir + "/patients-" + std::to_string(count) + ".csv";
  // The marker is written after the CSV is closed, so a file left by a run cut short has none and
  // is written again from the start.
  if (fs::exists(path + ".complete")) return path;
  fs::create_directories(dir);
  vek::BuildProgress progress(path, count);
  std::ofstream out(path, std::ios::binary);
  out << "PAT_ID,LAST,FIRST,SEX,DOB,ADDRESS,CITY,STATE,ZIP,PHON_HOME,LAST_APPT\r\n";
  std::mt19937 random(5);
  char line[256];
  for (int64_t id = 1; id <= count; ++id) {
    progress.at(id);
    // Patient 8 is SMITH8 and M, patient 9973 is GARCIA0 and F. Days stop at 28 so that each month
    // has them.
    std::snprintf(line, sizeof line, "%lld,%s%lld,%s,%s,19%02d-%02d-%02d,%d ELM STREET,SPRINGFIELD,IL,%05d,555%07d,"
                  "1990-%02d-%02d\r\n",
                  static_cast<long long>(id), kLast[id % 8], static_cast<long long>(id % 9973), kFirst[random() % 8],
                  id % 2 ? "F" : "M", static_cast<int>(20 + random() % 80), static_cast<int>(1 + random() % 12),
                  static_cast<int>(1 + random() % 28), static_cast<int>(1 + random() % 900),
                  static_cast<int>(60000 + random() % 3000), static_cast<int>(random() % 10000000),
                  static_cast<int>(1 + random() % 12), static_cast<int>(1 + random() % 28));
    out << line;
  }
  out.close();
  std::ofstream(path + ".complete") << "ok\n";
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: import_bench VEKDATA_PATH [--patients N]\n");
    return 2;
  }
  char resolved[PATH_MAX];
  // Resolved before the CSV is made, so a mistyped path ends the run at once.
  if (!realpath(argv[1], resolved)) {
    std::perror(argv[1]);
    return 2;
  }
  int64_t patients = 1000000;
  // Options are read in pairs; a last word without a value is ignored.
  for (int i = 2; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--patients")) patients = std::atoll(argv[i + 1]);
  std::string csv = csvFile(patients);
  std::string office = "/tmp/vek-import-bench/office-" + std::to_string(getpid());
  fs::remove_all(office);
  fs::create_directories(office);

  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    execl(resolved, resolved, "-C", office.c_str(), "import-patients", csv.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves the stdio buffers copied from the parent
    // unwritten, and main reports the 127 as a failed import.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(office);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "import_bench: vekdata import-patients failed\n");
    return 1;
  }
  std::printf("FIGURE import_seconds %.2f\n", seconds);
  // Linux gives ru_maxrss in KiB, so this figure is in MiB, while the CSV size below is in
  // millions of bytes.
  std::printf("FIGURE import_peak_mb %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("FIGURE import_csv_mb %.1f\n", static_cast<double>(fs::file_size(csv)) / 1e6);
  std::printf("FIGURE import_patients %lld\n", static_cast<long long>(patients));
  return 0;
}
