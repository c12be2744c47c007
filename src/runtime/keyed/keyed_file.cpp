// KeyedFile: the record-buffer view of a keyed data file. The store does the
// storing; this class keeps the buffer, the current key order and the place
// along it, and turns store outcomes into error codes.
#include "runtime/keyed/keyed_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/keyed/keyed_store.h"
#include "runtime/env/env.h"

namespace vek {

// Where the file stands along the current order: before every record (Start),
// after every record (End), or at a key value and record number (At). A
// position at a value with record number 0 lies just before the first record
// of that value, which is where setOrderAt() leaves it.
struct KeyedFile::Cursor {
  enum Kind { Start, End, At };
  Kind kind = Start;
  KeyPosition at;
  bool held = false;
  std::string ownMemo;  // the memo buffer when the caller gave none
  std::vector<KeyedWalk*> walks;  // open walks, which end when the file closes
  // What a walk and a step (or a get) read into, kept so that a long walk or
  // a run of steps does not allocate for every record.
  StoredRecord walked;
  KeyPosition walkedAt;
  StoredRecord stepped;
  KeyPosition steppedAt;
  // The adds addSoon() keeps until a batch is full, and those it has added.
  std::vector<StoredRecord> waitingAdds;
  int64_t soonAdded = 0;
  const StoredRecord* lastRead = nullptr;  // what the store gave for the record in the buffer
  bool memoLeftOut = false;  // the record last read came without its memo (getWithoutMemo)
};

namespace {
constexpr size_t kAddBatch = 1000;
}  // namespace


KeyedFile::KeyedFile(const FileLayout& layout, void* record, char* memo)
    : layout_(layout), record_(static_cast<uint8_t*>(record)), memo_(memo), cursor_(std::make_unique<Cursor>()) {
  if (!memo_ && layout_.memoSize > 0) {
    cursor_->ownMemo.assign(layout_.memoSize, ' ');
    memo_ = cursor_->ownMemo.data();
  }
}

KeyedFile::~KeyedFile() { close(); }

std::string KeyedFile::path() const {
  const std::string& dir = currentEnv().dataDirectory();
  return dir == "." ? layout_.fileName : dir + "/" + layout_.fileName;
}

bool KeyedFile::isOpen() const { return store_ != nullptr; }

int KeyedFile::open() {
  close();
  auto store = currentEnv().newStore();
  Status s = store->open(path(), layout_, layout_.ownerProtected ? currentEnv().ownerPassword() : "");
  error_ = s.code;
  errorText_ = s.text;
  if (s.ok()) store_ = std::move(store);
  openFailedForNow_ = storageFailed();
  position_ = 0;
  orderKey_ = -1;
  *cursor_ = Cursor{Cursor::Start, {}, false, std::move(cursor_->ownMemo), {}, {}, {}, {}, {}, {}, 0, nullptr, false};
  return error_;
}

int KeyedFile::create() {
  auto store = currentEnv().newStore();
  Status s = store->create(path(), layout_, layout_.ownerProtected ? currentEnv().ownerPassword() : "");
  error_ = s.code;
  errorText_ = s.text;
  return error_;
}

int KeyedFile::openOrCreate() {
  if (open() != kErrNotFound) return error_;
  if (create() == kErrNone) return open();
  // Another copy of the program may have made the file between our open and
  // our create; then it is there to be opened, and only otherwise does the
  // create's reason stand.
  const int createError = error_;
  const std::string createText = errorText_;
  if (open() == kErrNone) return error_;
  error_ = createError;
  errorText_ = createText;
  return error_;
}

void KeyedFile::close() {
  openFailedForNow_ = false;
  if (!store_) return;
  // A store cursor must not outlive its store.
  for (KeyedWalk* walk : cursor_->walks) walk->cursor_.reset();
  cursor_->walks.clear();
  if (cursor_->held) release();
  store_->close();
  store_.reset();
  position_ = 0;
  orderKey_ = -1;
}

// A file whose last open met a failure that may pass is opened again by its
// next use; each use tries once, so a server that stays away costs a wait per
// operation the procedure makes, not a wait per record it would have read.
bool KeyedFile::ready() {
  if (store_) return true;
  if (openFailedForNow_) return open() == kErrNone;
  error_ = kErrNotOpen;
  errorText_ = layout_.fileName + " is not open.";
  return false;
}

bool KeyedFile::succeeded(const Status& s) {
  error_ = s.code;
  errorText_ = s.text;
  return s.ok();
}

bool KeyedFile::validKey(int key) {
  if (key >= 0 && key < static_cast<int>(layout_.keys.size())) return true;
  error_ = kErrNoRecord;
  errorText_ = layout_.fileName + " has no key number " + std::to_string(key) + ".";
  return false;
}

void KeyedFile::clear() {
  clearRecord(layout_, record_);
  if (memo_) std::memset(memo_, ' ', layout_.memoSize);
}

// A record of another length than the layout's is damage: it is reported and
// never read, for a record padded or cut here would be written back as a
// record it never was (or added again beside it).
bool KeyedFile::load(const StoredRecord& r, bool withMemo) {
  bool memoFits = !withMemo || layout_.memoSize == 0 || r.memo.size() == static_cast<size_t>(layout_.memoSize);
  if (r.record.size() != static_cast<size_t>(layout_.recordSize) || !memoFits) {
    error_ = kErrNotOurs;
    errorText_ = wrongRecordSize(layout_, r.number, r.record.size());
    if (!memoFits) errorText_ = layout_.fileName + " is damaged: the memo of record " + std::to_string(r.number) +
                                " has " + std::to_string(r.memo.size()) + " bytes, not " +
                                std::to_string(layout_.memoSize) + ".";
    position_ = 0;
    return false;
  }
  std::memcpy(record_, r.record.data(), r.record.size());
  if (memo_ && layout_.memoSize > 0) {
    if (withMemo)
      std::memcpy(memo_, r.memo.data(), r.memo.size());
    else
      std::memset(memo_, ' ', layout_.memoSize);
  }
  position_ = r.number;
  cursor_->lastRead = &r;
  cursor_->memoLeftOut = !withMemo && layout_.memoSize > 0;
  return true;
}

std::string KeyedFile::recordBytes() const {
  return std::string(reinterpret_cast<const char*>(record_), layout_.recordSize);
}

std::string KeyedFile::memoBytes() const { return memo_ ? std::string(memo_, layout_.memoSize) : std::string(); }

namespace {

// Why `r` is not the record a read asked for by record `number`; "" when it
// is.
std::string notTheRecordAskedFor(const FileLayout& layout, const StoredRecord& r, int64_t number) {
  if (r.number == number) return "";
  return "Could not read " + layout.fileName + ": record " + std::to_string(r.number) + " came back for record " +
         std::to_string(number) + ".";
}

// Why `r`, whose value of key `key` is `found`, is not the record a read of
// `value` asked for; "" when it is. A record of another size (found empty) is
// left for load() to tell as damage.
std::string notTheValueAskedFor(const FileLayout& layout, const StoredRecord& r, int key, const KeyValue& found,
                                const KeyValue& value) {
  if (found.empty() || compareKeyValues(found, value) == 0) return "";
  return "Could not read " + layout.fileName + ": record " + std::to_string(r.number) + " came back for a " +
         layout.keys[key].name + " value it does not hold.";
}

}  // namespace

// A store that answers a read with another record than the one asked for (a
// reply meant for another request, a batch read before a reconnect) has
// failed: the record never reaches the buffer, where it would stand for the
// one the caller named, another patient's name and address on a label.
bool KeyedFile::answered(const StoredRecord& r, const std::string& wrong, bool withMemo) {
  if (wrong.empty()) return load(r, withMemo);
  succeeded(Status{kErrIo, wrong});
  position_ = 0;
  return false;
}

bool KeyedFile::get(int key) { return getByKey(key, true); }
bool KeyedFile::getWithoutMemo(int key) { return getByKey(key, false); }

bool KeyedFile::getByKey(int key, bool withMemo) {
  if (!ready() || !validKey(key)) return false;
  KeyValue value = keyValueOf(layout_, key, record_);
  StoredRecord& r = cursor_->stepped;
  Status s = withMemo ? store_->findEqual(key, value, &r) : store_->findEqualRecord(key, value, &r);
  if (!succeeded(s)) {
    position_ = 0;
    return false;
  }
  // The record's own value, which the position then holds.
  KeyValue found;
  if (r.record.size() == static_cast<size_t>(layout_.recordSize))
    found = keyValueOf(layout_, key, reinterpret_cast<const uint8_t*>(r.record.data()));
  if (!answered(r, notTheValueAskedFor(layout_, r, key, found, value), withMemo)) return false;
  orderKey_ = key;
  cursor_->kind = Cursor::At;
  cursor_->at.value = std::move(found);
  cursor_->at.number = r.number;
  return true;
}

bool KeyedFile::getRecord(int64_t recordNumber) {
  if (!ready()) return false;
  StoredRecord& r = cursor_->stepped;
  if (!succeeded(store_->read(recordNumber, &r))) {
    position_ = 0;
    return false;
  }
  if (!answered(r, notTheRecordAskedFor(layout_, r, recordNumber))) return false;
  if (orderKey_ >= 0 || orderKey_ == kRecordOrder) {
    cursor_->kind = Cursor::At;
    cursor_->at = KeyPosition{orderKey_ >= 0 ? keyValueOf(layout_, orderKey_, record_) : KeyValue{}, r.number};
  }
  return true;
}

void KeyedFile::setOrder(int key) {
  if (!ready() || (key != kRecordOrder && !validKey(key))) return;
  error_ = kErrNone;
  errorText_.clear();
  orderKey_ = key;
  cursor_->kind = Cursor::Start;
}

void KeyedFile::setOrderAt(int key) {
  if (!ready() || !validKey(key)) return;
  error_ = kErrNone;
  errorText_.clear();
  orderKey_ = key;
  cursor_->kind = Cursor::At;
  cursor_->at = KeyPosition{keyValueOf(layout_, key, record_), 0};
}

bool KeyedFile::orderReady() {
  if (!ready()) return false;
  if (orderKey_ >= 0 || orderKey_ == kRecordOrder) return true;
  error_ = kErrNoRecord;
  errorText_ = "No key order has been set for " + layout_.fileName + ".";
  return false;
}

bool KeyedFile::move(Direction direction, bool read) {
  Cursor& c = *cursor_;
  bool forward = direction == Direction::Forward;
  if (c.kind == (forward ? Cursor::End : Cursor::Start)) {
    error_ = kErrNoRecord;
    errorText_ = std::string("No record ") + (forward ? "follows" : "precedes") + " the position in " +
                 layout_.fileName + ".";
    return false;
  }
  const KeyPosition* from = c.kind == Cursor::At ? &c.at : nullptr;
  StoredRecord& r = c.stepped;
  KeyPosition& at = c.steppedAt;
  Status s;
  if (orderKey_ == kRecordOrder) {
    s = store_->stepByNumber(direction, from ? &from->number : nullptr, &r);
    at.value.clear();
    at.number = r.number;
  } else {
    s = store_->step(orderKey_, direction, from, read ? &r : nullptr, &at);
  }
  if (!succeeded(s)) {
    if (s.code == kErrNoRecord) c.kind = forward ? Cursor::End : Cursor::Start;
    return false;
  }
  c.kind = Cursor::At;
  std::swap(c.at, at);
  return !read || load(r);
}

static_assert(KeyedFile::kRecordOrder == kRecordNumberOrder);

KeyedWalk KeyedFile::walk(int key) { return startWalk(key, false, nullptr); }
KeyedWalk KeyedFile::walkFrom(int key) { return startWalk(key, true, nullptr); }

KeyedWalk KeyedFile::walkWhere(int key, RecordFilter keep) {
  if (!keep) return walk(key);
  const size_t size = static_cast<size_t>(layout_.recordSize);
  return startWalk(key, false, [size, keep = std::move(keep)](const uint8_t* record, size_t length) {
    return length != size || keep(record, length);
  });
}

KeyedWalk KeyedFile::startWalk(int key, bool fromBuffer, RecordFilter keep) {
  if (!ready() || (key != kRecordOrder && !validKey(key))) return KeyedWalk(*this, key, nullptr, nullptr);
  if (fromBuffer && key != kRecordOrder) setOrderAt(key); else setOrder(key);
  const KeyPosition* from = cursor_->kind == Cursor::At ? &cursor_->at : nullptr;
  return KeyedWalk(*this, key, store_->scan(key, Direction::Forward, from), std::move(keep));
}

bool KeyedFile::walkNext(KeyedWalk& walk) {
  if (!walk.cursor_) {
    if (ready() && error_ == kErrNone) {
      error_ = kErrNotOpen;
      errorText_ = "The walk along " + layout_.fileName + " ended when the file was closed.";
    }
    return false;
  }
  Cursor& c = *cursor_;
  Status s = walk.keep_ ? walk.cursor_->nextKept(walk.keep_, &c.walked, &c.walkedAt)
                        : walk.cursor_->next(&c.walked, &c.walkedAt);
  if (!succeeded(s)) {
    if (s.code == kErrNoRecord && orderKey_ == walk.key_) c.kind = Cursor::End;
    return false;
  }
  load(c.walked);
  orderKey_ = walk.key_;
  c.kind = Cursor::At;
  std::swap(c.at, c.walkedAt);
  return true;
}

KeyedWalk::KeyedWalk(KeyedFile& file, int key, std::unique_ptr<StoreCursor> cursor, RecordFilter keep)
    : file_(file), key_(key), cursor_(std::move(cursor)), keep_(std::move(keep)) {
  if (cursor_) file_.cursor_->walks.push_back(this);
}

KeyedWalk::~KeyedWalk() {
  if (cursor_) std::erase(file_.cursor_->walks, this);
}

bool KeyedWalk::next() { return file_.walkNext(*this); }

bool KeyedFile::keyFieldsBetween(int key, const void* low, const void* high, const std::vector<std::string>& fields,
                                 const KeyFieldsVisitor& visit) {
  if (!ready() || !validKey(key)) return false;
  std::vector<int> indexes;
  for (const std::string& name : fields) {
    auto field = std::find_if(layout_.fields.begin(), layout_.fields.end(),
                              [&](const FieldDef& f) { return f.name == name; });
    if (field == layout_.fields.end() || field->type == FieldType::String) {
      error_ = kErrNoRecord;
      errorText_ = layout_.fileName + " has no number field " + name + ".";
      return false;
    }
    indexes.push_back(static_cast<int>(field - layout_.fields.begin()));
  }
  return succeeded(store_->keyFieldsBetween(layout_, key, keyValueOf(layout_, key, static_cast<const uint8_t*>(low)),
                                            keyValueOf(layout_, key, static_cast<const uint8_t*>(high)), indexes,
                                            visit));
}

void KeyedFile::beginReads() {
  if (ready()) store_->beginReads();
}

void KeyedFile::endReads() {
  if (store_) store_->endReads();
}

bool KeyedFile::next() { return orderReady() && move(Direction::Forward, true); }
bool KeyedFile::previous() { return orderReady() && move(Direction::Backward, true); }

void KeyedFile::skip(int records) {
  if (!orderReady()) return;
  Direction direction = records >= 0 ? Direction::Forward : Direction::Backward;
  for (int i = records >= 0 ? records : -records; i > 0; --i)
    if (!move(direction, false)) break;
  if (error_ == kErrNoRecord) {  // running into an end is where a skip stops, not a failure
    error_ = kErrNone;
    errorText_.clear();
  }
}

bool KeyedFile::atEnd(Direction direction) {
  if (!store_ || (orderKey_ < 0 && orderKey_ != kRecordOrder)) return true;
  const Cursor& c = *cursor_;
  bool forward = direction == Direction::Forward;
  if (c.kind == (forward ? Cursor::End : Cursor::Start)) return true;
  const KeyPosition* from = c.kind == Cursor::At ? &c.at : nullptr;
  KeyPosition at;
  StoredRecord r;
  Status s = orderKey_ == kRecordOrder ? store_->stepByNumber(direction, from ? &from->number : nullptr, &r)
                                            : store_->step(orderKey_, direction, from, nullptr, &at);
  if (s.code != kErrNone && s.code != kErrNoRecord) succeeded(s);
  return !s.ok();
}

bool KeyedFile::eof() { return atEnd(Direction::Forward); }
bool KeyedFile::bof() { return atEnd(Direction::Backward); }

int64_t KeyedFile::records() {
  if (!ready()) return 0;
  int64_t n = 0;
  Status s = store_->count(&n);
  if (!s.ok()) succeeded(s);
  return n;
}

bool KeyedFile::changeStamp(int64_t* stamp) {
  if (!ready()) return false;
  return succeeded(store_->changeStamp(stamp));
}

bool KeyedFile::add() {
  if (!ready()) return false;
  int64_t number = 0;
  if (!succeeded(store_->add(recordBytes(), memoBytes(), &number))) return false;
  position_ = number;
  return true;
}

// The record of `other` that a view of this file shows beside the buffer's,
// when `other` holds it as it was read; else empty, and the store reads it.
// Only one read from the file, unchanged since, and naming the same key value
// as the buffer, stands for the record beside: never one the caller typed
// into, nor another patient's.
std::string KeyedFile::recordReadBeside(const KeyedFile& other) const {
  const StoredRecord* read = other.cursor_->lastRead;
  if (!other.store_ || other.position_ == 0 || !read || read->number != other.position_) return {};
  const size_t size = static_cast<size_t>(other.layout_.recordSize);
  if (read->record.size() != size || std::memcmp(read->record.data(), other.record_, size) != 0) return {};
  for (const ViewDef& view : layout_.views) {
    if (view.lookup != &other.layout_ || view.ownField < 0 || view.lookupField < 0) continue;
    const FieldDef& own = layout_.fields[view.ownField];
    const FieldDef& theirs = other.layout_.fields[view.lookupField];
    const auto* bytes = reinterpret_cast<const uint8_t*>(read->record.data());
    if (compareKeyValues({keyPartOf(own, record_)}, {keyPartOf(theirs, bytes)}) != 0) return {};
    return read->record;
  }
  return {};
}

bool KeyedFile::addSoon(const KeyedFile* readBeside) {
  if (!ready()) return false;
  if (!cursor_->held) {
    if (!add()) return false;
    ++cursor_->soonAdded;
    return true;
  }
  cursor_->waitingAdds.push_back(StoredRecord{0, recordBytes(), memoBytes(),
                                              readBeside ? recordReadBeside(*readBeside) : std::string()});
  return cursor_->waitingAdds.size() < kAddBatch || addWaiting();
}

bool KeyedFile::addWaiting(int64_t* added) {
  if (!ready()) return false;
  Status s;
  if (!cursor_->waitingAdds.empty()) {
    int64_t batch = 0;
    s = store_->addAll(cursor_->waitingAdds, &batch);
    cursor_->waitingAdds.clear();
    cursor_->soonAdded += batch;
    position_ = 0;
  }
  if (added) {
    *added = cursor_->soonAdded;
    cursor_->soonAdded = 0;
  }
  return succeeded(s);
}

bool KeyedFile::lastReadReady(const char* what) {
  if (!ready()) return false;
  if (position_ != 0) return true;
  error_ = kErrNoRecord;
  errorText_ = std::string("No record of ") + layout_.fileName + " has been read to " + what + ".";
  return false;
}

bool KeyedFile::put() {
  if (!lastReadReady("change")) return false;
  if (cursor_->memoLeftOut) {
    error_ = kErrNoRecord;
    errorText_ = "The record of " + layout_.fileName + " last read was read without its memo: it is not written back.";
    return false;
  }
  return succeeded(store_->update(position_, recordBytes(), memoBytes()));
}

bool KeyedFile::remove() {
  if (!lastReadReady("delete") || !succeeded(store_->remove(position_))) return false;
  position_ = 0;
  return true;
}

bool KeyedFile::addSideRows(const SideTable& table, const std::vector<SideRow>& rows) {
  if (!ready()) return false;
  if (cursor_->held) return succeeded(store_->addSideRows(table, rows));
  hold();
  if (error_ != kErrNone) return false;
  if (!succeeded(store_->addSideRows(table, rows))) {
    Status failed{error_, errorText_};
    abandonHold();
    return succeeded(failed);
  }
  release();
  return error_ == kErrNone;
}

bool KeyedFile::readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after, int limit,
                             std::vector<SideRow>* rows) {
  rows->clear();
  return ready() && succeeded(store_->readSideRows(table, match, after, limit, rows));
}

void KeyedFile::hold() {
  if (!ready() || cursor_->held) return;
  if (succeeded(store_->begin())) cursor_->held = true;
}

void KeyedFile::release() {
  if (!ready() || !cursor_->held) return;
  // The hold's adds all go into its transaction, or none does.
  if (!addWaiting()) {
    std::string why = errorText_;
    int code = error_;
    abandonHold();
    error_ = code;
    errorText_ = why;
    return;
  }
  cursor_->held = false;
  succeeded(store_->commit());
}

void KeyedFile::abandonHold() {
  cursor_->waitingAdds.clear();
  if (!ready() || !cursor_->held) return;
  cursor_->held = false;
  succeeded(store_->rollback());
}

bool KeyedFile::held() const { return cursor_->held; }

}  // namespace vek
