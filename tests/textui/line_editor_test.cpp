/*
 * Drives the text-field editor against a virtual machine and checks what it leaves on the screen,
 * in the cursor and in the caller's string. Each table row pairs a starting text with a key
 * script; the keys are queued first, then the editor runs until Return or Esc ends it or the queue
 * runs dry, which throws and marks the row as still editing. Separate tests pin the history of
 * cursor shapes, the flag that tells extended keys from plain codes, and upper-casing limited to
 * ASCII. Tests that need a machine build their own, so no keys or screen contents carry over.
 */
#include "textui/line_editor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "platform/cp437.h"
#include "platform/virtual/virtual_machine.h"
#include "textui/textscreen.h"

namespace {

using platform::PString;
using platform::operator""_cp;
using platform::virt::KeyScriptExhausted;
using platform::virt::ScriptedKeyboard;
using platform::virt::VirtualMachine;
namespace key = platform::key;

// Field cells run from column 46 to 46 + width - 1, so a field of width 8 covers 46 to 53 and
// leaves 45 and 54 for the marks.
constexpr int kColumn = 46;
constexpr int kRow = 9;
constexpr std::pair<int, int> kNormalCursor{6, 8};
constexpr std::pair<int, int> kBlockCursor{0, 8};

std::string Cp437(std::string_view utf8) {
  std::string out;
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and cannot be used
  // in a function that returns a string.
  EXPECT_TRUE(platform::Utf8ToCp437(utf8, out)) << utf8;
  return out;
}

// Keys in a small notation: {Home}, {Ret}, {X59} (extended scan code 59), {C8} (code 8);
// everything else is typed as text.
void Script(ScriptedKeyboard& kb, std::string_view keys) {
  // Each pass consumes either a run of text up to the next brace or one braced key. An opening
  // brace itself cannot be typed as text; {C123} sends its code.
  while (!keys.empty()) {
    if (keys.front() != '{') {
      const std::size_t brace = keys.find('{');
      kb.Type(keys.substr(0, brace));
      // With no brace left, npos has to be swapped for the real length, since remove_prefix may
      // not go past the end of the view.
      keys.remove_prefix(brace == std::string_view::npos ? keys.size() : brace);
      continue;
    }
    const std::size_t close = keys.find('}');
    // For "{Ret}x" close is 4, so the name is the three characters from index 1, and dropping
    // close + 1 characters leaves "x". The numbers after X and C are read as decimal.
    const std::string name(keys.substr(1, close - 1));
    keys.remove_prefix(close + 1);
    if (name == "Home")
      kb.Extended(key::kHome);
    else if (name == "End")
      kb.Extended(key::kEnd);
    else if (name == "Left")
      kb.Extended(key::kLeft);
    else if (name == "Right")
      kb.Extended(key::kRight);
    else if (name == "Ins")
      kb.Extended(key::kIns);
    else if (name == "Del")
      kb.Extended(key::kDel);
    else if (name == "Bs")
      kb.Code(key::kBackspace);
    else if (name == "Ret")
      kb.Return();
    else if (name == "Esc")
      kb.Esc();
    else if (name[0] == 'X')
      kb.Extended(static_cast<std::uint8_t>(std::stoi(name.substr(1))));
    else if (name[0] == 'C')
      kb.Code(static_cast<std::uint8_t>(std::stoi(name.substr(1))));
    else
      ADD_FAILURE() << "unknown key " << name;
  }
}

std::uint8_t AttrCode(char c) {
  switch (c) {
    case 'p':
      return 112;  // proposed text
    case 'f':
      return 15;  // field
    default:
      return 7;  // final display
  }
}

// Rows that are still editing leave result empty and finished rows leave cursorPos at 0, as each
// is compared only in the other situation. Both cells and attrs must cover exactly width
// positions.
struct EditCase {
  const char* name;
  const char* start;  // UTF-8
  int width;
  const char* keys;
  // When the keys end without Return or Esc the field is checked as the last key left
  // it; otherwise after the editor has returned.
  const char* cells;  // UTF-8, one character a cell of the field
  const char* attrs;  // p 112, f 15, n 7, one letter a cell
  // Counts from 1 and can reach width + 1 behind a full field: 9 for width 8, which is screen
  // column 46 - 1 + 9 = 54, where the right mark stands.
  int cursorPos;      // field position of the console cursor (editing cases only)
  std::pair<int, int> cursorShape;
  const char* result;     // UTF-8 text after the editor returned
  std::uint8_t returned;  // 0: still editing
};

// A plain character as first key clears the proposed text, while any other first key keeps it and
// only drops the highlight. InsertFullFieldLosesLast shows the shifting: two Rights put the cursor
// on position 3, x goes in there, C to G move right, H falls off and the cursor ends on 4.
// TypedFillCharacterKept shows that an underscore typed by the user is part of the result,
// although unused cells look the same during editing.
const EditCase kCases[] = {
    // The field before any key, and the first-key rule.
    {"ProposedTextHighlighted", "ORBEL", 8, "", "ORBEL___", "pppppfff", 1, kNormalCursor, "", 0},
    {"FirstLetterReplacesText", "ORBEL", 8, "x", "x_______", "ffffffff", 2, kNormalCursor, "", 0},
    {"RightThenLetterOverwrites", "ORBEL", 8, "{Right}G", "OGBEL___", "ffffffff", 3, kNormalCursor,
     "", 0},
    {"OtherExtendedKeyKeepsText", "ORBEL", 8, "{X59}{X72}{X120}", "ORBEL___", "ffffffff", 1,
     kNormalCursor, "", 0},
    {"BackspaceFirstKeepsText", "ORB", 8, "{Bs}", "ORB_____", "ffffffff", 1, kNormalCursor, "", 0},
    // Cursor movement.
    {"EndBehindText", "ORBEL", 8, "{End}", "ORBEL___", "ffffffff", 6, kNormalCursor, "", 0},
    {"EndThenTypeAppends", "ORBEL", 8, "{End}AB", "ORBELAB_", "ffffffff", 8, kNormalCursor, "", 0},
    {"HomeAfterEnd", "ORBEL", 8, "{End}{Home}", "ORBEL___", "ffffffff", 1, kNormalCursor, "", 0},
    {"LeftStopsAtFirst", "ORBEL", 8, "{Left}{Right}{Left}{Left}", "ORBEL___", "ffffffff", 1,
     kNormalCursor, "", 0},
    {"RightStopsBehindText", "ORB", 8, "{Right}{Right}{Right}{Right}{Right}", "ORB_____",
     "ffffffff", 4, kNormalCursor, "", 0},
    {"RightStopsOnLastCell", "ABCDEFGH", 8,
     "{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}", "ABCDEFGH", "ffffffff", 8,
     kNormalCursor, "", 0},
    {"EmptyTextEndAndHome", "", 8, "{End}", "________", "ffffffff", 1, kNormalCursor, "", 0},
    // A full field.
    {"EndOnFullFieldThenDropped", "ABCDEFGH", 8, "{End}XY", "ABCDEFGH", "ffffffff", 9,
     kNormalCursor, "", 0},
    {"BackspaceBehindFullField", "ABCDEFGH", 8, "{End}{Bs}", "ABCDEFG_", "ffffffff", 8,
     kNormalCursor, "", 0},
    {"TypingPastLastCellDropped", "", 8, "ABCDEFGHIJ", "ABCDEFGH", "ffffffff", 9, kNormalCursor, "",
     0},
    // Deleting.
    {"DelClosesGap", "ORBEL", 8, "{Right}{Del}", "OBEL____", "ffffffff", 2, kNormalCursor, "", 0},
    {"DelLastCharacter", "ORBEL", 8, "{Right}{Right}{Right}{Right}{Del}", "ORBE____", "ffffffff", 5,
     kNormalCursor, "", 0},
    {"DelBehindTextNothing", "ORB", 8, "{End}{Del}", "ORB_____", "ffffffff", 4, kNormalCursor, "",
     0},
    {"BackspaceClosesGap", "ORBEL", 8, "{Right}{Right}{Bs}", "OBEL____", "ffffffff", 2,
     kNormalCursor, "", 0},
    {"BackspaceThenType", "ORBEL", 8, "{End}{Bs}{Bs}Z", "ORBZ____", "ffffffff", 5, kNormalCursor,
     "", 0},
    // Insert mode.
    {"InsertShiftsRight", "ORBEL", 8, "{Ins}{Right}x", "OxRBEL__", "ffffffff", 3, kBlockCursor, "",
     0},
    {"InsertFullFieldLosesLast", "ABCDEFGH", 8, "{Ins}{Right}{Right}x", "ABxCDEFG", "ffffffff", 4,
     kBlockCursor, "", 0},
    {"InsertBehindTextAppends", "AB", 8, "{Ins}{End}c", "ABc_____", "ffffffff", 4, kBlockCursor, "",
     0},
    {"InsertAtFirstKeyStillKeepsText", "ORBEL", 8, "{Ins}Q", "QORBEL__", "ffffffff", 2,
     kBlockCursor, "", 0},
    {"InsOffAgainOverwrites", "ORBEL", 8, "{Ins}{Ins}{Right}x", "OxBEL___", "ffffffff", 3,
     kNormalCursor, "", 0},
    // Nothing typed is filtered.
    {"ControlAndCodePageCharacters", "", 8, "\x01ä{C255}", "\x01ä\u00a0_____", "ffffffff", 4,
     kNormalCursor, "", 0},
    {"NarrowField", "ORBEL", 1, "", "O", "p", 1, kNormalCursor, "", 0},
    // How editing ends.
    {"ReturnAtOnceKeepsText", "ORBEL", 8, "{Ret}", "ORBEL   ", "nnnnnnnn", 0, kNormalCursor,
     "ORBEL", 13},
    {"ReturnCutsLongText", "ABCDEFGHIJ", 8, "{Ret}", "ABCDEFGH", "nnnnnnnn", 0, kNormalCursor,
     "ABCDEFGH", 13},
    {"ReturnTakesEditedCells", "ORBEL", 8, "{End}{Bs}{Bs}{Ret}", "ORB     ", "nnnnnnnn", 0,
     kNormalCursor, "ORB", 13},
    {"ReturnTakesTypedText", "ORBEL", 8, "test{Ret}", "test    ", "nnnnnnnn", 0, kNormalCursor,
     "test", 13},
    {"ReturnEmpty", "", 8, "{Ret}", "        ", "nnnnnnnn", 0, kNormalCursor, "", 13},
    {"ReturnAfterDeletingAll", "AB", 8, "{Del}{Del}{Ret}", "        ", "nnnnnnnn", 0, kNormalCursor,
     "", 13},
    {"TypedFillCharacterKept", "", 8, "a_{Ret}", "a_      ", "nnnnnnnn", 0, kNormalCursor, "a_",
     13},
    {"ReturnInInsertModeNormalCursor", "ORBEL", 8, "{Ins}X{Ret}", "XORBEL  ", "nnnnnnnn", 0,
     kNormalCursor, "XORBEL", 13},
    {"EscAfterEditingKeepsText", "ORBEL", 8, "xy{Del}{Esc}", "ORBEL   ", "nnnnnnnn", 0,
     kNormalCursor, "ORBEL", 27},
    {"EscInInsertModeNormalCursor", "ORBEL", 8, "{Ins}{Esc}", "ORBEL   ", "nnnnnnnn", 0,
     kNormalCursor, "ORBEL", 27},
    {"EscKeepsLongTextShowsField", "ABCDEFGHIJ", 8, "Q{Esc}", "ABCDEFGH", "nnnnnnnn", 0,
     kNormalCursor, "ABCDEFGHIJ", 27},
};

// GoogleTest finds this overload through the namespace of EditCase and prints the row's name in
// failures instead of the bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class EditLineTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditLineTable, FieldAfterKeys) {
  const EditCase& c = GetParam();
  VirtualMachine vm;
  textui::TextScreen screen(vm.machine);
  screen.InitTextScreen();
  // Marks on both sides of the field show writes that leave it.
  screen.WriteAt(kColumn - 1, kRow, "#", 7);
  screen.WriteAt(kColumn + c.width, kRow, "#", 7);
  Script(vm.keyboard, c.keys);

