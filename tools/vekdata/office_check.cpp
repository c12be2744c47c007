/*
 * Judges an office by which keyed files are present, how many records they hold and who may read
 * them, and returns the findings as text. The wholeness check tests presence first and opens
 * stores to count records only when presence has settled nothing. The access check reads
 * permission bits alone. The two share no state, so either can run without the other.
 */
#include "office_check.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup.h"
#include "data/data_files.h"
#include "keyed_files.h"
#include "office_move.h"
#include "runtime/base/office_files.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/screen/runtime.h"

namespace vek {
namespace {

// The records of a keyed file; -1 when it cannot be counted.
int64_t recordsOf(const FileLayout& layout) {
  std::unique_ptr<KeyedStore> store = rt().env().newStore();
  int64_t n = -1;
  // A failed count may already have written to n, so it is set back to -1. Callers test for 0 or
  // above 0, so an uncountable file counts as neither empty nor filled.
  if (!store->open(layout.fileName, layout, "").ok() || !store->count(&n).ok()) n = -1;
  store->close();
  return n;
}

}  // namespace

std::vector<std::string> officeWholenessProblems() {
  std::vector<std::string> problems;
  // An office that has been worked in (it has days or recalls) needs its
  // patients and its settings: without LOGO.SET no desk starts.
  bool worked = keyedFilePresent(dailyLayout()) || keyedFilePresent(recallLayout());
  if (!worked) return problems;
  for (const FileLayout* layout : {&patientLayout(), &logoLayout()})
    if (!keyedFilePresent(*layout))
      problems.push_back("The office is partial: " + layout->fileName +
                         " is missing beside the other data files (a copy or restore that stopped halfway?); "
                         "restore a backup or copy the office again.");
  if (!problems.empty()) return problems;
  // Only an exact 0 goes on to the comparison: 12 patients, or -1 for a file that cannot be
  // counted, ends the check with nothing reported.
  if (recordsOf(patientLayout()) != 0) return problems;
  for (const FileLayout* layout : {&dailyLayout(), &recallLayout()}) {
    if (!keyedFilePresent(*layout)) continue;
    int64_t n = recordsOf(*layout);
    if (n > 0)
      problems.push_back("The office is partial: PATIENT.DAT holds no patients while " + layout->fileName + " holds " +
                         std::to_string(n) + " records; restore a backup or copy the office again.");
  }
  return problems;
}

std::vector<std::string> accessWarnings() {
  std::vector<std::string> warnings;
  char cwd[PATH_MAX];
  std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  struct stat st;
  if (::stat(".", &st) == 0 && openToOthers(st.st_mode))
    warnings.push_back("the data directory " + here +
                       " can be entered by every account on this machine; mend it with: chmod o-rwx " + here);
  std::vector<std::string> names = plainOfficeFiles(".");
  names.push_back(kSettingsFileName);
  // Without a database setting the keyed files join the list, each with the side files SQLite
  // keeps beside a database, which can hold record data too: PATIENT.DAT brings PATIENT.DAT-wal
  // and PATIENT.DAT-shm.
  if (databaseSetting().empty())
    for (const FileLayout* layout : keyedLayouts())
      for (const char* suffix : {"", "-wal", "-shm"}) names.push_back(layout->fileName + suffix);
  // Names that do not exist are passed over, and lstat with S_ISREG leaves out symbolic links,
  // whose own mode bits say nothing about the target.
  for (const std::string& name : names)
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && openToOthers(st.st_mode))
      warnings.push_back(name + " can be read by every account on this machine; mend it with: chmod o-rwx " + here +
                         "/" + name);
  return warnings;
}

}  // namespace vek
