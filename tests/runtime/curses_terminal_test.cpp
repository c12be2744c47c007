// CursesTerminal on a pseudo-terminal: the bytes it writes, the keys it
// decodes, resizing, suspending, and the terminal left sane by a fatal signal.

#include "runtime/curses/curses_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <locale.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/base/cp437.h"
#include "runtime/base/keys.h"
#include "runtime/curses/narrow_glyphs.h"

namespace vek {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal whose screen side is read by a thread into a buffer, so
// that the terminal under test never blocks on a full pty.
class Pty {
 public:
  Pty(int rows, int cols) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  }
  ~Pty() {
    stopReading();
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    close(slave_);
    close(master_);
  }

  FILE* in() {
    if (!in_) in_ = fdopen(dup(slave_), "r");
    return in_;
  }
  FILE* out() {
    if (!out_) out_ = fdopen(dup(slave_), "w");
    return out_;
  }
  int slave() const { return slave_; }
  int master() const { return master_; }

  void startReading() {
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mu_);
        output_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  void stopReading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  // The terminal goes away, as when its window is closed.
  void hangUp() {
    stopReading();
    close(master_);
    master_ = -1;
  }

  // What the program wrote since the last call, once it has gone quiet.
  std::string takeOutput() {
    size_t last = static_cast<size_t>(-1);
    for (;;) {
      std::this_thread::sleep_for(40ms);
      std::lock_guard<std::mutex> lock(mu_);
      if (output_.size() == last) break;
      last = output_.size();
    }
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(output_, std::string());
  }

  void type(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Changes the window size and tells the program, as the kernel would tell
  // the foreground process of a controlling terminal.
  void resize(int rows, int cols) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
    kill(getpid(), SIGWINCH);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string output_;
};

CellGrid blankGrid(uint8_t attr = 0x17) {
  CellGrid g;
  for (auto& row : g) row.fill(Cell{' ', attr});
  return g;
}

void putText(CellGrid* g, int row, int col, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    (*g)[row - 1][col - 1 + i] = Cell{static_cast<uint8_t>(text[i]), attr};
  }
}

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

// Fails unless `bytes` is well-formed UTF-8 whose only control characters are
// ESC (starting sequences) and the motions curses uses: BS, TAB, LF, CR.
void expectNoRawControls(const std::string& bytes) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const unsigned char c = static_cast<unsigned char>(rest[0]);
    if (c < 0x80) {
      EXPECT_TRUE(c >= 0x20 || c == 0x1b || c == '\b' || c == '\t' || c == '\n' || c == '\r')
          << "raw control byte " << int(c);
      rest.remove_prefix(1);
      continue;
    }
    const int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    ASSERT_NE(len, 0) << "byte " << int(c) << " outside UTF-8";
    ASSERT_GE(rest.size(), size_t(len));
    char32_t cp = c & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
      ASSERT_EQ(rest[i] & 0xC0, 0x80) << "broken UTF-8";
      cp = (cp << 6) | (rest[i] & 0x3F);
    }
    EXPECT_FALSE(cp >= 0x80 && cp < 0xA0) << "C1 control " << int(cp);
    rest.remove_prefix(len);
  }
}

// The terminal takes its character set from the locale of the environment.
void useLocale(const char* name) { setenv("LC_ALL", name, 1); }

bool localeInstalled(const char* name) {
  locale_t l = newlocale(LC_CTYPE_MASK, name, nullptr);
  if (l == nullptr) return false;
  freelocale(l);
  return true;
}

class CursesTerminalTest : public ::testing::Test {
 protected:
  void start(const char* term = "xterm-256color", int rows = 25, int cols = 80,
             const char* locale = "C.UTF-8") {
    useLocale(locale);
    pty_ = std::make_unique<Pty>(rows, cols);
    pty_->startReading();
    terminal_ = std::make_unique<CursesTerminal>(pty_->in(), pty_->out(), term);
  }
  void TearDown() override {
    terminal_.reset();
    pty_.reset();
    useLocale("C.UTF-8");
  }

  std::unique_ptr<Pty> pty_;
  std::unique_ptr<CursesTerminal> terminal_;
};

