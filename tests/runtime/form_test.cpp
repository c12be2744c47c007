// The fields and the wait against the scripted terminal: what ends a wait, on
// which field, and what each kind of field does with its keys.
#include "runtime/screen/form.h"

#include <gtest/gtest.h>

#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

class FormTest : public ScreenFixture {};

TEST_F(FormTest, EscOnAMenuEndsTheWaitOnThePlaceholder) {
  Form form;
  form.addPlaceholder();
  MenuField& menu = form.addMenu({{2, 2, "One", 'O', "first"}, {3, 2, "Two", 'T', "second"}}, 0x30, 0x0F);
  form.select(2);
  term().keys({kDown, kEsc});
  EXPECT_EQ(form.accept(), kEsc);
  EXPECT_EQ(form.lastField(), 1);
  EXPECT_EQ(form.currentField(), 2);  // the next wait is on the menu again
  EXPECT_EQ(menu.highlighted(), 2);
  EXPECT_EQ(menu.chosen(), 0);
}

TEST_F(FormTest, AlertedKeysEndTheWaitBeforeTheFieldSeesThem) {
  Form form;
  form.addPlaceholder();
  MenuField& menu = form.addMenu({{2, 2, "One", 0, ""}, {2, 10, "Two", 0, ""}}, 0x30, 0x0F);
  form.select(2);
  form.alert(kRight);
  term().key(kRight);
  EXPECT_EQ(form.accept(), kRight);
  EXPECT_EQ(form.lastField(), 2);
  EXPECT_EQ(menu.highlighted(), 1);
}

TEST_F(FormTest, MenuChoosesByEnterOrHotKeyAndShowsTheDescription) {
  Form form;
  MenuField& menu = form.addMenu({{2, 2, "Alpha", 'A', "first item"}, {3, 2, "Beta ", 'B', "second item"}},
                                 0x30, 0x0F);
  menu.setDescription(24, 3, 20, 0x0E);
  term().then([&] {
    EXPECT_EQ(clip(text(24, 3, 20)), "first item");
    EXPECT_TRUE(attrs(2, 2, 6, 0x0F));
    EXPECT_TRUE(attrs(3, 2, 6, 0x30));
  });
  term().key('b');
  EXPECT_EQ(form.accept(), 'b');
  EXPECT_EQ(menu.chosen(), 2);
  EXPECT_EQ(clip(text(24, 3, 20)), "second item");
  term().keys({kUp, kEnter});
  form.accept();
  EXPECT_EQ(menu.chosen(), 1);
}

TEST_F(FormTest, EntryFieldsEditAndStoreOnCompletion) {
  std::string name = "SMITH", city = "";
  Form form;
  form.addEntry(5, 10, 8, bindText(&name), 0x30, 0x07).display();
  form.addEntry(6, 10, 8, bindText(&city), 0x30, 0x07).display();
  EXPECT_EQ(text(5, 10, 8), "SMITH   ");
  // Insert at the start, move to the end, rub out, complete with Enter.
  term().keys({'J', kEnd, kBackspace, kEnter});
  EXPECT_EQ(form.accept(), kEnter);
  EXPECT_EQ(form.lastField(), 1);
  EXPECT_EQ(name, "JSMIT   ");
  EXPECT_EQ(form.currentField(), 2);
  // An alerted key leaves the variable alone until update().
  form.alert(kF2);
  term().type("NYC").key(kF2);
  EXPECT_EQ(form.accept(), kF2);
  EXPECT_EQ(city, "");
  form.update();
  EXPECT_EQ(city, "NYC     ");
}

TEST_F(FormTest, InsertingIntoAFullFieldBeepsAndLosesNothing) {
  std::string s = "ABCDEFGH";
  Form form;
  form.addEntry(1, 1, 8, bindText(&s), 0x07, 0x70).display();
  term().keys({'X', kEnter});
  form.accept();
  EXPECT_EQ(s, "ABCDEFGH");
  EXPECT_EQ(term().beeps, 1);
}

