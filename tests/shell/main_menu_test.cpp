#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "shell/golden/screens.h"
#include "support/menu_rig.h"
#include "support/temp_dir.h"

namespace {

namespace key = platform::key;
using golden::PadRow;
using platform::PString;
using platform::virt::VirtualScreen;
using testsupport::AttributeMap;
using testsupport::MenuRig;
using testsupport::ScreenRows;

// A menu row: the frame's borders in columns 4 and 77, the text from column 7.
std::string FrameRow(const std::string& text) {
  return "   ║  " + PadRow(text, 70) + "║   ";
}

// Index of the item under the highlight bar, -1 when there is none; the bar must cover
// exactly columns 7 to 74 of one item row.
int BarItem(const VirtualScreen& screen) {
  int found = -1;
  for (int item = 0; item < 7; ++item) {
    const int row = 8 + 2 * item;
    if (screen.AttrAt(7, row) != 112) continue;
    EXPECT_EQ(found, -1) << "two bars";
    found = item;
    for (int c = 1; c <= 80; ++c)
      EXPECT_EQ(screen.AttrAt(c, row) == 112, c >= 7 && c <= 74) << "row " << row << " col " << c;
  }
  return found;
}

TEST(MainMenu, FirstScreenMatchesItsPicture) {
  MenuRig rig;
  rig.Keys().Type("Q").Return();
  rig.Run();
  ASSERT_EQ(rig.Seen().size(), 2u);
  const VirtualScreen& first = rig.Seen()[0];
  EXPECT_EQ(ScreenRows(first), golden::Rows(golden::kMainMenu));
  EXPECT_EQ(AttributeMap(first, 7), golden::Rows(golden::kMainMenuAttrs));
  EXPECT_EQ(first.cursorStart, 32);
  EXPECT_EQ(first.cursorEnd, 32);
  // "Q" moved the bar only; the characters are untouched by it.
  EXPECT_EQ(BarItem(rig.Seen()[1]), 6);
  EXPECT_EQ(ScreenRows(rig.Seen()[1]), golden::Rows(golden::kMainMenu));
  EXPECT_TRUE(rig.Keys().Empty());
}

TEST(MainMenu, ANormalAttributeOtherThan7ClearsTheScreenWhileTextsAndBarsKeepTheirs) {
  MenuRig rig(0x1E);
  rig.console->TextAttr = 15;  // whatever the item before left behind
  rig.Keys().Type("Q").Return();
  rig.Run();
  ASSERT_FALSE(rig.Seen().empty());
  EXPECT_EQ(ScreenRows(rig.Seen()[0]), golden::Rows(golden::kMainMenu));
  EXPECT_EQ(AttributeMap(rig.Seen()[0], 0x1E), golden::Rows(golden::kMainMenuOtherNormalAttrs));
}

struct KeyCase {
  const char* name;
  std::vector<std::uint8_t> codes;
  int selected;  // item under the bar afterwards
};

TEST(MainMenu, KeysMoveTheBarAsTheTableSays) {
  const std::uint8_t x = key::kExtended;
  const KeyCase cases[] = {
      {"nothing", {}, 0},
      {"t", {'t'}, 1},
      {"T", {'T'}, 1},
      {"m", {'m'}, 2},
      {"B", {'B'}, 3},
      {"s", {'s'}, 4},
      {"I", {'I'}, 5},
      {"q", {'q'}, 6},
      {"Q then h", {'Q', 'h'}, 0},
      {"Down", {x, key::kDown}, 1},
      {"Down three times", {x, key::kDown, x, key::kDown, x, key::kDown}, 3},
      {"Up from item 0 wraps", {x, key::kUp}, 6},
      {"Up twice", {x, key::kUp, x, key::kUp}, 5},
      {"Down from Quit wraps", {'Q', x, key::kDown}, 0},
      {"End", {x, key::kEnd}, 6},
      {"Home", {'S', x, key::kHome}, 0},
      // Esc, Space and keys that name no item change nothing.
      {"Esc", {'M', key::kEsc}, 2},
      {"Space", {'M', ' '}, 2},
      {"letter of no item", {'M', 'x', 'Z'}, 2},
      {"digit", {'M', '1'}, 2},
      {"umlaut", {'M', 0x81 /* ü */, 0x9A /* Ü */}, 2},
      {"Backspace", {'M', key::kBackspace}, 2},
      {"control code", {'M', 20 /* Ctrl-T */}, 2},
      {"Left and Right", {'M', x, key::kLeft, x, key::kRight}, 2},
      {"PgUp, PgDn, Ins, Del", {'M', x, key::kPgUp, x, key::kPgDn, x, key::kIns, x, key::kDel}, 2},
      {"F2", {'M', x, 60}, 2},
      {"a zero after a zero", {'M', x, x}, 2},
      // Scan codes are never letters: Up is "H", PgDn "Q", Del "S", F8 "B", and 'T' and 'M'
      // are keys the table does not name.
      {"Up is not H", {'M', x, 'H'}, 1},
      {"PgDn is not Q", {'B', x, 'Q'}, 3},
      {"Del is not S", {'B', x, 'S'}, 3},
      {"F8 is not B", {'T', x, 'B'}, 1},
      {"scan code T", {'M', x, 'T'}, 2},
      {"scan code of lower-case i", {'M', x, 'i'}, 2},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MenuRig rig;
    for (const std::uint8_t code : c.codes) rig.Keys().Code(code);
    rig.Keys().Type("Q").Return();
    rig.Run();
    ASSERT_GT(rig.Seen().size(), c.codes.size());
    // Nothing was carried out on the way: the screen still shows the menu.
    const VirtualScreen& after = rig.Seen()[c.codes.size()];
    EXPECT_EQ(ScreenRows(after), golden::Rows(golden::kMainMenu));
    EXPECT_EQ(BarItem(after), c.selected);
    EXPECT_EQ(rig.program->menu.Selected, 6);
    EXPECT_TRUE(rig.Keys().Empty());
  }
}

TEST(MainMenu, ReturnCarriesOutTheItemUnderTheBar) {
  {
    SCOPED_TRACE("End then Return quits");
    MenuRig rig;
    rig.Keys().Extended(key::kEnd).Return();
    rig.Run();
    EXPECT_TRUE(rig.Keys().Empty());
    EXPECT_EQ(rig.program->menu.Selected, 6);
    EXPECT_EQ(rig.program->LastKey, key::kReturn);
  }
  {
    SCOPED_TRACE("Home then Return shows the help screen");
    MenuRig rig;
    rig.Keys().Type("T").Extended(key::kHome).Return().Esc().Type("q").Return();
    rig.Run();
    ASSERT_EQ(rig.Seen().size(), 7u);
    EXPECT_EQ(rig.Seen()[4].RowText(25), PadRow("   Zurück ins Hauptmenü mit <Esc>"));
    EXPECT_EQ(ScreenRows(rig.Seen()[5]), golden::Rows(golden::kMainMenu));
    EXPECT_EQ(BarItem(rig.Seen()[5]), 0);
  }
}

TEST(MainMenu, F1ShowsHelpFromEveryItemAndTheBarComesBackOnItem0) {
  const char letters[] = "HTMBSIQ";
  for (int item = 0; item < 7; ++item) {
    SCOPED_TRACE(item);
    MenuRig rig;
    rig.Keys().Code(static_cast<std::uint8_t>(letters[item])).Extended(key::kF1).Esc();
    rig.Keys().Type("Q").Return();
    rig.Run();
    // Reads: the letter, 0, 59 (bar painted away), Esc on the help screen, "Q", Return.
    ASSERT_EQ(rig.Seen().size(), 6u);
    EXPECT_EQ(BarItem(rig.Seen()[1]), item);
    const VirtualScreen& help = rig.Seen()[3];
    EXPECT_EQ(help.RowText(3).substr(0, 32), "  Das Programm ORBEL-3D erzeugt ");
    EXPECT_EQ(help.AttrAt(1, 25), 112);
    const VirtualScreen& back = rig.Seen()[4];
    EXPECT_EQ(ScreenRows(back), golden::Rows(golden::kMainMenu));
    EXPECT_EQ(AttributeMap(back, 7), golden::Rows(golden::kMainMenuAttrs));
  }
}

TEST(MainMenu, InvertTwiceBringsBackNormalAndTheBarStaysOnTheItem) {
  MenuRig rig;
  rig.Keys().Type("i").Return();
  rig.Keys().Return();
  rig.Keys().Type("Q").Return();
  rig.Run();
  ASSERT_EQ(rig.Seen().size(), 5u);
  const std::string item5 = " <I>nvers......Höhen- und Tiefendarstellung ist ";
  const VirtualScreen& once = rig.Seen()[2];
  EXPECT_EQ(once.RowText(18), FrameRow(item5 + "invertiert"));
  EXPECT_EQ(BarItem(once), 5);
  const VirtualScreen& twice = rig.Seen()[3];
  EXPECT_EQ(ScreenRows(twice), golden::Rows(golden::kMainMenu));
  EXPECT_EQ(BarItem(twice), 5);
  EXPECT_FALSE(rig.program->settings.InvertDepth);
  EXPECT_EQ(rig.program->settings.InvertText, "normal");
}

TEST(MainMenu, ReturnStartsTheItemsActionAndTheMenuShowsWhatItChose) {
  testsupport::TempDir dir;
  dir.MakeDirs("TIEFE");
  dir.MakeDirs("MUSTER");
  dir.MakeDirs("ORBEL");
  dir.WriteFile("TIEFE/BILD.PCX", "x");
  dir.WriteFile("MUSTER/STEIN.PCX", "x");
  MenuRig rig;
  // B: the run looks for the default pattern, which is missing, and waits for a key.
  rig.Keys().Type("B").Return().Type("x");
  // T and M: the selector opens in TIEFE and in MUSTER; Return takes the first file.
  rig.Keys().Type("T").Return().Return();
  rig.Keys().Type("M").Return().Return();
  // S: the output medium dialog, a file named test.
  rig.Keys().Type("S").Return().Return().Type("test").Return();
  rig.Keys().Type("Q").Return();
  rig.Run();
  ASSERT_EQ(rig.Seen().size(), 19u);
  EXPECT_TRUE(rig.Keys().Empty());

  EXPECT_EQ(rig.Seen()[2].RowText(1),
            PadRow("Datei MUSTER\\MUSTER.PCX kann nicht geöffnet werden!"));
  EXPECT_EQ(rig.Seen()[5].TextAt(17, 15, 49), "Bitte Tiefendatei auswählen und <Return> drücken!");
  EXPECT_EQ(rig.Seen()[8].TextAt(17, 15, 49), "Bitte Musterdatei auswählen und <Return> drücken!");
  EXPECT_EQ(rig.Seen()[11].TextAt(8, 15, 8), "<D>atei.");

  const VirtualScreen& last = rig.Seen()[17];
  EXPECT_EQ(last.RowText(10), FrameRow(" <T>iefe.......Tiefenbild aussuchen (BILD.PCX)"));
  EXPECT_EQ(last.RowText(12), FrameRow(" <M>uster......Muster aussuchen (STEIN.PCX)"));
  EXPECT_EQ(last.RowText(16), FrameRow(" <S>peichern...Ausgabemedium bestimmen (File: TEST.PCX)"));
  EXPECT_EQ(BarItem(last), 4);
  EXPECT_EQ(BarItem(rig.Seen()[6]), 1) << "the bar comes back on the item last run";
}

TEST(MainMenu, ToggleInvertKeepsTheWordInStepWithTheSetting) {
  MenuRig rig;
  shell::Settings& s = rig.program->settings;
  shell::ToggleInvert(*rig.program);
  EXPECT_TRUE(s.InvertDepth);
  EXPECT_EQ(s.InvertText, "invertiert");
  shell::ToggleInvert(*rig.program);
  EXPECT_FALSE(s.InvertDepth);
  EXPECT_EQ(s.InvertText, "normal");
}

TEST(MainMenu, TheCursorIsHiddenOnEveryPassOfTheKeyLoop) {
  MenuRig rig;
  // Six passes: "t", "m", Down (one pass, two reads), F1 (help), then after the redraw
  // "Q" and Return.
  rig.Keys().Type("tm").Extended(key::kDown).Extended(key::kF1).Esc().Type("Q").Return();
  rig.Run();
  const std::vector<std::pair<int, int>> hidden(6, {32, 32});
  EXPECT_EQ(rig.vm.screen.cursorShapes, hidden);
}

TEST(MainMenu, AnAppendedSettingIsShownWholeOrCutSoTheLineEndsUnderTheBar) {
  const std::string depth = " <T>iefe.......Tiefenbild aussuchen (";      // 37 characters
  const std::string pattern = " <M>uster......Muster aussuchen (";        // 33
  const std::string medium = " <S>peichern...Ausgabemedium bestimmen (";  // 40
  struct Case {
    const char* what;
    int row;
    std::string value;
    std::string shown;  // the whole line from column 7
  };
  const std::string fits(68 - 38, 'A');  // ends exactly in column 74
  const std::string over(68 - 37, 'B');  // one character too many
  const std::string longest(255, 'C');
  const Case cases[] = {
      {"a depth image BILD.PCX", 10, "BILD.PCX", depth + "BILD.PCX)"},
      {"a file TEST.PCX as output", 16, "File: TEST.PCX", medium + "File: TEST.PCX)"},
      {"a name that just fits", 10, fits, depth + fits + ")"},
      {"one character too many", 10, over, depth + std::string(29, 'B') + "~)"},
      {"the longest name", 10, longest, depth + std::string(29, 'C') + "~)"},
      {"a long pattern name", 12, longest, pattern + std::string(33, 'C') + "~)"},
      {"a long output text", 16, longest, medium + std::string(26, 'C') + "~)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuRig rig;
    shell::Settings& s = rig.program->settings;
    PString& field = c.row == 10 ? s.DepthName : c.row == 12 ? s.PatternName : s.OutputMediumText;
    field = PString(c.value);
    rig.Keys().Type("Q").Return();
    rig.Run();
    const VirtualScreen& screen = rig.Seen()[0];
    ASSERT_LE(c.shown.size(), 68u);
    EXPECT_EQ(screen.RowText(c.row), FrameRow(c.shown));
    // The frame is whole and the setting itself is kept in full.
    EXPECT_EQ(ScreenRows(screen)[2], golden::Rows(golden::kMainMenu)[2]);
    EXPECT_EQ(field, c.value);
  }
}

}  // namespace
