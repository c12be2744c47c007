// Table-driven key decoding. Three tables: curses key codes, single
// characters, and the escape sequences that arrive byte by byte when the
// terminal description does not know them.

#include "runtime/curses/key_decoder.h"

#include <string>
#include <string_view>

#include <curses.h>  // KEY_* constants only; nothing here calls curses.

#include "runtime/base/keys.h"

namespace vek {

namespace {

constexpr int kEscChar = 27;

struct CodeKey {
  int code;
  int key;
};

constexpr CodeKey kCursesKeys[] = {
    {KEY_UP, kUp},           {KEY_DOWN, kDown},       {KEY_LEFT, kLeft},
    {KEY_RIGHT, kRight},     {KEY_HOME, kHome},       {KEY_END, kEnd},
    {KEY_PPAGE, kPgUp},      {KEY_NPAGE, kPgDn},      {KEY_IC, kIns},
    {KEY_DC, kDel},          {KEY_BTAB, kShiftTab},   {KEY_ENTER, kEnter},
    {KEY_BACKSPACE, kBackspace},
    // Keypad corners and the VT220 editing keypad, where Find and Select sit
    // on the keys marked Home and End.
    {KEY_A1, kHome},         {KEY_A3, kPgUp},         {KEY_C1, kEnd},
    {KEY_C3, kPgDn},         {KEY_FIND, kHome},       {KEY_SELECT, kEnd},
    {KEY_F(1), kF1},         {KEY_F(2), kF2},         {KEY_F(3), kF3},
    {KEY_F(4), kF4},         {KEY_F(5), kF5},         {KEY_F(6), kF6},
    {KEY_F(7), kF7},         {KEY_F(8), kF8},         {KEY_F(9), kF9},
    {KEY_F(10), kF10},
};

constexpr CodeKey kChars[] = {
    {'\r', kEnter}, {'\n', kEnter}, {127, kBackspace}, {8, kBackspace}, {'\t', kTab},
};

// Esc arriving together with a curses key that the two make a key of their
// own: Alt-PgUp and Alt-PgDn. Esc before any other key is Esc, then that key.
constexpr CodeKey kEscThenKeyCode[] = {
    {KEY_PPAGE, kCtrlPgUp},
    {KEY_NPAGE, kCtrlPgDn},
};

// Sequences of the common terminals (xterm, VT220, rxvt, Linux console,
// screen and tmux), for when curses does not recognise them itself.
constexpr SequenceKey kSequences[] = {
    {"\x1b[A", kUp},          {"\x1b[B", kDown},         {"\x1b[C", kRight},
    {"\x1b[D", kLeft},        {"\x1bOA", kUp},           {"\x1bOB", kDown},
    {"\x1bOC", kRight},       {"\x1bOD", kLeft},         {"\x1b[H", kHome},
    {"\x1bOH", kHome},        {"\x1b[1~", kHome},        {"\x1b[7~", kHome},
    {"\x1b[F", kEnd},         {"\x1bOF", kEnd},          {"\x1b[4~", kEnd},
    {"\x1b[8~", kEnd},        {"\x1b[2~", kIns},         {"\x1b[3~", kDel},
    {"\x1b[5~", kPgUp},       {"\x1b[6~", kPgDn},        {"\x1b[Z", kShiftTab},
    {"\x1bOM", kEnter},
    {"\x1b[1;5H", kCtrlHome}, {"\x1b[7^", kCtrlHome},
    {"\x1b[1;5F", kCtrlEnd},  {"\x1b[8^", kCtrlEnd},
    {"\x1b[5;5~", kCtrlPgUp}, {"\x1b[5^", kCtrlPgUp},
    {"\x1b[6;5~", kCtrlPgDn}, {"\x1b[6^", kCtrlPgDn},
    // Second binding of Ctrl-PgUp / Ctrl-PgDn: Alt-PgUp / Alt-PgDn.
    {"\x1b[5;3~", kCtrlPgUp}, {"\x1b\x1b[5~", kCtrlPgUp},
    {"\x1b[6;3~", kCtrlPgDn}, {"\x1b\x1b[6~", kCtrlPgDn},
    {"\x1bOP", kF1},          {"\x1bOQ", kF2},           {"\x1bOR", kF3},
    {"\x1bOS", kF4},          {"\x1b[11~", kF1},         {"\x1b[12~", kF2},
    {"\x1b[13~", kF3},        {"\x1b[14~", kF4},         {"\x1b[15~", kF5},
    {"\x1b[17~", kF6},        {"\x1b[18~", kF7},         {"\x1b[19~", kF8},
    {"\x1b[20~", kF9},        {"\x1b[21~", kF10},        {"\x1b[[A", kF1},
    {"\x1b[[B", kF2},         {"\x1b[[C", kF3},          {"\x1b[[D", kF4},
    {"\x1b[[E", kF5},
};

constexpr ExtendedKey kExtendedKeys[] = {
    {"kHOM5", "\x1b[1;5H", kCtrlHome}, {"kEND5", "\x1b[1;5F", kCtrlEnd},
    {"kPRV5", "\x1b[5;5~", kCtrlPgUp}, {"kNXT5", "\x1b[6;5~", kCtrlPgDn},
    {"kPRV3", "\x1b[5;3~", kCtrlPgUp}, {"kNXT3", "\x1b[6;3~", kCtrlPgDn},
};

template <size_t N>
int lookup(const CodeKey (&table)[N], int code) {
  for (const CodeKey& e : table) {
    if (e.code == code) return e.key;
  }
  return kNoKey;
}

int decodeChar(int c) {
  if (isPrintable(c)) return c;
  return lookup(kChars, c);
}

// The leading ASCII characters of `input`, up to the first key code.
std::string leadingChars(std::span<const RawInput> input) {
  std::string s;
  for (const RawInput& in : input) {
    if (in.kind != RawInput::kChar || in.value < 0 || in.value > 127) break;
    s.push_back(static_cast<char>(in.value));
  }
  return s;
}

// Length of the unknown escape sequence at the front of `s` (which starts
// with ESC [ or ESC O), or 0 when `s` ends before it does.
// CSI: ESC [ parameters (0x30-0x3F) intermediates (0x20-0x2F) final
// (0x40-0x7E); the Linux console's ESC [ [ x; SS3: ESC O, optional digits,
// final. A stray control character ends a malformed sequence before it.
size_t unknownSequenceLength(std::string_view s) {
  if (s[1] == 'O') {
    size_t i = 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    return i < s.size() ? i + 1 : 0;
  }
  if (s.size() >= 3 && s[2] == '[') return s.size() >= 4 ? 4 : 0;
  size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i == s.size()) return 0;
  if (s[i] >= 0x40 && s[i] <= 0x7E) return i + 1;
  return i;
}

DecodedKey decodeEscapeSequence(std::span<const RawInput> input, bool more_may_follow) {
  constexpr DecodedKey kEscAlone{kEsc, 1};
  const RawInput& second = input[1];
  if (second.kind == RawInput::kKeyCode) {
    const int key = lookup(kEscThenKeyCode, second.value);
    return key != kNoKey ? DecodedKey{key, 2} : kEscAlone;
  }
  if (second.value < 0 || second.value > 127) return kEscAlone;

  const std::string s = leadingChars(input);
  const SequenceKey* best = nullptr;
  bool longer_possible = false;
  for (const SequenceKey& e : kSequences) {
    if (s.starts_with(e.sequence)) {
      if (best == nullptr || e.sequence.size() > best->sequence.size()) best = &e;
    } else if (e.sequence.starts_with(s)) {
      longer_possible = true;
    }
  }
  const bool unfinished_here = s.size() == input.size();
  if (longer_possible && more_may_follow && unfinished_here) return {kNoKey, 0};
  if (best != nullptr) return {best->key, best->sequence.size()};

  // Only the terminal's own sequences (CSI and SS3) are taken together with
  // their Esc; an Esc before anything else was typed as a key of its own.
  if (s[1] != '[' && s[1] != 'O') return kEscAlone;
  size_t length = unknownSequenceLength(s);
  if (length == 0) {
    if (more_may_follow && unfinished_here) return {kNoKey, 0};
    length = s.size();
  }
  return {kNoKey, length};
}

}  // namespace

std::span<const ExtendedKey> extendedKeys() { return kExtendedKeys; }

std::span<const SequenceKey> knownSequences() { return kSequences; }

void KeyDecoder::addRuntimeCode(int curses_code, int key) {
  if (decodeKeyCode(curses_code) != kNoKey) return;
  runtimeCodes_.emplace_back(curses_code, key);
}

int KeyDecoder::decodeKeyCode(int code) const {
  for (const auto& [runtime_code, key] : runtimeCodes_) {
    if (runtime_code == code) return key;
  }
  return lookup(kCursesKeys, code);
}

DecodedKey KeyDecoder::decode(std::span<const RawInput> input, bool more_may_follow) const {
  if (input.empty()) return {kNoKey, 0};
  const RawInput& first = input[0];
  if (first.kind == RawInput::kKeyCode) return {decodeKeyCode(first.value), 1};
  if (first.value != kEscChar) return {decodeChar(first.value), 1};
  if (input.size() == 1) return {kEsc, 1};
  return decodeEscapeSequence(input, more_may_follow);
}

}  // namespace vek
