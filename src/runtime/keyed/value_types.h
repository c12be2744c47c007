// The value types of record fields, laid out byte for byte as the files hold
// them: every type is an array of bytes, so a record struct made of them has
// no padding and the alignment of a char.
//
//   Str<n>  n bytes of text padded on the right with blanks
//   Long    a signed 32-bit number, least significant byte first (also dates
//           and times)
//   Byte    an unsigned 8-bit number
//   Dec<d>  a signed whole number of up to d digits as (d + 1) / 2 bytes of
//           packed decimal: two digits a byte, high nibble first, the last
//           nibble the sign (0xC positive, 0xD negative)
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vek {

template <int N>
struct Str {
  static_assert(N > 0);
  char bytes[N];

  static constexpr int size() { return N; }
  // Sets the text, cut to N bytes or padded with blanks.
  void set(std::string_view s) {
    size_t n = s.size() < size_t{N} ? s.size() : size_t{N};
    std::memcpy(bytes, s.data(), n);
    std::memset(bytes + n, ' ', N - n);
  }
  Str& operator=(std::string_view s) {
    set(s);
    return *this;
  }
  // The text without its trailing blanks.
  std::string text() const {
    size_t n = N;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    return std::string(bytes, n);
  }
  bool isBlank() const {
    for (char c : bytes)
      if (c != ' ') return false;
    return true;
  }
  std::string_view raw() const { return std::string_view(bytes, N); }
  void clear() { std::memset(bytes, ' ', N); }
};

struct Long {
  uint8_t bytes[4];

  int32_t get() const {
    uint32_t v = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                 uint32_t{bytes[3]} << 24;
    return static_cast<int32_t>(v);
  }
  void set(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  Long& operator=(int32_t value) {
    set(value);
    return *this;
  }
  operator int32_t() const { return get(); }
};

using Byte = uint8_t;

// Packed decimal of `size` bytes: 2 * size - 1 digits and a sign nibble. A
// digit nibble above 9 reads as 0 and any sign nibble but 0xB and 0xD as
// positive, so that an all-zero area reads as 0 rather than as garbage.
int64_t decodePacked(const uint8_t* bytes, int size);
// False, and nothing written, when `value` needs more than `digits` digits.
bool encodePacked(int64_t value, int digits, uint8_t* bytes, int size);
// The largest value of `digits` digits (digits <= 18).
int64_t maxOfDigits(int digits);

template <int D>
struct Dec {
  static_assert(D >= 1 && D <= 18);
  static constexpr int kBytes = (D + 1) / 2;
  static_assert(2 * kBytes - 1 >= D, "the digits and the sign nibble must fit");
  uint8_t bytes[kBytes];

  static constexpr int digits() { return D; }
  static bool fits(int64_t value) { return value <= maxOfDigits(D) && value >= -maxOfDigits(D); }
  int64_t get() const { return decodePacked(bytes, kBytes); }
  // False, and the field unchanged, when the value has more than D digits.
  [[nodiscard]] bool set(int64_t value) { return encodePacked(value, D, bytes, kBytes); }
  operator int64_t() const { return get(); }
};

}  // namespace vek
