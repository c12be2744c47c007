// The in-memory store: a map of records by number and, per key, an ordered set
// of (key value, record number) pairs.
#include "support/memory_store.h"

#include <algorithm>

#include "runtime/keyed/keyed_file.h"
#include "runtime/crypto/owner_password.h"

namespace vek {

namespace {

// Orders by key value, then by record number, so records with equal values stay apart and follow
// each other by number. Erasing an entry therefore needs both its exact value and its number.
struct EntryLess {
  bool operator()(const KeyPosition& a, const KeyPosition& b) const {
    int c = compareKeyValues(a.value, b.value);
    return c != 0 ? c < 0 : a.number < b.number;
  }
};

Status status(int code, std::string text) { return Status{code, std::move(text)}; }

// The entry after `from` (Forward) or before it (Backward) in an ordered set
// or map; without `from`, its first or last; end() when there is none.
template <typename Ordered, typename Key>
typename Ordered::const_iterator neighbour(const Ordered& ordered, Direction direction, const Key* from) {
  // `from` itself is never returned and need not be present. With numbers 2, 5 and 9, Forward from
  // 5 gives 9 and Backward gives 2; from 6 they give 9 and 5. Backward from 2, or in an empty set,
  // gives end().
  if (direction == Direction::Forward) return from ? ordered.upper_bound(*from) : ordered.begin();
  auto it = from ? ordered.lower_bound(*from) : ordered.end();
  return it == ordered.begin() ? ordered.end() : std::prev(it);
}

}  // namespace

struct MemoryStore::File {
  std::string layoutName;
  // The keys as describeKeys puts them, compared in open() to turn away a layout with other keys.
  std::string keys;
  int recordSize = 0;
  int memoSize = 0;
  PasswordHash password;
  int64_t lastNumber = 0;  // numbers are never given out twice
  std::map<int64_t, StoredRecord> records;
  // One set per key, at the same index as in the layout's keys; create() sizes it, and add, update
  // and remove keep every set in step with `records`.
  std::vector<std::set<KeyPosition, EntryLess>> orders;
  std::map<std::string, std::vector<SideRow>> sideRows;  // by table, in the order added
  int64_t lastSideId = 0;
  int64_t changes = 0;  // every write, and every rollback, counts one
};

namespace {

// Holds a share of each file by path, which keeps the records alive while no store has them open.
// A store that has a file open holds a share as well, so drop() and dropAll() free the path but
// leave that store its contents.
std::map<std::string, std::shared_ptr<MemoryStore::File>>& registry() {
  static std::map<std::string, std::shared_ptr<MemoryStore::File>> files;
  return files;
}

}  // namespace

MemoryStore::MemoryStore() = default;
MemoryStore::~MemoryStore() { close(); }

void MemoryStore::dropAll() { registry().clear(); }

void MemoryStore::close() {
  // Writes go straight into the shared file, so a hold still open must be undone here or its
  // changes would stay. It has to come before file_ is let go, since rollback() works through it.
  if (saved_) rollback();
  file_.reset();
  layout_ = nullptr;
}

Status MemoryStore::checkOpen() const {
  return file_ ? Status{} : status(kErrNotOpen, "The file is not open.");
}

Status MemoryStore::create(const std::string& path, const FileLayout& layout,
                                const std::string& ownerPassword) {
  // Whatever was open is closed first, even when the creation then fails. The new file is only
  // registered; using it takes an open().
  close();
  if (registry().count(path)) return status(kErrIo, "Cannot create " + path + ": a file of that name exists.");
  if (layout.ownerProtected && ownerPassword.empty())
    return status(kErrBadPassword, "Creating " + path + " needs the owner password.");
  auto file = std::make_shared<File>();
  file->layoutName = layout.fileName;
  file->keys = describeKeys(layout);
  file->recordSize = layout.recordSize;
  file->memoSize = layout.memoSize;
  if (layout.ownerProtected) file->password = hashNewPassword(ownerPassword);
  file->orders.resize(layout.keys.size());
  registry()[path] = file;
  return {};
}

Status MemoryStore::open(const std::string& path, const FileLayout& layout,
                              const std::string& ownerPassword) {
  // A failed open leaves the store closed, not on its former file.
  close();
  auto it = registry().find(path);
  if (it == registry().end()) return status(kErrNotFound, "The file " + path + " was not found.");
  const File& f = *it->second;
  if (f.layoutName != layout.fileName || f.keys != describeKeys(layout) || f.recordSize != layout.recordSize ||
      f.memoSize != layout.memoSize)
    return status(kErrNotOurs, path + " holds another layout than " + layout.fileName + ".");
  if (layout.ownerProtected && (ownerPassword.empty() || !passwordMatches(ownerPassword, f.password)))
    return status(kErrBadPassword, "The owner password of " + path + " is missing or wrong.");
  file_ = it->second;
  path_ = path;
  // Only the address is kept, so the caller's layout must outlive the time the file is open.
  layout_ = &layout;
  return {};
}

Status MemoryStore::read(int64_t number, StoredRecord* out) {
  if (Status s = checkOpen(); !s.ok()) return s;
  auto it = file_->records.find(number);
  if (it == file_->records.end())
    return status(kErrNoRecord, path_ + " has no record number " + std::to_string(number) + ".");
  *out = it->second;
  return {};
}

Status MemoryStore::step(int key, Direction direction, const KeyPosition* from, StoredRecord* out,
                              KeyPosition* at) {
  if (Status s = checkOpen(); !s.ok()) return s;
  // `key` is used as an index unchecked and must be one of the layout's keys.
  const auto& order = file_->orders[key];
  auto found = neighbour(order, direction, from);
  if (found == order.end())
    return status(kErrNoRecord, "No more records in " + path_ + " along " + layout_->keys[key].name + ".");
  if (at) *at = *found;
  if (out) *out = file_->records.at(found->number);
  return {};
}

Status MemoryStore::stepByNumber(Direction direction, const int64_t* from, StoredRecord* out) {
  if (Status s = checkOpen(); !s.ok()) return s;
  const auto& records = file_->records;
  auto found = neighbour(records, direction, from);
  if (found == records.end()) return status(kErrNoRecord, "No more records in " + path_ + ".");
  *out = found->second;
  return {};
}

Status MemoryStore::findEqual(int key, const KeyValue& value, StoredRecord* out) {
  if (Status s = checkOpen(); !s.ok()) return s;
  const auto& order = file_->orders[key];
  // Numbers start at 1, so position 0 sorts before every record with this value and the search
  // lands on the lowest numbered one: with the value in records 4 and 9, on 4. If no record has
  // it, the entry found carries a greater value, hence the comparison.
  auto it = order.upper_bound(KeyPosition{value, 0});
  if (it == order.end() || compareKeyValues(it->value, value) != 0)
    return status(kErrNoRecord, "No record of " + path_ + " has that " + layout_->keys[key].name + " value.");
  *out = file_->records.at(it->number);
  return {};
}

Status MemoryStore::add(const std::string& record, const std::string& memo, int64_t* number) {
  if (Status s = checkOpen(); !s.ok()) return s;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());
  // All unique keys are tested before anything is written, so a refused record leaves no trace and
  // uses up no number.
  for (size_t k = 0; k < layout_->keys.size(); ++k) {
    if (!layout_->keys[k].unique) continue;
    StoredRecord ignored;
    if (findEqual(static_cast<int>(k), keyValueOf(*layout_, static_cast<int>(k), bytes), &ignored).ok())
      return status(kErrDuplicateKey, "Not added: " + path_ +
                                          " already holds a record with the same value of a key that allows no duplicates.");
  }
  int64_t n = ++file_->lastNumber;
  file_->records[n] = StoredRecord{n, record, memo, {}};
  for (size_t k = 0; k < layout_->keys.size(); ++k)
    file_->orders[k].insert(KeyPosition{keyValueOf(*layout_, static_cast<int>(k), bytes), n});
  *number = n;
  ++file_->changes;
  return {};
}

