// Fuzzes the mail merge: any patient fields and any letter bytes. The engine
// copies plain runs in one piece; here its output is compared with a plain
// byte-by-byte reading of the letter, which is how the merge is defined.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "recalls/label.h"
#include "recalls/merge_engine.h"

namespace {

using vek::MergeLines;

// A field as the record stores it: exactly `width` bytes, blank padded.
std::string storedField(FuzzedDataProvider& in, size_t width) {
  std::string s = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, width));
  s.resize(width, ' ');
  return s;
}

// One byte at a time: a "#" is held back and the next byte decides.
std::string referenceMerge(const std::string& letter, const MergeLines& m) {
  std::string out;
  size_t i = 0;
  while (i < letter.size()) {
    char c = letter[i++];
    if (c != '#') {
      out += c;
      continue;
    }
    if (i >= letter.size()) break;  // a lone "#" as the last byte
    char next = letter[i++];
    if (next != '#') {
      out += '#';
      out += next;
      continue;
    }
    if (i + 2 > letter.size()) break;  // a code cut off by the end
    char command = letter[i++];
    char digit = letter[i++];
    int n = digit >= '0' && digit <= '9' ? digit - '0' : 0;
    if (command == '@' && n >= 1 && n <= 4) out += m.lines[n - 1];
    if (command == '&' && n == 1) out += m.lines[0] + ",";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  vek::Addressee a;
  a.sex = storedField(in, 1);
  a.first = storedField(in, 12);
  a.last = storedField(in, 16);
  a.address = storedField(in, 26);
  a.city = storedField(in, 18);
  a.state = storedField(in, 2);
  a.zip = in.ConsumeIntegral<int32_t>();
  a.zip4 = in.ConsumeIntegral<int32_t>();
  const std::string letter = in.ConsumeRemainingBytesAsString();

  const MergeLines m = vek::mergeLinesOf(a);
  for (int i = 0; i < 4; ++i) {
    const std::string& line = m.lines[i];
    FUZZ_CHECK(line.size() <= 30, "merge line %d has %zu characters", i + 1, line.size());
    FUZZ_CHECK(line.empty() || line.back() != ' ', "merge line %d keeps a trailing blank", i + 1);
  }
  FUZZ_CHECK(m.lines[3].empty(), "merge line 4 is not empty");

  const std::string merged = vek::mergeLetter(letter, m);
  FUZZ_CHECK(merged == referenceMerge(letter, m), "the merge differs from a byte-by-byte reading (%zu bytes)",
             letter.size());

  // Appending keeps what the buffer held: letters follow each other in one job.
  std::string job = "previous letter\f\r";
  vek::appendMerged(letter, m, &job);
  FUZZ_CHECK(job == "previous letter\f\r" + merged, "appending a letter changed the bytes before it");
  return 0;
}