TEST_F(CursesTerminalTest, EveryByteIsDrawnAsItsGlyph) {
  start();
  CellGrid g = blankGrid();
  for (int b = 0; b < 256; ++b) g[b / 64][b % 64] = Cell{static_cast<uint8_t>(b), 0x1F};
  terminal_->present(g, CursorState{});
  const std::string out = pty_->takeOutput();
  expectNoRawControls(out);
  for (int b : {0x01, 0x07, 0x0A, 0x0D, 0x10, 0x1B, 0x7F, 0x9B, 0xB0, 0xC9, 0xDB, 0xFF}) {
    std::string glyph;
    appendUtf8(cp437ToUnicode(static_cast<uint8_t>(b)), &glyph);
    EXPECT_TRUE(contains(out, glyph)) << "byte " << b;
  }
}

// True when `text` is written while the line-drawing set is chosen (after
// smacs, ESC ( 0, and before rmacs, ESC ( B).
bool inLineDrawing(const std::string& out, std::string_view text) {
  const size_t at = out.find(text);
  if (at == std::string::npos) return false;
  const size_t on = out.rfind("\x1b(0", at), off = out.rfind("\x1b(B", at);
  return on != std::string::npos && (off == std::string::npos || off < on);
}

// Where the locale's set is not UTF-8, the bytes written are of that set
// alone, and frames come out in the terminal's line-drawing set.
TEST_F(CursesTerminalTest, ANarrowLocaleGetsItsOwnCharactersAndLineDrawing) {
  std::string missing;
  for (const char* locale : {"en_US.ISO-8859-1", "C"}) {
    SCOPED_TRACE(locale);
    if (!localeInstalled(locale)) {
      missing += std::string(missing.empty() ? "" : ", ") + locale;
      continue;
    }
    const bool latin1 = std::string_view(locale) != "C";
    start("xterm-256color", 25, 80, locale);
    CellGrid g = blankGrid();
    // Every byte with a blank after it, so that no two bytes above 127 meet.
    for (int b = 0; b < 256; ++b) g[1 + b / 40][(b % 40) * 2] = Cell{static_cast<uint8_t>(b), 0x1F};
    const uint8_t frame[] = {0xC9, 0xCD, 0xCD, 0xBB};
    for (int i = 0; i < 4; ++i) g[20][i] = Cell{frame[i], 0x17};
    terminal_->present(g, CursorState{});
    const std::string out = pty_->takeOutput();
    for (size_t i = 0; i < out.size(); ++i) {
      const auto byte = static_cast<unsigned char>(out[i]);
      if (byte < 0x80) continue;
      ASSERT_TRUE(latin1) << "a byte outside ASCII: " << int(byte);
      ASSERT_GE(byte, 0xA0) << "a C1 control byte " << int(byte);
      const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
      ASSERT_FALSE(next >= 0x80 && next < 0xC0) << "a UTF-8 sequence at " << i;
    }
    EXPECT_TRUE(inLineDrawing(out, "lqqk")) << "the frame is not in the line-drawing set";
    if (latin1) {
      EXPECT_TRUE(contains(out, "\xe9")) << "no é";
      EXPECT_TRUE(contains(out, "\xb0")) << "no °";
    }
    terminal_.reset();
    pty_.reset();
  }
  // What ran stands; the case is told as skipped so the missing locale shows.
  if (!missing.empty()) GTEST_SKIP() << "the locale " << missing << " is not installed (tools/setup.sh makes it)";
}

// The characters a terminal shows for `out`, in order, each with whether the
// line-drawing set was chosen for it: escape sequences are taken out, and the
// set follows both ways of choosing it (ESC ( 0 for G0 as xterm does; ESC ) 0
// for G1 with SO and SI as the Linux console does). Blanks are left out.
std::vector<std::pair<char, bool>> shownCharacters(const std::string& out) {
  std::vector<std::pair<char, bool>> shown;
  bool g0Lines = false, g1Lines = false, shifted = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\x1b' && i + 1 < out.size()) {
      const char kind = out[++i];
      if (kind == '[') {
        while (i + 1 < out.size() && !(out[i + 1] >= 0x40 && out[i + 1] <= 0x7E)) ++i;
        ++i;
      } else if ((kind == '(' || kind == ')') && i + 1 < out.size()) {
        (kind == '(' ? g0Lines : g1Lines) = out[++i] == '0';
      }
      continue;
    }
    if (c == '\x0e' || c == '\x0f') shifted = c == '\x0e';
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') continue;
    shown.emplace_back(c, shifted ? g1Lines : g0Lines);
  }
  return shown;
}

bool inLatin1(char32_t cp) { return cp <= 0xFF; }
bool inAscii(char32_t cp) { return cp <= 0x7F; }

