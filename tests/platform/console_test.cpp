/*
 * Drives a text console over a virtual screen and checks the cells, attributes and cursor that
 * result. Console calls use positions counted from 1 within the current window, while the screen
 * is queried in absolute columns and rows, so many expectations convert between the two. The
 * fixture switches to direct video and clears the screen first; one test without it covers the
 * line output used before that switch. The last tests cover the CP437 string type that the console
 * prints.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pstring.h"
#include "platform/virtual/virtual_machine.h"

namespace {

using platform::operator""_cp;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console.SetDirectVideo(true);
    console.ClrScr();
  }
  // The console is built from the screen, so the screen has to be declared first.
  platform::virt::VirtualScreen screen;
  platform::Console console{screen};
};

TEST_F(ConsoleTest, WritesAtTheCursorAndPadsOnTheLeft) {
  console.GotoXY(5, 3);
  // Width 5 puts three blanks before "42", filling columns 5 to 9 and leaving the cursor in column
  // 10.
  console.Write("42", 5);
  EXPECT_EQ(screen.TextAt(5, 3, 6), "   42 ");
  EXPECT_EQ(console.WhereX(), 10);
  EXPECT_EQ(screen.cursorColumn, 10);
  EXPECT_EQ(screen.cursorRow, 3);
}

TEST_F(ConsoleTest, WrapsAtTheWindowEdgeAndScrollsAtItsBottom) {
  console.Window(11, 5, 15, 6);  // 5 wide, 2 high
  console.TextAttr = 0x1E;
  // Five characters fill the first row and three go on the second, so the cursor is at (4, 2) in
  // the window, which is column 14, row 6 of the screen.
  console.Write("abcdefgh");
  EXPECT_EQ(screen.TextAt(11, 5, 5), "abcde");
  EXPECT_EQ(screen.TextAt(11, 6, 5), "fgh  ");
  EXPECT_EQ(console.WhereX(), 4);
  EXPECT_EQ(console.WhereY(), 2);

  console.WriteLn();  // on the bottom row: the window scrolls
  EXPECT_EQ(screen.TextAt(11, 5, 5), "fgh  ");
  EXPECT_EQ(screen.TextAt(11, 6, 5), "     ");
  EXPECT_EQ(screen.AttrAt(11, 6), 0x1E);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 2);
  // Nothing outside the window moved.
  EXPECT_EQ(screen.AttrAt(10, 5), 7);
  EXPECT_EQ(screen.AttrAt(16, 6), 7);
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheScreenScrollsIt) {
  console.GotoXY(1, 1);
  console.Write("top");
  console.GotoXY(80, 25);
  // Writing in column 80 moves the cursor on to a new row, and below row 25 there is none:
  // everything moves up, "top" is lost and the "x" ends in row 24.
  console.Write("x");
  EXPECT_EQ(screen.TextAt(1, 1, 3), "   ");
  EXPECT_EQ(screen.TextAt(80, 24, 1), "x");
  EXPECT_EQ(console.WhereY(), 25);
}

TEST_F(ConsoleTest, PositionsAreRelativeToTheWindowAndOutsideOnesAreIgnored) {
  console.Window(9, 4, 72, 11);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
  console.GotoXY(3, 2);
  // Column 3, row 2 of a window starting at (9, 4) is 9 + 2 = 11 and 4 + 1 = 5 on the screen.
  console.Write("A");
  EXPECT_EQ(screen.TextAt(11, 5, 1), "A");
  console.GotoXY(65, 1);  // one past the right edge
  EXPECT_EQ(console.WhereX(), 4);
  EXPECT_EQ(console.WhereY(), 2);
  console.Window(50, 1, 40, 5);  // not a window: ignored
  EXPECT_EQ(console.WindowLeft(), 9);
}

TEST_F(ConsoleTest, ClearScreenClearsOnlyTheWindowInTheCurrentAttribute) {
  console.Write("keep");
  console.Window(9, 4, 72, 11);
  console.TextAttr = 112;
  console.ClrScr();
  EXPECT_EQ(screen.TextAt(1, 1, 4), "keep");
  EXPECT_EQ(screen.AttrAt(9, 4), 112);
  EXPECT_EQ(screen.AttrAt(72, 11), 112);
  EXPECT_EQ(screen.AttrAt(8, 4), 7);
  EXPECT_EQ(screen.AttrAt(73, 11), 7);
  EXPECT_EQ(screen.AttrAt(9, 12), 7);
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursor) {
  // "\r" returns to column 1, so X replaces a. "\n" goes down but keeps column 2, where Y lands;
  // "\b" steps back onto it and Z replaces it.
  console.Write("abc\rX\nY\bZ");
  EXPECT_EQ(screen.TextAt(1, 1, 3), "Xbc");
  EXPECT_EQ(screen.TextAt(1, 2, 3), " Z ");
}

TEST(ConsoleStartup, OutputBeforeTheTextScreenGoesOutAsLines) {
  platform::virt::VirtualScreen screen;
  // Set before the console is built, which is expected to start with bit 7 cleared: 0x9F becomes
  // 0x1F.
  screen.startupAttribute = 0x9F;  // blink bit set
  platform::Console console(screen);
  EXPECT_EQ(console.NormAttr(), 0x1F);
  EXPECT_EQ(console.TextAttr, 0x1F);
  console.WriteLn("Fehler"_cp);
  console.Write("7", 3);
  EXPECT_EQ(screen.teletype, "Fehler\r\n  7");
  EXPECT_FALSE(screen.textScreen);
  console.SetDirectVideo(true);
  EXPECT_TRUE(screen.textScreen);
}

TEST(Cp437Strings, LiteralsAreConvertedAtCompileTime) {
  constexpr platform::PString menu = "Menüpunkt"_cp;
  static_assert(menu.size() == 9);
  static_assert(menu.Byte(3) == 0x81);
  constexpr platform::PString frame = "╔╗╚╝═║"_cp;
  static_assert(frame.Byte(0) == 0xC9 && frame.Byte(1) == 0xBB && frame.Byte(2) == 0xC8 &&
                frame.Byte(3) == 0xBC && frame.Byte(4) == 0xCD && frame.Byte(5) == 0xBA);
  EXPECT_EQ(platform::Cp437ToUtf8("Zurück"_cp), "Zurück");
  std::string bytes;
  EXPECT_FALSE(platform::Utf8ToCp437("€", bytes));
  // Only the shortest form of a character is UTF-8; no surrogates, nothing past U+10FFFF.
  for (const std::string_view bad : {"\xC0\xAF", "\xC1\x81", "\xE0\x80\xAE", "\xF0\x80\x80\xC1",
                                     "\xED\xA0\x80", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(platform::Utf8ToCp437(bad, bytes)) << bad.size();
  ASSERT_TRUE(platform::Utf8ToCp437("\xC2\xA0", bytes));  // the non-breaking blank
  EXPECT_EQ(bytes, "\xFF");
  ASSERT_TRUE(platform::Utf8ToCp437("größer", bytes));
  // The literal is split because "e" is a hex digit and would otherwise be read as part of the
  // escape \xE1.
  EXPECT_EQ(bytes, std::string("gr\x94\xE1"
                               "er"));
}

TEST(Cp437Strings, HoldAtMost255BytesAndCompareAsUnsignedBytes) {
  platform::PString s(std::string(300, 'x'));
  EXPECT_EQ(s.size(), 255u);
  s += "more";
  EXPECT_EQ(s.size(), 255u);
  EXPECT_LT(platform::PString("AB"), platform::PString("ABC"));
  // As signed chars 0x81 would be -127 and sort before "Z".
  EXPECT_LT(platform::PString("Z"), platform::PString("\x81"));  // 0x81 sorts after ASCII
  EXPECT_EQ(platform::PString("ORBEL") + ".PCX", platform::PString("ORBEL.PCX"));
}

}  // namespace
