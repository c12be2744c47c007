// What every store shares: key values taken from record bytes and their order.
#include "runtime/keyed/keyed_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/keyed/keyed_file.h"
#include "runtime/keyed/value_types.h"

namespace vek {
namespace {

// Builds the value from the last byte down, so the bytes count as least significant first. FE FF
// with size 2 gives 0xFFFE, whose top bit then makes it -2.
int64_t readLittle(const uint8_t* p, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | p[i];
  // The size test must come first, because shifting a 64-bit value by 64 is undefined. With 8
  // bytes the cast alone gives the sign.
  if (size < 8 && (v >> (8 * size - 1)) & 1) v |= ~uint64_t{0} << (8 * size);  // sign extension
  return static_cast<int64_t>(v);
}

// Keeps only the low `size` bytes: 65537 written in two bytes becomes 01 00 and reads back as 1.
void writeLittle(uint8_t* p, int size, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The unsigned parameter makes bytes above 127 sort after the ASCII letters even where char is
// signed.
int foldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int compareParts(const KeyPart& a, const KeyPart& b) {
  // A number sorts before a string, by the order of the variant's alternatives. Past this line
  // both parts are of one kind, so std::get on `b` cannot throw.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  if (const int64_t* x = std::get_if<int64_t>(&a)) {
    int64_t y = std::get<int64_t>(b);
    // Compared rather than subtracted, since the difference of two distant int64 values can
    // overflow.
    return *x < y ? -1 : (*x > y ? 1 : 0);
  }
  const std::string& x = std::get<std::string>(a);
  const std::string& y = std::get<std::string>(b);
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    int d = foldCase(x[i]) - foldCase(y[i]);
    if (d != 0) return d < 0 ? -1 : 1;
  }
  // With the shared length equal, the shorter text comes first: "AB" before "abc".
  return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

// The walk as repeated steps, for a store that has no cursor of its own.
class SteppingCursor : public StoreCursor {
 public:
  // Copies the start position, so the caller's `from` may go away, but holds the store by
  // reference.
  SteppingCursor(KeyedStore& store, int key, Direction direction, const KeyPosition* from)
      : store_(store), key_(key), direction_(direction), started_(from != nullptr) {
    if (from) at_ = *from;
  }

  // The kept position moves only when a step succeeds, so after a failure or the end of the walk
  // another call asks again from the last record given.
  Status next(StoredRecord* out, KeyPosition* at) override {
    const KeyPosition* from = started_ ? &at_ : nullptr;
    Status s;
    if (key_ == kRecordNumberOrder) {
      s = store_.stepByNumber(direction_, from ? &from->number : nullptr, out);
      if (s.ok()) at_ = KeyPosition{{}, out->number};
    } else {
      // A separate object receives the new position because `from` may point at at_, which the
      // store still reads during the step.
      KeyPosition reached;
      s = store_.step(key_, direction_, from, out, &reached);
      if (s.ok()) at_ = std::move(reached);
    }
    if (!s.ok()) return s;
    started_ = true;
    if (at) *at = at_;
    return s;
  }