Status MemoryStore::update(int64_t number, const std::string& record, const std::string& memo) {
  if (Status s = checkOpen(); !s.ok()) return s;
  auto it = file_->records.find(number);
  if (it == file_->records.end())
    return status(kErrNoRecord, path_ + " has no record number " + std::to_string(number) + ".");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());
  for (size_t k = 0; k < layout_->keys.size(); ++k) {
    if (!layout_->keys[k].unique) continue;
    StoredRecord other;
    // A record whose key value stays the same finds itself here, which is no duplicate. One hit is
    // enough, as a unique key has at most one record per value.
    if (findEqual(static_cast<int>(k), keyValueOf(*layout_, static_cast<int>(k), bytes), &other).ok() &&
        other.number != number)
      return status(kErrDuplicateKey, "Not changed: " + path_ +
                                          " already holds a record with the same value of a key that allows no duplicates.");
  }
  // The old key values come from the stored record, so the sets must be changed before it is
  // overwritten below.
  const uint8_t* old = reinterpret_cast<const uint8_t*>(it->second.record.data());
  for (size_t k = 0; k < layout_->keys.size(); ++k) {
    file_->orders[k].erase(KeyPosition{keyValueOf(*layout_, static_cast<int>(k), old), number});
    file_->orders[k].insert(KeyPosition{keyValueOf(*layout_, static_cast<int>(k), bytes), number});
  }
  it->second = StoredRecord{number, record, memo, {}};
  ++file_->changes;
  return {};
}

