// Key strips: the legend drawn from a screen's declared keys, and F1 in the
// key wait opening the help of the innermost strip alive, never reaching the
// screen, with the screen as it was once the help closes.
#include "runtime/screen/key_strip.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/screen/form.h"
#include "runtime/screen/key_help.h"
#include "support/key_help_script.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

// The items differ on purpose: a plain key, a hyphenated name, one label for two codes, a key with
// no legend columns and an entry with no code at all. The legend spans columns 3 to 72 (3 + 70 -
// 1), and the label and text columns count from the screen's edge, not from the span's.
const KeyList kSample{
    .title = "Sample",
    .legend = KeyLegend{.row = 24, .fromCol = 3, .cols = 70},
    .items = {
        {.codes = {kF2}, .label = "F2", .help = "saves", .labelCol = 5, .text = "Save", .textCol = 8},
        {.codes = {kCtrlPgUp}, .label = "Ctrl-PgUp", .help = "a year back", .labelCol = 20, .text = ",",
         .textCol = 29},
        {.codes = {kDown, kUp}, .label = "\x19 \x18", .help = "move", .labelCol = 40, .text = "Scroll",
         .textCol = 44},
        {.codes = {kEsc}, .label = "Esc", .help = "leaves without saving"},
        {.label = "letters", .help = "search"},
    }};

// Dots in attribute 0x17 mark the cells nobody has drawn on: the strip blanks its span and uses
// 0x70 and 0x0E, so a stray or missing write shows in either the text or the attributes.
class KeyStripTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    scr().fill(Rect{1, 1, 25, 80}, '.', 0x17);  // a screen under the legend and the help
  }
};

TEST_F(KeyStripTest, TheLegendIsDrawnFromTheDeclaredKeys) {
  KeyStrip strip(kSample);
  strip.draw();
  EXPECT_EQ(text(24, 1, 2), "..");  // outside the blanked span
  EXPECT_TRUE(attrs(24, 1, 2, 0x17));
  EXPECT_EQ(text(24, 73, 8), "........");
  // The pieces add up to the 70 columns of the span: 17 (columns 3 to 19), 10 (20 to 29), 10 (30
  // to 39), 10 (40 to 49) and 23 (50 to 72). Moving a column in kSample means changing these
  // widths too.
  EXPECT_EQ(text(24, 3, 70), pad("  F2 Save", 17) + "Ctrl-PgUp," + pad("", 10) + "\x19 \x18 Scroll" +
                                 std::string(23, ' '));
  EXPECT_TRUE(attrs(24, 5, 6, 0x70));
  EXPECT_TRUE(attrs(24, 7, 19, 0x0E));
  EXPECT_TRUE(attrs(24, 20, 23, 0x70));  // Ctrl
  EXPECT_EQ(attr(24, 24), 0x0E);         // the hyphen joins two key names
  EXPECT_TRUE(attrs(24, 25, 28, 0x70));  // PgUp
  EXPECT_EQ(attr(24, 29), 0x0E);
  EXPECT_EQ(attr(24, 40), 0x70);
  // The blank between the two arrows is not highlighted, so each arrow stands out as a key of its
  // own.
  EXPECT_EQ(attr(24, 41), 0x0E);
  EXPECT_EQ(attr(24, 42), 0x70);
  EXPECT_TRUE(attrs(24, 43, 72, 0x0E));
  EXPECT_EQ(clip(text(24, 1, 80)).find("Esc"), std::string::npos);  // in the help only
  // kUp is the second code of its item, so a lookup that tried just the first code would fail
  // here.
  EXPECT_TRUE(strip.describes(kUp));
  EXPECT_FALSE(strip.describes(kF3));
}

TEST_F(KeyStripTest, AStripWithoutALegendDrawsNothing) {
  KeyStrip strip(KeyList{.title = "Menu", .items = {{.codes = {kEnter}, .label = "Enter", .help = "chooses"}}});
  Screen was = scr();
  strip.draw();
  EXPECT_EQ(scr().cells(), was.cells());
}

TEST_F(KeyStripTest, F1OpensTheHelpAndTheFieldKeepsItsText) {
  KeyStrip strip(kSample);
  Form form;
  std::string typed(10, ' ');
  EntryField& field = form.addEntry(5, 5, 10, bindText(&typed), 0x30, 0x07);
  term().type("AB");
  // The help opens in the middle of an entry, between "AB" and "C". The whole script is queued
  // before accept() starts to read, and the result "ABC" shows that neither the text nor the
  // typing position was lost.
  scriptKeyHelp(term(), "Sample", {kF2, kCtrlPgUp, kUp, kDown, kEsc}, kEsc);
  term().type("C").key(kEnter);
  EXPECT_EQ(form.accept(), kEnter);
  EXPECT_EQ(clip(field.text()), "ABC");
}

