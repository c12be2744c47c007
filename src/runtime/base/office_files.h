// The mode of every file the office keeps. Its patients' names, addresses and
// ID numbers are for the office alone: a file is made 0600 for the account
// that makes it, or 0660 with the directory's group when the directory is
// shared by a group (group-writable: the office's desks as its members),
// whatever the umask. Every creator of a data file, its -wal and -shm, a
// printer file, a report file and a backup asks here.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vek {

struct OfficeMode {
  mode_t mode;       // 0600 or 0660
  bool shared;       // the directory is shared by its group
  gid_t group;       // the directory's group
};

// The mode of a new file in `directory` ("" or "." for the current one).
OfficeMode officeModeOf(const std::string& directory);
// The mode of a new directory inside `parent`: 0700, or 2770 with the
// parent's group when that is shared.
OfficeMode officeDirectoryModeOf(const std::string& parent);

// The directory part of `path` ("." when it has none).
std::string directoryPart(const std::string& path);

// Opens `path` with `flags` (O_CREAT among them, or not); a file this call
// creates gets the office mode and group of its directory on the descriptor,
// whatever the umask, before anyone can read what is written to it. An
// existing file keeps its mode. -1 with errno set on failure.
int openOfficeFile(const char* path, int flags);

// Makes directory `path` with the office mode of its parent (mkdir, then the
// mode and group set on it whatever the umask). 0, or an errno.
int makeOfficeDirectory(const std::string& path);

// Whether a mode lets every account on the machine read (or enter) it.
inline bool openToOthers(mode_t mode) { return (mode & 0007) != 0; }

}  // namespace vek

namespace vek {

// Files put into place together: each temporary file renamed onto its final
// name, listed first in a note of pending renames (kPendingRenames in the
// directory) that is removed once all are done. A run cut short anywhere is
// finished by finishPendingRenames, which the stores call before they open a
// file of the directory, so the files are never seen part old, part new.
// A final name's -wal and -shm go with the file it replaces. 0, or an errno.
constexpr const char* kPendingRenames = "vek-pending-renames";
struct Placement {
  std::string temporary;  // names inside `directory`
  std::string final;
};
int placeTogether(const std::string& directory, const std::vector<Placement>& files);
// Finishes what a cut-short placeTogether left; nothing when none was cut.
void finishPendingRenames(const std::string& directory);

// Writes `bytes` to a new file at `path` (office mode), synced. 0, or an errno.
int writeOfficeFile(const std::string& path, const std::string& bytes);
// Syncs a directory, so the names made in it last.
void syncDirectoryOf(const std::string& directory);

}  // namespace vek