 private:
  KeyedStore& store_;
  const int key_;
  const Direction direction_;
  bool started_;
  KeyPosition at_;
};

}  // namespace

// `data` points at the field itself, not at the record. A Byte reads as 0 to 255, while the two-
// and four-byte types are signed.
int64_t fieldNumber(const FieldDef& field, const uint8_t* data) {
  switch (field.type) {
    case FieldType::Byte: return data[0];
    case FieldType::Short: return readLittle(data, 2);
    case FieldType::Long:
    case FieldType::Date:
    case FieldType::Time: return readLittle(data, 4);
    case FieldType::Decimal: return decodePacked(data, field.size);
    case FieldType::String: return 0;
  }
  return 0;
}

void setFieldNumber(const FieldDef& field, int64_t value, uint8_t* data) {
  switch (field.type) {
    case FieldType::Byte: data[0] = static_cast<uint8_t>(value); break;
    case FieldType::Short: writeLittle(data, 2, value); break;
    case FieldType::Long:
    case FieldType::Date:
    case FieldType::Time: writeLittle(data, 4, value); break;
    case FieldType::Decimal:
      if (!encodePacked(value, field.digits, data, field.size)) encodePacked(0, field.digits, data, field.size);
      break;
    case FieldType::String: break;
  }
}

// Bytes of the record that belong to no field keep what they held.
void clearRecord(const FileLayout& layout, uint8_t* record) {
  for (const FieldDef& field : layout.fields) {
    for (int e = 0; e < field.elements; ++e) {
      // Elements lie one after another, `size` bytes each: with offset 10 and size 4, element 2
      // starts at 18.
      uint8_t* data = record + field.offset + e * field.size;
      if (field.type == FieldType::String)
        std::memset(data, ' ', field.size);
      else
        setFieldNumber(field, 0, data);
    }
  }
}

// Of a field with several elements only the first is read. A string keeps its full width, trailing
// blanks included.
KeyPart keyPartOf(const FieldDef& field, const uint8_t* record) {
  const uint8_t* data = record + field.offset;
  if (field.type != FieldType::String) return fieldNumber(field, data);
  // A NUL byte would end the comparison of a text early in SQLite, making
  // different values equal; in a key it counts as the blank it stands for.
  std::string s(reinterpret_cast<const char*>(data), field.size);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

// The components keep the order of the key definition, so the first one weighs most in
// compareKeyValues. `record` must hold a full record, as no length is checked here.
KeyValue keyValueOf(const FileLayout& layout, int key, const uint8_t* record) {
  KeyValue value;
  for (int index : layout.keys[key].components) value.push_back(keyPartOf(layout.fields[index], record));
  return value;
}

// The first differing component decides. A value that is a prefix of the other sorts before it:
// (5) before (5, 3).
int compareKeyValues(const KeyValue& a, const KeyValue& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (int c = compareParts(a[i], b[i])) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string describeKeys(const FileLayout& layout) {
  std::string out;
  for (const KeyDef& key : layout.keys) {
    if (!out.empty()) out += ';';
    out += key.name;
    if (!key.unique) out += '*';
    out += '=';
    for (size_t i = 0; i < key.components.size(); ++i) {
      if (i) out += ',';
      out += layout.fields[key.components[i]].name;
    }
  }
  return out;
}

std::string wrongRecordSize(const FileLayout& layout, int64_t number, size_t size) {
  return layout.fileName + " is damaged: record " + std::to_string(number) + " has " + std::to_string(size) +
         " bytes, not " + std::to_string(layout.recordSize) + ".";
}

// `keep` is not asked after a failure or at the end of the walk, when `out` need not hold a
// record.
Status StoreCursor::nextKept(const RecordFilter& keep, StoredRecord* out, KeyPosition* at) {
  for (;;) {
    Status s = next(out, at);
    if (!s.ok() || keep(reinterpret_cast<const uint8_t*>(out->record.data()), out->record.size())) return s;
  }
}

Status KeyedStore::keyFieldsBetween(const FileLayout& layout, int key, const KeyValue& low, const KeyValue& high,
                                    const std::vector<int>& fields, const KeyFieldsVisitor& visit) {
  // Number 0 lies before every record of the value `low`, so a walk strictly after this position
  // still includes them.
  KeyPosition from{low, 0};
  std::unique_ptr<StoreCursor> walk = scan(key, Direction::Forward, &from);
  StoredRecord r;
  KeyPosition at;
  // One buffer serves every visit, so a visitor must copy the values it wants to keep.
  std::vector<int64_t> values(fields.size());
  for (;;) {
    Status s = walk->next(&r, &at);
    // Running out of records before passing `high` is a normal end, not a failure.
    if (s.code == kErrNoRecord) return {};
    if (!s.ok()) return s;
    // The walk rises along the key, so nothing after the first value above `high` can lie in the
    // range.
    if (compareKeyValues(at.value, high) > 0) return {};
    // A record of another length is damage, which a read of it reports.
    if (r.record.size() != static_cast<size_t>(layout.recordSize))
      return Status{kErrNotOurs, wrongRecordSize(layout, r.number, r.record.size())};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(r.record.data());
    for (size_t i = 0; i < fields.size(); ++i)
      values[i] = fieldNumber(layout.fields[fields[i]], bytes + layout.fields[fields[i]].offset);
    visit(r.number, values.data());
  }
}

std::unique_ptr<StoreCursor> KeyedStore::scan(int key, Direction direction, const KeyPosition* from) {
  return std::make_unique<SteppingCursor>(*this, key, direction, from);
}

Status KeyedStore::addAll(const std::vector<StoredRecord>& records, int64_t* added) {
  *added = 0;
  for (const StoredRecord& r : records) {
    int64_t number = 0;
    Status s = addOne(r, &number);
    // A clash is passed over and not counted: three records of which the second clashes give 2 and
    // success. Any other failure ends the loop with `added` at the count so far, and nothing here
    // takes those adds back.
    if (s.code == kErrDuplicateKey) continue;
    if (!s.ok()) return s;
    ++*added;
  }
  return {};
}

// The defaults from here on let a store leave out a feature. They answer with a failure that names
// what is lacking, so a caller does not take it for done.
Status KeyedStore::addSideRows(const SideTable& table, const std::vector<SideRow>&) {
  return Status{kErrNotOurs, "This store keeps no " + table.name + "."};
}

Status KeyedStore::readSideRows(const SideTable& table, const std::vector<SideValue>&, int64_t, int,
                                std::vector<SideRow>*) {
  return Status{kErrNotOurs, "This store keeps no " + table.name + "."};
}

// Returns one problem, because an empty list would mean that the file was checked and found sound.
std::vector<std::string> KeyedStore::check(const std::string& path, const FileLayout&) {
  return {"This store cannot check " + path + "."};
}

// `out` is left as it was, so the status must be looked at before the snapshot is used.
Status KeyedStore::snapshot(const std::string&, std::unique_ptr<OfficeSnapshot>*) {
  return Status{kErrNotOurs, "This store cannot read an office at one moment."};
}

Status KeyedStore::load(const std::string&, bool, std::unique_ptr<OfficeLoad>*) {
  return Status{kErrNotOurs, "This store cannot write an office as one change."};
}

Status KeyedStore::backup(const std::string& path, const FileLayout&, const std::string&) {
  return Status{kErrNotOurs, "This store cannot back up " + path + " file by file."};
}

// Succeeds with an empty list, clearing what a reused vector held, so a store that does not track
// desks looks like one with none open.
Status KeyedStore::openDesks(const std::string&, std::vector<std::string>* desks) {
  desks->clear();
  return {};
}

}  // namespace vek