TEST_F(KeyStripTest, KeysOtherThanF1AndEscLeaveTheHelpOpen) {
  KeyStrip strip(kSample);
  // The checks in then() run while the single readKey() below is still waiting. That one call goes
  // through the opening, the ignored keys and the closing F1, and returns with 'y' alone.
  term().key(kF1).then([&] { EXPECT_NE(shownHelpText(term()), ""); });
  term().keys({'x', kEnter, kF2}).then([&] { EXPECT_NE(shownHelpText(term()), ""); });
  term().key(kF1).then([&] { EXPECT_EQ(shownHelpText(term()), ""); });
  term().key('y');
  EXPECT_EQ(rt().readKey(), 'y');
  EXPECT_EQ(rt().lastKey(), 'y');
}

TEST_F(KeyStripTest, TheInnermostStripsHelpShowsAndTheOuterOneComesBack) {
  KeyStrip outer(KeyList{.title = "Outer", .items = {{.codes = {kF10}, .label = "F10", .help = "leaves"}}});
  {
    // The block's end destroys this strip, which is what makes the outer one current again;
    // without the braces the second help would still be "Sample".
    KeyStrip inner(kSample);
    scriptKeyHelp(term(), "Sample", {kF2});
    term().key('a');
    EXPECT_EQ(rt().readKey(), 'a');
  }
  scriptKeyHelp(term(), "Outer", {kF10});
  term().key('b');
  EXPECT_EQ(rt().readKey(), 'b');
}

TEST_F(KeyStripTest, WithoutAStripOrInAPressAnyKeyWaitF1IsAKeyLikeAnyOther) {
  term().key(kF1);
  EXPECT_EQ(rt().readKey(), kF1);
  KeyStrip strip(kSample);
  term().key(kF1);
  EXPECT_EQ(rt().waitAnyKey(), kF1);
  term().key(kF1);
  rt().message("Something happened");  // F1 ends the message, no help opens
  // An F1 that opened a help would leave it waiting for a key the script does not have; here each
  // F1 is used up by the one wait it was meant for.
  EXPECT_TRUE(term().scriptDone());
}

TEST_F(KeyStripTest, TheStatusLineGoesOnTickingUnderTheHelp) {
  KeyStrip strip(kSample);
  int ticks = 0;
  rt().setIdle([&] { scr().put(25, 1, std::to_string(++ticks), 0x03); }, 1);
  term().key(kF1).then([&] {
    EXPECT_NE(shownHelpText(term()), "");
    // The clock moves while the help is open, which makes the idle callback due again; the "2"
    // must therefore appear at the timeout, before Esc closes the help.
    clock().advanceMs(1000);
  });
  term().timeout().then([&] { EXPECT_EQ(text(25, 1, 1), "2"); });
  term().key(kEsc).key('z');
  EXPECT_EQ(rt().readKey(), 'z');
  EXPECT_EQ(ticks, 2);
}

TEST_F(KeyStripTest, TheHelpWindowFitsTheScreenWhateverItLists) {
  // Thirty items with overlong labels and 150-character texts ask for far more room than the
  // screen has, in both directions.
  KeyList many{.title = "Many"};
  for (int i = 0; i < 30; ++i)
    many.items.push_back({.codes = {kF2}, .label = "A key name far too long for the column of names",
                          .help = std::string(150, 'x')});
  Rect box = keyHelpBox(many);
  EXPECT_GE(box.row, 2);
  // row + rows is the first row below the box, so the box may reach row 22 at the most; in the
  // same way its last column is 79 at the most.
  EXPECT_LE(box.row + box.rows, 23);
  EXPECT_GE(box.col, 1);
  EXPECT_LE(box.col + box.cols, 80);
  KeyStrip strip(many);
  // A copy taken before the help opens, used both for the rows that must stay untouched meanwhile
  // and for the whole screen after it closes.
  Screen was = scr();
  term().key(kF1).then([&] {
    // Rows 24 and 25 and the columns beside the box are never drawn on.
    for (int row : {1, 24, 25}) EXPECT_EQ(text(row, 1, 80), was.text(row, 1, 80)) << row;
    for (int row = 2; row <= 23; ++row) EXPECT_EQ(text(row, 1, 4), "....") << row;
  });
  term().key(kEsc).key('q');
  EXPECT_EQ(rt().readKey(), 'q');
  EXPECT_EQ(scr().cells(), was.cells());
}

}  // namespace
}  // namespace vek
