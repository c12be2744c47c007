// What a store hands to a procedure that reads a large file in one go, rather
// than copying each record out into a buffer: a test of the bytes of each
// record a walk passes, so that the records it turns down stay in the store,
// and a visitor of the key fields of each record of a range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vek {

// True to have the walk give the record; `size` is its length as stored.
using RecordFilter = std::function<bool(const uint8_t* record, size_t size)>;

// Takes the record number and the values of the chosen fields of one record
// of a range, the values in the order the fields were named.
using KeyFieldsVisitor = std::function<void(int64_t number, const int64_t* values)>;

}  // namespace vek