// Every glyph that the narrow table draws with the line-drawing set reaches
// the terminal as that very line-drawing character, not as its letter or a
// stand-in, on a terminal whose set has them all (the Linux console's).
TEST_F(CursesTerminalTest, EveryLineDrawingGlyphOfTheNarrowTableDrawsAsItsOwnCharacter) {
  std::string missing;
  for (const char* locale : {"C", "en_US.ISO-8859-1"}) {
    SCOPED_TRACE(locale);
    if (!localeInstalled(locale)) {
      missing = locale;
      continue;
    }
    bool (*inCharset)(char32_t) = std::string_view(locale) == "C" ? inAscii : inLatin1;
    start("linux", 25, 80, locale);
    // Each glyph of the set between two X, row by row, so that every one is
    // told apart however curses moves between them.
    CellGrid g = blankGrid(0x07);
    std::vector<std::pair<char, bool>> expected;
    int at = 0;
    for (int b = 0; b < 256; ++b) {
      const NarrowGlyph narrow = narrowGlyph(static_cast<uint8_t>(b), inCharset);
      if (!narrow.line_drawing) continue;
      for (uint8_t cell : {uint8_t{'X'}, static_cast<uint8_t>(b)}) {
        g[at / kCols][at % kCols] = Cell{cell, 0x07};
        ++at;
      }
      expected.emplace_back('X', false);
      expected.emplace_back(static_cast<char>(narrow.ch), true);
    }
    ASSERT_GT(expected.size(), 2u * 48);  // at least every frame, shade and block
    terminal_->present(g, CursorState{});
    EXPECT_EQ(shownCharacters(pty_->takeOutput()), expected);
    terminal_.reset();
    pty_.reset();
  }
  if (!missing.empty()) GTEST_SKIP() << "the locale " << missing << " is not installed (tools/setup.sh makes it)";
}

TEST_F(CursesTerminalTest, SendsOnlyWhatChanged) {
  start();
  CellGrid g = blankGrid();
  putText(&g, 6, 11, " APPOINTMENTS ", 0x70);
  terminal_->present(g, CursorState{});
  const std::string first = pty_->takeOutput();
  EXPECT_TRUE(contains(first, " APPOINTMENTS "));

  terminal_->present(g, CursorState{});
  EXPECT_EQ(pty_->takeOutput(), "");

  g[24][70] = Cell{'7', 0x17};
  terminal_->present(g, CursorState{});
  const std::string one = pty_->takeOutput();
  EXPECT_TRUE(contains(one, "7"));
  // A motion, two colours, the character and the reset curses ends each
  // update with: some thirty bytes.
  EXPECT_LE(one.size(), 40u) << one;
}

TEST_F(CursesTerminalTest, PcColoursOnTheWire) {
  start();
  CellGrid g = blankGrid(0x07);
  terminal_->present(g, CursorState{});
  pty_->takeOutput();
  const struct {
    uint8_t attr;
    std::string_view fg, bg;
  } cases[] = {
      {0x1E, "\x1b[93m", "\x1b[44m"},  // yellow on blue
      {0x4A, "\x1b[92m", "\x1b[41m"},  // bright green on red
      {0x36, "\x1b[33m", "\x1b[46m"},  // brown on cyan
  };
  for (const auto& c : cases) {
    g[0][0] = Cell{'X', c.attr};
    terminal_->present(g, CursorState{});
    const std::string out = pty_->takeOutput();
    EXPECT_TRUE(contains(out, c.fg)) << int(c.attr);
    EXPECT_TRUE(contains(out, c.bg)) << int(c.attr);
  }
  g[0][0] = Cell{'B', 0x87};
  terminal_->present(g, CursorState{});
  const std::string blink = pty_->takeOutput();
  EXPECT_TRUE(contains(blink, "\x1b[5m") || contains(blink, "\x1b[0;5m")) << blink;
}

TEST_F(CursesTerminalTest, CursorFollowsCursorState) {
  start();
  CellGrid g = blankGrid();
  terminal_->present(g, CursorState{});
  const std::string hidden = pty_->takeOutput();
  EXPECT_TRUE(contains(hidden, "\x1b[?25l"));
  terminal_->present(g, CursorState{true, 12, 34});
  const std::string shown = pty_->takeOutput();
  EXPECT_TRUE(contains(shown, "\x1b[?25h"));
  EXPECT_TRUE(contains(shown, "\x1b[12;34H")) << shown;

  terminal_->setCursorShape(0, 13);
  EXPECT_EQ(pty_->takeOutput(), "\x1b[1 q");
  terminal_->setCursorShape(0, 13);
  EXPECT_EQ(pty_->takeOutput(), "");
  terminal_->setCursorShape(12, 13);
  EXPECT_EQ(pty_->takeOutput(), "\x1b[3 q");
}

