/*
 * Checks a file's records in two passes that share one count. The first pass compares each
 * record's size, memo and key columns with the layout and counts it. The second follows each key's
 * order, comparing neighbouring values, and at its end holds the number walked against that count,
 * so the records must all be given before a key is ended. Problems go as text into the caller's
 * list, which must outlive the check, as must the layout.
 */
#include "runtime/keyed/record_check.h"

#include <set>

namespace vek {

constexpr int kProblemsListed = 20;

// The set drops repeats and sorts: keys over fields {3, 1} and {1, 5} give 1, 3, 5. The columns
// passed to record() must follow this order.
std::vector<int> keyColumnFields(const FileLayout& layout) {
  std::set<int> used;
  for (const KeyDef& key : layout.keys) used.insert(key.components.begin(), key.components.end());
  return std::vector<int>(used.begin(), used.end());
}

std::string foldCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

RecordCheck::RecordCheck(const FileLayout& layout, std::string where, bool foldedColumns,
                         std::vector<std::string>* problems)
    : layout_(layout), where_(std::move(where)), folded_(foldedColumns), problems_(problems),
      fields_(keyColumnFields(layout)), walks_(layout.keys.size()) {}

// Counts on past the limit, so that finish() can tell how many were left out.
void RecordCheck::problem(const std::string& text) {
  if (shown_++ < kProblemsListed) problems_->push_back(text);
}

void RecordCheck::record(int64_t number, const std::string& bytes, size_t memoSize,
                         const std::vector<KeyPart>& columns) {
  ++counted_;
  std::string where = where_ + " record " + std::to_string(number);
  if (static_cast<int>(bytes.size()) != layout_.recordSize) {
    problem(where + " has " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(layout_.recordSize) + ".");
    // Stops here because reading key fields from a short record could run past its end.
    return;
  }
  if (layout_.memoSize > 0 && memoSize != static_cast<size_t>(layout_.memoSize))
    problem(where + " has a memo of " + std::to_string(memoSize) + " bytes, not " + std::to_string(layout_.memoSize) +
            ".");
  const uint8_t* record = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < fields_.size() && i < columns.size(); ++i) {
    const FieldDef& field = layout_.fields[fields_[i]];
    KeyPart want = keyPartOf(field, record);
    // Folds the expected text only if the store's columns are folded, else the two would differ by
    // case alone.
    if (const std::string* text = std::get_if<std::string>(&want); text && folded_) want = foldCase(*text);
    if (columns[i] != want) problem(where + ": the key column of " + field.name + " does not match the record.");
  }
}

void RecordCheck::keyRecord(int key, int64_t number, const std::string& bytes) {
  KeyWalk& walk = walks_[static_cast<size_t>(key)];
  // One break silences the rest of this key's walk, including its count in keyEnd().
  if (walk.broken) return;
  const KeyDef& def = layout_.keys[static_cast<size_t>(key)];
  // A record of the wrong size is told by record(); it has no key value.
  if (static_cast<int>(bytes.size()) != layout_.recordSize) {
    // Still counted, since record() counted it too and keyEnd() compares the two.
    ++walk.walked;
    return;
  }
  KeyValue value = keyValueOf(layout_, key, reinterpret_cast<const uint8_t*>(bytes.data()));
  if (walk.walked > 0) {
    int order = compareKeyValues(walk.previous, value);
    // Equal neighbours are fine for a key that allows duplicates, but in a unique key they are a
    // problem.
    if (order > 0 || (order == 0 && def.unique)) {
      problems_->push_back("the key " + def.name + " gives record " + std::to_string(number) +
                           (order > 0 ? " out of order." : " a second time, or another with the same unique value."));
      walk.broken = true;
      return;
    }
  }
  walk.previous = std::move(value);
  ++walk.walked;
}

void RecordCheck::keyEnd(int key) {
  const KeyWalk& walk = walks_[static_cast<size_t>(key)];
  if (!walk.broken && walk.walked != counted_)
    problems_->push_back("the key " + layout_.keys[static_cast<size_t>(key)].name + " gives " +
                         std::to_string(walk.walked) + " records of " + std::to_string(counted_) + ".");
}

void RecordCheck::finish(const std::string* keptCount) {
  // With 23 problems, 20 are listed and this line tells of 3 more.
  if (shown_ > kProblemsListed)
    problems_->push_back(where_ + ": " + std::to_string(shown_ - kProblemsListed) + " more problems of records.");
  if (keptCount && *keptCount != std::to_string(counted_))
    problems_->push_back(where_ + " counts " + *keptCount + " records but holds " + std::to_string(counted_) + ".");
}

}  // namespace vek
