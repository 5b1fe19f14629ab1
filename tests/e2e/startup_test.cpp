// Start-up and every way out, in a real pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "harness.h"
#include "scenario.h"

namespace {

using e2e::Options;
using e2e::Session;
using e2e::WorkDir;
using namespace std::chrono_literals;

constexpr std::string_view kTitle = "   ORBEL-3D      Version 1.0";
// What the shell showed before the program was started.
constexpr std::string_view kBefore =
    "anna@host:~/bild$ ls\r\nBILD.PCX\r\nanna@host:~/bild$ orbel3d\r\n";

std::string Padded(std::string_view text, std::size_t width = 80) {
  std::string s(text);
  s.resize(width, ' ');
  return s;
}

// The hint after a missing directory, as the terminal shows it (two of its characters
// take two bytes each).
constexpr std::string_view kInitHint =
    "orbel3d: »orbel3d --init« bereitet dieses Verzeichnis mit Beispielbildern vor.";
const std::string kInitHintRow =
    std::string(kInitHint) + std::string(80 - (kInitHint.size() - 2), ' ');

// Starts in a directory holding the three working directories and waits for the menu.
void ExpectMenu(Session& s) {
  ASSERT_TRUE(s.WaitForText(kTitle)) << s.ScreenText();
  EXPECT_EQ(s.Row(1), Padded(kTitle));
}

void Quit(Session& s) {
  s.Press("Q");
  s.Press("Return");
}

struct MissingCase {
  std::vector<std::string_view> present;
  std::string_view message;
  std::string_view key;  // the key that ends the message
};

class MissingDirectory : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingDirectory, OnlyTheFirstMissingOneIsReportedBelowTheShellOutput) {
  const MissingCase& c = GetParam();
  WorkDir dir;
  for (const std::string_view name : c.present) dir.MakeDirs({name});
  Session s(Options(dir.Path()).Before(std::string(kBefore)));
  ASSERT_TRUE(s.WaitForText(c.message)) << s.ScreenText();

  // Written as an ordinary line under what the terminal showed, which stays.
  EXPECT_EQ(s.Row(1), Padded("anna@host:~/bild$ ls"));
  EXPECT_EQ(s.Row(2), Padded("BILD.PCX"));
  EXPECT_EQ(s.Row(3), Padded("anna@host:~/bild$ orbel3d"));
  EXPECT_EQ(s.Row(4), Padded(c.message));
  for (int row = 5; row <= 25; ++row) EXPECT_EQ(s.Row(row), Padded("")) << "row " << row;
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.CursorColumn(), 1);

  // It waits for the key.
  s.Settle(300ms);
  ASSERT_TRUE(s.Running());
  s.Press(c.key);
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_TRUE(s.ModesRestored());
  EXPECT_EQ(s.Row(4), Padded(c.message));
  // Then, on the restored terminal, the command that prepares the directory; it is the
  // last thing the program wrote.
  EXPECT_EQ(s.Row(5), kInitHintRow);
  EXPECT_TRUE(s.Output().ends_with(std::string(kInitHint) + "\r\n")) << s.Output();
  // A key of several bytes is taken whole: nothing is left over for the shell.
  EXPECT_EQ(s.Row(6), Padded(""));
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, MissingDirectory,
    ::testing::Values(
        MissingCase{{}, "Fataler Fehler: Verzeichnis MUSTER ist nicht vorhanden!", "x"},
        MissingCase{{"TIEFE", "ORBEL"},
                    "Fataler Fehler: Verzeichnis MUSTER ist nicht vorhanden!",
                    "Return"},
        MissingCase{{"MUSTER"}, "Fataler Fehler: Verzeichnis TIEFE ist nicht vorhanden!", "F1"},
        MissingCase{
            {"MUSTER", "ORBEL"}, "Fataler Fehler: Verzeichnis TIEFE ist nicht vorhanden!", "ü"},
        MissingCase{
            {"MUSTER", "TIEFE"}, "Fataler Fehler: Verzeichnis ORBEL ist nicht vorhanden!", "Esc"},
        MissingCase{
            {"MUSTER", "TIEFE"}, "Fataler Fehler: Verzeichnis ORBEL ist nicht vorhanden!", "Del"}));

