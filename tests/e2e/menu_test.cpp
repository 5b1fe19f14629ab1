// The main menu and the help screen in a real pseudo-terminal, and a run on the monitor
// started from the menu, its window on a virtual X display.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/pcx_fixture.h"
#include "harness.h"
#include "scenario.h"
#include "shell/golden/screens.h"
#include "support/tool_missing.h"
#include "xvfb.h"

namespace {

using e2e::AttributeMap;
using e2e::Options;
using e2e::ScreenRows;
using e2e::Session;
using e2e::WorkDir;
using namespace std::chrono_literals;

constexpr int kItemRow[] = {8, 10, 12, 14, 16, 18, 20};

// The item under the bar (columns 7 to 74 in 112), -1 when there is none.
int BarItem(const Session& s) {
  int found = -1;
  for (int item = 0; item < 7; ++item) {
    const int row = kItemRow[item];
    bool bar = true;
    for (int c = 7; c <= 74; ++c) bar = bar && s.Attribute(c, row) == 112;
    if (!bar) continue;
    EXPECT_EQ(found, -1) << "two bars";
    EXPECT_EQ(s.Attribute(6, row), 7);
    EXPECT_EQ(s.Attribute(75, row), 7);
    found = item;
  }
  return found;
}

void Prepare(WorkDir& dir) {
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
}

void WaitForMenu(Session& s) {
  ASSERT_TRUE(s.WaitForText("Gewünschten Menüpunkt")) << s.ScreenText();
}

void Press(Session& s, std::string_view key) {
  s.Press(key);
  s.Settle();
}

TEST(MenuEndToEnd, FirstScreenWithItsColours) {
  WorkDir dir;
  Prepare(dir);
  Session s(dir.Path());
  WaitForMenu(s);
  EXPECT_EQ(ScreenRows(s), golden::Rows(golden::kMainMenu)) << s.ScreenText();
  EXPECT_EQ(AttributeMap(s), golden::Rows(golden::kMainMenuAttrs));
  EXPECT_FALSE(s.CursorVisible());
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(MenuEndToEnd, KeysMoveTheBar) {
  WorkDir dir;
  Prepare(dir);
  Session s(dir.Path());
  WaitForMenu(s);
  ASSERT_EQ(BarItem(s), 0);
  struct Step {
    std::string_view key;
    int item;
  };
  const Step steps[] = {
      {"Up", 6}, {"Down", 0}, {"Down", 1}, {"s", 4},     {"End", 6},  {"Home", 0},
      {"M", 2},  {"Esc", 2},  {"x", 2},    {"Right", 2}, {"PgDn", 2}, {"Up", 1},
      {"i", 5},  {" ", 5},    {"F2", 5},   {"Down", 6},
  };
  for (const Step& step : steps) {
    Press(s, step.key);
    EXPECT_EQ(BarItem(s), step.item) << "after " << step.key;
    // Moving the bar rewrites no character.
    EXPECT_EQ(ScreenRows(s), golden::Rows(golden::kMainMenu)) << "after " << step.key;
  }
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(MenuEndToEnd, HelpScreenAndBack) {
  WorkDir dir;
  Prepare(dir);
  Session s(dir.Path());
  WaitForMenu(s);
  Press(s, "B");
  s.Press("F1");
  ASSERT_TRUE(s.WaitForText("Zurück ins Hauptmenü")) << s.ScreenText();
  const std::vector<std::string> helpAttrs = [] {
    std::vector<std::string> rows(25, std::string(80, '.'));
    rows.front() = rows.back() = std::string(80, '#');
    return rows;
  }();
  EXPECT_EQ(ScreenRows(s), golden::Rows(golden::kHelp)) << s.ScreenText();
  EXPECT_EQ(AttributeMap(s), helpAttrs);
  EXPECT_FALSE(s.CursorVisible());

  for (const std::string_view key : {"Return", "F1", "h", "Q", "Up", "Down", "Home", "Del"}) {
    Press(s, key);
    EXPECT_EQ(ScreenRows(s), golden::Rows(golden::kHelp)) << "after " << key;
    EXPECT_EQ(AttributeMap(s), helpAttrs) << "after " << key;
  }
  s.Press("Esc");
  WaitForMenu(s);
  EXPECT_EQ(ScreenRows(s), golden::Rows(golden::kMainMenu));
  EXPECT_EQ(AttributeMap(s), golden::Rows(golden::kMainMenuAttrs));
  s.Press("End");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(MenuEndToEnd, InvertToggle) {
  WorkDir dir;
  Prepare(dir);
  Session s(dir.Path());
  WaitForMenu(s);
  const std::string item = "   ║   <I>nvers......Höhen- und Tiefendarstellung ist ";
  Press(s, "I");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("ist invertiert")) << s.ScreenText();
  EXPECT_EQ(s.Row(18), golden::PadRow(item + "invertiert", 76) + "║   ");
  EXPECT_EQ(BarItem(s), 5);
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("ist normal")) << s.ScreenText();
  EXPECT_EQ(ScreenRows(s), golden::Rows(golden::kMainMenu));
  EXPECT_EQ(BarItem(s), 5);
  s.Press("q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(MenuEndToEnd, QuitClearsTheScreenAndRestoresTheTerminal) {
  WorkDir dir;
  Prepare(dir);
  Session s(Options(dir.Path()).Before("$ orbel3d\r\n"));
  WaitForMenu(s);
  s.Press("F1");
  ASSERT_TRUE(s.WaitForText("Zurück ins Hauptmenü"));
  s.Press("Esc");
  WaitForMenu(s);
  Press(s, "Q");
  ASSERT_TRUE(s.Running());  // "Q" only moves the bar
  EXPECT_EQ(BarItem(s), 6);
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
  e2e::ExpectLeftClearedAndRestored(s);
}

// ---------------------------------------------------------------------------
// A run on the monitor: the window on a virtual X server of our own.

// The window of that title on a display as RGB bytes, row after row; empty when there is
// none. Without such a window import waits for a click, hence the time limit.
std::vector<std::uint8_t> Screenshot(const std::string& display, const std::string& title) {
  const std::string command = "timeout 5 import -display " + display + " -window '" + title +
                              "' -depth 8 rgb:- 2>/dev/null";
  std::vector<std::uint8_t> bytes;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return bytes;
  std::array<std::uint8_t, 65536> chunk;
  std::size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
  if (pclose(pipe) != 0) bytes.clear();
  return bytes;
}

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
using Rgb = std::array<std::uint8_t, 3>;

Rgb PixelAt(const std::vector<std::uint8_t>& shot, int x, int y) {
  const std::size_t at = static_cast<std::size_t>((y * kWindowWidth + x) * 3);
  return {shot[at], shot[at + 1], shot[at + 2]};
}

TEST(MenuEndToEnd, RunOnTheMonitorStartedFromTheMenu) {
  e2e::Xvfb x;
  if (x.Missing()) ORBEL_TOOL_MISSING("no Xvfb on this machine");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started";

  // The default names of a new start: TIEFE\TIEFE.PCX and MUSTER\MUSTER.PCX. A black depth
  // image repeats the pattern unchanged, and the pattern is one red colour, so the picture
  // is a red block of the depth image's size; colour 15 (the abort hint) is white.
  constexpr int kWidth = 64, kHeight = 32;
  WorkDir dir;
  Prepare(dir);
  pcxfixture::Image depth(kWidth, kHeight);
  dir.WriteFile("TIEFE/TIEFE.PCX", pcxfixture::Indexed8(depth));
  pcxfixture::Image pattern(16, 16);
  for (std::uint8_t& p : pattern.pixels) p = 1;
  pattern.palette[1] = {255, 0, 0};
  pattern.palette[15] = {255, 255, 255};
  dir.WriteFile("MUSTER/MUSTER.PCX", pcxfixture::Indexed8(pattern));

  // The X11 and D-Bus libraries under SDL keep a few allocations to the end; our own
  // code's leaks are found by the in-process tests.
  Session s(Options(dir.Path())
                .Env("DISPLAY", x.Display())
                .Env("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"));
  WaitForMenu(s);
  Press(s, "b");
  s.Press("Return");

  // The picture is complete when its last pixel is red; the run then waits for Esc. The
  // window comes as late as any other answer: the harness's wait, not a shorter one (under
  // the sanitizers, with every test running at once, it once took longer than 15 s).
  std::vector<std::uint8_t> shot;
  const Rgb red{255, 0, 0}, black{0, 0, 0}, white{255, 255, 255};
  const auto deadline = std::chrono::steady_clock::now() + e2e::kWaitTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    shot = Screenshot(x.Display(), "ORBEL-3D");
    if (shot.size() == kWindowWidth * kWindowHeight * 3 &&
        PixelAt(shot, kWidth - 1, kHeight - 1) == red)
      break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(shot.size(), static_cast<std::size_t>(kWindowWidth * kWindowHeight * 3))
      << "no window of 640x480; the terminal shows:\n"
      << s.ScreenText();
  int whites = 0, wrong = 0;
  for (int y = 0; y < kWindowHeight; ++y) {
    for (int xx = 0; xx < kWindowWidth; ++xx) {
      const Rgb p = PixelAt(shot, xx, y);
      if (xx < kWidth && y < kHeight) {
        wrong += p != red;
      } else if (p == white && xx < 160 && y >= kWindowHeight - 10) {
        ++whites;  // "Abbruch durch <Esc>" in the bottom left corner
      } else {
        wrong += p != black;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(whites, 50);
  ASSERT_TRUE(s.Running());

  // Esc ends the run: the window goes and the menu is back with the bar on the run.
  s.Press("Esc");
  WaitForMenu(s);
  EXPECT_EQ(ScreenRows(s), golden::Rows(golden::kMainMenu));
  EXPECT_EQ(BarItem(s), 3);
  EXPECT_TRUE(Screenshot(x.Display(), "ORBEL-3D").empty());
  s.Press("Q");
  s.Press("Return");
  const std::string& out = s.Output();
  EXPECT_EQ(s.WaitExit(), 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_TRUE(s.ModesRestored());
}

}  // namespace
