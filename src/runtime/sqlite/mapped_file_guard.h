// The guard of the data files that SQLite reads through a memory mapping. A page
// of a mapping whose part of the file is gone (the file cut short by a program
// that takes no SQLite lock, or a disk that fails the read) raises SIGBUS,
// which would end the program at once. The guard notes every mapping SQLite
// makes (its mmap, munmap and mremap system calls pass through here), and its
// SIGBUS handler puts zero pages in place of what vanished under a mapping of
// a data file and counts the fault for that file; SQLite then reads the file
// as damaged and the store, seeing the count move, says why. A SIGBUS
// anywhere else goes on to the handler that was there before, or ends the
// program as it would have.
#pragma once

#include <cstdint>

namespace vek {

// A file as the system knows it, whatever its name.
struct MappedFileId {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Watches every mapping SQLite makes of `file` from now on, the guard set up
// first when it is not yet; false when SQLite's VFS does not let its system
// calls be replaced, and then the file must not be mapped.
bool guardMappingsOf(const MappedFileId& file);

// How many times pages of `file` have vanished under a mapping of it since
// the program started; vanishedPages(), of any file.
uint64_t vanishedPagesOf(const MappedFileId& file);
uint64_t vanishedPages();

}  // namespace vek
