// The keys of a real terminal reach the program as their DOS codes: through curses'
// key table (xterm in application mode, as libvterm sends them) and as UTF-8 text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::Options;
using e2e::Session;
using e2e::WorkDir;
using namespace std::chrono_literals;

constexpr int kBarColumn = 7;
constexpr int kFirstItemRow = 8;  // items every second row, Quit on row 20

int BarRow(const Session& s) {
  int found = 0;
  for (int item = 0; item < 7; ++item) {
    const int row = kFirstItemRow + 2 * item;
    if (s.Attribute(kBarColumn, row) == 112) {
      if (found != 0) return -1;  // two bars
      found = row;
    }
  }
  return found;
}

TEST(TerminalKeysEndToEnd, CursorKeysAndLettersMoveTheMenuBar) {
  WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  Session s(dir.Path());
  ASSERT_TRUE(s.WaitForText("<Q>uit"));
  ASSERT_EQ(BarRow(s), 8);
  struct Step {
    std::string_view key;
    int row;
  };
  const Step steps[] = {{"End", 20},  {"Home", 8}, {"Down", 10}, {"Down", 12}, {"Up", 10},
                        {"Up", 8},    {"Up", 20},  {"s", 16},    {"T", 10},    {"PgDn", 10},
                        {"Left", 10}, {"F2", 10},  {"Del", 10},  {"Down", 12}};
  for (const Step& step : steps) {
    // Keys are taken in order, so a key that must not move the bar but does is caught
    // by the wait of the next key that moves it.
    s.Press(step.key);
    s.WaitUntil([&] { return BarRow(s) == step.row; });
    EXPECT_EQ(BarRow(s), step.row) << "after " << step.key << "\n" << s.ScreenText();
  }
  s.Press("F1");  // the help item at once
  EXPECT_TRUE(s.WaitUntil([&] { return !s.Contains("<Q>uit........Programmabbruch"); }))
      << s.ScreenText();
}

TEST(TerminalKeysEndToEnd, EditingKeysInTheNameField) {
  WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  Session s(dir.Path());
  ASSERT_TRUE(s.WaitForText("<S>peichern"));
  s.Press("S");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("<D>atei"));
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Ausgabefile auswählen:"));
  const int row = s.CursorRow();
  const int field = s.CursorColumn();  // the cursor starts on the field's first cell
  ASSERT_EQ(s.TextAt(field, row, 8), "ORBEL___");
  EXPECT_TRUE(s.CursorVisible());

  struct Step {
    std::string_view key;
    std::string_view text;
    int cursor;  // relative to the field's first cell
  };
  const Step steps[] = {
      {"End", "ORBEL___", 5},       {"Left", "ORBEL___", 4}, {"Del", "ORBE____", 4},
      {"Backspace", "ORB_____", 3}, {"Home", "ORB_____", 0}, {"Right", "ORB_____", 1},
      {"Right", "ORB_____", 2},     {"Ins", "ORB_____", 2},
  };
  for (const Step& step : steps) {
    s.Press(step.key);
    s.WaitUntil([&] {
      return s.TextAt(field, row, 8) == step.text && s.CursorColumn() == field + step.cursor;
    });
    EXPECT_EQ(s.TextAt(field, row, 8), step.text) << "after " << step.key;
    EXPECT_EQ(s.CursorColumn(), field + step.cursor) << "after " << step.key;
  }
  // A typed umlaut arrives as its code page 437 character and is shown as itself.
  s.Type("ü");
  s.WaitUntil([&] { return s.TextAt(field, row, 3) == "ORü"; });
  EXPECT_EQ(s.TextAt(field, row, 3), "ORü") << s.Row(row);
  s.Press("Esc");
  ASSERT_TRUE(s.Settle());
  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText("<Q>uit"));
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
