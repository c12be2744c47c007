// Fuzzes the record codecs: packed decimal, Long and Str as the record structs
// hold them, the field codec the keyed files use, and the CSV export of any
// record. Random bytes must decode to a value the field can hold, values must
// survive a write and a read, and an exported record that imports again must
// export the same way: what vekdata writes it can read back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "data/record_csv.h"
#include "fuzz_check.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/keyed/value_types.h"

namespace {

template <int D>
void checkDecimal(FuzzedDataProvider& in) {
  using Field = vek::Dec<D>;
  const int64_t max = vek::maxOfDigits(D);

  Field read;
  const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(Field::kBytes);
  std::memset(read.bytes, 0, sizeof read.bytes);
  if (!raw.empty()) std::memcpy(read.bytes, raw.data(), raw.size());
  const int64_t v = read.get();
  FUZZ_CHECK(v >= -max && v <= max, "DECIMAL(%d) read %lld from its bytes", D, static_cast<long long>(v));
  Field again;
  FUZZ_CHECK(again.set(v) && again.get() == v, "DECIMAL(%d) cannot hold %lld, which it read",
             D, static_cast<long long>(v));

  // Any number: stored exactly when it fits, the field untouched otherwise.
  const int64_t x = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(-max - 2, max + 2)
                                     : in.ConsumeIntegral<int64_t>();
  Field f = again;
  const bool stored = f.set(x);
  FUZZ_CHECK(stored == Field::fits(x), "DECIMAL(%d) set(%lld) gave %d", D, static_cast<long long>(x), stored);
  if (!stored) {
    FUZZ_CHECK(std::memcmp(f.bytes, again.bytes, Field::kBytes) == 0, "a refused set changed the field");
    return;
  }
  FUZZ_CHECK(f.get() == x, "DECIMAL(%d) stored %lld, read %lld", D, static_cast<long long>(x),
             static_cast<long long>(f.get()));
  for (int i = 0; i < 2 * Field::kBytes - 1; ++i) {
    const int nibble = i % 2 == 0 ? f.bytes[i / 2] >> 4 : f.bytes[i / 2] & 0x0F;
    FUZZ_CHECK(nibble <= 9, "DECIMAL(%d) wrote the digit nibble %x", D, nibble);
  }
  const int sign = f.bytes[Field::kBytes - 1] & 0x0F;
  FUZZ_CHECK(sign == (x < 0 ? 0x0D : 0x0C), "DECIMAL(%d) wrote the sign nibble %x for %lld", D, sign,
             static_cast<long long>(x));
}

void checkLong(FuzzedDataProvider& in) {
  const int32_t x = in.ConsumeIntegral<int32_t>();
  vek::Long l;
  l.set(x);
  FUZZ_CHECK(l.get() == x, "Long stored %d, read %d", x, l.get());
  FUZZ_CHECK(l.bytes[0] == static_cast<uint8_t>(x) && l.bytes[3] == static_cast<uint8_t>(x >> 24),
             "Long is not least significant byte first");
  vek::Long copy;
  std::memcpy(copy.bytes, l.bytes, 4);
  copy.set(copy.get());
  FUZZ_CHECK(std::memcmp(copy.bytes, l.bytes, 4) == 0, "Long changed its bytes on a read and a write");
}

void checkStr(FuzzedDataProvider& in) {
  const std::string t = in.ConsumeRandomLengthString(40);
  vek::Str<16> s;
  s.set(t);
  std::string expect = t.substr(0, 16);
  while (!expect.empty() && expect.back() == ' ') expect.pop_back();
  FUZZ_CHECK(s.text() == expect, "Str<16> of %zu bytes reads back differently", t.size());
  FUZZ_CHECK(s.isBlank() == expect.empty(), "Str<16> is blank %d for a text of %zu", s.isBlank(), expect.size());
}

// The numeric fields of a record of random bytes, read, written and read again.
void checkFieldCodec(const vek::FileLayout& layout, const std::string& record) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());
  for (const vek::FieldDef& field : layout.fields) {
    if (field.type == vek::FieldType::String) continue;
    for (int e = 0; e < field.elements; ++e) {
      const uint8_t* data = bytes + field.offset + e * field.size;
      const int64_t v = vek::fieldNumber(field, data);
      uint8_t copy[16] = {};
      vek::setFieldNumber(field, v, copy);
      FUZZ_CHECK(vek::fieldNumber(field, copy) == v, "%s:%s read %lld, wrote it and read %lld",
                 layout.prefix.c_str(), field.name.c_str(), static_cast<long long>(v),
                 static_cast<long long>(vek::fieldNumber(field, copy)));
    }
  }
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    const vek::KeyValue key = vek::keyValueOf(layout, static_cast<int>(k), bytes);
    FUZZ_CHECK(vek::compareKeyValues(key, key) == 0, "a key value differs from itself");
  }
}

void checkExport(const vek::FileLayout& layout, const std::string& record, const std::string& memo) {
  const std::vector<std::string> values = vek::csvValues(layout, record, memo);
  const std::string csv = vek::csvLine(vek::csvColumns(layout)) + vek::csvLine(values);
  std::vector<vek::CsvRecord> records;
  vek::CsvError error;
  // A file written by other programs may hold what the CSV form cannot say
  // (a date before 1801, a time past midnight); that is refused on its line.
  if (!vek::recordsFromCsv(layout, csv, &records, &error)) {
    FUZZ_CHECK(error.line == 2, "an exported record is refused on line %d: %s", error.line, error.message.c_str());
    return;
  }
  FUZZ_CHECK(records.size() == 1, "one exported record imports as %zu", records.size());
  const std::vector<std::string> again = vek::csvValues(layout, records[0].record, records[0].memo);
  for (size_t i = 0; i < values.size(); ++i) {
    FUZZ_CHECK(again[i] == values[i], "column %zu exports as \"%s\", then as \"%s\"", i, values[i].c_str(),
               again[i].c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  checkDecimal<11>(in);
  checkDecimal<13>(in);
  checkDecimal<1>(in);
  checkDecimal<17>(in);
  checkLong(in);
  checkStr(in);

  const auto& layouts = vek::allLayouts();
  const vek::FileLayout& layout = *layouts[in.ConsumeIntegralInRange<size_t>(0, layouts.size() - 1)];
  std::string record = in.ConsumeBytesAsString(layout.recordSize);
  record.resize(layout.recordSize, '\0');
  std::string memo = in.ConsumeBytesAsString(layout.memoSize);
  memo.resize(layout.memoSize, ' ');
  checkFieldCodec(layout, record);
  checkExport(layout, record, memo);
  return 0;
}
