/*
 * Runs the fields of a screen: accept() reads keys and hands them to the current field, whose
 * Outcome decides whether the wait goes on, moves to another field or ends. Alerted keys and Esc
 * are taken by accept() before the field sees them. An entry field keeps its own text and meets
 * the program's variable only through its Binding: display() loads it, while update() or a key
 * that leaves the field by Enter, Tab or an arrow stores it. Item, row and field numbers start at
 * 1, cursor positions inside a text at 0.
 */
#include "runtime/screen/form.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/base/keys.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"

namespace vek {

// ---- Bindings -------------------------------------------------------------

Binding bindText(std::string* variable) {
  // The binding keeps the bare pointer, so the variable must outlive the field; the same holds for
  // the bindings below.
  return Binding{[variable] { return *variable; },
                 [variable](const std::string& t) { *variable = t; return true; }};
}

Binding bindArea(char* area, size_t size) {
  // The area is read by its size and needs no terminating null.
  return Binding{[area, size] { return std::string(area, size); },
                 [area, size](const std::string& t) {
                   std::string p = pad(t, size);
                   std::memcpy(area, p.data(), size);
                   return true;
                 }};
}

Binding bindDate(int32_t* date) {
  // Zero stands for no date and shows as blanks between the slashes.
  return Binding{[date] { return *date ? formatMmDdYy(*date) : std::string("  /  /  "); },
                 [date](const std::string& t) {
                   // Parsed into a local first, so that a refused text leaves the variable as it
                   // was.
                   int32_t d = 0;
                   if (!parseMmDdYy(t, rt().clock().today(), &d)) return false;
                   *date = d;
                   return true;
                 }};
}

Binding bindTime(int32_t* time) {
  return Binding{[time] { return formatHhMm(*time); },
                 [time](const std::string& t) { return parseHhMm(t, time); }};
}

// ---- Entry fields ---------------------------------------------------------

EntryField::EntryField(int row, int col, int width, Binding binding, uint8_t attr, uint8_t editAttr)
    : row_(row), col_(col), width_(width), binding_(std::move(binding)), attr_(attr), editAttr_(editAttr),
      text_(width, ' ') {}

void EntryField::setText(const std::string& text) {
  // Keeping the text at the field's width lets handle() index it by cursor position without
  // further checks.
  text_ = pad(text, width_);
  draw(editing_);
}

void EntryField::setColours(uint8_t attr, uint8_t editAttr) {
  attr_ = attr;
  editAttr_ = editAttr;
  draw(editing_);
}

// Loading replaces whatever was typed but not yet stored; a field without a load function just
// redraws its own text.
void EntryField::display() { setText(binding_.load ? binding_.load() : text_); }

void EntryField::update() {
  // A refusal is ignored here, without the beep that handle() gives.
  if (binding_.store) binding_.store(text_);
}

void EntryField::draw(bool editing) {
  scr().put(row_, col_, text_, editing ? editAttr_ : attr_);
  if (editing) {
    scr().setCursor(row_, col_ + std::min(cursor_, width_ - 1));
    scr().cursorOn();
  }
}

void EntryField::enter() {
  editing_ = true;
  // Each entry starts at the first position, also when the user comes back to the field.
  cursor_ = 0;
  draw(true);
}

void EntryField::leave() {
  editing_ = false;
  scr().cursorOff();
  draw(false);
}

Field::Outcome EntryField::handle(int key) {
  // The slashes of mm/dd/yy stand at positions 2 and 5; the cursor steps over them, from 1 to 3
  // going right and from 3 to 1 going left.
  auto isSlash = [&](int pos) { return isDate && (pos == 2 || pos == 5); };
  switch (key) {
    case kEnter:
    case kTab:
    case kDown:
      // A refused text keeps the user in the field; without a store function nothing can refuse
      // it.
      if (binding_.store && !binding_.store(text_)) {
        rt().beep();
        return Outcome::Handled;
      }
      return Outcome::Completed;
    case kUp:
    case kShiftTab:
      if (binding_.store && !binding_.store(text_)) {
        rt().beep();
        return Outcome::Handled;
      }
      return Outcome::Previous;
    case kLeft:
      if (cursor_ > 0) --cursor_;
      if (isSlash(cursor_)) --cursor_;
      break;
    case kRight:
      if (cursor_ < width_ - 1) ++cursor_;
      if (isSlash(cursor_)) ++cursor_;
      break;
    case kHome: cursor_ = 0; break;
    // Goes just past what clip() leaves of the text, but no further than the last position, so a
    // full field of 8 puts the cursor on 7.
    case kEnd: cursor_ = std::min<int>(width_ - 1, static_cast<int>(clip(text_).size())); break;
    case kIns: overwrite_ = !overwrite_; break;
    case kBackspace:
      if (cursor_ == 0) break;
      --cursor_;
      if (isSlash(cursor_)) --cursor_;
      // Backspace is a step to the left followed by a delete at the new position.
      [[fallthrough]];
    case kDel:
      if (isDate) {
        // A date is blanked in place; closing the gap would pull the slashes out of their
        // positions.
        text_[cursor_] = ' ';
      } else {
        text_.erase(cursor_, 1);
        // The blank added at the end makes up for the erased character and keeps the width.
        text_.push_back(' ');
      }
      break;
    default:
      if (!isPrintable(key)) return Outcome::Handled;
      if (isDate && !(key >= '0' && key <= '9')) { rt().beep(); break; }
      if (cursor_ >= width_) { rt().beep(); break; }
      if (overwrite_ || isDate) {
        text_[cursor_] = static_cast<char>(key);
      } else {
        if (text_.back() != ' ') { rt().beep(); break; }  // inserting would push text out
        text_.insert(text_.begin() + cursor_, static_cast<char>(key));
        // The last character is a blank here, so dropping it restores the width and loses nothing.
        text_.pop_back();
      }
      // At the last position the cursor stays where it is, and the next key acts on that same
      // position.
      if (cursor_ < width_ - 1) ++cursor_;
      if (isSlash(cursor_)) ++cursor_;
      break;
  }
  draw(true);
  return Outcome::Handled;
}

// ---- Menus ----------------------------------------------------------------

MenuField::MenuField(std::vector<MenuItem> items, uint8_t attr, uint8_t barAttr)
    : items_(std::move(items)), attr_(attr), barAttr_(barAttr) {}

void MenuField::setDescription(int row, int col, int width, uint8_t attr) {
  descRow_ = row;
  descCol_ = col;
  descWidth_ = width;
  descAttr_ = attr;
}

void MenuField::drawItem(int item) {
  const MenuItem& it = items_[item - 1];
  scr().put(it.row, it.col, it.text, item == bar_ ? barAttr_ : attr_);
}

void MenuField::drawDescription() {
  if (descWidth_ <= 0) return;
  scr().put(descRow_, descCol_, pad(items_[bar_ - 1].description, descWidth_), descAttr_);
}

void MenuField::display() {
  for (int i = 1; i <= static_cast<int>(items_.size()); ++i) drawItem(i);
  drawDescription();
}

void MenuField::highlight(int item) {
  // A number outside the menu leaves the bar where it is.
  if (item < 1 || item > static_cast<int>(items_.size())) return;
  int old = bar_;
  // Moved before the drawing, because drawItem() picks the colour by comparing with bar_;
  // otherwise the old item would keep the bar's colour.
  bar_ = item;
  drawItem(old);
  drawItem(bar_);
  drawDescription();
}

void MenuField::enter() {
  scr().cursorOff();
  display();
}

void MenuField::leave() {}

// The item nearest to the bar in a direction: first by distance along it, then
// across it. Stays put at the edge.
int MenuField::nearest(int dRow, int dCol) const {
  const MenuItem& from = items_[bar_ - 1];
  int best = bar_;
  long bestScore = -1;
  for (int i = 1; i <= static_cast<int>(items_.size()); ++i) {
    const MenuItem& it = items_[i - 1];
    // Positive means the item lies in the wanted direction: for Up from row 8, row 5 gives (5 - 8)
    // * -1 = 3. Items level with the bar or behind it are skipped below, the bar's own item among
    // them.
    int along = dRow ? (it.row - from.row) * dRow : (it.col - from.col) * dCol;
    int across = dRow ? std::abs(it.col - from.col) : std::abs(it.row - from.row);
    if (along <= 0) continue;
    // The offset across weighs a thousand times the distance along. Going down from row 10, column
    // 20, an item at row 14, column 20 scores 4 and beats one at row 11, column 25, which scores
    // 5001. On equal scores the earlier item wins.
    long score = static_cast<long>(across) * 1000 + along;
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best;
}

Field::Outcome MenuField::handle(int key) {
  switch (key) {
    case kUp: highlight(nearest(-1, 0)); return Outcome::Handled;
    case kDown: highlight(nearest(1, 0)); return Outcome::Handled;
    case kLeft: highlight(nearest(0, -1)); return Outcome::Handled;
    case kRight: highlight(nearest(0, 1)); return Outcome::Handled;
    case kHome: highlight(1); return Outcome::Handled;
    case kEnd: highlight(static_cast<int>(items_.size())); return Outcome::Handled;
    case kEnter:
      chosen_ = bar_;
      return Outcome::Completed;
    default:
      if (isPrintable(key)) {
        for (int i = 1; i <= static_cast<int>(items_.size()); ++i) {
          int hot = items_[i - 1].hotKey;
          // Case does not matter, and the first item with the letter wins. It is chosen at once,
          // without Enter.
          if (hot && std::toupper(hot) == std::toupper(key)) {
            highlight(i);
            chosen_ = i;
            return Outcome::Completed;
          }
        }
      }
      return Outcome::Handled;
  }
}

// ---- Lists ----------------------------------------------------------------

ListField::ListField(int firstRow, int rows, int colFrom, int colTo, uint8_t barAttr)
    : firstRow_(firstRow), rows_(rows), colFrom_(colFrom), colTo_(colTo), barAttr_(barAttr) {}

// Limited to the visible rows, not to the rows in use. Nothing is painted here; the bar follows at
// the next paintBar().
void ListField::setRow(int row) { row_ = std::clamp(row, 1, rows_); }

// With no rows in use, Down ends the wait at once, since row_ is at least 1.
void ListField::setRowsInUse(int n) { inUse_ = std::clamp(n, 0, rows_); }

// The bar shows only while the list waits for a key, so that scrolling and
// redrawing rows never carry its colours along.
void ListField::paintBar() {
  // The old bar must go first, or the colours saved below could be those of the bar and not of the
  // row.
  unpaintBar();
  int r = firstRow_ + row_ - 1;
  savedAttrs_.clear();
  for (int c = colFrom_; c <= colTo_; ++c) savedAttrs_.push_back(static_cast<char>(scr().at(r, c).attr));
  scr().paint(Rect{r, colFrom_, 1, colTo_ - colFrom_ + 1}, barAttr_);
  paintedRow_ = row_;
}

void ListField::unpaintBar() {
  if (!paintedRow_) return;
  int r = firstRow_ + paintedRow_ - 1;
  // Only cells that still carry the bar's colour are restored, so a cell redrawn in another colour
  // meanwhile keeps its new one.
  for (int c = colFrom_; c <= colTo_; ++c)
    if (scr().at(r, c).attr == barAttr_)
      scr().paint(Rect{r, c, 1, 1}, static_cast<uint8_t>(savedAttrs_[c - colFrom_]));
  paintedRow_ = 0;
}

void ListField::repaintBar() {
  // Marks the bar as unpainted, so that paintBar() does not put the old row's colours over the
  // fresh ones.
  paintedRow_ = 0;
  paintBar();
}

void ListField::enter() {
  scr().cursorOff();
  paintBar();
}

void ListField::leave() { unpaintBar(); }

Field::Outcome ListField::handle(int key) {
  if (key == kUp && row_ > 1) {
    --row_;
    paintBar();
    return Outcome::Handled;
  }
  if (key == kDown && row_ < inUse_) {
    ++row_;
    paintBar();
    return Outcome::Handled;
  }
  // An Up or Down that could not move the bar also arrives here. Form::accept() ends the wait in
  // both cases and stays on the list, so the caller tells them apart by the key.
  return key == kEnter ? Outcome::Completed : Outcome::Ended;
}

// ---- Memos ----------------------------------------------------------------

MemoField::MemoField(int row, int col, int rows, int cols, size_t size, uint8_t attr)
    : row_(row), col_(col), rows_(rows), cols_(cols), attr_(attr), text_(size, ' ') {}

void MemoField::setText(const std::string& text) {
  // The size given to the constructor stays fixed for the life of the memo; the editing methods
  // keep it too.
  text_ = pad(text, text_.size());
  pos_ = 0;
  top_ = 0;
  draw();
}

void MemoField::display() { draw(); }

void MemoField::draw() {
  for (int r = 0; r < rows_; ++r) {
    size_t start = static_cast<size_t>(top_ + r) * cols_;
    std::string line = start < text_.size() ? text_.substr(start, cols_) : "";
    scr().put(row_ + r, col_, pad(line, cols_), attr_);
  }
}

void MemoField::placeCursor() {
  int line = static_cast<int>(pos_ / cols_);
  if (line < top_) top_ = line;
  if (line >= top_ + rows_) top_ = line - rows_ + 1;
  draw();
  scr().setCursor(row_ + line - top_, col_ + static_cast<int>(pos_ % cols_));
  scr().cursorOn();
}

void MemoField::enter() { placeCursor(); }

void MemoField::leave() { scr().cursorOff(); }

bool MemoField::insertChar(char c) {
  if (overwrite_) {
    text_[pos_] = c;
  } else {
    if (text_.back() != ' ') return false;  // the memo is full
    // Everything behind the cursor moves up by one, across line ends too, not just the rest of the
    // line.
    text_.insert(text_.begin() + static_cast<long>(pos_), c);
    text_.pop_back();
  }
  // The cursor stops on the last character, so pos_ remains a valid index.
  if (pos_ + 1 < text_.size()) ++pos_;
  return true;
}

void MemoField::deleteAt(size_t pos) {
  text_.erase(pos, 1);
  text_.push_back(' ');
}

// The outcome is Handled for whatever key comes, so a memo does not end a wait by itself: that
// takes an alerted key or Esc, which accept() sees first.
Field::Outcome MemoField::handle(int key) {
  size_t size = text_.size();
  size_t line = pos_ / cols_;
  switch (key) {
    case kLeft: if (pos_ > 0) --pos_; break;
    case kRight: if (pos_ + 1 < size) ++pos_; break;
    case kUp: if (pos_ >= static_cast<size_t>(cols_)) pos_ -= cols_; break;
    case kDown: if (pos_ + cols_ < size) pos_ += cols_; break;
    // A page is rows times columns, 300 characters for 5 rows of 60. From position 130 there is no
    // full page above, so the cursor goes to 130 % 60 = 10, the same column on the first line.
    case kPgUp: pos_ = pos_ >= static_cast<size_t>(rows_ * cols_) ? pos_ - rows_ * cols_ : pos_ % cols_; break;
    case kPgDn: pos_ = std::min(size - 1, pos_ + rows_ * cols_); break;
    case kHome: pos_ = line * cols_; break;
    case kEnd: {
      std::string l = text_.substr(line * cols_, cols_);
      // A line filled to its end puts the cursor on its last column rather than on the start of
      // the next line.
      pos_ = std::min(size - 1, line * cols_ + std::min<size_t>(clip(l).size(), cols_ - 1));
      break;
    }
    case kCtrlHome: pos_ = 0; break;
    // Enter only moves to the start of the next line and puts nothing into the text; on the last
    // line it does nothing.
    case kEnter: if ((line + 1) * cols_ < size) pos_ = (line + 1) * cols_; break;
    case kIns: overwrite_ = !overwrite_; break;
    case kBackspace:
      if (pos_ == 0) break;
      --pos_;
      deleteAt(pos_);
      break;
    case kDel: deleteAt(pos_); break;
    default:
      if (isPrintable(key) && !insertChar(static_cast<char>(key))) rt().beep();
      break;
  }
  placeCursor();
  return Outcome::Handled;
}

// ---- The form and its wait ------------------------------------------------

int Form::addPlaceholder() {
  fields_.push_back(std::make_unique<PlaceholderField>());
  return fieldCount();
}

EntryField& Form::addEntry(int row, int col, int width, Binding binding, uint8_t attr, uint8_t editAttr) {
  return add(std::make_unique<EntryField>(row, col, width, std::move(binding), attr, editAttr));
}

MenuField& Form::addMenu(std::vector<MenuItem> items, uint8_t attr, uint8_t barAttr) {
  return add(std::make_unique<MenuField>(std::move(items), attr, barAttr));
}

ListField& Form::addList(int firstRow, int rows, int colFrom, int colTo, uint8_t barAttr) {
  return add(std::make_unique<ListField>(firstRow, rows, colFrom, colTo, barAttr));
}

MemoField& Form::addMemo(int row, int col, int rows, int cols, size_t size, uint8_t attr) {
  return add(std::make_unique<MemoField>(row, col, rows, cols, size, attr));
}

void Form::display() {
  for (auto& f : fields_) f->display();
}

void Form::update() {
  for (auto& f : fields_) f->update();
}

Form::Range Form::fieldsToProcess(int key) {
  if (key != kF2) return Range{lastField_, lastField_};
  update();
  select(fieldCount());
  // First lies above last, so a loop over the range runs no steps: with 4 fields it is 4 to 3.
  return Range{fieldCount(), fieldCount() - 1};
}

int Form::accept() {
  // Without fields, whatever key comes ends the wait, reported on field 0.
  if (fields_.empty()) {
    lastKey_ = rt().readKey();
    lastField_ = 0;
    return lastKey_;
  }
  int count = fieldCount();
  // select() takes any number, so it is brought into range before field() uses it as an index.
  current_ = std::clamp(current_, 1, count);
  int entered = 0;  // the field that has been given the cursor
  for (;;) {
    Field& f = field(current_);
    // A placeholder ends the wait without reading a key and reports the previous one. With a
    // placeholder as field 1 and a menu as field 2, Esc on the menu goes to field 1, which returns
    // Esc with lastField() 1 and leaves the next wait to start on the menu again.
    if (f.isPlaceholder()) {
      lastField_ = current_;
      current_ = current_ < count ? current_ + 1 : 1;
      return lastKey_;
    }
    // enter() runs only on arrival; calling it for each key would send an entry's cursor back to
    // the start.
    if (entered != current_) {
      f.enter();
      entered = current_;
    }
    int key = rt().readKey();
    lastKey_ = key;
    // The field is left without storing its text. A caller that wants the typed text in the
    // variable must call update().
    if (alerts_.count(key)) {
      f.leave();
      lastField_ = current_;
      return key;
    }
    if (key == kEsc) {
      f.leave();
      // Forgetting the entered field makes the loop call enter() again, even when the next field
      // is the same one.
      entered = 0;
      if (current_ == 1) {
        lastField_ = 1;
        return key;
      }
      current_ = 1;
      continue;
    }
    switch (f.handle(key)) {
      case Field::Outcome::Handled:
        continue;
      case Field::Outcome::Completed: {
        f.leave();
        lastField_ = current_;
        // The next wait starts on the following field, and after the last one on field 1 again.
        if (f.movesOnWhenCompleted()) current_ = current_ < count ? current_ + 1 : 1;
        return key;
      }
      case Field::Outcome::Next:
        f.leave();
        entered = 0;
        current_ = current_ < count ? current_ + 1 : 1;
        continue;
      case Field::Outcome::Previous:
        f.leave();
        entered = 0;
        // Up on field 1, or just behind a placeholder, stays on the field and enters it anew.
        if (current_ > 1 && !field(current_ - 1).isPlaceholder()) --current_;
        continue;
      case Field::Outcome::Ended:
        f.leave();
        lastField_ = current_;
        return key;
    }
  }
}

}  // namespace vek
