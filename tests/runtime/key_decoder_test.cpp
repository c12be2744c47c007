// The key decoder on tables of what terminals deliver.

#include "runtime/curses/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "runtime/base/keys.h"

namespace vek {
namespace {

std::vector<RawInput> chars(std::string_view s) {
  std::vector<RawInput> v;
  for (char c : s) v.push_back(RawInput::ch(static_cast<unsigned char>(c)));
  return v;
}

std::string show(std::string_view s) {
  std::string out;
  for (char c : s) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

TEST(KeyDecoderTest, CursesKeyCodes) {
  const struct {
    int code;
    int key;
  } cases[] = {
      {KEY_UP, kUp},           {KEY_DOWN, kDown},     {KEY_LEFT, kLeft},
      {KEY_RIGHT, kRight},     {KEY_HOME, kHome},     {KEY_END, kEnd},
      {KEY_PPAGE, kPgUp},      {KEY_NPAGE, kPgDn},    {KEY_IC, kIns},
      {KEY_DC, kDel},          {KEY_BTAB, kShiftTab}, {KEY_ENTER, kEnter},
      {KEY_BACKSPACE, kBackspace},
      {KEY_F(1), kF1},         {KEY_F(5), kF5},       {KEY_F(10), kF10},
      // Ignored: F11 and up (curses also reports Shift-F1 as F13), the
      // mouse, the resize event, codes nobody registered.
      {KEY_F(11), kNoKey},     {KEY_F(13), kNoKey},   {KEY_MOUSE, kNoKey},
      {KEY_RESIZE, kNoKey},    {0x4321, kNoKey},
  };
  KeyDecoder decoder;
  for (const auto& c : cases) {
    const RawInput in[] = {RawInput::code(c.code)};
    const DecodedKey d = decoder.decode(in, true);
    EXPECT_EQ(d.key, c.key) << "curses code " << c.code;
    EXPECT_EQ(d.consumed, 1u);
  }
}

TEST(KeyDecoderTest, Characters) {
  const struct {
    int ch;
    int key;
  } cases[] = {
      {'\r', kEnter},   {'\n', kEnter}, {127, kBackspace}, {8, kBackspace},
      {'\t', kTab},     {' ', ' '},     {'a', 'a'},        {'~', '~'},
      {'0', '0'},       {3, kNoKey},    {26, kNoKey},      {0, kNoKey},
      {0xE9, kNoKey},   {0x263A, kNoKey},
  };
  KeyDecoder decoder;
  for (const auto& c : cases) {
    const RawInput in[] = {RawInput::ch(c.ch)};
    EXPECT_EQ(decoder.decode(in, false).key, c.key) << "char " << c.ch;
  }
}

// Sequences that reach the decoder byte by byte, when the terminal
// description does not know them.
TEST(KeyDecoderTest, EscapeSequences) {
  const struct {
    std::string_view bytes;
    int key;
  } cases[] = {
      {"\x1b", kEsc},
      {"\x1b[A", kUp},          {"\x1bOB", kDown},         {"\x1b[C", kRight},
      {"\x1bOD", kLeft},        {"\x1b[H", kHome},         {"\x1b[1~", kHome},
      {"\x1b[7~", kHome},       {"\x1bOF", kEnd},          {"\x1b[4~", kEnd},
      {"\x1b[2~", kIns},        {"\x1b[3~", kDel},         {"\x1b[5~", kPgUp},
      {"\x1b[6~", kPgDn},       {"\x1b[Z", kShiftTab},     {"\x1bOM", kEnter},
      {"\x1b[1;5H", kCtrlHome}, {"\x1b[1;5F", kCtrlEnd},   {"\x1b[7^", kCtrlHome},
      {"\x1b[5;5~", kCtrlPgUp}, {"\x1b[6;5~", kCtrlPgDn},  {"\x1b[5^", kCtrlPgUp},
      {"\x1b[6^", kCtrlPgDn},
      // The second binding: Alt-PgUp / Alt-PgDn, in both of their forms.
      {"\x1b[5;3~", kCtrlPgUp}, {"\x1b[6;3~", kCtrlPgDn},
      {"\x1b\x1b[5~", kCtrlPgUp}, {"\x1b\x1b[6~", kCtrlPgDn},
      {"\x1bOP", kF1},          {"\x1bOS", kF4},           {"\x1b[11~", kF1},
      {"\x1b[14~", kF4},        {"\x1b[15~", kF5},         {"\x1b[17~", kF6},
      {"\x1b[20~", kF9},        {"\x1b[21~", kF10},        {"\x1b[[A", kF1},
      {"\x1b[[E", kF5},
      // Unknown to us: consumed whole and ignored, never a wrong key.
      {"\x1b[1;3A", kNoKey},    {"\x1b[23~", kNoKey},      {"\x1b[5;2~", kNoKey},
      {"\x1bO2P", kNoKey},      {"\x1b[[J", kNoKey},       {"\x1b[?1;2c", kNoKey},
      {"\x1b[5$", kNoKey},
  };
  KeyDecoder decoder;
  for (const auto& c : cases) {
    const auto in = chars(c.bytes);
    const DecodedKey d = decoder.decode(in, false);
    EXPECT_EQ(d.key, c.key) << show(c.bytes);
    EXPECT_EQ(d.consumed, in.size()) << show(c.bytes);
  }
}

// Every key decoded from `input` in turn, as the terminal takes them.
std::vector<int> decodeAll(const KeyDecoder& decoder, std::vector<RawInput> input) {
  std::vector<int> keys;
  std::span<const RawInput> rest(input);
  while (!rest.empty()) {
    const DecodedKey d = decoder.decode(rest, false);
    if (d.consumed == 0) break;
    if (d.key != kNoKey) keys.push_back(d.key);
    rest = rest.subspan(d.consumed);
  }
  return keys;
}

// Keys typed ahead arrive together: an Esc is taken with what follows only
// when the two make one key of this program (Alt-PgUp, Alt-PgDn) or the
// terminal's sequence; otherwise it is Esc and then the key.
TEST(KeyDecoderTest, EscThenAnotherKeyIsTwoKeys) {
  const RawInput esc = RawInput::ch(27);
  const struct {
    const char* name;
    std::vector<RawInput> input;
    std::vector<int> keys;
  } cases[] = {
      {"Esc alone at the end", {esc}, {kEsc}},
      {"Esc x", chars("\x1bx"), {kEsc, 'x'}},
      {"Esc Enter", chars("\x1b\r"), {kEsc, kEnter}},
      {"Esc Backspace", chars("\x1b\x7f"), {kEsc, kBackspace}},
      {"Esc Esc", chars("\x1b\x1b"), {kEsc, kEsc}},
      {"Esc Esc Esc", chars("\x1b\x1b\x1b"), {kEsc, kEsc, kEsc}},
      {"Esc Down (raw)", chars("\x1b\x1b[B"), {kEsc, kDown}},
      {"Esc Up (keypad)", chars("\x1b\x1bOA"), {kEsc, kUp}},
      {"Esc Down (curses)", {esc, RawInput::code(KEY_DOWN)}, {kEsc, kDown}},
      {"Esc F1 (curses)", {esc, RawInput::code(KEY_F(1))}, {kEsc, kF1}},
      {"Esc then an unknown sequence", chars("\x1b\x1b[1;3Ax"), {kEsc, 'x'}},
      {"Esc Down Enter", chars("\x1b\x1b[B\r"), {kEsc, kDown, kEnter}},
      // The keys of this program that begin with an Esc of their own.
      {"Alt-PgUp (raw)", chars("\x1b\x1b[5~"), {kCtrlPgUp}},
      {"Alt-PgDn (curses)", {esc, RawInput::code(KEY_NPAGE)}, {kCtrlPgDn}},
      {"Alt-PgUp (curses)", {esc, RawInput::code(KEY_PPAGE), RawInput::ch('x')}, {kCtrlPgUp, 'x'}},
      {"Down then Esc", chars("\x1b[B\x1b"), {kDown, kEsc}},
  };
  KeyDecoder decoder;
  for (const auto& c : cases) EXPECT_EQ(decodeAll(decoder, c.input), c.keys) << c.name;
}

// A burst holds one key at the front and whatever was typed behind it.
TEST(KeyDecoderTest, TakesOnlyTheFirstKey) {
  KeyDecoder decoder;
  const struct {
    std::string_view bytes;
    int key;
    size_t consumed;
  } cases[] = {
      {"abc", 'a', 1},
      {"\x1b[Ax", kUp, 3},
      {"\x1b[1;5Hq", kCtrlHome, 6},
      {"\x1b\x1bx", kEsc, 1},       // Esc, then Esc x
      {"\x1bx", kEsc, 1},
      {"\x1b\x1b[B", kEsc, 1},      // Esc, then Down
      {"\x1b[1;3Ak", kNoKey, 6},
      {"\x1b[2\x03", kNoKey, 3},    // a control byte cuts a broken sequence
  };
  for (const auto& c : cases) {
    const auto in = chars(c.bytes);
    const DecodedKey d = decoder.decode(in, true);
    EXPECT_EQ(d.key, c.key) << show(c.bytes);
    EXPECT_EQ(d.consumed, c.consumed) << show(c.bytes);
  }
}

TEST(KeyDecoderTest, UnfinishedSequenceAsksForMore) {
  KeyDecoder decoder;
  for (std::string_view bytes : {"\x1b[", "\x1b[5", "\x1b[5;", "\x1b[1;5", "\x1bO", "\x1b[[",
                                  "\x1b\x1b", "\x1b\x1b[5", "\x1b[99"}) {
    const auto in = chars(bytes);
    EXPECT_EQ(decoder.decode(in, true).consumed, 0u) << show(bytes);
    // Nothing more came: the fragment of a sequence goes as nothing (after
    // the Esc typed before it), never as the characters it holds.
    const std::vector<int> keys = decodeAll(decoder, in);
    const bool typed_esc = bytes.starts_with("\x1b\x1b");
    EXPECT_EQ(keys, typed_esc ? std::vector<int>(bytes == "\x1b\x1b" ? 2 : 1, kEsc)
                              : std::vector<int>{})
        << show(bytes);
  }
  // With a curses key behind it, the sequence cannot go on.
  const RawInput in[] = {RawInput::ch(27), RawInput::ch('['), RawInput::code(KEY_UP)};
  EXPECT_EQ(decoder.decode(in, true).consumed, 2u);
}

TEST(KeyDecoderTest, RuntimeCodesOfExtendedKeys) {
  KeyDecoder decoder;
  decoder.addRuntimeCode(0x220, kCtrlHome);
  decoder.addRuntimeCode(0x4000, kCtrlPgUp);
  decoder.addRuntimeCode(KEY_UP, kCtrlPgDn);  // a standard code keeps its meaning
  const struct {
    int code;
    int key;
  } cases[] = {{0x220, kCtrlHome}, {0x4000, kCtrlPgUp}, {KEY_UP, kUp}, {0x221, kNoKey}};
  for (const auto& c : cases) {
    const RawInput in[] = {RawInput::code(c.code)};
    EXPECT_EQ(decoder.decode(in, true).key, c.key) << c.code;
  }
}

TEST(KeyDecoderTest, ExtendedKeyTable) {
  const struct {
    std::string_view capname;
    int key;
  } expected[] = {{"kHOM5", kCtrlHome}, {"kEND5", kCtrlEnd}, {"kPRV5", kCtrlPgUp},
                  {"kNXT5", kCtrlPgDn}, {"kPRV3", kCtrlPgUp}, {"kNXT3", kCtrlPgDn}};
  KeyDecoder decoder;
  for (const auto& e : expected) {
    bool found = false;
    for (const ExtendedKey& k : extendedKeys()) {
      if (k.capname != e.capname) continue;
      found = true;
      EXPECT_EQ(k.key, e.key) << e.capname;
      // The hand-defined sequence decodes to the same key when it arrives raw.
      EXPECT_EQ(decoder.decode(chars(k.sequence), false).key, e.key) << e.capname;
    }
    EXPECT_TRUE(found) << e.capname;
  }
}

}  // namespace
}  // namespace vek
