// The stereogram in the real window under Xvfb: a screenshot compared pixel by pixel with
// the picture the graphics layer must show, also in and out of full screen; and what
// happens when only a window will do and none can open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_rig.h"
#include "engine/generation.h"
#include "engine/pcx_fixture.h"
#include "harness.h"
#include "monitor_picture.h"
#include "support/tool_missing.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::kHeight;
using e2e::kPatience;
using e2e::kWidth;
using e2e::Picture;

std::string DepthFile() {
  pcxfixture::Image img(150, 100);
  img.palette = pcxfixture::GreyRamp();
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const int dx = x - 75, dy = y - 50;
      img.At(x, y) = static_cast<std::uint8_t>(dx * dx + dy * dy < 900 ? 255 : x);
    }
  return pcxfixture::Indexed8(img);
}

// 8 bits, indices 0..31: those above 15 show through their low four bits.
std::string PatternFile() {
  pcxfixture::Image img(24, 16);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.At(x, y) = static_cast<std::uint8_t>((x * 5 + y * 3) % 32);
  for (std::size_t k = 0; k < 256; ++k)
    img.palette[k] = {static_cast<std::uint8_t>(40 + k * 13), static_cast<std::uint8_t>(k * 71),
                      static_cast<std::uint8_t>(255 - k * 29)};
  return pcxfixture::Indexed8(img);
}

// A working directory with the test's pair, and the options of a run in it on the display.
// The X11 and D-Bus libraries under SDL keep a few allocations to the end; our own code's
// leaks are found by the in-process tests.
e2e::Options RunOnDisplay(e2e::WorkDir& dir, const std::string& display) {
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile());
  dir.WriteFile("MUSTER/MUSTER.PCX", PatternFile());
  return e2e::Options(dir.Path())
      .Env("DISPLAY", display)
      .Env("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
}

TEST(MonitorWindow, AFinishedRunShowsThePictureAndTheAbortHint) {
  e2e::Xvfb x;
  if (x.Missing()) ORBEL_TOOL_MISSING("no Xvfb on this machine");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started";
  const Picture expected = e2e::ExpectedPicture(DepthFile(), PatternFile());
  // The hint is there in the bottom left corner (colour 15 on colour 0); the picture at
  // the top.
  int hint = 0;
  for (int y = 472; y < 480; ++y)
    for (int xx = 0; xx < 160; ++xx) hint += expected.At(xx, y) != expected.At(639, 479);
  ASSERT_GT(hint, 100);
  std::set<std::uint32_t> colours;
  for (int y = 0; y < 100; ++y)
    for (int xx = 0; xx < 150; ++xx) colours.insert(expected.At(xx, y));
  ASSERT_GE(colours.size(), 6u);

  e2e::WorkDir dir;
  e2e::Session s(RunOnDisplay(dir, x.Display()));
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("B");
  s.Press("Return");

  std::optional<std::pair<int, int>> at;
  std::optional<Picture> shot;
  const auto end = std::chrono::steady_clock::now() + 45s;
  while (!at && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(s.Running()) << s.Output();
    shot = e2e::Screenshot(x.Display());
    if (shot) at = e2e::Find(*shot, expected);
  }
  if (!at) {
    const std::string keep = std::string(ORBEL_BINARY_DIR) + "/monitor_test_";
    e2e::Save(expected, keep + "expected.ppm");
    if (shot) e2e::Save(*shot, keep + "screen.ppm");
    FAIL() << "the window never showed the expected picture; see " << keep << "*.ppm";
  }
  // The window keeps the picture until Esc; keys typed into the terminal still arrive.
  s.Press("x");
  std::this_thread::sleep_for(300ms);
  const auto again = e2e::Screenshot(x.Display());
  ASSERT_TRUE(again);
  EXPECT_EQ(e2e::Find(*again, expected), at) << "a key other than Esc ended the picture";

  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(kPatience), 0)
      << s.Output().substr(s.Output().size() > 6000 ? s.Output().size() - 6000 : 0);
  EXPECT_TRUE(s.ModesRestored());
}