// Ins switches between inserting (the start) and typing over, in entry and
// memo fields alike; over a full field typing over still works.
TEST_F(FormTest, InsSwitchesBetweenInsertingAndTypingOver) {
  struct Case { const char* start; std::vector<int> keys; const char* result; int beeps; };
  const Case cases[] = {
      {"ABCD", {'x', kIns, 'y', kIns, 'z'}, "xyzBCD", 0},
      {"ABCD", {kIns, kIns, 'x'}, "xABCD", 0},
      {"ABCDEFGH", {'x', kIns, 'x', 'y'}, "xyCDEFGH", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    for (bool memo : {false, true}) {
      SCOPED_TRACE(memo ? "memo" : "entry");
      TearDown();
      SetUp();
      std::string value = c.start;
      Form form;
      form.alert(kF2);
      MemoField* memoField = nullptr;
      if (memo) {
        memoField = &form.addMemo(3, 1, 1, 8, 8, 0x30);
        memoField->setText(c.start);
      } else {
        form.addEntry(3, 1, 8, bindText(&value), 0x30, 0x07).display();
      }
      for (int key : c.keys) term().key(key);
      term().key(kF2);
      form.accept();
      form.update();
      EXPECT_EQ(memo ? memoField->text() : value, pad(c.result, 8));
      EXPECT_EQ(text(3, 1, 8), pad(c.result, 8));
      EXPECT_EQ(term().beeps, c.beeps);
    }
  }
}

TEST_F(FormTest, DateFieldsTypeOverTheirPictureAndRefuseBadDates) {
  int32_t from = dateOf(12, 30, 1989), to = 0;
  Form form;
  EntryField& f = form.addEntry(12, 42, 8, bindDate(&from), 0x4F, 0x70);
  f.isDate = true;
  EntryField& t = form.addEntry(13, 42, 8, bindDate(&to), 0x4F, 0x70);
  t.isDate = true;
  form.display();
  EXPECT_EQ(text(12, 42, 8), "12/30/89");
  EXPECT_EQ(text(13, 42, 8), "  /  /  ");
  term().type("013190").key(kEnter);
  form.accept();
  EXPECT_EQ(from, dateOf(1, 31, 1990));
  // 02/30 is refused with a beep; the field keeps the cursor.
  term().type("023090").key(kEnter).then([&] { EXPECT_EQ(term().beeps, 1); });
  term().keys({kHome}).type("0401").key(kEnter);
  form.accept();
  EXPECT_EQ(to, dateOf(4, 1, 1990));
}

TEST_F(FormTest, ListMovesInsideRowsInUseAndEndsTheWaitAtTheEdges) {
  Form form;
  ListField& list = form.addList(9, 8, 18, 64, 0x07);
  list.setRowsInUse(3);
  scr().fill(Rect{9, 18, 8, 47}, ' ', 0x60);
  term().keys({kDown, kDown}).then([&] {
    EXPECT_TRUE(attrs(11, 18, 64, 0x07));
    EXPECT_TRUE(attrs(9, 18, 64, 0x60));
  });
  term().key(kDown);  // past the rows in use
  EXPECT_EQ(form.accept(), kDown);
  EXPECT_EQ(list.row(), 3);
  EXPECT_TRUE(attrs(11, 18, 64, 0x60));  // the bar is gone while the procedure works
  term().keys({kUp, kUp, kUp});
  EXPECT_EQ(form.accept(), kUp);
  EXPECT_EQ(list.row(), 1);
  term().key('s');
  EXPECT_EQ(form.accept(), 's');
  term().key(kEsc);  // the only field: Esc ends the wait on it
  EXPECT_EQ(form.accept(), kEsc);
  EXPECT_EQ(form.lastField(), 1);
}

TEST_F(FormTest, MemoScrollsOverItsWholeSize) {
  Form form;
  MemoField& memo = form.addMemo(9, 6, 8, 70, 1260, 0x30);
  form.alert(kF2);
  memo.setText("");
  // Type the last character of the 18th line: it is the 1,260th.
  for (int i = 0; i < 17; ++i) term().key(kDown);
  term().key(kEnd);
  for (int i = 0; i < 69; ++i) term().key(kRight);
  term().key('Z').key(kF2);
  form.accept();
  EXPECT_EQ(memo.text()[1259], 'Z');
  EXPECT_EQ(ch(16, 75), 'Z');  // scrolled so that the last line is on the last row
  // A full memo refuses inserts.
  memo.setText(std::string(1260, 'x'));
  term().key('y').key(kF2);
  form.accept();
  EXPECT_EQ(memo.text(), std::string(1260, 'x'));
  EXPECT_EQ(term().beeps, 1);
}

TEST_F(FormTest, WindowsRestoreWhatTheyCover) {
  scr().put(24, 1, "underneath", 0x17);
  {
    Window w(Rect{24, 1, 1, 80}, 0x0E);
    w.text(24, 5, "notice");
    EXPECT_EQ(text(24, 5, 6), "notice");
    EXPECT_EQ(attr(24, 1), 0x0E);
  }
  EXPECT_EQ(text(24, 1, 10), "underneath");
  EXPECT_EQ(attr(24, 1), 0x17);
}

TEST_F(FormTest, AMessageShowsItsReasonWholeAndGivesTheRowsBack) {
  scr().put(23, 1, "above", 0x17);
  scr().put(24, 1, "description", 0x0E);
  const std::string reason =
      "Cannot run RW.BAT: not found in /home/office/suite/programs or on PATH, ask the office "
      "manager to install it";
  term().then([&] {
    EXPECT_EQ(text(23, 2, 78), "Cannot run RW.BAT: not found in /home/office/suite/programs or on "
                               "PATH, ask   ");
    EXPECT_EQ(text(24, 2, 78), "the office manager to install it - Press any key" + std::string(30, ' '));
    EXPECT_EQ(attr(23, 1), 0x0E);
    EXPECT_EQ(term().beeps, 1);
  });
  term().key(' ');
  rt().message(reason);
  EXPECT_EQ(text(23, 1, 5), "above");
  EXPECT_EQ(text(24, 1, 11), "description");
}

// The stop service's prompt never gives way: the desk reads that the program
// ends, or, for a failure that may pass, that the work is kept and F2 tries
// again; the reason stays whole above it.
TEST_F(FormTest, AStopMessageAlwaysSaysWhatTheNextKeyDoes) {
  const std::string reason = "Could not write APPOINTS.DAT: file is in use at another desk";
  term().then([&] {
    EXPECT_EQ(text(23, 2, 60), reason);
    EXPECT_EQ(text(24, 2, 32), "Press any key to end the program");
    EXPECT_EQ(attr(24, 2), 0x4F);
  });
  term().key(' ');
  EXPECT_THROW(rt().stop(reason), StopRequest);

  term().then([&] { EXPECT_EQ(clip(text(24, 2, 78)), "APPOINTS.DAT: disk full - Press any key to end the program"); });
  term().key(' ');
  EXPECT_THROW(rt().stopUnlessPassing(Status{kErrNotOurs, "APPOINTS.DAT: disk full"}, "F2"), StopRequest);

  std::string kept;
  term().then([&] { kept = clip(text(24, 2, 78)); }).key(' ');
  rt().stopUnlessPassing(Status{kErrIo, "APPOINTS.DAT: disk full"}, "F2");
  EXPECT_EQ(kept, "APPOINTS.DAT: disk full - press any key, then F2 to try again");
  EXPECT_TRUE(term().scriptDone());
}

TEST_F(FormTest, TheIdleProcedureRunsWhileWaiting) {
  int runs = 0;
  rt().setIdle([&] { ++runs; }, 1);
  term().timeout().then([&] { clock().advanceMs(1000); }).timeout().key('x');
  rt().readKey();
  EXPECT_EQ(runs, 2);  // once at once, once after the second went by
}

TEST_F(FormTest, AScreensIdleWorkFollowsTheIdleProcedureWhileItLivesAndNeverRunsWithinItself) {
  std::string runs;
  rt().setIdle([&] { runs += 'i'; }, 1);
  {
    ScreenIdle work([&] {
      runs += 'w';
      rt().runIdle();  // a wait inside the work (a file in use) runs the idle procedure again
    });
    term().timeout().key('x');
    rt().readKey();
  }
  term().then([&] { clock().advanceMs(1000); }).timeout().key('y');
  rt().readKey();
  EXPECT_EQ(runs, "iwii");
}

}  // namespace
}  // namespace vek
