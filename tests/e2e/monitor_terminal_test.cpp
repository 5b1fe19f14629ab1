// The monitor picture in the terminal, where no window can open: the form the terminal's
// answers (or ORBEL3D_MONITOR) choose, the picture's colours in the cells, a terminal that
// answers nothing, and the text screen given back exactly on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/pcx_fixture.h"
#include "harness.h"
#include "monitor_picture.h"

namespace {

using namespace std::chrono_literals;

// A flat depth image: the stereogram is the pattern repeated.
std::string FlatDepth() {
  pcxfixture::Image img(640, 480);
  img.palette = pcxfixture::GreyRamp();
  return pcxfixture::Indexed8(img);
}

// Bands 40 rows high, each of one colour, so every character cell lies in one colour.
std::string BandPattern() {
  pcxfixture::Image img(64, 160);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.At(x, y) = static_cast<std::uint8_t>(1 + y / 40);
  img.palette[1] = {0, 0, 170};
  img.palette[2] = {255, 85, 0};
  img.palette[3] = {85, 170, 85};
  img.palette[4] = {255, 255, 255};
  return pcxfixture::Indexed8(img);
}

struct Screen {
  std::vector<e2e::Cell> cells;
  std::vector<int> attributes;
};

Screen Capture(const e2e::Session& s, int columns, int rows) {
  Screen out;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) {
      out.cells.push_back(s.CellAt(c, r));
      out.attributes.push_back(s.Attribute(c, r));
    }
  return out;
}

// The cells differ from `before` nowhere: text, colours, looks.
::testing::AssertionResult SameCells(const Screen& before, const Screen& after, int columns) {
  for (std::size_t i = 0; i < before.cells.size(); ++i) {
    const e2e::Cell &a = before.cells[i], &b = after.cells[i];
    if (a.text != b.text || a.foregroundRgb != b.foregroundRgb ||
        a.backgroundRgb != b.backgroundRgb || a.bold != b.bold || a.reverse != b.reverse ||
        before.attributes[i] != after.attributes[i])
      return ::testing::AssertionFailure()
             << "cell " << (i % columns + 1) << "," << (i / columns + 1) << " was \"" << a.text
             << "\" and is \"" << b.text << "\"";
  }
  return ::testing::AssertionSuccess();
}

class MonitorInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
    dir.WriteFile("TIEFE/TIEFE.PCX", FlatDepth());
    dir.WriteFile("MUSTER/MUSTER.PCX", BandPattern());
  }
  // Starts a run on the monitor; returns the menu as it was just before.
  Screen StartRun(e2e::Session& s, int columns, int rows) {
    EXPECT_TRUE(s.WaitForText("<B>erechnen", e2e::kPatience)) << s.ScreenText();
    int b = 0, h = 0;
    for (int row = 1; row <= rows; ++row) {
      if (s.Row(row).find("<B>erechnen") != std::string::npos) b = row;
      if (s.Row(row).find("<H>ilfe") != std::string::npos) h = row;
    }
    const int column = static_cast<int>(s.Row(b).find('<')) + 1;
    s.Press("B");
    EXPECT_TRUE(s.WaitUntil([&] { return s.Attribute(column, b) != s.Attribute(column, h); }));
    s.Settle();
    Screen menu = Capture(s, columns, rows);
    s.Press("Return");
    return menu;
  }
  e2e::WorkDir dir;
};

constexpr std::string_view kNote = "Pixelgenau zeigt das Bild ein Terminal mit Grafik";

// The xterm 256-colour cube's entry nearest to a colour.
int CubeIndex(std::uint32_t rgb) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  int index = 0;
  for (const int shift : {16, 8, 0}) {
    const int v = static_cast<int>((rgb >> shift) & 255);
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    index = index * 6 + best;
  }
  return 16 + index;
}

struct ColourCase {
  const char* name;
  const char* colourTerm;  // COLORTERM
  bool cube;               // 256 colours: the cube's nearest entry, else the exact colour
};

class CellColours : public MonitorInTerminal, public ::testing::WithParamInterface<ColourCase> {};