Status MemoryStore::remove(int64_t number) {
  if (Status s = checkOpen(); !s.ok()) return s;
  auto it = file_->records.find(number);
  if (it == file_->records.end())
    return status(kErrNoRecord, path_ + " has no record number " + std::to_string(number) + ".");
  // `old` points into the stored record, so its entries are erased before the record itself.
  const uint8_t* old = reinterpret_cast<const uint8_t*>(it->second.record.data());
  for (size_t k = 0; k < layout_->keys.size(); ++k)
    file_->orders[k].erase(KeyPosition{keyValueOf(*layout_, static_cast<int>(k), old), number});
  file_->records.erase(it);
  ++file_->changes;
  return {};
}

Status MemoryStore::count(int64_t* records) {
  if (Status s = checkOpen(); !s.ok()) return s;
  *records = static_cast<int64_t>(file_->records.size());
  return {};
}

Status MemoryStore::changeStamp(int64_t* stamp) {
  if (Status s = checkOpen(); !s.ok()) return s;
  *stamp = file_->changes;
  return {};
}

Status MemoryStore::begin() {
  if (Status s = checkOpen(); !s.ok()) return s;
  // Copies the whole file, records, orders and side rows alike. A second begin() keeps the first
  // copy: holds do not nest, and one commit() or rollback() ends them.
  if (!saved_) saved_ = std::make_unique<File>(*file_);
  return {};
}

Status MemoryStore::commit() {
  if (Status s = checkOpen(); !s.ok()) return s;
  // The changes are in the shared file already; dropping the copy only gives up the way back.
  saved_.reset();
  return {};
}

Status MemoryStore::rollback() {
  if (Status s = checkOpen(); !s.ok()) return s;
  // The contents are replaced inside the same File object, so other stores on this path see the
  // rollback too. With the count at 5 on begin() and three writes after it, the copy says 5 but
  // the count goes from 8 to 9. Without a hold nothing changes, the count included.
  if (saved_) {
    // The count goes on, never back, so that no stamp once given stands for
    // two different contents.
    int64_t changes = file_->changes;
    *file_ = std::move(*saved_);
    file_->changes = changes + 1;
  }
  saved_.reset();
  return {};
}

Status MemoryStore::addSideRows(const SideTable& table, const std::vector<SideRow>& rows) {
  if (Status s = checkOpen(); !s.ok()) return s;
  // Every row is tested before the first is kept, so a misfit adds none of them.
  for (const SideRow& row : rows)
    if (!sideRowFits(table, row)) return status(kErrNotOurs, "A row for the " + table.name + " does not fit it.");
  std::vector<SideRow>& kept = file_->sideRows[table.name];
  for (SideRow row : rows) {
    // Ids run through all tables of the file together, from 1. Within one table they rise but may
    // have gaps.
    row.id = ++file_->lastSideId;
    kept.push_back(std::move(row));
  }
  return {};
}

Status MemoryStore::readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after,
                                 int limit, std::vector<SideRow>* rows) {
  rows->clear();
  if (Status s = checkOpen(); !s.ok()) return s;
  auto it = file_->sideRows.find(table.name);
  // A table that never got a row reads as empty, not as an error.
  if (it == file_->sideRows.end()) return {};
  for (const SideRow& row : it->second) {
    if (static_cast<int>(rows->size()) >= limit) break;
    // `match` is compared with the leading values of the row and must not be longer than they are;
    // an empty one fits every row. To read on, pass the last id received as `after`: of ids 1, 2,
    // 3 and 5 with limit 2, `after` 0 gives 1 and 2, then `after` 2 gives 3 and 5.
    if (row.id > after && std::equal(match.begin(), match.end(), row.values.begin())) rows->push_back(row);
  }
  return {};
}

Status MemoryStore::exists(const std::string& path, bool* found) {
  *found = registry().count(path) != 0;
  return {};
}

Status MemoryStore::drop(const std::string& path) {
  // Dropping a path that is not there succeeds as well.
  registry().erase(path);
  return {};
}

}  // namespace vek