TEST(CursesTerminalPure, MapPcAttribute) {
  const struct {
    uint8_t attr;
    int colours;
    CursesColour expected;
  } cases[] = {
      {0x07, 256, {7, 0, false, false, false}},
      {0x17, 256, {7, 4, false, false, false}},   // PC blue is curses 4
      {0x41, 256, {4, 1, false, false, false}},   // PC red is curses 1
      {0x0E, 256, {11, 0, false, false, false}},  // yellow: bright brown
      {0x0E, 8, {3, 0, true, false, false}},      // 8 colours: bold brown
      {0x6F, 16, {15, 3, false, false, false}},
      {0x9C, 256, {9, 4, false, true, false}},    // blink, blue background
      {0xF0, 8, {0, 7, false, true, false}},
      {0x70, 0, {7, 0, false, false, true}},      // no colours: reverse
      {0x0F, 0, {7, 0, true, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapPcAttribute(c.attr, c.colours), c.expected)
        << "attr " << int(c.attr) << " colours " << c.colours;
  }
}

TEST(CursesTerminalPure, CursorShapeStyle) {
  const struct {
    int start, end, style;
  } cases[] = {{6, 7, 3}, {12, 13, 3}, {10, 13, 3}, {11, 12, 3}, {0, 13, 1},
               {4, 13, 1}, {0, 7, 1},  {0x20, 0, 0}, {7, 6, 0},  {0, 31, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(cursorShapeStyle(c.start, c.end), c.style) << c.start << "-" << c.end;
  }
}

// Keys as each supported terminal type sends them, through curses and the
// decoder: what the description defines, and what it does not.
class KeysUnderTerm : public CursesTerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeysUnderTerm, DecodesTheKeysOfTheTerminal) {
  start(GetParam());
  const struct {
    std::string_view bytes;
    int key;
  } cases[] = {
      {"a", 'a'},                 {"~", '~'},                 {"\r", kEnter},
      {"\n", kEnter},             {"\x7f", kBackspace},       {"\b", kBackspace},
      {"\t", kTab},               {"\x1b[Z", kShiftTab},      {"\x1b[A", kUp},
      {"\x1bOA", kUp},            {"\x1b[B", kDown},          {"\x1bOD", kLeft},
      {"\x1b[C", kRight},         {"\x1b[1~", kHome},         {"\x1bOH", kHome},
      {"\x1b[4~", kEnd},          {"\x1b[F", kEnd},           {"\x1b[5~", kPgUp},
      {"\x1b[6~", kPgDn},         {"\x1b[2~", kIns},          {"\x1b[3~", kDel},
      {"\x1b[1;5H", kCtrlHome},   {"\x1b[1;5F", kCtrlEnd},    {"\x1b[5;5~", kCtrlPgUp},
      {"\x1b[6;5~", kCtrlPgDn},   {"\x1b[5;3~", kCtrlPgUp},   {"\x1b[6;3~", kCtrlPgDn},
      {"\x1b\x1b[5~", kCtrlPgUp}, {"\x1b\x1b[6~", kCtrlPgDn}, {"\x1bOP", kF1},
      {"\x1bOS", kF4},            {"\x1b[11~", kF1},          {"\x1b[15~", kF5},
      {"\x1b[17~", kF6},          {"\x1b[21~", kF10},         {"\x1b[[A", kF1},
  };
  for (const auto& c : cases) {
    pty_->type(c.bytes);
    std::string shown;
    for (char ch : c.bytes) shown += ch == '\x1b' ? std::string("ESC") : std::string(1, ch);
    EXPECT_EQ(terminal_->readKey(1000), c.key) << shown;
    EXPECT_EQ(terminal_->readKey(0), kNoKey) << "left over after " << shown;
  }
}

TEST_P(KeysUnderTerm, IgnoresWhatIsNoKey) {
  start(GetParam());
  // Ctrl-C, Alt-Up, Shift-PgUp, F12 and a non-ASCII letter, then a real key.
  pty_->type("\x03\x1b[1;3A\x1b[5;2~\x1b[24~\xc3\xa9q");
  EXPECT_EQ(terminal_->readKey(1000), 'q');
}

INSTANTIATE_TEST_SUITE_P(Terms, KeysUnderTerm,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen", "linux"),
                         [](const auto& param_info) {
                           std::string name = param_info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST_F(CursesTerminalTest, EscAloneAnswersAtOnce) {
  start();
  pty_->type("\x1b");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(terminal_->readKey(2000), kEsc);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

TEST_F(CursesTerminalTest, TimeoutAndKeyWaiting) {
  start();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(terminal_->readKey(60), kNoKey);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 55ms);
  EXPECT_FALSE(terminal_->keyWaiting());

  pty_->type("\x1b[6~x");
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(terminal_->keyWaiting());
  EXPECT_TRUE(terminal_->keyWaiting());  // asking twice takes nothing away
  EXPECT_EQ(terminal_->readKey(0), kPgDn);
  EXPECT_EQ(terminal_->readKey(0), 'x');
  EXPECT_FALSE(terminal_->keyWaiting());
}

TEST_F(CursesTerminalTest, ATerminalThatHasGoneEndsTheWaitForAKey) {
  start();
  terminal_->present(blankGrid(), CursorState{});
  pty_->takeOutput();
  // As under nohup: no signal will end the program.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &saved);
  pty_->hangUp();
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(terminal_->readKey(-1), TerminalHungUp);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  sigaction(SIGHUP, &saved, nullptr);
}

TEST_F(CursesTerminalTest, TooSmallThenLargeAgain) {
  start();
  CellGrid g = blankGrid();
  putText(&g, 1, 33, "M A I N   M E N U", 0x0F);
  terminal_->present(g, CursorState{});
  pty_->takeOutput();

  pty_->resize(20, 60);
  EXPECT_EQ(terminal_->readKey(100), kNoKey);
  const std::string message = pty_->takeOutput();
  EXPECT_TRUE(contains(message, "needs a terminal of at least 80 x 25")) << message;
  EXPECT_TRUE(contains(message, "60 x 20. Please enlarge it.")) << message;

  // Keys typed at the message are dropped; presenting meanwhile draws nothing.
  pty_->type("xy\r");
  EXPECT_EQ(terminal_->readKey(100), kNoKey);
  putText(&g, 24, 2, "Appointments Scheduler Calendar", 0x0E);
  terminal_->present(g, CursorState{});
  EXPECT_EQ(pty_->takeOutput(), "");

  pty_->resize(30, 100);
  EXPECT_EQ(terminal_->readKey(100), kNoKey);
  const std::string repainted = pty_->takeOutput();
  EXPECT_TRUE(contains(repainted, "M A I N   M E N U"));
  EXPECT_TRUE(contains(repainted, "Appointments Scheduler Calendar"));
  pty_->type("z");
  EXPECT_EQ(terminal_->readKey(1000), 'z');
}

TEST_F(CursesTerminalTest, StartsTooSmall) {
  start("xterm-256color", 24, 80);
  EXPECT_TRUE(contains(pty_->takeOutput(), "this one is 80 x 24"));
}

TEST_F(CursesTerminalTest, SuspendGivesBackAndResumeRepaints) {
  start();
  CellGrid g = blankGrid();
  putText(&g, 6, 34, "   PATIENTS   ", 0x70);
  terminal_->present(g, CursorState{});
  terminal_->setCursorShape(0, 13);
  pty_->takeOutput();

  terminal_->suspend();
  const std::string left = pty_->takeOutput();
  EXPECT_TRUE(contains(left, "\x1b[?1049l"));  // left the alternate screen
  EXPECT_TRUE(contains(left, "\x1b[?25h"));    // cursor shown
  EXPECT_TRUE(contains(left, "\x1b[2 q"));     // cursor shape reset
  termios mode;
  ASSERT_EQ(tcgetattr(pty_->slave(), &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ECHO);

  // While suspended, presenting writes nothing and reading takes nothing.
  terminal_->present(g, CursorState{});
  EXPECT_EQ(pty_->takeOutput(), "");
  pty_->type("k");
  EXPECT_EQ(terminal_->readKey(50), kNoKey);

  terminal_->resume();
  const std::string back = pty_->takeOutput();
  EXPECT_TRUE(contains(back, "\x1b[?1049h"));
  EXPECT_TRUE(contains(back, "   PATIENTS   "));
  EXPECT_TRUE(contains(back, "\x1b[1 q"));
  ASSERT_EQ(tcgetattr(pty_->slave(), &mode), 0);
  EXPECT_FALSE(mode.c_lflag & ICANON);
  EXPECT_EQ(terminal_->readKey(1000), 'k');
}

// The notice on row 24 stays on the screen that the next program gets.
TEST_F(CursesTerminalTest, HandOverLeavesTheMessageLineOnTheNormalScreen) {
  start();
  CellGrid g = blankGrid();
  putText(&g, 6, 11, " APPOINTMENTS ", 0x70);
  for (auto& cell : g[23]) cell = Cell{' ', 0x0E};
  putText(&g, 24, 31, "Loading INSURANCE", 0x0E);
  putText(&g, 24, 49, "...", 0x0E);
  terminal_->present(g, CursorState{});
  pty_->takeOutput();

  terminal_->handOver();
  const std::string out = pty_->takeOutput();
  const size_t left = out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos) << "the alternate screen was not left";
  const std::string after = out.substr(left);
  const size_t row24 = after.find("\x1b[24;1H");
  ASSERT_NE(row24, std::string::npos) << after;
  EXPECT_TRUE(contains(after.substr(row24), std::string(30, ' ') + "Loading INSURANCE ...")) << after;
  EXPECT_TRUE(contains(after, "\x1b[93m")) << "not in yellow";
  EXPECT_FALSE(contains(after, "APPOINTMENTS"));
  EXPECT_TRUE(after.ends_with("\x1b[1;1H")) << "the cursor is not left at the top";
  termios mode;
  ASSERT_EQ(tcgetattr(pty_->slave(), &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON);

  terminal_->resume();
  EXPECT_TRUE(contains(pty_->takeOutput(), " APPOINTMENTS "));
}

// A type curses does not know, or one that cannot place the cursor, is
// refused before anything is written, the terminal's mode as it was.
TEST(CursesTerminalStart, TerminalTypesThatCannotDoTheJob) {
  for (const char* type : {"no-such-terminal-type", "dumb"}) {
    Pty pty(25, 80);
    pty.startReading();
    try {
      CursesTerminal terminal(pty.in(), pty.out(), type);
      ADD_FAILURE() << type << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(contains(e.what(), std::string("terminal type \"") + type + "\"")) << e.what();
      EXPECT_TRUE(contains(e.what(), "Set TERM")) << e.what();
    }
    EXPECT_EQ(pty.takeOutput(), "") << type;
    termios mode;
    ASSERT_EQ(tcgetattr(pty.slave(), &mode), 0);
    EXPECT_TRUE((mode.c_lflag & ICANON) && (mode.c_lflag & ECHO)) << type;
  }
}

// A child process takes the pty and is killed; the terminal must come back
// in its normal mode and the child must die of that very signal.
struct SignalCase {
  int sig;
  bool suspended;
};

class FatalSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(FatalSignal, RestoresTheTerminalAndDiesOfTheSignal) {
  const SignalCase c = GetParam();
  Pty pty(25, 80);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  FILE* in = pty.in();
  FILE* out = pty.out();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(pty.master());
    {
      CursesTerminal terminal(in, out, "xterm-256color");
      terminal.present(blankGrid(), CursorState{});
      terminal.setCursorShape(0, 13);
      if (c.suspended) terminal.suspend();
      if (write(ready[1], "r", 1) != 1) _exit(2);
      for (;;) pause();
    }
  }
  close(ready[1]);
  pty.startReading();
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  close(ready[0]);
  pty.takeOutput();

  kill(child, c.sig);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), c.sig);

  const std::string last = pty.takeOutput();
  if (c.suspended) {
    EXPECT_EQ(last, "");
  } else {
    EXPECT_TRUE(contains(last, "\x1b[?1049l"));
    EXPECT_TRUE(contains(last, "\x1b[?25h"));
    EXPECT_TRUE(contains(last, "\x1b[0m") || contains(last, "\x1b[m"));
    EXPECT_TRUE(contains(last, "\x1b[2 q"));  // cursor shape back to the terminal's
  }
  termios mode;
  ASSERT_EQ(tcgetattr(pty.slave(), &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ECHO);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         ::testing::Values(SignalCase{SIGINT, false}, SignalCase{SIGTERM, false},
                                           SignalCase{SIGHUP, false}, SignalCase{SIGINT, true}),
                         [](const auto& param_info) {
                           return std::string(strsignal(param_info.param.sig)).substr(0, 4) +
                                  (param_info.param.suspended ? "_suspended" : "") + std::to_string(param_info.index);
                         });

}  // namespace
}  // namespace vek
