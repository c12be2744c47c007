// vekdata backup: every data file of the office, LOGO.SET, COMM.SET and the
// letter files, copied while desks go on working into a new folder
// DEST/vek-backup-YYYY-MM-DD-HHMMSS. The folder is written under a hidden
// temporary name, checked as vekdata check checks an office, and renamed
// into place only then, so a folder of that name is always a whole backup.
//
// From the SQLite files each file is copied as it stands at one moment
// (SQLite's VACUUM INTO, every table of the file included), one file after
// another; from the database server every file is read in one transaction,
// one moment for all, and written as the same SQLite files, so that any
// backup opens with the program and vekdata alone.
#include "backup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "data/data_files.h"
#include "keyed_files.h"
#include "office_move.h"
#include "runtime/base/date.h"
#include "runtime/base/office_files.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/keyed/office_transfer.h"
#include "runtime/screen/runtime.h"
#include "runtime/system/system_env.h"

namespace vek {
namespace {

constexpr const char* kBackupPrefix = "vek-backup-";

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

void check(const Status& s) {
  if (!s.ok()) fail(s.text);
}

std::string inDirectory(const std::string& directory, const std::string& name) {
  return directory == "." ? name : directory + "/" + name;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = all.str();
  return !in.bad();
}

void copyPlainFile(const std::string& from, const std::string& to) {
  std::string bytes;
  if (!readFile(from, &bytes)) fail("Cannot read " + from + ": " + std::strerror(errno) + ".");
  if (int e = writeOfficeFile(to, bytes); e != 0) fail("Cannot write " + to + ": " + std::strerror(e) + ".");
}

// The SQLite files of a directory, whatever store the office is on.
std::unique_ptr<KeyedStore> directoryStore() {
  StoreFactory factory;
  check(storeNamed(rt().env(), "", &factory));
  return factory();
}

bool sqliteFileIn(const std::string& directory, const FileLayout& layout) {
  bool found = false;
  check(directoryStore()->exists(inDirectory(directory, layout.fileName), &found));
  return found;
}

// "2026-12-25-134501": the date and time of the backup, sortable as text.
std::string stampNow() {
  Clock& clock = rt().env().clock();
  Mdy d = mdyOf(clock.today());
  int32_t t = clock.timeOfDay();
  int seconds = t > 0 ? (t - 1) / 100 : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", d.year, d.month, d.day, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return text;
}

// The problems `vekdata check` would find in the keyed files of `directory`.
std::vector<std::string> problemsOf(const std::string& directory) {
  std::vector<std::string> problems;
  for (const FileLayout* layout : keyedLayouts()) {
    if (!sqliteFileIn(directory, *layout)) continue;
    for (const std::string& p : directoryStore()->check(inDirectory(directory, layout->fileName), *layout))
      problems.push_back(layout->fileName + ": " + p);
  }
  return problems;
}

// The backups of DEST this tool made, oldest first.
std::vector<std::string> backupsIn(const std::string& dest) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dest.c_str());
  if (!d) return names;
  while (struct dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name.rfind(kBackupPrefix, 0) == 0 && isDirectory(dest + "/" + name)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Writes the office into the new folder `folder`; the number of files.
int writeBackup(const std::string& folder) {
  int files = 0;
  std::string password = rt().env().setting("VEK_OWNER_PASSWORD");
  if (databaseSetting().empty()) {
    for (const FileLayout* layout : keyedLayouts()) {
      if (!keyedFilePresent(*layout)) continue;
      check(rt().env().newStore()->backup(layout->fileName, *layout, folder + "/" + layout->fileName));
      ++files;
    }
  } else {
    std::unique_ptr<OfficeSnapshot> snapshot;
    std::unique_ptr<OfficeLoad> load;
    check(rt().env().newStore()->snapshot(".", &snapshot));
    check(directoryStore()->load(folder, false, &load));
    files += static_cast<int>(moveOffice(*snapshot, *load, password).size());
  }
  for (const std::string& name : plainOfficeFiles(".")) {
    copyPlainFile(name, folder + "/" + name);
    ++files;
  }
  return files;
}

}  // namespace

std::vector<std::string> plainOfficeFiles(const std::string& directory) {
  std::vector<std::string> names;
  DIR* d = ::opendir(directory.c_str());
  if (!d) return names;
  while (struct dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name, upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool letter = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".TXT") == 0;
    struct stat st;
    if ((letter || name == "COMM.SET") && ::lstat(inDirectory(directory, name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Backs the office up into a new folder of `dest`; its path.
std::string backupOffice(const std::string& dest, const std::string& tag) {
  if (!isDirectory(dest)) {
    if (int e = makeOfficeDirectory(dest); e != 0) fail("Cannot make " + dest + ": " + std::strerror(e) + ".");
  }
  std::string name = kBackupPrefix + stampNow() + tag;
  for (int n = 2; isDirectory(dest + "/" + name); ++n) name = kBackupPrefix + stampNow() + tag + "-" + std::to_string(n);
  std::string temp = dest + "/.vek-backup-partial-" + std::to_string(::getpid()) + "-" + name;
  std::error_code ec;
  std::filesystem::remove_all(temp, ec);
  if (int e = makeOfficeDirectory(temp); e != 0) fail("Cannot make " + temp + ": " + std::strerror(e) + ".");
  try {
    int files = writeBackup(temp);
    if (files == 0) fail("There is nothing here to back up.");
    std::vector<std::string> problems = problemsOf(temp);
    if (!problems.empty()) fail("The backup did not pass its check: " + problems.front());
    syncDirectoryOf(temp);
    if (::rename(temp.c_str(), (dest + "/" + name).c_str()) != 0)
      fail("Cannot name the backup " + name + ": " + std::strerror(errno) + ".");
    syncDirectoryOf(dest);
    std::cout << "Backed up " << files << " files to " << dest << "/" << name << ".\n";
  } catch (...) {
    std::filesystem::remove_all(temp, ec);
    throw;
  }
  return dest + "/" + name;
}

int backupCommand(const std::vector<std::string>& args) {
  const char usage[] = "usage: vekdata backup DEST [--keep N]";
  std::string dest;
  long keep = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--keep" && i + 1 < args.size()) {
      char* end = nullptr;
      keep = std::strtol(args[++i].c_str(), &end, 10);
      if (*end != '\0' || keep < 1 || keep > 100000) fail("--keep takes a number of backups, 1 or more.");
    } else if (dest.empty() && !args[i].empty() && args[i][0] != '-') {
      dest = args[i];
    } else {
      fail(usage);
    }
  }
  if (dest.empty()) fail(usage);
  backupOffice(dest, "");
  if (keep > 0) {
    std::vector<std::string> backups = backupsIn(dest);
    for (size_t i = 0; i + static_cast<size_t>(keep) < backups.size(); ++i) {
      std::error_code ec;
      std::filesystem::remove_all(dest + "/" + backups[i], ec);
      if (ec) fail("Cannot remove the old backup " + backups[i] + ": " + ec.message() + ".");
      std::cout << "Removed the old backup " << backups[i] << ".\n";
    }
  }
  return 0;
}

// vekdata restore: refused while any desk has the files open; what it
// replaces is first backed up beside SRC; then every file of the backup is
// put back as one change (in a directory, copied under temporary names and
// renamed together; onto the server, one transaction as copy makes it).
// Keyed files the backup does not hold are left as they are.
int restoreCommand(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) fail("usage: vekdata restore SRC");
  const std::string src = args[0];
  if (!isDirectory(src)) fail(src + " is not a backup folder.");
  bool anyKeyed = false;
  for (const FileLayout* layout : keyedLayouts()) anyKeyed = anyKeyed || sqliteFileIn(src, *layout);
  if (!anyKeyed) fail(src + " holds no data files; nothing was restored.");
  std::vector<std::string> problems = problemsOf(src);
  if (!problems.empty()) fail(src + " is not a whole backup (" + problems.front() + "); nothing was restored.");

  std::vector<std::string> desks;
  check(rt().env().newStore()->openDesks(".", &desks));
  if (!desks.empty()) {
    std::string list;
    for (const std::string& d : desks) list += (list.empty() ? "" : "; ") + d;
    fail("The office's files are open at a desk (" + list + "); end the program there first. Nothing was restored.");
  }

  bool anyHere = false;
  for (const FileLayout* layout : keyedLayouts()) anyHere = anyHere || keyedFilePresent(*layout);
  if (anyHere) {
    std::string parent = std::filesystem::path(src).lexically_normal().parent_path().string();
    backupOffice(parent.empty() ? "." : parent, "-before-restore");
  }

  int files = 0;
  std::vector<Placement> placements;
  std::string suffix = ".new-" + std::to_string(::getpid()) + "-restore";
  try {
    if (databaseSetting().empty()) {
      for (const FileLayout* layout : keyedLayouts()) {
        if (!sqliteFileIn(src, *layout)) continue;
        ::unlink((layout->fileName + suffix).c_str());
        copyPlainFile(src + "/" + layout->fileName, layout->fileName + suffix);
        placements.push_back(Placement{layout->fileName + suffix, layout->fileName});
      }
    } else {
      std::unique_ptr<OfficeSnapshot> snapshot;
      std::unique_ptr<OfficeLoad> load;
      check(directoryStore()->snapshot(src, &snapshot));
      check(rt().env().newStore()->load(".", true, &load));
      files += static_cast<int>(moveOffice(*snapshot, *load, rt().env().setting("VEK_OWNER_PASSWORD")).size());
    }
    for (const std::string& name : plainOfficeFiles(src)) {
      ::unlink((name + suffix).c_str());
      copyPlainFile(src + "/" + name, name + suffix);
      placements.push_back(Placement{name + suffix, name});
    }
    if (int e = placeTogether(".", placements); e != 0) fail(std::string("Cannot put the files back: ") + std::strerror(e) + ".");
  } catch (const std::exception& e) {
    for (const Placement& p : placements) ::unlink(p.temporary.c_str());
    fail(std::string(e.what()) + " Nothing was restored from " + src + ".");
  }
  files += static_cast<int>(placements.size());
  std::cout << "Restored " << files << " files from " << src << ".\n";
  return 0;
}

}  // namespace vek