TEST(StartupEndToEnd, OnlyOneMessageWhenAllAreMissing) {
  WorkDir dir;
  Session s(dir.Path());
  ASSERT_TRUE(s.WaitForText("MUSTER")) << s.ScreenText();
  EXPECT_FALSE(s.Contains("TIEFE"));
  EXPECT_FALSE(s.Contains("ORBEL"));
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 1);
}

TEST(StartupEndToEnd, DirectoriesInAnyCasePassTheCheck) {
  WorkDir dir;
  dir.MakeDirs({"muster", "Tiefe", "orbel"});
  Session s(dir.Path());
  ExpectMenu(s);
  EXPECT_FALSE(s.Contains("Fataler Fehler"));
  Quit(s);
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(StartupEndToEnd, QuitLeavesTheTerminalClearedWithTheCursorTopLeft) {
  WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  Session s(Options(dir.Path()).Before(std::string(kBefore)));
  ExpectMenu(s);
  EXPECT_FALSE(s.CursorVisible());  // the menu hides it
  Quit(s);
  EXPECT_EQ(s.WaitExit(), 0);
  e2e::ExpectLeftClearedAndRestored(s);
}

// The screen's colours come through as the attributes the program wrote: the title bar
// 112 (black on light grey), normal text 7 (light grey on black, not the terminal's
// default colours), the name field 15 (bright white: a bright colour, or bold where the
// terminal has eight), with 256, 8 and no colours.
struct TermCase {
  std::string_view term;
  int title;     // expected Attribute() of the title bar, -1 when not in colour
  int normal;    // expected Attribute() of normal text
  int bright;    // expected Attribute() of the name field
  bool reverse;  // the title bar in reverse video (monochrome)
};

class Colours : public ::testing::TestWithParam<TermCase> {};

TEST_P(Colours, TitleBarNormalTextAndBrightField) {
  const TermCase& c = GetParam();
  WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  Session s(Options(dir.Path()).Env("TERM", std::string(c.term)));
  ExpectMenu(s);
  EXPECT_EQ(s.Attribute(5, 1), c.title);
  EXPECT_EQ(s.Attribute(80, 1), c.title);
  EXPECT_EQ(s.CellAt(5, 1).reverse, c.reverse);
  EXPECT_EQ(s.Attribute(1, 2), c.normal);
  EXPECT_EQ(s.Attribute(40, 12), c.normal);

  s.Press("S");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("<D>atei"));
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Ausgabefile"));
  const int field = s.CursorColumn();
  // The free cells behind the proposed name.
  EXPECT_EQ(s.TextAt(field, s.CursorRow(), 8), "ORBEL___");
  EXPECT_EQ(s.Attribute(field + 5, s.CursorRow()), c.bright);
  EXPECT_EQ(s.CellAt(field + 5, s.CursorRow()).bold, c.term != "xterm-256color");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Colours,
                         ::testing::Values(TermCase{"xterm-256color", 112, 7, 15, false},
                                           TermCase{"xterm", 112, 7, 15, false},
                                           TermCase{"vt100", -1, -1, -1, true}));

TEST(StartupEndToEnd, BoxLinesFallBackToAsciiWithoutUtf8) {
  WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  Session plain(Options(dir.Path()).Env("LANG", "C"));
  ExpectMenu(plain);
  Session utf8(dir.Path());
  ExpectMenu(utf8);
  // Wherever the menu has a box character, the plain terminal has its stand-in.
  int boxes = 0;
  for (int row = 2; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::string u = utf8.CellAt(column, row).text;
      const std::string p = plain.CellAt(column, row).text;
      if (u == "═") {
        EXPECT_EQ(p, "-");
        ++boxes;
      } else if (u == "║") {
        EXPECT_EQ(p, "|");
        ++boxes;
      } else if (u == "╔" || u == "╗" || u == "╚" || u == "╝") {
        EXPECT_EQ(p, "+");
        ++boxes;
      } else if (u.size() == 1) {
        EXPECT_EQ(p, u) << column << "," << row;
      } else {
        EXPECT_EQ(p, "?") << column << "," << row;
      }
    }
  }
  EXPECT_GT(boxes, 4) << utf8.ScreenText();
  Quit(plain);
  Quit(utf8);
  EXPECT_EQ(plain.WaitExit(), 0);
  EXPECT_EQ(utf8.WaitExit(), 0);
}

