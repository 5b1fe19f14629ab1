// Terminal input to DOS key codes, and how cells look on a terminal.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal/keys/terminal_keys.h"
#include "platform/terminal/terminal_cells.h"

namespace platform::terminal {
namespace {

// All codes of every key in the input, decoded as the keyboard does: key by key, with
// no more input to come.
std::vector<int> Decode(std::string_view bytes, bool* interrupted = nullptr) {
  std::vector<int> codes;
  while (!bytes.empty()) {
    DosKey key;
    // true marks the input as final, so even a cut-off sequence has to be consumed. A result of 0
    // would loop forever here and is reported as a failure.
    const std::size_t used = DecodeKeyBytes(bytes, true, key);
    if (used == 0) {
      ADD_FAILURE() << "no progress on final input";
      break;
    }
    if (key.interrupt && interrupted != nullptr) *interrupted = true;
    // A count of 0 is normal: the bytes were used up but stand for no key.
    for (int i = 0; i < key.count; ++i) codes.push_back(key.codes[static_cast<std::size_t>(i)]);
    bytes.remove_prefix(used);
  }
  return codes;
}

// The views point into string literals, which live as long as the program.
struct BytesCase {
  std::string_view name;
  std::string_view bytes;
  std::vector<int> codes;
};

class KeyBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(KeyBytes, DecodesToDosCodes) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().codes) << GetParam().name;
}