  PString text(Cp437(c.start));
  std::uint8_t returned = 0;
  try {
    returned = textui::EditLine(screen, kColumn, kRow, c.width, text);
  } catch (const KeyScriptExhausted&) {
    // The throw skips the assignment above, so 0 stands for an editor that was still waiting for a
    // key.
    returned = 0;
  }

  // Stops the test on a mismatch, because the value selects which group of checks applies further
  // down.
  ASSERT_EQ(returned, c.returned);
  const std::string cells = Cp437(c.cells);
  // Guards the indexing in the loop: a row with too few cells ends here instead of reading past
  // the string.
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(c.width));
  for (int p = 1; p <= c.width; ++p) {
    SCOPED_TRACE("position " + std::to_string(p));
    EXPECT_EQ(vm.screen.CharAt(kColumn + p - 1, kRow), static_cast<std::uint8_t>(cells[p - 1]));
    EXPECT_EQ(vm.screen.AttrAt(kColumn + p - 1, kRow), AttrCode(c.attrs[p - 1]));
  }
  EXPECT_EQ(vm.screen.TextAt(kColumn - 1, kRow, 1), "#");
  EXPECT_EQ(vm.screen.TextAt(kColumn + c.width, kRow, 1), "#");
  ASSERT_FALSE(vm.screen.cursorShapes.empty());
  EXPECT_EQ(vm.screen.cursorShapes.back(), c.cursorShape);
  if (returned == 0) {
    EXPECT_EQ(vm.screen.cursorColumn, kColumn - 1 + c.cursorPos);
    EXPECT_EQ(vm.screen.cursorRow, kRow);
    // FirstLetterReplacesText, for example, shows x in the field while the string still holds
    // ORBEL.
    EXPECT_EQ(text.view(), Cp437(c.start)) << "the text changes only on Return";
  } else {
    EXPECT_EQ(text.view(), Cp437(c.result));
    // Leftover keys would mean that the editor returned before reaching the final Return or Esc of
    // the script.
    EXPECT_TRUE(vm.keyboard.Empty());
  }
}

