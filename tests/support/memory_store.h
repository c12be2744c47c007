// A store that keeps its files in memory, for tests: the same behaviour as
// SqliteStore (record numbers, key orders, unique keys, the owner password)
// without touching the disk. Files are shared by path within the process, so
// closing and opening again finds the records, and two KeyedFiles on one path
// see each other's writes.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/keyed/keyed_store.h"

namespace vek {

class MemoryStore : public KeyedStore {
 public:
  MemoryStore();
  ~MemoryStore() override;

  Status create(const std::string& path, const FileLayout& layout,
                     const std::string& ownerPassword) override;
  Status open(const std::string& path, const FileLayout& layout,
                   const std::string& ownerPassword) override;
  void close() override;

  Status read(int64_t number, StoredRecord* out) override;
  Status step(int key, Direction direction, const KeyPosition* from, StoredRecord* out,
                   KeyPosition* at) override;
  Status stepByNumber(Direction direction, const int64_t* from, StoredRecord* out) override;
  Status findEqual(int key, const KeyValue& value, StoredRecord* out) override;
  Status add(const std::string& record, const std::string& memo, int64_t* number) override;
  Status update(int64_t number, const std::string& record, const std::string& memo) override;
  Status remove(int64_t number) override;
  Status count(int64_t* records) override;
  Status changeStamp(int64_t* stamp) override;
  Status begin() override;
  Status commit() override;
  Status rollback() override;
  Status exists(const std::string& path, bool* found) override;
  Status drop(const std::string& path) override;
  std::string place() const override { return "memory"; }
  Status addSideRows(const SideTable& table, const std::vector<SideRow>& rows) override;
  Status readSideRows(const SideTable& table, const std::vector<SideValue>& match, int64_t after, int limit,
                      std::vector<SideRow>* rows) override;

  // Forgets every file of every MemoryStore (between tests).
  static void dropAll();

  struct File;

 private:
  Status checkOpen() const;
  std::shared_ptr<File> file_;
  std::string path_;
  const FileLayout* layout_ = nullptr;
  std::unique_ptr<File> saved_;  // the file as it was when the hold began
};

}  // namespace vek
