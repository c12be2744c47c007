// Screen fields and the wait: a form is the list of fields of one screen,
// numbered from 1 in the order they are added. accept() lets the user work the
// fields until one is completed or an alerted key is pressed, and then tells
// which key ended the wait and on which field, so that a procedure's key loop
// reads like the steps it carries out.
//
// Field kinds: an invisible placeholder (completes as soon as it is reached,
// which is how Esc ends the wait on a menu), an entry field with a picture, a
// menu, a list of repeated rows with a selection bar, and a multi-line text.
//
// Keys common to all fields: Esc steps back to field 1 (unless alerted); an
// alerted key ends the wait at once, before the field sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/screen/screen.h"

namespace vek {

class Field {
 public:
  virtual ~Field() = default;
  enum class Outcome {
    Handled,    // the key was used; the wait goes on
    Completed,  // the field is completed; the wait ends on it
    Next,       // go to the next field without ending the wait
    Previous,   // go to the previous field
    Ended,      // the key is not the field's: the wait ends on this field
  };
  virtual bool isPlaceholder() const { return false; }
  // Whether completing the field moves the next wait on to the following
  // field (an entry does; a menu or list is waited on again).
  virtual bool movesOnWhenCompleted() const { return false; }
  virtual void enter() {}   // the field gets the cursor
  virtual void leave() {}   // the field loses it
  virtual Outcome handle(int key) = 0;
  virtual void display() {}  // shows the field's value
  virtual void update() {}   // copies what the screen shows into the variable
};

// A text or value entry field. The binding turns the variable into the text
// shown and back; store() returns false to refuse the text (the field stays).
struct Binding {
  std::function<std::string()> load;
  std::function<bool(const std::string&)> store;
};
Binding bindText(std::string* variable);
Binding bindArea(char* area, size_t size);  // a fixed-size blank-padded area
Binding bindDate(int32_t* date);            // mm/dd/yy
Binding bindTime(int32_t* time);            // hh:mm

class EntryField : public Field {
 public:
  EntryField(int row, int col, int width, Binding binding, uint8_t attr, uint8_t editAttr);
  bool movesOnWhenCompleted() const override { return true; }
  void enter() override;
  void leave() override;
  Outcome handle(int key) override;
  void display() override;
  void update() override;
  // What the field holds on the screen, width characters.
  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  // Other colours for the field (one the procedure marks), shown at once.
  void setColours(uint8_t attr, uint8_t editAttr);
  bool isDate = false;  // typing fills the mm/dd/yy positions, skipping the slashes

 private:
  void draw(bool editing);
  int row_, col_, width_;
  Binding binding_;
  uint8_t attr_, editAttr_;
  std::string text_;
  int cursor_ = 0;
  bool editing_ = false;
  bool overwrite_ = false;
};

struct MenuItem {
  int row, col;
  std::string text;
  int hotKey = 0;  // a letter; 0: none
  std::string description;
};

class MenuField : public Field {
 public:
  MenuField(std::vector<MenuItem> items, uint8_t attr, uint8_t barAttr);
  // Where the description of the highlighted item goes (width 0: nowhere).
  void setDescription(int row, int col, int width, uint8_t attr);
  void enter() override;
  void leave() override;
  Outcome handle(int key) override;
  void display() override;
  int chosen() const { return chosen_; }        // the item chosen last, 1-based; 0: none
  int highlighted() const { return bar_; }      // the item under the bar
  void highlight(int item);

 private:
  void drawItem(int item);
  void drawDescription();
  int nearest(int dRow, int dCol) const;
  std::vector<MenuItem> items_;
  uint8_t attr_, barAttr_;
  int descRow_ = 0, descCol_ = 0, descWidth_ = 0;
  uint8_t descAttr_ = 0x0E;
  int bar_ = 1;
  int chosen_ = 0;
};

// Repeated rows: `rows` list rows from screen row `firstRow`, the bar over
// columns colFrom..colTo of the highlighted row. Up and Down move the bar inside
// the rows in use; every other key, and Up on the first row or Down on the last,
// ends the wait so the procedure can scroll, page or act.
class ListField : public Field {
 public:
  ListField(int firstRow, int rows, int colFrom, int colTo, uint8_t barAttr);
  void enter() override;
  void leave() override;
  Outcome handle(int key) override;
  int row() const { return row_; }
  void setRow(int row);
  int rowsInUse() const { return inUse_; }
  void setRowsInUse(int n);
  // Forgets the bar's saved colours (call after redrawing rows under it).
  void repaintBar();

 private:
  void paintBar();
  void unpaintBar();
  int firstRow_, rows_, colFrom_, colTo_;
  uint8_t barAttr_;
  int row_ = 1, inUse_ = 0;
  int paintedRow_ = 0;
  std::string savedAttrs_;
};

// A multi-line text over a fixed-size area of `size` characters, shown as
// lines of `cols` characters in `rows` visible rows, scrolling vertically.
class MemoField : public Field {
 public:
  MemoField(int row, int col, int rows, int cols, size_t size, uint8_t attr);
  void enter() override;
  void leave() override;
  Outcome handle(int key) override;
  void display() override;
  const std::string& text() const { return text_; }
  void setText(const std::string& text);  // padded or cut to size

 private:
  void draw();
  void placeCursor();
  int lines() const { return static_cast<int>((text_.size() + cols_ - 1) / cols_); }
  bool insertChar(char c);
  void deleteAt(size_t pos);
  int row_, col_, rows_, cols_;
  uint8_t attr_;
  std::string text_;
  size_t pos_ = 0;  // cursor position in text_
  int top_ = 0;     // first visible line
  bool overwrite_ = false;
};

class PlaceholderField : public Field {
 public:
  bool isPlaceholder() const override { return true; }
  Outcome handle(int) override { return Outcome::Completed; }
};

class Form {
 public:
  // Adds a field and returns its number (from 1). The form owns it.
  template <typename F>
  F& add(std::unique_ptr<F> field) {
    F& ref = *field;
    fields_.push_back(std::move(field));
    return ref;
  }
  int addPlaceholder();
  EntryField& addEntry(int row, int col, int width, Binding binding, uint8_t attr, uint8_t editAttr);
  MenuField& addMenu(std::vector<MenuItem> items, uint8_t attr, uint8_t barAttr);
  ListField& addList(int firstRow, int rows, int colFrom, int colTo, uint8_t barAttr);
  MemoField& addMemo(int row, int col, int rows, int cols, size_t size, uint8_t attr);

  int fieldCount() const { return static_cast<int>(fields_.size()); }
  Field& field(int number) { return *fields_[number - 1]; }

  void clearAlerts() { alerts_.clear(); }
  void alert(int key) { alerts_.insert(key); }

  // The wait. Returns the key that ended it (also lastKey()).
  int accept();
  int lastKey() const { return lastKey_; }
  int lastField() const { return lastField_; }  // the field on which the wait ended
  int currentField() const { return current_; }  // the field the next wait starts on
  void select(int number) { current_ = number; }

  void display();  // every field shows its variable
  void update();   // every field's screen text into its variable

  // The fields a menu screen processes after a wait: the one the wait ended
  // on. F2 accepts the whole screen instead: every field is copied into its
  // variable, none is processed, and the last field is selected again.
  struct Range {
    int first, last;
  };
  Range fieldsToProcess(int key);

 private:
  std::vector<std::unique_ptr<Field>> fields_;
  std::set<int> alerts_;
  int current_ = 1;
  int lastKey_ = 0;
  int lastField_ = 0;
};

}  // namespace vek