// libvterm answers the device attributes without Sixel: the cells, over the whole terminal.
TEST_P(CellColours, CarryThePicturesColoursAndEscGivesTheMenuBack) {
  const e2e::Picture expected = e2e::ExpectedPicture(FlatDepth(), BandPattern());
  e2e::Session s(e2e::Options(dir.Path()).Env("COLORTERM", GetParam().colourTerm));
  const Screen menu = StartRun(s, 80, 25);
  ASSERT_TRUE(s.WaitForText(std::string(kNote), e2e::kPatience)) << s.ScreenText();
  // The whole picture is in: the last cell row carries the last band's colour.
  // The colours a cell shows: the cube entries, or the colours themselves.
  const bool cube = GetParam().cube;
  const auto shown = [&](int column, int row) {
    e2e::Cell c = s.CellAt(column, row);
    std::uint32_t fg = cube ? static_cast<std::uint32_t>(c.foregroundIndex) : c.foregroundRgb;
    std::uint32_t bg = cube ? static_cast<std::uint32_t>(c.backgroundIndex) : c.backgroundRgb;
    if (c.reverse) std::swap(fg, bg);
    if (c.text == " ") return std::vector<std::uint32_t>{bg};
    if (c.text == "█") return std::vector<std::uint32_t>{fg};
    return std::vector<std::uint32_t>{fg, bg};
  };
  const auto want = [&](std::uint32_t rgb) {
    return cube ? static_cast<std::uint32_t>(CubeIndex(rgb)) : rgb;
  };
  // 80x24 cells of 1:2 hold the 4:3 picture as 64x24 cells, 20 picture rows a cell row.
  ASSERT_TRUE(s.WaitUntil([&] { return shown(1, 24)[0] == want(expected.At(0, 479)); }))
      << s.ScreenText();
  s.Settle();
  int distinct = 0;
  for (int row = 1; row <= 24; ++row) {
    const std::uint32_t colour = expected.At(0, (row - 1) * 20);
    if (row > 1 && colour != expected.At(0, (row - 2) * 20)) ++distinct;
    for (int column = 1; column <= 64; ++column)
      for (const std::uint32_t c : shown(column, row))
        ASSERT_EQ(c, want(colour)) << GetParam().name << ": cell " << column << "," << row
                                   << " for " << std::hex << colour;
  }
  ASSERT_GE(distinct, 3) << "the picture's bands did not reach the cells";

  s.Press("Esc");
  ASSERT_TRUE(s.WaitUntil([&] { return !s.Contains(kNote) && s.Contains("<B>erechnen"); }));
  s.Settle();
  EXPECT_TRUE(SameCells(menu, Capture(s, 80, 25), 80));
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(e2e::kPatience), 0);
  EXPECT_TRUE(s.ModesRestored());
}

INSTANTIATE_TEST_SUITE_P(Terminal, CellColours,
                         ::testing::Values(ColourCase{"truecolour", "truecolor", false},
                                           ColourCase{"256 colours", "", true}),
                         [](const auto& info) { return info.index == 0 ? "Truecolour" : "Cube"; });

TEST_F(MonitorInTerminal, ATerminalThatAnswersNothingGetsTheCellsWithoutHanging) {
  e2e::Session s(e2e::Options(dir.Path()).Silent());
  StartRun(s, 80, 25);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.WaitForText(std::string(kNote), e2e::kPatience)) << s.ScreenText();
  // The bounded wait for answers, not the patience of the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Keys still arrive: Esc ends the picture.
  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText("<B>erechnen", e2e::kPatience)) << s.ScreenText();
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(e2e::kPatience), 0);
}

struct FormCase {
  const char* form;
  std::string_view mark;  // what the form's bytes begin with
};

constexpr FormCase kForms[] = {{"kitty", "\x1b_Ga=T,f=32,s=640"},
                               {"iterm", "\x1b]1337;File=inline=1"},
                               {"sixel", "\x1bPq"},
                               {"cells", kNote}};

class ForcedForm : public MonitorInTerminal, public ::testing::WithParamInterface<FormCase> {};

// ORBEL3D_MONITOR picks the form whatever the terminal says; on a signal the picture goes
// and the terminal is restored as on Esc.
TEST_P(ForcedForm, IsSentAndTakenAwayOnEscAndOnASignal) {
  for (const int signal : {0, SIGTERM}) {
    e2e::Session s(e2e::Options(dir.Path())
                       .Size(80, 31)
                       .Pixels(640, 496)
                       .Env("ORBEL3D_MONITOR", GetParam().form));
    const Screen menu = StartRun(s, 80, 31);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Output().find(GetParam().mark) != std::string::npos; }))
        << GetParam().form;
    for (const FormCase& other : kForms)
      if (other.mark != GetParam().mark) {
        EXPECT_EQ(s.Output().find(other.mark), std::string::npos)
            << GetParam().form << " sent " << other.form;
      }
    const std::size_t shown = s.Output().size();
    if (signal == 0) {
      s.Press("Esc");
      ASSERT_TRUE(s.WaitForText("<B>erechnen", e2e::kPatience)) << s.ScreenText();
      EXPECT_TRUE(SameCells(menu, Capture(s, 80, 31), 80)) << GetParam().form;
      s.Press("Q");
      s.Press("Return");
      EXPECT_EQ(s.WaitExit(e2e::kPatience), 0);
    } else {
      s.Signal(signal);
      EXPECT_EQ(s.WaitExit(e2e::kPatience), 128 + signal);
    }
    EXPECT_TRUE(s.ModesRestored());
    // The screen is cleared after the picture (kitty: its images deleted first).
    const std::string after = s.Output().substr(shown);
    EXPECT_NE(after.find("\x1b[2J"), std::string::npos) << GetParam().form;
    if (std::string_view(GetParam().form) == "kitty") {
      EXPECT_NE(after.find("\x1b_Ga=d,d=A\x1b\\"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminal, ForcedForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.form); });

}  // namespace
