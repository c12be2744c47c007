/*
 * Derives a default view from a file's layout, one column for each field element plus the memo if
 * there is one, and tells whether a layout or its side tables define any view.
 */
#include "runtime/keyed/file_layout.h"

#include "runtime/keyed/record_check.h"

namespace vek {

ViewDef viewOfAllFields(const FileLayout& layout, const std::string& name) {
  ViewDef view;
  view.name = name;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldDef& field = layout.fields[i];
    for (int e = 0; e < field.elements; ++e) {
      ViewColumn column;
      // Repeated fields get names numbered from 1, while column.element counts from 0.
      column.name = foldCase(field.name) + (field.elements > 1 ? std::to_string(e + 1) : "");
      column.field = static_cast<int>(i);
      column.element = e;
      view.columns.push_back(column);
    }
  }
  if (layout.memoSize > 0) {
    ViewColumn memo;
    memo.name = foldCase(layout.memoName);
    memo.what = ViewColumn::What::Memo;
    view.columns.push_back(memo);
  }
  return view;
}

bool keepsViews(const FileLayout& layout) {
  if (!layout.views.empty()) return true;
  // A side table whose view has no name counts as having none.
  for (const SideTable& table : layout.sideTables)
    if (!table.view.name.empty()) return true;
  return false;
}

}  // namespace vek
