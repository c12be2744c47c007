// Turns what the terminal delivers (curses key codes, characters and escape
// sequences that curses passes through byte by byte) into the key codes of
// keys.h. Pure and table-driven: it calls no curses function, so it is tested
// on tables of inputs.
//
// Bindings besides the obvious ones (the full list is in docs/keys.md):
//   Enter      \r, \n, KEY_ENTER, ESC O M (keypad Enter)
//   Backspace  KEY_BACKSPACE, 127, 8
//   Ctrl-Home / Ctrl-End   ESC [1;5H / ESC [1;5F (kHOM5 / kEND5), rxvt ESC [7^ / ESC [8^
//   Ctrl-PgUp / Ctrl-PgDn  ESC [5;5~ / ESC [6;5~ (kPRV5 / kNXT5), rxvt ESC [5^ / ESC [6^
//   Alt-PgUp / Alt-PgDn    second binding of Ctrl-PgUp / Ctrl-PgDn, because
//                          many desktop terminals keep Ctrl-PgUp/PgDn for
//                          their own tabs: ESC [5;3~ / ESC [6;3~ (kPRV3 / kNXT3),
//                          and Esc followed at once by PgUp / PgDn
//                          (ESC ESC [5~ / ESC ESC [6~).
//   F1-F10     KEY_F(1..10), ESC O P..S, ESC [11~..[15~, ESC [17~..[21~,
//              and the Linux console's ESC [[A..[[E
// Only those sequences are taken together with their Esc: an Esc that comes
// with anything else (a letter, Enter, another Esc, an arrow key) is Esc and
// then that key, since keys typed ahead while the program is busy arrive
// together. Unknown sequences of the terminal (ESC [ ... and ESC O ...),
// other control characters and characters outside ASCII decode to kNoKey and
// are consumed whole, so that an unknown sequence never leaves stray
// characters behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vek {

// One thing read from the terminal: a curses function-key code (wget_wch
// returned KEY_CODE_YES) or a character.
struct RawInput {
  enum Kind : uint8_t { kChar, kKeyCode };
  Kind kind = kChar;
  int value = 0;

  static RawInput ch(int c) { return {kChar, c}; }
  static RawInput code(int k) { return {kKeyCode, k}; }
  bool operator==(const RawInput&) const = default;
};

struct DecodedKey {
  int key = 0;          // a code of keys.h, or kNoKey when the input means nothing
  size_t consumed = 0;  // inputs used; 0 means an escape sequence is unfinished
};

// An extended key whose curses code is assigned at run time: the terminfo
// capability name, and the xterm sequence to define by hand where the
// terminal description lacks the capability.
struct ExtendedKey {
  const char* capname;
  const char* sequence;
  int key;
};

// The extended keys the terminal registers with curses at start-up.
std::span<const ExtendedKey> extendedKeys();

struct SequenceKey {
  std::string_view sequence;
  int key;
};

// Every escape sequence the decoder knows. A terminal description may give
// one of them a capability of its own (the Linux console's kcbt2 for
// ESC [ Z, say), which curses then reports with a run-time code; the terminal
// asks curses for those codes at start-up.
std::span<const SequenceKey> knownSequences();

class KeyDecoder {
 public:
  // Declares that curses reports `key` with the run-time code `curses_code`
  // (from key_defined() or define_key()). A code that already decodes is
  // left alone.
  void addRuntimeCode(int curses_code, int key);

  // Decodes the first key at the front of `input`. When `more_may_follow` is
  // set and `input` ends inside an escape sequence, returns consumed == 0 so
  // that the caller can wait a moment for the rest; otherwise the unfinished
  // sequence is consumed as kNoKey. A lone Esc is always Esc: curses has
  // already waited its escape delay before handing it over.
  DecodedKey decode(std::span<const RawInput> input, bool more_may_follow) const;

 private:
  int decodeKeyCode(int code) const;

  std::vector<std::pair<int, int>> runtimeCodes_;  // curses code, key
};

}  // namespace vek