// ---------------------------------------------------------------------------
// Signals: the terminal comes back in its modes and the exit code is 128 + signal.

struct SignalCase {
  int signal;
  int code;
};

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, WhileTheFatalMessageWaitsForAKey) {
  WorkDir dir;
  Session s(dir.Path());
  ASSERT_TRUE(s.WaitForText("Fataler Fehler"));
  s.Settle(300ms);
  s.Signal(GetParam().signal);
  EXPECT_EQ(s.WaitExit(), GetParam().code);
  EXPECT_TRUE(s.ModesRestored());
}

TEST_P(Signals, WhileTheMenuWaitsForAKey) {
  WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  Session s(Options(dir.Path()).Before("$ orbel3d\r\n"));
  ExpectMenu(s);
  s.Signal(GetParam().signal);
  EXPECT_EQ(s.WaitExit(), GetParam().code);
  EXPECT_TRUE(s.ModesRestored());
  EXPECT_TRUE(s.CursorVisible());
  // Full-screen mode is left: the terminal shows again what it showed before.
  EXPECT_EQ(s.Row(1), Padded("$ orbel3d"));
  EXPECT_FALSE(s.Contains("ORBEL-3D"));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Signals,
                         ::testing::Values(SignalCase{SIGTERM, 143}, SignalCase{SIGINT, 130},
                                           SignalCase{SIGHUP, 129}, SignalCase{SIGQUIT, 131},
                                           SignalCase{SIGPIPE, 141}, SignalCase{SIGUSR1, 138},
                                           SignalCase{SIGALRM, 142}));

TEST(StartupEndToEnd, CtrlCInterruptsLikeSigint) {
  WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  Session s(dir.Path());
  ExpectMenu(s);
  s.Press("Ctrl+C");
  EXPECT_EQ(s.WaitExit(), 130);
  EXPECT_TRUE(s.ModesRestored());
  EXPECT_TRUE(s.CursorVisible());
}

TEST(StartupEndToEnd, CtrlCAlsoEndsTheFatalMessageWait) {
  WorkDir dir;
  Session s(dir.Path());
  ASSERT_TRUE(s.WaitForText("Fataler Fehler"));
  s.Press("Ctrl+C");
  EXPECT_EQ(s.WaitExit(), 130);
  EXPECT_TRUE(s.ModesRestored());
}

// ---------------------------------------------------------------------------

// The notice names the size the terminal has.
std::string TooSmall(int columns, int rows) {
  return "Das Terminal muss mindestens 80x25 Zeichen groß sein (jetzt " + std::to_string(columns) +
         "x" + std::to_string(rows) + ").";
}

TEST(StartupEndToEnd, SmallTerminalShowsTheNoticeUntilItIsLargeEnough) {
  WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  Session s(Options(dir.Path()).Size(79, 30));
  ASSERT_TRUE(s.WaitForText(TooSmall(79, 30))) << s.ScreenText();
  EXPECT_EQ(s.Row(1), Padded(TooSmall(79, 30), 80));  // 79 cells, "ß" in two bytes
  EXPECT_FALSE(s.Contains("ORBEL-3D"));
  // Still too small, another size: the notice follows it.
  s.Resize(70, 20);
  ASSERT_TRUE(s.WaitForText(TooSmall(70, 20))) << s.ScreenText();
  EXPECT_FALSE(s.Contains("79x30"));

  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText(kTitle)) << s.ScreenText();
  EXPECT_EQ(s.Row(1), Padded(kTitle));
  EXPECT_FALSE(s.Contains("Das Terminal"));
  std::vector<std::string> menu;
  for (int row = 1; row <= 25; ++row) menu.push_back(s.Row(row));

  // Keys typed meanwhile still work; nothing of the screen is lost.
  s.Resize(80, 24);
  ASSERT_TRUE(s.WaitForText(TooSmall(80, 24))) << s.ScreenText();
  s.Resize(100, 40);
  ASSERT_TRUE(s.WaitForText(kTitle));
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(s.TextAt(1, row, 80), menu[static_cast<std::size_t>(row - 1)]) << "row " << row;
    EXPECT_EQ(s.TextAt(81, row, 20), Padded("", 20)) << "row " << row;
  }
  for (int row = 26; row <= 40; ++row) EXPECT_EQ(s.Row(row), Padded("", 100));
  Quit(s);
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
