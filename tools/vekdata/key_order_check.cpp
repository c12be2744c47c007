/*
 * Compares what each key of a file gives with the key's own rules and with the file's record
 * count. The walk refills the caller's record buffer, and the key value is computed from that
 * buffer, so `record` must be the one bound to `file`.
 */
#include "key_order_check.h"

#include <cstdint>

#include "runtime/keyed/keyed_store.h"

namespace vek {
namespace {

// Walks key `key` of the open `file`, whose record buffer is `record`.
std::vector<std::string> checkKey(KeyedFile& file, int key, const uint8_t* record, int64_t records) {
  const FileLayout& layout = file.layout();
  const KeyDef& def = layout.keys[key];
  std::vector<std::string> problems;
  int64_t walked = 0;
  KeyValue previous;
  // `walked` grows after the body, so it is 0 at the first record, which has no predecessor to
  // compare with.
  for (KeyedWalk walk = file.walk(key); walk.next(); ++walked) {
    KeyValue value = keyValueOf(layout, key, record);
    if (walked > 0) {
      int order = compareKeyValues(previous, value);
      // Equal neighbours are an error for a unique key alone: 5, 5 passes in another key, while 5,
      // 4 fails in both. The first such problem ends the walk of this key.
      if (order > 0 || (order == 0 && def.unique)) {
        problems.push_back("the key " + def.name + " gives record " + std::to_string(file.position()) +
                           (order > 0 ? " out of order." : " a second time, or another with the same unique value."));
        return problems;
      }
    }
    previous = std::move(value);
  }
  // A walk that reached its end leaves kErrNoRecord; the count is compared only then, since a
  // broken walk would fall short anyway.
  if (file.error() != kErrNoRecord) {
    problems.push_back("the key " + def.name + " cannot be read: " + file.errorText());
  } else if (walked != records) {
    problems.push_back("the key " + def.name + " gives " + std::to_string(walked) + " records of " +
                       std::to_string(records) + ".");
  }
  return problems;
}

}  // namespace

std::vector<std::string> checkKeyOrders(KeyedFile& file, const void* record) {
  if (file.open() != kErrNone) {
    if (file.error() == kErrAccessDenied) return {};
    return {file.errorText()};
  }
  std::vector<std::string> problems;
  int64_t records = file.records();
  for (int key = 0; key < static_cast<int>(file.layout().keys.size()); ++key)
    for (std::string& p : checkKey(file, key, static_cast<const uint8_t*>(record), records)) problems.push_back(std::move(p));
  file.close();
  return problems;
}

}  // namespace vek
