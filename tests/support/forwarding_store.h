// A keyed store that hands every call to another one, for doubles that change
// just the one call a test is about (an open that fails, a walk that breaks);
// and the first such double, a database server that is restarting.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/keyed/keyed_store.h"
#include "runtime/sqlite/sqlite_store.h"

namespace vek {

class ForwardingStore : public KeyedStore {
 public:
  explicit ForwardingStore(std::unique_ptr<KeyedStore> inner) : inner_(std::move(inner)) {}

  Status create(const std::string& path, const FileLayout& layout, const std::string& pw) override {
    return inner_->create(path, layout, pw);
  }
  Status open(const std::string& path, const FileLayout& layout, const std::string& pw) override {
    layout_ = &layout;
    return inner_->open(path, layout, pw);
  }
  void close() override { inner_->close(); }
  // The layout of the file last opened, so a double can fail for one file only.
  const FileLayout* layout() const { return layout_; }
  Status read(int64_t number, StoredRecord* out) override { return inner_->read(number, out); }
  Status step(int key, Direction d, const KeyPosition* from, StoredRecord* out, KeyPosition* at) override {
    return inner_->step(key, d, from, out, at);
  }
  Status stepByNumber(Direction d, const int64_t* from, StoredRecord* out) override {
    return inner_->stepByNumber(d, from, out);
  }
  std::unique_ptr<StoreCursor> scan(int key, Direction d, const KeyPosition* from) override {
    return inner_->scan(key, d, from);
  }
  Status findEqual(int key, const KeyValue& value, StoredRecord* out) override {
    return inner_->findEqual(key, value, out);
  }
  Status add(const std::string& record, const std::string& memo, int64_t* number) override {
    return inner_->add(record, memo, number);
  }
  Status addAll(const std::vector<StoredRecord>& records, int64_t* added) override {
    return inner_->addAll(records, added);
  }
  Status update(int64_t number, const std::string& record, const std::string& memo) override {
    return inner_->update(number, record, memo);
  }
  Status remove(int64_t number) override { return inner_->remove(number); }
  Status count(int64_t* records) override { return inner_->count(records); }
  Status changeStamp(int64_t* stamp) override { return inner_->changeStamp(stamp); }
  Status begin() override { return inner_->begin(); }
  Status commit() override { return inner_->commit(); }
  Status rollback() override { return inner_->rollback(); }
  Status beginReads() override { return inner_->beginReads(); }
  void endReads() override { inner_->endReads(); }
  std::vector<std::string> check(const std::string& path, const FileLayout& layout) override {
    return inner_->check(path, layout);
  }
  Status exists(const std::string& path, bool* found) override { return inner_->exists(path, found); }
  Status drop(const std::string& path) override { return inner_->drop(path); }
  std::string place() const override { return inner_->place(); }
  Status addSideRows(const SideTable& table, const std::vector<SideRow>& rows) override {
    return inner_->addSideRows(table, rows);
  }
  Status readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after, int limit,
                      std::vector<SideRow>* rows) override {
    return inner_->readSideRows(table, match, after, limit, rows);
  }

 private:
  std::unique_ptr<KeyedStore> inner_;
  const FileLayout* layout_ = nullptr;
};

// The SQLite files behind a database server that turns every open away while
// `restarting` holds, as a server recovering from a crash does.
class RestartingServer : public ForwardingStore {
 public:
  static inline bool restarting = false;
  RestartingServer() : ForwardingStore(std::make_unique<SqliteStore>(currentEnv())) {}
  Status open(const std::string& path, const FileLayout& layout, const std::string& pw) override {
    if (restarting)
      return Status{kErrIo, "Could not open " + layout.fileName +
                                     ": the database server at db1 is restarting; try again in a moment."};
    return ForwardingStore::open(path, layout, pw);
  }
};

}  // namespace vek
