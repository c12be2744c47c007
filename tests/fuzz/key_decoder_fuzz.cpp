// Fuzzes the key decoder on anything the terminal might deliver: characters,
// curses key codes, run-time codes and broken escape sequences. Each decode
// must take at least one input when told that nothing more follows, never
// more than it was given, and must decide on the inputs it takes alone: the
// same key comes out whether or not more input stands behind them.
#include <curses.h>

#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "runtime/curses/key_decoder.h"
#include "runtime/base/keys.h"

namespace {

using vek::DecodedKey;
using vek::RawInput;

// Private codes, as the terminal hands out to keys it defines itself.
constexpr int kFirstRuntimeCode = KEY_MAX + 1;

bool isKey(int key) {
  if (key == vek::kNoKey || vek::isPrintable(key)) return true;
  if (key >= vek::kF1 && key <= vek::kF10) return true;
  const int named[] = {vek::kEsc,      vek::kEnter,     vek::kBackspace, vek::kTab,     vek::kShiftTab,
                       vek::kHome,     vek::kUp,        vek::kPgUp,      vek::kEnd,     vek::kLeft,
                       vek::kRight,    vek::kIns,       vek::kDown,      vek::kPgDn,    vek::kDel,
                       vek::kCtrlHome, vek::kCtrlPgUp,  vek::kCtrlEnd,   vek::kCtrlPgDn};
  for (int k : named)
    if (key == k) return true;
  return false;
}

// 0xFE b: the curses key code KEY_MIN + b; 0xFD b: a run-time code; 0xFC b:
// a character beyond ASCII; any other byte: that character.
std::vector<RawInput> inputsOf(const uint8_t* data, size_t size) {
  std::vector<RawInput> inputs;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b >= 0xFC && i + 1 < size) {
      const uint8_t v = data[++i];
      if (b == 0xFE) inputs.push_back(RawInput::code(KEY_MIN + v));
      else if (b == 0xFD) inputs.push_back(RawInput::code(kFirstRuntimeCode + v % 16));
      else inputs.push_back(RawInput::ch(0x80 + v * 7));
    } else {
      inputs.push_back(RawInput::ch(b));
    }
  }
  return inputs;
}

void checkOneDecode(const vek::KeyDecoder& decoder, std::span<const RawInput> input) {
  const DecodedKey last = decoder.decode(input, false);
  FUZZ_CHECK(last.consumed >= 1 && last.consumed <= input.size(), "consumed %zu of %zu inputs", last.consumed,
             input.size());
  FUZZ_CHECK(isKey(last.key), "decoded to the unknown key code 0x%x", last.key);

  const DecodedKey waiting = decoder.decode(input, true);
  FUZZ_CHECK(waiting.consumed <= input.size(), "consumed %zu of %zu inputs", waiting.consumed, input.size());
  if (waiting.consumed > 0) {
    FUZZ_CHECK(waiting.key == last.key && waiting.consumed == last.consumed,
               "0x%x/%zu when more may follow, 0x%x/%zu when not", waiting.key, waiting.consumed, last.key,
               last.consumed);
  } else {
    FUZZ_CHECK(input.size() >= 2 && input[0] == RawInput::ch(27), "waits for more behind something not an Esc");
  }

  // What follows the inputs taken must not change what they mean.
  const DecodedKey alone = decoder.decode(input.first(last.consumed), false);
  FUZZ_CHECK(alone.key == last.key && alone.consumed == last.consumed,
             "0x%x/%zu with what follows, 0x%x/%zu without", last.key, last.consumed, alone.key, alone.consumed);
}

}  // namespace

// The terminal hands the decoder what arrived since the last key, a few dozen
// inputs at most; longer inputs would only make each run slower.
constexpr size_t kMaxInput = 128;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  vek::KeyDecoder decoder;
  // The first byte says whether the terminal defined the extended keys with
  // codes of its own, as it does where terminfo does not describe them.
  if (data[0] & 1) {
    int code = kFirstRuntimeCode;
    for (const vek::ExtendedKey& e : vek::extendedKeys()) decoder.addRuntimeCode(code++, e.key);
  }
  const std::vector<RawInput> inputs = inputsOf(data + 1, size - 1);
  std::span<const RawInput> rest(inputs);
  while (!rest.empty()) {
    checkOneDecode(decoder, rest);
    rest = rest.subspan(decoder.decode(rest, false).consumed);
  }
  return 0;
}
