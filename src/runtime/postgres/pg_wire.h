// The values that go to the server and come back, in binary form: the
// parameters of a statement and its result. Shared by the store's files.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/keyed/keyed_store.h"
#include "runtime/keyed/record_check.h"

namespace vek {

// PostgreSQL's fixed ids of its built-in types; PgReply::number() decides by them how to read a
// column.
constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25;

// Parameters in binary form: numbers as 8 bytes, bytes as they are.
class PgParams {
 public:
  // The server expects the highest byte first: 258 goes as six zero bytes, then 01 02. The
  // unsigned cast keeps the shift well defined for negative numbers.
  void number(int64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * (7 - i)));
    push(std::move(s), kInt8Oid, false);
  }
  void bytes(std::string s) { push(std::move(s), kByteaOid, false); }
  void text(std::string s) { push(std::move(s), kTextOid, false); }
  void nullBytes() { push("", kByteaOid, true); }
  // Strings are folded because the key columns hold folded text; an unfolded value would miss its
  // rows.
  void part(const KeyPart& p) {
    if (const int64_t* n = std::get_if<int64_t>(&p))
      number(*n);
    else
      bytes(foldCase(std::get<std::string>(p)));
  }

  int size() const { return static_cast<int>(values_.size()); }
  const Oid* types() const { return types_.data(); }
  // Pointers into the values; valid until the next push.
  void pointers(std::vector<const char*>* values, std::vector<int>* lengths, std::vector<int>* formats) const {
    // Appends to the vectors, so they should come in empty. A null pointer means NULL, while an
    // empty string keeps a real pointer with length 0. Format 1 is binary.
    for (size_t i = 0; i < values_.size(); ++i) {
      values->push_back(nulls_[i] ? nullptr : values_[i].data());
      lengths->push_back(static_cast<int>(values_[i].size()));
      formats->push_back(1);
    }
  }

 private:
  // The three vectors stay in step, one entry per parameter.
  void push(std::string s, Oid type, bool null) {
    values_.push_back(std::move(s));
    types_.push_back(type);
    nulls_.push_back(null);
  }
  std::vector<std::string> values_;
  std::vector<Oid> types_;
  std::vector<bool> nulls_;
};

// A result in binary form.
struct PgReply {
  // Owned here and freed by reset() or the destructor; a copy would free it twice.
  PGresult* result = nullptr;
  PgReply() = default;
  PgReply(const PgReply&) = delete;
  PgReply& operator=(const PgReply&) = delete;
  ~PgReply() { reset(nullptr); }
  void reset(PGresult* r) {
    if (result) PQclear(result);
    result = r;
  }
  // The one reader that allows for no result; the others need one, and a row in range.
  int rows() const { return result ? PQntuples(result) : 0; }
  bool null(int row, int column) const { return PQgetisnull(result, row, column); }
  std::string bytes(int row, int column) const {
    // NULL and empty bytes both come back empty; null() tells them apart.
    if (null(row, column)) return std::string();
    return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
  }
  // Gives 0 for NULL and for a column that is neither boolean nor integer.
  int64_t number(int row, int column) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column));
    int n = PQgetlength(result, row, column);
    Oid type = PQftype(result, column);
    if (null(row, column)) return 0;
    if (type == kBoolOid) return n > 0 && p[0];
    if (type != kInt8Oid && type != kInt4Oid && type != kInt2Oid) return 0;
    // Starting from all ones keeps the sign of shorter integers: FF FE in an int2 comes out as -2,
    // not 65534.
    uint64_t v = (p[0] & 0x80) ? ~uint64_t{0} : 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return static_cast<int64_t>(v);
  }
};

}  // namespace vek