// Extended keys give 0 and then a scan code, so cursor up is 0, 72. Broken input loses only its
// bad bytes: in "\xc3x\xff" the x survives. The overlong forms would read as ! and A if they were
// decoded loosely. The case with a zero byte passes its length, because the literal would
// otherwise end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Terminal, KeyBytes,
    ::testing::Values(
        BytesCase{"Esc alone", "\x1b", {27}}, BytesCase{"Return", "\r", {13}},
        BytesCase{"Backspace as DEL", "\x7f", {8}}, BytesCase{"Backspace as ^H", "\x08", {8}},
        BytesCase{"Ctrl+A and Ctrl+Z", "\x01\x1a", {1, 26}},
        BytesCase{"Ctrl-@ and Ctrl-\\ have no key", std::string_view("\x00\x1c", 2), {}},
        BytesCase{"letters", "aZ5", {'a', 'Z', '5'}},
        BytesCase{"umlauts to CP437", "üÄß", {0x81, 0x8E, 0xE1}},
        BytesCase{"a character CP437 lacks is dropped", "a€b", {'a', 'b'}},
        BytesCase{"broken UTF-8 is dropped", "\xc3x\xff", {'x'}},
        BytesCase{"overlong UTF-8 is dropped", "\xc0\xa1\xe0\x81\x81y", {'y'}},
        BytesCase{"xterm cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        BytesCase{"application cursor keys", "\x1bOA\x1bOD", {0, 72, 0, 75}},
        BytesCase{"Home/End as ESC [ H/F and ESC O H/F",
                  "\x1b[H\x1b[F\x1bOH\x1bOF",
                  {0, 71, 0, 79, 0, 71, 0, 79}},
        BytesCase{"VT220 Home Ins Del End PgUp PgDn",
                  "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
                  {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
        BytesCase{"rxvt Home End", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
        BytesCase{"F1-F4 as ESC O P..S", "\x1bOP\x1bOS", {0, 59, 0, 62}},
        BytesCase{"F1, F5, F6, F10 as ESC [ n ~",
                  "\x1b[11~\x1b[15~\x1b[17~\x1b[21~",
                  {0, 59, 0, 63, 0, 64, 0, 68}},
        BytesCase{"Linux console F1 F5", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
        BytesCase{"keypad Enter", "\x1bOM", {13}},
        BytesCase{
            "F11, F12 and modified keys are dropped", "\x1b[23~\x1b[24~\x1b[1;5A\x1b[3;2~x", {'x'}},
        BytesCase{"an unknown sequence is dropped whole", "\x1b[?25hq", {'q'}},
        BytesCase{"Esc before a letter stays Esc", "\x1bx", {27, 'x'}},
        BytesCase{"Esc twice", "\x1b\x1b", {27, 27}},
        BytesCase{"an unfinished sequence at the end is dropped", "a\x1b[1", {'a'}}));

// Returning 0 asks the caller for more bytes, which separates a lone Esc from the start of a
// cursor key. The same starts marked as final must use up at least one byte, so a reading loop
// comes to an end.
TEST(TerminalKeys, UnfinishedInputWaitsForMoreUnlessItIsFinal) {
  DosKey key;
  for (const std::string_view start : {"\x1b", "\x1b[", "\x1b[1", "\x1bO", "\xc3", "\xe2\x94"}) {
    EXPECT_EQ(DecodeKeyBytes(start, false, key), 0u) << start.size();
    EXPECT_GT(DecodeKeyBytes(start, true, key), 0u) << start.size();
  }
  // Complete keys need no more input.
  EXPECT_EQ(DecodeKeyBytes("\x1b[5~rest", false, key), 4u);
  // The four bytes ESC [ 5 ~ make Page Up, and "rest" stays for the next call.
  EXPECT_EQ(key, (DosKey{2, {0, 73}, false}));
  EXPECT_EQ(DecodeKeyBytes("\xc3\xa4", false, key), 2u);
  // The two bytes are one ä, which is the single code 0x84 in CP437; the second slot stays 0.
  EXPECT_EQ(key, (DosKey{1, {0x84, 0}, false}));
}

// The interrupt travels as a flag beside the codes, so the caller learns of it although the list
// is empty.
TEST(TerminalKeys, CtrlCInterruptsAndGivesNoCode) {
  bool interrupted = false;
  EXPECT_EQ(Decode("\x03", &interrupted), std::vector<int>{});
  EXPECT_TRUE(interrupted);
}

TEST(TerminalKeys, CursesKeys) {
  struct Case {
    int curses;
    std::vector<int> codes;
  };
  // Curses has already joined the sequences here, so one number stands for a key. The results
  // match the byte decoder: Home is 0, 71 in both. The keypad corners A1 and C3 act as Home and
  // Page Down, while F11, the mouse and back-tab give nothing.
  const Case cases[] = {
      {KEY_F(1), {0, 59}}, {KEY_F(10), {0, 68}}, {KEY_F(11), {}},      {KEY_HOME, {0, 71}},
      {KEY_UP, {0, 72}},   {KEY_PPAGE, {0, 73}}, {KEY_LEFT, {0, 75}},  {KEY_RIGHT, {0, 77}},
      {KEY_END, {0, 79}},  {KEY_DOWN, {0, 80}},  {KEY_NPAGE, {0, 81}}, {KEY_IC, {0, 82}},
      {KEY_DC, {0, 83}},   {KEY_BACKSPACE, {8}}, {KEY_ENTER, {13}},    {KEY_A1, {0, 71}},
      {KEY_C3, {0, 81}},   {KEY_MOUSE, {}},      {KEY_BTAB, {}},
  };
  for (const Case& c : cases) {
    const DosKey key = CursesKey(c.curses);
    std::vector<int> got;
    for (int i = 0; i < key.count; ++i) got.push_back(key.codes[static_cast<std::size_t>(i)]);
    EXPECT_EQ(got, c.codes) << "curses key " << c.curses;
    EXPECT_FALSE(key.interrupt);
  }
}

// ---------------------------------------------------------------------------

TEST(TerminalCells, Utf8ShowsEveryCodeAsItsCp437Character) {
  // Code 0 is shown as a blank and is checked apart from the table, which is why the loop starts
  // at 1.
  EXPECT_EQ(CellCharacter(0, true), U' ');
  for (int code = 1; code < 256; ++code)
    EXPECT_EQ(CellCharacter(static_cast<std::uint8_t>(code), true),
              kCp437ToUnicode[static_cast<std::size_t>(code)])
        << code;
  // Spot checks that the table is the right one, not merely consistent.
  EXPECT_EQ(CellCharacter(0x01, true), U'☺');
  EXPECT_EQ(CellCharacter(0x7F, true), U'⌂');
  EXPECT_EQ(CellCharacter(0x81, true), U'ü');
  EXPECT_EQ(CellCharacter(0xC9, true), U'╔');
  EXPECT_EQ(CellCharacter(0xDB, true), U'█');
}

TEST(TerminalCells, WithoutUtf8BoxLinesBecomeAsciiAndTheRestAQuestionMark) {
  struct Case {
    std::uint8_t code;
    char32_t shown;
  };
  // Vertical lines become |, horizontal ones -, and corners and crossings +, whether single,
  // double or mixed as in 0xD5. Shades, blocks and letters outside ASCII have no such substitute.
  const Case cases[] = {{0, U' '},    {'A', U'A'},  {'~', U'~'},  {0xB3, U'|'}, {0xBA, U'|'},
                        {0xC4, U'-'}, {0xCD, U'-'}, {0xC9, U'+'}, {0xBF, U'+'}, {0xD5, U'+'},
                        {0xC5, U'+'}, {0xDA, U'+'}, {0x81, U'?'}, {0xDB, U'?'}, {0x01, U'?'},
                        {0x7F, U'?'}, {0xB0, U'?'}, {0xE1, U'?'}};
  for (const Case& c : cases)
    EXPECT_EQ(CellCharacter(c.code, false), c.shown) << static_cast<int>(c.code);
  // A terminal without UTF-8 must get nothing but plain ASCII, so no code may yield 0x7F or more.
  for (int code = 0; code < 256; ++code)
    EXPECT_LT(CellCharacter(static_cast<std::uint8_t>(code), false), U'\x7f') << code;
}

TEST(TerminalCells, DosColoursToAnsi) {
  struct Case {
    std::uint8_t attribute;
    int colours;
    CellColours expected;
  };
  // The low four bits are the foreground and bits 4 to 6 the background. DOS has blue as 1 and red
  // as 4, ANSI the reverse, so those two bits change places. 0x1E has foreground 14: its low three
  // bits 6 become 3, and the bright bit adds 8, giving 11; background 1 becomes 4. With eight
  // colours the bright bit turns into bold instead, so 0x0C gives 1 and true.
  const Case cases[] = {
      {0x07, 256, {7, 0, false}},   // light grey on black, not the terminal's defaults
      {0x0F, 256, {15, 0, false}},  // bright white
      {0x0F, 8, {7, 0, true}},      // ... as bold where there are only eight colours
      {0x70, 256, {0, 7, false}},   // black on light grey
      {0x01, 16, {4, 0, false}},    // blue
      {0x04, 16, {1, 0, false}},    // red
      {0x06, 16, {3, 0, false}},    // brown is ANSI yellow
      {0x03, 16, {6, 0, false}},    // cyan
      {0x0E, 16, {11, 0, false}},   // yellow is bright ANSI yellow
      {0x0C, 8, {1, 0, true}},      // light red on eight colours
      {0x1E, 256, {11, 4, false}},  // yellow on blue
      {0x4F, 256, {15, 1, false}},  // white on red
      {0xF0, 256, {0, 7, false}},   // the blink bit leaves the background dark
      {0x9A, 256, {10, 4, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnsiColours(c.attribute, c.colours), c.expected)
        << static_cast<int>(c.attribute) << " with " << c.colours;
}

// The first flag follows the bright bit 0x08 and the second the light background 0x70, so 0x78
// sets both.
TEST(TerminalCells, MonochromeLooks) {
  EXPECT_EQ(MonoAttributes(0x07), (MonoLook{false, false}));
  EXPECT_EQ(MonoAttributes(0x0F), (MonoLook{true, false}));
  EXPECT_EQ(MonoAttributes(0x70), (MonoLook{false, true}));
  EXPECT_EQ(MonoAttributes(0x78), (MonoLook{true, true}));
  // 0x87 has only the blink bit above a normal foreground, and that bit must not be taken for a
  // light background.
  EXPECT_EQ(MonoAttributes(0x87), (MonoLook{false, false}));  // blink alone
}

}  // namespace
}  // namespace platform::terminal
