// A keyed store that hands every call to another one, for doubles that change
// just the one call a test is about (an open that fails, a walk that breaks);
// and the first such double, a database server that is restarting.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/keyed_store.h"
#include "runtime/sqlite_store.h"

namespace vek {

class ForwardingStore : public KeyedStore {
 public:
  explicit ForwardingStore(std::unique_ptr<KeyedStore> inner) : inner_(std::move(inner)) {}

  StoreStatus create(const std::string& path, const FileLayout& layout, const std::string& pw) override {
    return inner_->create(path, layout, pw);
  }
  StoreStatus open(const std::string& path, const FileLayout& layout, const std::string& pw) override {
    layout_ = &layout;
    return inner_->open(path, layout, pw);
  }
  void close() override { inner_->close(); }
  // The layout of the file last opened, so a double can fail for one file only.
  const FileLayout* layout() const { return layout_; }
  StoreStatus read(int64_t number, StoredRecord* out) override { return inner_->read(number, out); }
  StoreStatus step(int key, Direction d, const KeyPosition* from, StoredRecord* out, KeyPosition* at) override {
    return inner_->step(key, d, from, out, at);
  }
  StoreStatus stepByNumber(Direction d, const int64_t* from, StoredRecord* out) override {
    return inner_->stepByNumber(d, from, out);
  }
  std::unique_ptr<StoreCursor> scan(int key, Direction d, const KeyPosition* from) override {
    return inner_->scan(key, d, from);
  }
  StoreStatus findEqual(int key, const KeyValue& value, StoredRecord* out) override {
    return inner_->findEqual(key, value, out);
  }
  StoreStatus add(const std::string& record, const std::string& memo, int64_t* number) override {
    return inner_->add(record, memo, number);
  }
  StoreStatus addAll(const std::vector<StoredRecord>& records, int64_t* added) override {
    return inner_->addAll(records, added);
  }
  StoreStatus update(int64_t number, const std::string& record, const std::string& memo) override {
    return inner_->update(number, record, memo);
  }
  StoreStatus remove(int64_t number) override { return inner_->remove(number); }
  StoreStatus count(int64_t* records) override { return inner_->count(records); }
  StoreStatus begin() override { return inner_->begin(); }
  StoreStatus commit() override { return inner_->commit(); }
  StoreStatus rollback() override { return inner_->rollback(); }
  std::vector<std::string> check(const std::string& path, const FileLayout& layout) override {
    return inner_->check(path, layout);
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
  RestartingServer() : ForwardingStore(std::make_unique<SqliteStore>()) {}
  StoreStatus open(const std::string& path, const FileLayout& layout, const std::string& pw) override {
    if (restarting)
      return StoreStatus{kErrIo, "Could not open " + layout.fileName +
                                     ": the database server at db1 is restarting; try again in a moment."};
    return ForwardingStore::open(path, layout, pw);
  }
};

}  // namespace vek