// Only the window asked for, and none can open: nothing else may stand in for it.
TEST(MonitorWindow, AWindowAskedForWithoutADisplayEndsTheProgramWithExitCode1) {
  e2e::WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile());
  dir.WriteFile("MUSTER/MUSTER.PCX", PatternFile());
  // no DISPLAY, no SDL_VIDEODRIVER
  e2e::Session s(e2e::Options(dir.Path()).Env("ORBEL3D_MONITOR", "window"));
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("B");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(kPatience), 1);
  EXPECT_TRUE(s.ModesRestored());
  EXPECT_NE(s.Output().find("Grafikfehler: kein Fenster möglich ("), std::string::npos)
      << s.Output();
  EXPECT_TRUE(fs::is_empty(dir.Path() / "ORBEL"));
}

}  // namespace

namespace {

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Full screen is the window manager's to grant: without one, the X server never resizes
// the window while SDL already reports the desktop's size.
TEST(MonitorWindow, F11SwitchesFullScreenAndBackAndThePictureStaysWhole) {
  e2e::Xvfb x;
  if (x.Missing() || !Installed("evilwm") || !Installed("xdotool") || !Installed("import"))
    ORBEL_TOOL_MISSING("no Xvfb, evilwm, xdotool or ImageMagick on this machine");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started";
  e2e::WindowManager wm(x.Display());
  const auto wmReady = std::chrono::steady_clock::now() + 20s;
  while (e2e::XdoTool(x.Display(), "get_num_desktops").empty() &&
         std::chrono::steady_clock::now() < wmReady)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(wm.Running()) << "the window manager did not start";

  const Picture expected = e2e::ExpectedPicture(DepthFile(), PatternFile());
  e2e::WorkDir dir;
  e2e::Session s(RunOnDisplay(dir, x.Display()));
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("B");
  s.Press("Return");

  const std::string keep = std::string(ORBEL_BINARY_DIR) + "/monitor_f11_";
  // Waits until the window has `width` x `height` pixels and shows the whole picture at
  // `x`, `y` of the screen (any place where `x` is negative).
  const auto shows = [&](int width, int height, int px, int py, const char* when) {
    const std::string size =
        "WIDTH=" + std::to_string(width) + "\nHEIGHT=" + std::to_string(height) + "\n";
    std::optional<Picture> shot;
    std::string geometry;
    const auto end = std::chrono::steady_clock::now() + 45s;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(200ms);
      if (!s.Running()) break;
      std::string id = e2e::XdoTool(x.Display(), "search --pid " + std::to_string(s.Pid()));
      if (id.find('\n') == std::string::npos) continue;
      id.erase(id.find('\n'));
      geometry = e2e::XdoTool(x.Display(), "getwindowgeometry --shell " + id);
      if (geometry.find(size) == std::string::npos) continue;
      shot = e2e::Screenshot(x.Display());
      const auto at = shot ? e2e::Find(*shot, expected) : std::nullopt;
      if (at && (px < 0 || *at == std::make_pair(px, py))) return id;
    }
    e2e::Save(expected, keep + "expected.ppm");
    if (shot) e2e::Save(*shot, keep + "screen.ppm");
    ADD_FAILURE() << when << ": the window (" << geometry << ") never showed the picture " << width
                  << "x" << height << "; see " << keep << "*.ppm";
    return std::string();
  };

  const std::string window = shows(kWidth, kHeight, -1, -1, "before F11");
  ASSERT_FALSE(window.empty());
  e2e::XdoTool(x.Display(), "windowfocus --sync " + window + " key F11");
  // The desktop's size, the picture centred at its whole factor 1.
  ASSERT_FALSE(shows(1024, 768, (1024 - kWidth) / 2, (768 - kHeight) / 2, "full screen").empty());
  e2e::XdoTool(x.Display(), "windowfocus --sync " + window + " key F11");
  ASSERT_FALSE(shows(kWidth, kHeight, -1, -1, "back from full screen").empty());

  ASSERT_TRUE(s.Running()) << s.Output();
  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(kPatience), 0);
  EXPECT_TRUE(s.ModesRestored());
}

}  // namespace

