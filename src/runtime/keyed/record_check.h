// What every store's check() makes of the records of a file, whatever it
// keeps them in: each record's and memo's size, each key column against the
// value the record's bytes give, the kept record count against the records
// found, and each key's order as the store walks it. A store gives all of
// them from one snapshot of the file, so a file that desks write meanwhile
// is never taken for a damaged one. The first 20 problems of records are
// listed, the rest counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/keyed/keyed_store.h"

namespace vek {

// The fields that some key of `layout` uses: a store keeps one column each.
std::vector<int> keyColumnFields(const FileLayout& layout);

// Letters A-Z as a-z: the order of key strings on every store.
std::string foldCase(std::string text);

class RecordCheck {
 public:
  // `where` names the file in the problems ("PATIENT.DAT", or its path).
  // `foldedColumns`: the store keeps string key columns folded by foldCase.
  RecordCheck(const FileLayout& layout, std::string where, bool foldedColumns, std::vector<std::string>* problems);

  const std::vector<int>& columnFields() const { return fields_; }

  // One stored record, with the key columns its store keeps for it, in the
  // order of columnFields().
  void record(int64_t number, const std::string& bytes, size_t memoSize, const std::vector<KeyPart>& columns);
  // After the last record: the count the file keeps, when it keeps one.
  void finish(const std::string* keptCount);

  // Key `key`'s order as the store's index gives it, after every record was
  // seen: each record's number and bytes in that order, then keyEnd(key).
  // Problems are said as "the key NAME gives ...".
  void keyRecord(int key, int64_t number, const std::string& bytes);
  void keyEnd(int key);

 private:
  void problem(const std::string& text);
  struct KeyWalk {
    int64_t walked = 0;
    KeyValue previous;
    bool broken = false;
  };

  const FileLayout& layout_;
  std::string where_;
  bool folded_;
  std::vector<std::string>* problems_;
  std::vector<int> fields_;
  std::vector<KeyWalk> walks_;
  int64_t counted_ = 0;
  int shown_ = 0;
};

}  // namespace vek
