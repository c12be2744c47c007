// CursesTerminal: the PC screen on a curses terminal.

#include "runtime/curses/curses_terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <cstring>
#include <stdexcept>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "runtime/base/cp437.h"
#include "runtime/base/keys.h"
#include "runtime/screen/message_line.h"
#include "runtime/curses/narrow_glyphs.h"
#include "runtime/curses/terminal_signals.h"

namespace vek {

namespace {

// Long enough for an escape sequence to arrive whole, short enough that a
// lone Esc answers at once.
constexpr int kEscDelayMs = 25;

// define_key() codes for the extended keys a terminal description lacks;
// well above the codes curses hands out itself (it stores them in 16 bits).
constexpr int kFirstPrivateKeyCode = 0x4000;

// Colour pairs are indexed by curses foreground (0-15) * 8 + background (0-7).
constexpr int kPairSlots = 16 * 8;

constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

CursesTerminal* g_live = nullptr;  // the terminal to give back at exit

void restoreAtExit() {
  if (g_live != nullptr) g_live->restoreForExit();
}

// The character type comes from the environment, as the terminal's user set
// it: a terminal shows the characters of its locale's set and no others.
// True when that set is UTF-8. The other categories stay "C": the program's
// texts, dates and numbers have fixed formats that no locale may change.
bool useLocaleCharset() {
  setlocale(LC_CTYPE, "");
  return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

bool inLocaleCharset(char32_t cp) {
  char bytes[MB_LEN_MAX];
  mbstate_t state{};
  return wcrtomb(bytes, static_cast<wchar_t>(cp), &state) != static_cast<size_t>(-1);
}

std::string capability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return "";
  return s;
}

// Removes terminfo padding ("$<5>", "$<2/>"): delays that an emulator does
// not need, and that tputs would turn into NUL bytes.
std::string withoutPadding(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      size_t close = s.find('>', i);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

cchar_t toCursesCell(const CursesGlyph& glyph, const CursesColour& colour, short pair) {
  attr_t attrs = glyph.attrs;
  if (colour.bold) attrs |= A_BOLD;
  if (colour.blink) attrs |= A_BLINK;
  if (colour.reverse) attrs |= A_REVERSE;
  const wchar_t text[2] = {glyph.ch, L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  return cc;
}

bool terminalCanDoTheJob(const char* term, int fd);  // at the end of the file

bool inputHungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

CursesColour mapPcAttribute(uint8_t attr, int colours) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  CursesColour c;
  c.blink = (attr & 0x80) != 0;
  if (colours < 8) {
    c.bold = (fg & 8) != 0;
    c.reverse = bg != 0;
    return c;
  }
  c.bg = kPcToCurses[bg];
  c.fg = kPcToCurses[fg & 7];
  if (fg & 8) {
    if (colours >= 16) {
      c.fg = static_cast<short>(c.fg + 8);
    } else {
      c.bold = true;
    }
  }
  return c;
}

int cursorShapeStyle(int start, int end) {
  if ((start & 0x20) != 0 || start > end) return 0;
  start = std::clamp(start, 0, 13);
  end = std::clamp(end, 0, 13);
  return end - start + 1 > 7 ? 1 : 3;
}

std::string tooSmallMessage(int cols, int rows) {
  return "VEK_MNU needs a terminal of at least 80 x 25 - this one is " + std::to_string(cols) +
         " x " + std::to_string(rows) + ". Please enlarge it.";
}

CursesTerminal::CursesTerminal(FILE* in, FILE* out, const char* term)
    : in_(in), out_(out), outFd_(fileno(out)) {
  unicode_ = useLocaleCharset();
  // Before curses starts, so that it leaves SIGINT, SIGTERM and SIGHUP to us.
  installTerminalSignalHandlers();
  static const bool at_exit_registered = (std::atexit(restoreAtExit), true);
  (void)at_exit_registered;
  startScreen(term);
  g_live = this;
}

CursesTerminal::~CursesTerminal() {
  restoreForExit();
  set_term(screen_);
  delscreen(screen_);
  if (g_live == this) g_live = nullptr;
}

void CursesTerminal::startScreen(const char* term) {
  termios shell_mode;
  const bool have_shell_mode = tcgetattr(outFd_, &shell_mode) == 0;
  // The size comes from the terminal itself, also after a resize, not from
  // LINES and COLUMNS left in the environment.
  use_env(TRUE);
  use_tioctl(TRUE);
  // newterm() would keep memory behind after failing on an unknown type.
  if (terminalCanDoTheJob(term, outFd_)) screen_ = newterm(term, out_, in_);
  if (screen_ == nullptr) {
    throw std::runtime_error(std::string("VEK_MNU cannot work with the terminal type \"") +
                             (term != nullptr ? term : "") +
                             "\": it is unknown here or cannot place the cursor. Set TERM to "
                             "the terminal's type.");
  }
  set_term(screen_);
  chooseGlyphs();
  // Raw rather than cbreak: Ctrl-C, Ctrl-S and Ctrl-Z arrive as keys (and are
  // ignored) instead of stopping the program behind the user's back.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  // Draw every update whole; waiting keys must not hold back the screen.
  typeahead(-1);
  leaveok(stdscr, TRUE);
  scrollok(stdscr, FALSE);

  pairs_.assign(kPairSlots, -1);
  if (has_colors()) {
    start_color();
    // Pair 0 keeps the terminal's own colours, so that the reset curses
    // sends after every update stays short; every PC colour gets a pair of
    // its own. Where 8 colours come with 64 pairs, one of the 64
    // combinations (the last one used) falls back to the terminal's colours.
    if (use_default_colors() != OK) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    colours_ = COLORS;
  }
  setShape_ = capability("Ss");
  resetShape_ = capability("Se");
  registerExtendedKeys();
  if (have_shell_mode) {
    shellMode_ = shell_mode;
    haveShellMode_ = true;
  }
  armSignals();
  checkSize();
  if (tooSmall_) drawTooSmall();
}

// Which curses character draws each code page 437 byte. Only after newterm():
// the line-drawing characters come from the terminal's description.
void CursesTerminal::chooseGlyphs() {
  for (int b = 0; b < 256; ++b) {
    CursesGlyph& glyph = glyphs_[static_cast<size_t>(b)];
    if (unicode_) {
      glyph = {static_cast<wchar_t>(cp437ToUnicode(static_cast<uint8_t>(b))), A_NORMAL};
      continue;
    }
    const NarrowGlyph narrow = narrowGlyph(static_cast<uint8_t>(b), inLocaleCharset);
    glyph = {static_cast<wchar_t>(narrow.ch), A_NORMAL};
    if (!narrow.line_drawing) continue;
    // Curses' own ACS character: the terminal's line-drawing letter, or the
    // ASCII stand-in where its description has none.
    wchar_t text[CCHARW_MAX] = {};
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (getcchar(NCURSES_WACS(narrow.ch), text, &attrs, &pair, nullptr) == OK && text[0] != 0) {
      glyph = {text[0], attrs & A_ALTCHARSET};
    } else {
      glyph = {static_cast<wchar_t>(asciiGlyph(static_cast<uint8_t>(b))), A_NORMAL};
    }
  }
}

void CursesTerminal::registerExtendedKeys() {
  int next_code = kFirstPrivateKeyCode;
  for (const ExtendedKey& e : extendedKeys()) {
    const std::string described = capability(e.capname);
    if (!described.empty()) {
      int code = key_defined(described.c_str());
      if (code > 0) decoder_.addRuntimeCode(code, e.key);
    }
    int code = key_defined(e.sequence);
    if (code == 0 && define_key(e.sequence, next_code) == OK) code = next_code++;
    if (code > 0) decoder_.addRuntimeCode(code, e.key);
  }
  for (const SequenceKey& e : knownSequences()) {
    const int code = key_defined(std::string(e.sequence).c_str());
    if (code > 0) decoder_.addRuntimeCode(code, e.key);
  }
}

void CursesTerminal::armSignals() {
  if (!haveShellMode_) return;
  std::string reset;
  for (const char* cap : {"sgr0", "cnorm", "rmkx"}) reset += withoutPadding(capability(cap));
  if (sentShapeStyle_ != 0) reset += withoutPadding(resetShape_);
  reset += withoutPadding(capability("rmcup"));
  armTerminalRestore(outFd_, shellMode_, reset);
}

short CursesTerminal::pairFor(short fg, short bg) {
  const int slot = fg * 8 + bg;
  if (pairs_[slot] >= 0) return pairs_[slot];
  if (nextPair_ < COLOR_PAIRS && init_pair(nextPair_, fg, bg) == OK) {
    pairs_[slot] = nextPair_++;
    return pairs_[slot];
  }
  // Out of pairs: the same colours without brightness, else the normal pair.
  return fg >= 8 ? pairFor(static_cast<short>(fg - 8), bg) : 0;
}

void CursesTerminal::writeCells(const CellGrid& cells, bool all) {
  cchar_t run[kCols];
  for (int r = 0; r < kRows; ++r) {
    int c = 0;
    while (c < kCols) {
      if (!all && cells[r][c] == shown_[r][c]) {
        ++c;
        continue;
      }
      const int start = c;
      int n = 0;
      while (c < kCols && (all || cells[r][c] != shown_[r][c])) {
        const CursesColour colour = mapPcAttribute(cells[r][c].attr, colours_);
        const short pair = colours_ >= 8 ? pairFor(colour.fg, colour.bg) : 0;
        run[n++] = toCursesCell(glyphs_[cells[r][c].ch], colour, pair);
        ++c;
      }
      mvwadd_wchnstr(stdscr, r, start, run, n);
    }
  }
}

void CursesTerminal::applyCursor() {
  const int visibility = cursor_.visible ? 1 : 0;
  if (visibility != cursVisibility_) {
    curs_set(visibility);
    cursVisibility_ = visibility;
  }
  if (cursor_.visible) {
    leaveok(stdscr, FALSE);
    wmove(stdscr, std::clamp(cursor_.row, 1, kRows) - 1, std::clamp(cursor_.col, 1, kCols) - 1);
  } else {
    leaveok(stdscr, TRUE);
  }
}

void CursesTerminal::present(const CellGrid& cells, const CursorState& cursor) {
  set_term(screen_);
  if (!suspended_ && !tooSmall_) writeCells(cells, !haveGrid_);
  shown_ = cells;
  haveGrid_ = true;
  cursor_ = cursor;
  if (suspended_ || tooSmall_) return;
  applyCursor();
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesTerminal::repaintAll() {
  werase(stdscr);
  if (haveGrid_) writeCells(shown_, true);
  cursVisibility_ = -1;
  applyCursor();
  clearok(curscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesTerminal::drawTooSmall() {
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  const auto lines = wrapWords(tooSmallMessage(COLS, LINES), static_cast<size_t>(COLS));
  for (int i = 0; i < static_cast<int>(lines.size()) && i < LINES; ++i) {
    mvwaddnstr(stdscr, i, 0, lines[i].c_str(), COLS);
  }
  if (cursVisibility_ != 0) {
    curs_set(0);
    cursVisibility_ = 0;
  }
  leaveok(stdscr, TRUE);
  clearok(curscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesTerminal::checkSize() { tooSmall_ = LINES < kRows || COLS < kCols; }

void CursesTerminal::onResize() {
  checkSize();
  if (tooSmall_) {
    drawTooSmall();
  } else {
    repaintAll();
  }
}

bool CursesTerminal::readRaw(int timeout_ms, RawInput* out) {
  wtimeout(stdscr, timeout_ms < 0 ? -1 : timeout_ms);
  wint_t wc = 0;
  const int rc = wget_wch(stdscr, &wc);
  if (rc == ERR) return false;
  *out = rc == KEY_CODE_YES ? RawInput::code(static_cast<int>(wc))
                            : RawInput::ch(static_cast<int>(wc));
  return true;
}

// Reads what is already there behind an Esc, so that a whole escape
// sequence reaches the decoder at once.
void CursesTerminal::drainAvailable() {
  RawInput in;
  for (int i = 0; i < 16 && readRaw(0, &in); ++i) {
    if (in.kind == RawInput::kKeyCode && in.value == KEY_RESIZE) {
      onResize();
      continue;
    }
    if (!tooSmall_) pending_.push_back(in);
  }
}

int CursesTerminal::decodePending() {
  if (pending_.front() == RawInput::ch(27)) drainAvailable();
  if (pending_.empty()) return kNoKey;
  std::vector<RawInput> input(pending_.begin(), pending_.end());
  DecodedKey d = decoder_.decode(input, true);
  if (d.consumed == 0) {
    RawInput in;
    if (readRaw(kEscDelayMs, &in)) {
      pending_.push_back(in);
      drainAvailable();
    }
    input.assign(pending_.begin(), pending_.end());
    d = decoder_.decode(input, false);
  }
  pending_.erase(pending_.begin(),
                 pending_.begin() + static_cast<long>(std::min(d.consumed, pending_.size())));
  return d.key;
}

int CursesTerminal::readKey(int timeout_ms) {
  if (int sig = pendingStopSignal()) throw StopSignalReceived{sig};
  set_term(screen_);
  if (peeked_ != kNoKey) {
    const int key = peeked_;
    peeked_ = kNoKey;
    return key;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  auto remaining = [&] {
    if (timeout_ms < 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long>(left.count(), 0));
  };
  if (suspended_) {
    // Keys wait for resume(); curses must not take the terminal back now.
    poll(nullptr, 0, remaining());
    return kNoKey;
  }
  for (;;) {
    while (!pending_.empty()) {
      const int key = decodePending();
      if (key != kNoKey) return key;
    }
    const int wait = remaining();
    const auto asked = Clock::now();
    RawInput in;
    if (!readRaw(wait, &in)) {
      if (int sig = pendingStopSignal()) throw StopSignalReceived{sig};
      if (timeout_ms >= 0 && Clock::now() >= deadline) return kNoKey;
      // An early empty return is a signal, or input that has gone for good.
      // The second happens when the hangup signal is ignored (nohup) and the
      // terminal closes: no key can come again, so the program must end.
      if (Clock::now() - asked < std::chrono::milliseconds(5) && inputHungUp(fileno(in_)))
        throw TerminalHungUp{};
      continue;
    }
    if (in.kind == RawInput::kKeyCode && in.value == KEY_RESIZE) {
      onResize();
      continue;
    }
    if (tooSmall_) continue;  // the user cannot see what the key would do
    pending_.push_back(in);
  }
}

int CursesTerminal::stopSignal() { return pendingStopSignal(); }

bool CursesTerminal::keyWaiting() {
  if (peeked_ == kNoKey) peeked_ = readKey(0);
  return peeked_ != kNoKey;
}

void CursesTerminal::beep() {
  if (suspended_) return;
  set_term(screen_);
  ::beep();
}

void CursesTerminal::suspend() {
  if (suspended_) return;
  set_term(screen_);
  if (sentShapeStyle_ != 0 && !resetShape_.empty()) writeRaw(withoutPadding(resetShape_));
  sentShapeStyle_ = 0;
  endwin();
  disarmTerminalRestore();
  suspended_ = true;
}

void CursesTerminal::resume() {
  if (!suspended_) return;
  set_term(screen_);
  // The program that ran meanwhile may have changed the terminal's normal
  // mode or its size.
  termios shell_mode;
  if (tcgetattr(outFd_, &shell_mode) == 0) {
    shellMode_ = shell_mode;
    haveShellMode_ = true;
  }
  winsize ws;
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS)) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  armSignals();
  suspended_ = false;
  onResize();
  applyCursorShape();
}

void CursesTerminal::handOver() {
  if (suspended_) return;
  set_term(screen_);
  const bool shows_screen = haveGrid_ && !tooSmall_;
  suspend();
  if (shows_screen) writeRaw(messageLineAsPlainOutput());
}

// Leaving curses takes the alternate screen, and the notice on it, away: the
// message line is written again on the normal screen, which is cleared first,
// and the cursor is left at the top, where the next program's first lines go
// without scrolling the notice away.
std::string CursesTerminal::messageLineAsPlainOutput() const {
  constexpr int kMessageRow = 24;
  std::string out = withoutPadding(capability("clear"));
  const std::string address = capability("cup");
  out += withoutPadding(tiparm(address.c_str(), kMessageRow - 1, 0));
  const auto& row = shown_[kMessageRow - 1];
  for (int c = 0; c < kCols; ++c) {
    if (c == 0 || row[c].attr != row[c - 1].attr) out += plainAttributes(row[c].attr);
    const CursesGlyph& glyph = glyphs_[row[c].ch];
    char bytes[MB_LEN_MAX];
    mbstate_t state{};
    const size_t n = wcrtomb(bytes, glyph.ch, &state);
    if ((glyph.attrs & A_ALTCHARSET) != 0 || n == static_cast<size_t>(-1)) {
      out.push_back(asciiGlyph(row[c].ch));
    } else {
      out.append(bytes, n);
    }
  }
  out += withoutPadding(capability("sgr0"));
  out += withoutPadding(tiparm(address.c_str(), 0, 0));
  return out;
}

std::string CursesTerminal::plainAttributes(uint8_t attr) const {
  const CursesColour colour = mapPcAttribute(attr, colours_);
  std::string out = capability("sgr0");
  if (colour.bold) out += capability("bold");
  if (colour.blink) out += capability("blink");
  if (colour.reverse) out += capability("rev");
  if (colours_ >= 8) {
    const std::string fg = capability("setaf"), bg = capability("setab");
    if (!fg.empty()) out += tiparm(fg.c_str(), static_cast<int>(colour.fg));
    if (!bg.empty()) out += tiparm(bg.c_str(), static_cast<int>(colour.bg));
  }
  return withoutPadding(out);
}

void CursesTerminal::restoreForExit() { suspend(); }

void CursesTerminal::setCursorShape(int start, int end) {
  const int style = cursorShapeStyle(start, end);
  if (style == 0) return;
  shapeStyle_ = style;
  if (!suspended_) applyCursorShape();
}

void CursesTerminal::applyCursorShape() {
  if (setShape_.empty() || shapeStyle_ == 0 || shapeStyle_ == sentShapeStyle_) return;
  const bool first = sentShapeStyle_ == 0;
  writeRaw(withoutPadding(tiparm(setShape_.c_str(), shapeStyle_)));
  sentShapeStyle_ = shapeStyle_;
  if (first) armSignals();  // a fatal signal must now reset the shape too
}

void CursesTerminal::writeRaw(const std::string& bytes) {
  fflush(out_);
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = write(outFd_, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// term.h comes last: it defines macros named after every terminfo
// capability (lines, columns, bell...), which must not reach the code above.
}  // namespace vek

#include <term.h>

namespace vek {
namespace {

// The type is known and can place the cursor (a dumb terminal cannot, and
// would show the screen as a jumble of lines).
bool terminalCanDoTheJob(const char* term, int fd) {
  TERMINAL* const current = cur_term;
  int error = 0;
  if (setupterm(term, fd, &error) != OK) return false;
  const char* address = tigetstr(const_cast<char*>("cup"));
  const bool addressable = address != nullptr && address != reinterpret_cast<const char*>(-1);
  TERMINAL* const probe = cur_term;
  set_curterm(current);
  del_curterm(probe);
  return addressable;
}

}  // namespace
}  // namespace vek