namespace {

// The expected picture at half its size: each pixel the mean of a 2x2 block.
Picture Halved(const Picture& p) {
  Picture h;
  h.width = p.width / 2;
  h.height = p.height / 2;
  h.rgb.resize(static_cast<std::size_t>(h.width) * h.height);
  for (int y = 0; y < h.height; ++y)
    for (int x = 0; x < h.width; ++x) {
      std::uint32_t mean = 0;
      for (const int shift : {16, 8, 0}) {
        int sum = 0;
        for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
          sum += static_cast<int>((p.At(2 * x + dx, 2 * y + dy) >> shift) & 255);
        mean |= static_cast<std::uint32_t>((sum + 2) / 4) << shift;
      }
      h.rgb[static_cast<std::size_t>(y * h.width + x)] = mean;
    }
  return h;
}

// A window made smaller than the picture shows all of it, scaled down with its aspect
// kept, and black where the window's aspect leaves room. No window manager: the window's
// size is the one asked for.
TEST(MonitorWindow, AWindowSmallerThanThePictureShowsItScaledDown) {
  e2e::Xvfb x;
  if (x.Missing() || !Installed("xdotool") || !Installed("import"))
    ORBEL_TOOL_MISSING("no Xvfb, xdotool or ImageMagick on this machine");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started";
  const Picture expected = e2e::ExpectedPicture(DepthFile(), PatternFile());
  const Picture half = Halved(expected);
  e2e::WorkDir dir;
  e2e::Session s(RunOnDisplay(dir, x.Display()));
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("B");
  s.Press("Return");

  std::string window;
  const auto found = std::chrono::steady_clock::now() + 45s;
  while (std::chrono::steady_clock::now() < found) {
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(s.Running()) << s.Output();
    const auto shot = e2e::Screenshot(x.Display());
    if (!shot || !e2e::Find(*shot, expected)) continue;
    window = e2e::XdoTool(x.Display(), "search --pid " + std::to_string(s.Pid()));
    if (window.find('\n') != std::string::npos) break;
  }
  ASSERT_NE(window.find('\n'), std::string::npos) << "the window never showed the picture";
  window.erase(window.find('\n'));

  struct Case {
    int width, height;
    int px, py, pw, ph;  // where the picture must lie in the window
  };
  const Case cases[] = {
      {320, 240, 0, 0, 320, 240}, {400, 400, 0, 50, 400, 300}, {500, 240, 90, 0, 320, 240}};
  const std::string keep = std::string(ORBEL_BINARY_DIR) + "/monitor_small_";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    e2e::XdoTool(x.Display(), "windowsize --sync " + window + " " + std::to_string(c.width) + " " +
                                  std::to_string(c.height));
    // The window's place on the screen, once it has the size.
    int wx = -1, wy = -1;
    std::optional<Picture> shot;
    bool shown = false;
    const auto end = std::chrono::steady_clock::now() + 45s;
    while (!shown && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(200ms);
      ASSERT_TRUE(s.Running()) << s.Output();
      const std::string geometry = e2e::XdoTool(x.Display(), "getwindowgeometry --shell " + window);
      if (geometry.find("WIDTH=" + std::to_string(c.width) +
                        "\nHEIGHT=" + std::to_string(c.height) + "\n") == std::string::npos)
        continue;
      const auto field = [&geometry](const std::string& name) {
        const std::size_t at = geometry.find(name + "=");
        return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
      };
      wx = field("X");
      wy = field("Y");
      shot = e2e::Screenshot(x.Display());
      if (!shot || wx < 0 || wy < 0 || wx + c.width > shot->width || wy + c.height > shot->height)
        continue;
      // The border black, the picture's place showing it: where it is halved, close to the
      // means of the picture's 2x2 blocks (how close is the renderer's to say).
      int border = 0, close = 0;
      for (int y = 0; y < c.height; ++y)
        for (int xx = 0; xx < c.width; ++xx) {
          const std::uint32_t got = shot->At(wx + xx, wy + y);
          const bool inside = xx >= c.px && xx < c.px + c.pw && y >= c.py && y < c.py + c.ph;
          if (!inside) {
            border += got == 0;
          } else if (c.pw == half.width) {
            close += e2e::Near(got, half.At(xx - c.px, y - c.py), 64);
          } else {
            close += got != 0;
          }
        }
      const int inside = c.pw * c.ph;
      shown = border == c.width * c.height - inside && close >= inside * 95 / 100;
    }
    if (!shown && shot) e2e::Save(*shot, keep + "screen.ppm");
    EXPECT_TRUE(shown) << "the window never showed the whole picture scaled down; see " << keep
                       << "screen.ppm";
  }

  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(kPatience), 0);
}

}  // namespace
