// Packed decimal: the number format of DECIMAL fields.
#include "runtime/keyed/value_types.h"

namespace vek {

int64_t maxOfDigits(int digits) {
  int64_t max = 0;
  for (int i = 0; i < digits; ++i) max = max * 10 + 9;
  return max;
}

int64_t decodePacked(const uint8_t* bytes, int size) {
  int64_t value = 0;
  // Two bytes hold three digits: 0x12 0x3D gives 1, 2, 3 and the sign 0xD, so -123.
  int nibbles = 2 * size - 1;  // the last nibble is the sign
  for (int i = 0; i < nibbles; ++i) {
    int nibble = (i % 2 == 0) ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
    value = value * 10 + (nibble <= 9 ? nibble : 0);
  }
  int sign = bytes[size - 1] & 0x0F;
  return (sign == 0x0B || sign == 0x0D) ? -value : value;
}

bool encodePacked(int64_t value, int digits, uint8_t* bytes, int size) {
  int64_t max = maxOfDigits(digits);
  if (value > max || value < -max || 2 * size - 1 < digits) return false;
  bool negative = value < 0;
  // Negated as unsigned, which is defined for every value.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint8_t out[16] = {};
  out[size - 1] = negative ? 0x0D : 0x0C;
  // Fills digits from the last to the first, just before the sign: 123 in two bytes puts 3 beside
  // 0xC, then 2, then 1, giving 0x12 0x3C. Unused leading nibbles become 0.
  for (int i = 2 * size - 2; i >= 0; --i) {
    uint8_t digit = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
    out[i / 2] |= (i % 2 == 0) ? digit << 4 : digit;
  }
  for (int i = 0; i < size; ++i) bytes[i] = out[i];
  return true;
}

}  // namespace vek