// The row name becomes the last part of the test name, as in
// Keys/EditLineTable.FieldAfterKeys/HomeAfterEnd, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Keys, EditLineTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditLine, StartsWithNormalCursorAndBlockOnlyInInsertMode) {
  VirtualMachine vm;
  textui::TextScreen screen(vm.machine);
  screen.InitTextScreen();
  vm.keyboard.Extended(key::kIns).Extended(key::kIns).Return();
  PString text = "AB"_cp;
  EXPECT_EQ(textui::EditLine(screen, 46, 9, 8, text), 13);
  // The whole history is compared, repeats included: the second Ins already restores the normal
  // cursor, and Return still adds another entry.
  const std::vector<std::pair<int, int>> expected{kNormalCursor, kBlockCursor, kNormalCursor,
                                                  kNormalCursor};
  EXPECT_EQ(vm.screen.cursorShapes, expected);
}

TEST(EditLine, MonochromeCursorFromCellHeight) {
  VirtualMachine vm;
  // Mode 7 is the monochrome text mode. It is set before the local console and machine are built
  // over the same screen and keyboard, so the test uses these instead of vm.machine.
  vm.screen.startupMode = 7;
  platform::Console console(vm.screen);
  platform::Machine machine{vm.screen, vm.keyboard, console, vm.files, vm.graphics};
  textui::TextScreen screen(machine);
  screen.InitTextScreen();
  vm.keyboard.Extended(key::kIns).Esc();
  PString text = "AB"_cp;
  EXPECT_EQ(textui::EditLine(screen, 46, 9, 8, text), 27);
  const std::vector<std::pair<int, int>> expected{{13, 15}, {0, 15}, {13, 15}};
  EXPECT_EQ(vm.screen.cursorShapes, expected);
}

