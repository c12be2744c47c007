// The file printer on real files: what is in the file's place is judged
// without waiting (a FIFO never holds it), and a job is in the file whole or
// not at all, through a full disk, a kill at any moment, and desks printing
// into one file at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "runtime/posix/printers.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

constexpr uint8_t kUnreachable = kPrinterSelected | kPrinterIoError;

bool printJob(Printer& p, const std::string& bytes) {
  if (!p.openReport("test job").ok()) return false;
  p.print(bytes);
  return p.closeReport().ok();
}

// Job n: a head and a tail that name it around `size` bytes of one letter,
// so that any cut shows.
std::string numberedJob(int n, size_t size) {
  char head[32], tail[32];
  std::snprintf(head, sizeof head, "JOB %06d\n", n);
  std::snprintf(tail, sizeof tail, "\fEND %06d\n", n);
  return head + std::string(size, static_cast<char>('A' + n % 26)) + tail;
}

// How many whole numbered jobs of `size` the file holds, in order from
// `first`; -1 when anything else is in it (a torn job).
int wholeJobs(const std::string& bytes, size_t size, int first = 1) {
  size_t at = 0;
  int n = first;
  while (at < bytes.size()) {
    std::string job = numberedJob(n, size);
    if (bytes.compare(at, job.size(), job) != 0) return -1;
    at += job.size();
    ++n;
  }
  return n - first;
}

TEST(FilePrinterTest, AFifoInTheFilesPlaceIsRefusedAtOnceWithOrWithoutAReader) {
  TempDir dir;
  std::string fifo = dir.file("printer.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string why = fifo + ": a named pipe (FIFO), not a file; a file: printer writes only into a plain file";
  // In a child with a time limit: an open that waits would hang the test.
  ChildRun alone = runInChild(
      [&](std::string* report) {
        auto p = makeFilePrinter(fifo);
        int ah = p->status();
        *report = p->lastError() + "\n";
        bool printed = printJob(*p, "LABEL\f");
        *report += p->lastError();
        return ah == kUnreachable && !printed ? 0 : 1;
      },
      std::chrono::seconds(10));
  ASSERT_TRUE(alone.finished) << "the printer waited on the FIFO";
  EXPECT_EQ(alone.code, 0);
  EXPECT_EQ(alone.out, why + "\n" + why);

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto p = makeFilePrinter(fifo);
  EXPECT_EQ(p->status(), kUnreachable);
  EXPECT_FALSE(printJob(*p, "LABEL\f"));
  EXPECT_EQ(p->lastError(), why);
  char b;
  EXPECT_LE(read(reader, &b, 1), 0);  // nothing was written into it
  close(reader);
}

TEST(FilePrinterTest, ADeviceOrAFolderIsNotAFile) {
  TempDir dir;
  auto device = makeFilePrinter("/dev/null");
  EXPECT_EQ(device->status(), kUnreachable);
  EXPECT_EQ(device->lastError(), "/dev/null: a device, not a file; use device:/dev/null for a printer device");
  auto folder = makeFilePrinter(dir.path());
  EXPECT_EQ(folder->status(), kUnreachable);
  EXPECT_FALSE(printJob(*folder, "x"));
  EXPECT_NE(folder->lastError().find("Is a directory"), std::string::npos) << folder->lastError();
}

TEST(FilePrinterTest, AJobThroughALinkLandsInItsTargetKeepingTheLinkAndTheMode) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("spool"));
  std::string target = dir.file("spool/out.prn"), link = dir.file("printer");
  writeFileBytes(target, "OLD\f");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  auto p = makeFilePrinter(link);
  EXPECT_EQ(p->status(), kPrinterReady);
  ASSERT_TRUE(printJob(*p, "NEW\f")) << p->lastError();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFileBytes(target), "OLD\fNEW\f");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("spool")), {}), 1);
}

// A job of many megabytes, most of it handed over rather than copied, lands
// after what the file held, whole and in the order it was printed.
TEST(FilePrinterTest, AJobOfManyMegabytesLandsWholeAndInOrder) {
  TempDir dir;
  std::string file = dir.file("printer.out");
  writeFileBytes(file, "OLD\f");
  auto p = makeFilePrinter(file);
  std::string letters = numberedJob(1, 10 << 20);
  const std::string expected = "OLD\f" "HEAD\f" + letters + "TAIL\f";
  ASSERT_TRUE(p->openReport("letters").ok());
  p->print("HEAD\f");
  p->printOwned(std::move(letters));
  p->print("TAIL\f");
  ASSERT_TRUE(p->closeReport().ok()) << p->lastError();
  EXPECT_TRUE(readFileBytes(file) == expected) << "the file holds " << readFileBytes(file).size() << " bytes";
}

