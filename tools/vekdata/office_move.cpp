/*
 * Streams the keyed files one after another from a snapshot into a load, counting what passes
 * through. Each failed status becomes an exception, which leaves the loop before the single commit
 * at the end is reached.
 */
#include "office_move.h"

#include <stdexcept>

#include "data/data_files.h"

namespace vek {

std::vector<const FileLayout*> keyedLayouts() {
  std::vector<const FileLayout*> out;
  // Layouts are told apart by address, so this relies on commLayout() returning the very object
  // that allLayouts() lists.
  for (const FileLayout* layout : allLayouts())
    if (layout != &commLayout()) out.push_back(layout);
  return out;
}

namespace {

void check(const Status& s) {
  if (!s.ok()) throw std::runtime_error(s.text);
}

}  // namespace

std::vector<MovedFile> moveOffice(OfficeSnapshot& from, OfficeLoad& to, const std::string& ownerPassword) {
  std::vector<MovedFile> moved;
  for (const FileLayout* layout : keyedLayouts()) {
    bool found = false;
    check(from.holds(*layout, &found));
    if (!found) continue;
    // The conditional yields a temporary string, which the const reference keeps alive until this
    // pass of the loop ends.
    const std::string& password = layout->ownerProtected ? ownerPassword : std::string();
    check(to.create(*layout, password));
    MovedFile file{layout, layout->fileName};
    check(from.read(
        *layout, password,
        [&](const std::vector<StoredRecord>& records) {
          file.records += static_cast<int64_t>(records.size());
          return to.add(records);
        },
        [&](const SideTable& table, const std::vector<SideRow>& rows) {
          file.sideRows += static_cast<int64_t>(rows.size());
          return to.addSideRows(table, rows);
        }));
    moved.push_back(file);
  }
  check(to.commit());
  return moved;
}

}  // namespace vek