TEST(ReadExtendedKey, ScanCodeFlaggedApartFromLetter) {
  VirtualMachine vm;
  textui::TextScreen screen(vm.machine);
  // Home has scan code 71, which is also the character code of G, so the byte alone cannot tell
  // the two apart and only the returned flag does.
  vm.keyboard.Extended(key::kHome).Type("G").Extended(0).Code(0x84);
  std::uint8_t k = 0;
  EXPECT_TRUE(textui::ReadExtendedKey(screen, k));
  EXPECT_EQ(k, key::kHome);
  EXPECT_FALSE(textui::ReadExtendedKey(screen, k));
  EXPECT_EQ(k, 'G');
  EXPECT_TRUE(textui::ReadExtendedKey(screen, k));
  // An extended code of 0 still counts as a key, so callers have to test the flag and not the
  // value.
  EXPECT_EQ(k, 0);
  EXPECT_FALSE(textui::ReadExtendedKey(screen, k));
  EXPECT_EQ(k, 0x84);
}

TEST(UpperCaseString, OnlyAsciiLetters) {
  // The backquote and the opening brace are the direct neighbours of a and z in ASCII, so a range
  // check that is off by one at either end fails here.
  EXPECT_EQ(textui::UpperCaseString("test_09azAZ{`"_cp), "TEST_09AZAZ{`"_cp);
  EXPECT_EQ(textui::UpperCaseString("äöüé"_cp), "äöüé"_cp);
  EXPECT_EQ(textui::UpperCaseString(""_cp), ""_cp);
}

}  // namespace
