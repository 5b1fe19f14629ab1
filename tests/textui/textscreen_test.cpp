/*
 * Checks the text screen primitives and their start-up on a virtual machine, reading the results
 * back from its screen memory. The fixture clears the page before each of its tests, so characters
 * and attributes can be checked cell by cell, with columns and rows counted from 1. The adapter
 * test sets up a machine per case instead, because its settings go in before the console is made.
 * Cells beside a write are checked too, so that one running too far shows up.
 */
#include "textui/textscreen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/virtual/virtual_machine.h"

namespace {

using platform::operator""_cp;

// text keeps a reference to vm.machine, so vm has to be declared first: members are built in this
// order and destroyed in reverse.
class TextScreenTest : public ::testing::Test {
 protected:
  // The cleared page holds blanks with attribute 7, the values later checks expect in untouched
  // cells.
  void SetUp() override {
    text.InitTextScreen();
    vm.console.ClrScr();
  }
  platform::virt::VirtualMachine vm;
  textui::TextScreen text{vm.machine};
};

TEST(InitTextScreen, MonochromeModeDecidesAddressAndCursor) {
  struct Case {
    std::uint8_t mode;
    bool egaAnswers;
    std::uint8_t state, switches;
    std::uint32_t base;
    int bottom;
    bool snow;
  };
  const Case cases[] = {
      {7, false, 0, 0, 0xB0000000, 15, false},  // mode 7 switches snow off without EGA
      {3, true, 0, 9, 0xB8000000, 8, false},    // an EGA answers
      {2, true, 1, 15, 0xB8000000, 8, false},
      {3, false, 0, 0, 0xB8000000, 8, true},  // CGA: the console's setting stays
      {3, true, 2, 9, 0xB8000000, 8, true},   // state above 1 is no EGA answer
      {3, true, 0, 16, 0xB8000000, 8, true},  // nor are switches above 15
  };
  for (const Case& c : cases) {
    platform::virt::VirtualMachine vm;
    vm.screen.startupMode = c.mode;
    vm.screen.egaAnswers = c.egaAnswers;
    vm.screen.egaState = c.state;
    vm.screen.egaSwitches = c.switches;
    // Built only after the mode and adapter answers are set; the machine's own console already
    // existed before them.
    platform::Console console(vm.screen);
    platform::Machine machine{vm.screen, vm.keyboard, console, vm.files, vm.graphics};
    textui::TextScreen text(machine);
    text.InitTextScreen();
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " state " << int(c.state));
    EXPECT_EQ(text.VideoBase, c.base);
    EXPECT_EQ(text.CursorBottom, c.bottom);
    EXPECT_EQ(console.CheckSnow, c.snow);
    EXPECT_TRUE(console.DirectVideo());
    EXPECT_TRUE(vm.screen.textScreen);
  }
}

TEST_F(TextScreenTest, WriteFillAndPaintTouchOnlyTheirCells) {
  text.WriteAt(3, 2, "Menüpunkt"_cp, 112);
  // The nine characters fill columns 3 to 11, so reading 11 cells from column 2 also shows the
  // blank on either side.
  EXPECT_EQ(vm.screen.TextAt(2, 2, 11), " Menüpunkt ");
  // The umlaut is the fourth character, in column 3 + 3 = 6, and takes one byte on the screen.
  EXPECT_EQ(vm.screen.CharAt(6, 2), 0x81);
  EXPECT_EQ(vm.screen.AttrAt(3, 2), 112);
  EXPECT_EQ(vm.screen.AttrAt(12, 2), 7);

  text.WriteAt(3, 2, "ab", 7);  // a shorter text leaves the rest
  EXPECT_EQ(vm.screen.TextAt(3, 2, 9), "abnüpunkt");

  // Columns 4 to 6 are painted. Column 3 keeps the 7 of the second write and column 7 the 112 of
  // the first.
  text.PaintBar(4, 2, 3, 15);  // colours change, characters stay
  EXPECT_EQ(vm.screen.TextAt(3, 2, 9), "abnüpunkt");
  EXPECT_EQ(vm.screen.AttrAt(3, 2), 7);
  EXPECT_EQ(vm.screen.AttrAt(4, 2), 15);
  EXPECT_EQ(vm.screen.AttrAt(6, 2), 15);
  EXPECT_EQ(vm.screen.AttrAt(7, 2), 112);

  text.FillRow(1, 25, 80, ' ', 112);
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(vm.screen.AttrAt(c, 25), 112);
  EXPECT_EQ(vm.screen.AttrAt(1, 24), 7);
}

