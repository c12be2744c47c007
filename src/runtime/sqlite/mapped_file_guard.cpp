// The SIGBUS guard of mapped data files (mapped_file_guard.h).
//
// The handler may run in the middle of anything, so it reads only the fixed
// tables below, made of lock-free atomics, and calls only the system (mmap to
// put the zero pages in place: on Linux a bare system call, as async-signal
// safe as write). Changes to the tables happen in SQLite's own calls, under a
// mutex the handler never takes.
#include "runtime/sqlite/mapped_file_guard.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <vector>

namespace vek {

namespace {

using MmapCall = void* (*)(void*, size_t, int, int, int, off_t);
using MunmapCall = int (*)(void*, size_t);
using MremapCall = void* (*)(void*, size_t, size_t, int, ...);

MmapCall systemMmap = nullptr;
MunmapCall systemMunmap = nullptr;
MremapCall systemMremap = nullptr;
uintptr_t pageSize = 4096;
struct sigaction busActionBefore {};

// One mapping SQLite made of a file; live once its other fields are written.
struct Mapping {
  std::atomic<bool> live{false};
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<uint64_t> device{0}, inode{0};
};
// A few files a desk has open, each mapped once or twice at a time.
constexpr int kMappings = 128;
Mapping mappings[kMappings];
std::mutex mappingsChanging;  // held by the system calls below, never by the handler
// The data files whose mappings are watched. Others (the -shm beside a data
// file, which SQLite maps to share with the other desks) are left as they
// are: zero pages in place of shared memory would be worse than the end.
std::vector<std::pair<uint64_t, uint64_t>> guardedFiles;  // under mappingsChanging

// The faults caught, by file; a fault of a file that finds the table full
// counts for every file.
struct Vanished {
  std::atomic<bool> claimed{false};
  std::atomic<bool> ready{false};
  std::atomic<uint64_t> device{0}, inode{0};
  std::atomic<uint64_t> count{0};
};
constexpr int kVanishedFiles = 64;
Vanished vanished[kVanishedFiles];
std::atomic<uint64_t> vanishedOfAnyFile{0};
// Every fault caught, of any file: what a read asks first, as nearly always
// none has been.
std::atomic<uint64_t> vanishedInAll{0};

static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the handler reads the tables without a lock");

bool note(uintptr_t begin, uintptr_t end, uint64_t device, uint64_t inode) {
  for (Mapping& m : mappings) {
    if (m.live.load(std::memory_order_relaxed)) continue;
    m.begin.store(begin, std::memory_order_relaxed);
    m.end.store(end, std::memory_order_relaxed);
    m.device.store(device, std::memory_order_relaxed);
    m.inode.store(inode, std::memory_order_relaxed);
    m.live.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

// Takes [from, to) out of the mappings noted. SQLite unmaps a whole mapping or
// its tail; a hole in the middle leaves the part above it as a mapping of its
// own.
void forget(uintptr_t from, uintptr_t to) {
  for (Mapping& m : mappings) {
    if (!m.live.load(std::memory_order_relaxed)) continue;
    uintptr_t begin = m.begin.load(std::memory_order_relaxed), end = m.end.load(std::memory_order_relaxed);
    if (to <= begin || from >= end) continue;
    if (from <= begin && to >= end) {
      m.live.store(false, std::memory_order_release);
    } else if (from <= begin) {
      m.begin.store(to, std::memory_order_release);
    } else {
      m.end.store(from, std::memory_order_release);
      if (to < end) note(to, end, m.device.load(std::memory_order_relaxed), m.inode.load(std::memory_order_relaxed));
    }
  }
}

void* mmapNoted(void* at, size_t size, int protection, int flags, int fd, off_t offset) {
  std::lock_guard<std::mutex> changing(mappingsChanging);
  void* mapped = systemMmap(at, size, protection, flags, fd, offset);
  if (mapped == MAP_FAILED || fd < 0) return mapped;
  struct stat st {};
  const auto begin = reinterpret_cast<uintptr_t>(mapped);
  if (::fstat(fd, &st) != 0) return mapped;
  const std::pair<uint64_t, uint64_t> file{st.st_dev, st.st_ino};
  if (std::find(guardedFiles.begin(), guardedFiles.end(), file) == guardedFiles.end()) return mapped;
  if (note(begin, begin + size, file.first, file.second)) return mapped;
  // A mapping the guard cannot watch is not kept: SQLite then reads the file.
  systemMunmap(mapped, size);
  errno = ENOMEM;
  return MAP_FAILED;
}

int munmapNoted(void* at, size_t size) {
  std::lock_guard<std::mutex> changing(mappingsChanging);
  int result = systemMunmap(at, size);
  if (result == 0) forget(reinterpret_cast<uintptr_t>(at), reinterpret_cast<uintptr_t>(at) + size);
  return result;
}

void* mremapNoted(void* at, size_t size, size_t newSize, int flags, ...) {
  void* fixedAt = nullptr;
  if (flags & MREMAP_FIXED) {
    va_list rest;
    va_start(rest, flags);
    fixedAt = va_arg(rest, void*);
    va_end(rest);
  }
  std::lock_guard<std::mutex> changing(mappingsChanging);
  const auto begin = reinterpret_cast<uintptr_t>(at);
  const Mapping* of = nullptr;
  for (const Mapping& m : mappings)
    if (m.live.load(std::memory_order_relaxed) && m.begin.load(std::memory_order_relaxed) == begin) of = &m;
  const uint64_t device = of ? of->device.load() : 0, inode = of ? of->inode.load() : 0;
  void* moved = (flags & MREMAP_FIXED) ? systemMremap(at, size, newSize, flags, fixedAt)
                                       : systemMremap(at, size, newSize, flags);
  if (moved == MAP_FAILED || !of) return moved;
  forget(begin, begin + size);
  const auto newBegin = reinterpret_cast<uintptr_t>(moved);
  if (note(newBegin, newBegin + newSize, device, inode)) return moved;
  systemMunmap(moved, newSize);
  errno = ENOMEM;
  return MAP_FAILED;
}

void countVanished(uint64_t device, uint64_t inode) {
  vanishedInAll.fetch_add(1);
  for (Vanished& v : vanished) {
    if (v.ready.load(std::memory_order_acquire)) {
      if (v.device.load(std::memory_order_relaxed) != device || v.inode.load(std::memory_order_relaxed) != inode)
        continue;
      v.count.fetch_add(1);
      return;
    }
    bool unclaimed = false;
    if (!v.claimed.compare_exchange_strong(unclaimed, true)) continue;
    v.device.store(device, std::memory_order_relaxed);
    v.inode.store(inode, std::memory_order_relaxed);
    v.count.store(1, std::memory_order_relaxed);
    v.ready.store(true, std::memory_order_release);
    return;
  }
  vanishedOfAnyFile.fetch_add(1);
}

// A SIGBUS the guard has nothing to do with, handled as it was before.
void passOn(int sig, siginfo_t* info, void* context) {
  const struct sigaction& before = busActionBefore;
  if (before.sa_flags & SA_SIGINFO) {
    if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
    return;
  }
  const bool sent = info->si_code <= 0;  // by kill() or raise(), not by a faulting access
  if (sent && before.sa_handler == SIG_IGN) return;
  // The default action: a faulting access meets it when it is made again on
  // the return; a signal sent is sent again, to arrive once this one is done.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  if (sent) raise(sig);
}

void onBusError(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const Mapping& m : mappings) {
    if (!m.live.load(std::memory_order_acquire)) continue;
    const uintptr_t begin = m.begin.load(std::memory_order_acquire), end = m.end.load(std::memory_order_acquire);
    if (at < begin || at >= end) continue;
    // Zero pages from the one that faulted to the end of the mapping: all of
    // it lies beyond the file's new end, or is as unreadable.
    const uintptr_t page = at & ~(pageSize - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                         -1, 0);
    if (zeros == MAP_FAILED) break;
    countVanished(m.device.load(std::memory_order_relaxed), m.inode.load(std::memory_order_relaxed));
    errno = savedErrno;
    return;
  }
  passOn(sig, info, context);
  errno = savedErrno;
}

bool install() {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return false;
  systemMmap = reinterpret_cast<MmapCall>(vfs->xGetSystemCall(vfs, "mmap"));
  systemMunmap = reinterpret_cast<MunmapCall>(vfs->xGetSystemCall(vfs, "munmap"));
  // SQLite grows a mapping with mremap where it has it, else with another mmap.
  systemMremap = reinterpret_cast<MremapCall>(vfs->xGetSystemCall(vfs, "mremap"));
  if (!systemMmap || !systemMunmap) return false;
  pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction guard {};
  guard.sa_sigaction = onBusError;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  if (sigaction(SIGBUS, &guard, &busActionBefore) != 0) return false;
  // Every way out of a mapping is watched before the way in, so that no
  // mapping noted can change unseen.
  auto set = [&](const char* name, auto call) {
    return vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(call)) == SQLITE_OK;
  };
  if (!set("munmap", munmapNoted)) return false;
  if (systemMremap && !set("mremap", mremapNoted)) return false;
  return set("mmap", mmapNoted);
}

}  // namespace

bool guardMappingsOf(const MappedFileId& file) {
  static const bool installed = install();
  if (!installed) return false;
  std::lock_guard<std::mutex> changing(mappingsChanging);
  const std::pair<uint64_t, uint64_t> id{file.device, file.inode};
  if (std::find(guardedFiles.begin(), guardedFiles.end(), id) == guardedFiles.end()) guardedFiles.push_back(id);
  return true;
}

uint64_t vanishedPages() { return vanishedInAll.load(); }

uint64_t vanishedPagesOf(const MappedFileId& file) {
  uint64_t count = vanishedOfAnyFile.load();
  for (const Vanished& v : vanished)
    if (v.ready.load(std::memory_order_acquire) && v.device.load() == file.device && v.inode.load() == file.inode)
      count += v.count.load();
  return count;
}

}  // namespace vek