TEST(FilePrinterTest, AFullDiskLeavesTheFileAsItWasAndTheNextJobAfterItIsWhole) {
  SmallDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  std::string file = disk.path() + "/printer.out";
  std::string before = numberedJob(1, 1000);
  writeFileBytes(file, before);
  auto p = makeFilePrinter(file);
  disk.fill(64 * 1024);
  // Letters of about 200 KB: more than is left, though a part would fit.
  std::string letters = numberedJob(2, 200 * 1000);
  EXPECT_FALSE(printJob(*p, letters));
  EXPECT_TRUE(p->lastError().find("No space left on device") != std::string::npos ||
              p->lastError().find("File too large") != std::string::npos)
      << p->lastError();
  EXPECT_TRUE(readFileBytes(file) == before) << "the file holds " << readFileBytes(file).size() << " bytes";
  disk.empty();
  ASSERT_TRUE(printJob(*p, letters)) << p->lastError();
  EXPECT_TRUE(readFileBytes(file) == before + letters) << "the file holds " << readFileBytes(file).size() << " bytes";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path()), {}), 1);
}

// A child prints large jobs one after another until it is killed at a
// random moment; whatever the moment, the file holds whole jobs only.
TEST(FilePrinterTest, AKillAtAnyMomentNeverLeavesATornJob) {
  TempDir dir;
  std::string file = dir.file("printer.out");
  constexpr size_t kSize = 4 << 20;
  std::mt19937 random(1990);
  int killedMidJob = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    writeFileBytes(file, numberedJob(1, kSize));
    pid_t pid = forkUntilReady([&](const std::function<void()>& ready) {
      auto p = makeFilePrinter(file);
      ready();
      for (int n = 2;; ++n) printJob(*p, numberedJob(n, kSize));
    });
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 120));
    kill(pid, SIGKILL);
    waitChild(pid);
    std::string bytes = readFileBytes(file);
    int whole = wholeJobs(bytes, kSize);
    ASSERT_GE(whole, 1) << "a torn job: the file holds " << bytes.size() << " bytes";
    if (std::filesystem::exists(dir.file(".printer.out.vek-print"))) ++killedMidJob;
  }
  // The kills did land inside jobs, not only between them.
  EXPECT_GT(killedMidJob, 0);
}

TEST(FilePrinterTest, DesksPrintingIntoOneFileAtOnceLoseNoJobAndTearNone) {
  TempDir dir;
  std::string file = dir.file("printer.out");
  constexpr int kJobs = 25;
  constexpr size_t kSize = 20000;
  auto desk = [&](char mark) {
    auto p = makeFilePrinter(file);
    for (int n = 0; n < kJobs; ++n) EXPECT_TRUE(printJob(*p, std::string(kSize, mark) + "\f")) << p->lastError();
  };
  // Four desks, so that one of them finds the file replaced under it again
  // and again while the others print job after job.
  constexpr int kDesks = 4;
  std::vector<std::thread> desks;
  for (int d = 0; d < kDesks; ++d) desks.emplace_back(desk, static_cast<char>('A' + d));
  for (auto& t : desks) t.join();
  std::string bytes = readFileBytes(file);
  ASSERT_EQ(bytes.size(), kDesks * kJobs * (kSize + 1));
  int jobs[kDesks] = {};
  for (size_t at = 0; at < bytes.size(); at += kSize + 1) {
    char mark = bytes[at];
    ASSERT_TRUE(mark >= 'A' && mark < 'A' + kDesks);
    ASSERT_EQ(bytes.compare(at, kSize + 1, std::string(kSize, mark) + "\f"), 0) << "a torn job at " << at;
    ++jobs[mark - 'A'];
  }
  for (int d = 0; d < kDesks; ++d) EXPECT_EQ(jobs[d], kJobs) << "desk " << static_cast<char>('A' + d);
}

}  // namespace
}  // namespace vek