TEST_F(TextScreenTest, EmptyAndNonPositiveCountsChangeNothing) {
  // A copy of the whole memory, so a stray write in any cell makes the comparison fail.
  const platform::VideoMemory before = vm.screen.memory;
  text.WriteAt(5, 5, "", 112);
  for (const int count : {0, -1, -80}) {
    text.FillRow(5, 5, count, 'X', 112);
    text.PaintBar(5, 5, count, 112);
  }
  EXPECT_EQ(vm.screen.memory, before);
}

TEST_F(TextScreenTest, NoneOfThePrimitivesMovesTheCursor) {
  vm.console.GotoXY(10, 10);
  text.WriteAt(1, 1, "x", 7);
  text.FillRow(1, 2, 5, 'y', 7);
  text.PaintBar(1, 3, 5, 112);
  text.DrawFrame(20, 5, 30, 8, 7, textui::FrameDouble);
  EXPECT_EQ(vm.console.WhereX(), 10);
  EXPECT_EQ(vm.console.WhereY(), 10);
  EXPECT_EQ(vm.screen.cursorColumn, 10);
  EXPECT_EQ(vm.screen.cursorRow, 10);
}

// Frames drawn on a screen of dots, as rows of text.
struct FrameCase {
  int left, top, right, bottom;
  const char* rows[4];  // columns 1..5, rows 1..4
};

TEST_F(TextScreenTest, FramesDrawOnlyTheirBorder) {
  const FrameCase cases[] = {
      {1, 1, 4, 4, {"╔══╗.", "║..║.", "║..║.", "╚══╝."}},
      {1, 1, 2, 3, {"╔╗...", "║║...", "╚╝...", "....."}},  // right = left + 1: corners only
      {2, 1, 2, 3, {".╗...", ".║...", ".╝...", "....."}},  // right = left: right corners win
      {1, 2, 4, 2, {".....", "╚══╝.", ".....", "....."}},  // bottom = top: bottom corners win
  };
  for (const FrameCase& c : cases) {
    // Dots with attribute 7 wipe out the previous case's frame and make untouched cells visible.
    for (int r = 1; r <= 4; ++r) text.FillRow(1, r, 5, '.', 7);
    text.DrawFrame(c.left, c.top, c.right, c.bottom, 112, textui::FrameDouble);
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "-" << c.right << "," << c.bottom);
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(vm.screen.TextAt(1, r, 5), c.rows[r - 1]) << r;
  }
  // Both checks read the page left by the last case, whose frame lies wholly in row 2.
  EXPECT_EQ(vm.screen.AttrAt(1, 2), 112);
  EXPECT_EQ(vm.screen.AttrAt(2, 1), 7);  // an inner cell keeps its attribute
}

TEST_F(TextScreenTest, CursorShapesReachTheDisplayUnchanged) {
  text.SetCursorShape(32, 32);
  text.SetCursorShape(text.CursorBottom - 2, text.CursorBottom);
  text.SetCursorShape(30, 31);
  // Exactly three entries also means that InitTextScreen in SetUp set no shape. The assertion
  // stops the test before a missing entry is indexed.
  ASSERT_EQ(vm.screen.cursorShapes.size(), 3u);
  EXPECT_EQ(vm.screen.cursorShapes[0], std::make_pair(32, 32));
  EXPECT_EQ(vm.screen.cursorShapes[1], std::make_pair(6, 8));
  EXPECT_EQ(vm.screen.cursorShapes[2], std::make_pair(30, 31));
}

}  // namespace
