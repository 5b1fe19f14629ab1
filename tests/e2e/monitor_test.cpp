// The stereogram in the real window under Xvfb: a screenshot compared pixel by pixel with
// the picture the graphics layer must show; and what happens without a display.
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
#include "support/tool_missing.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 640, kHeight = 480;
// ctest runs many programs at once, twice over: answers may be slow in coming.
constexpr auto kPatience = 30s;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

// The whole screen of the display, through ImageMagick.
std::optional<Picture> Screenshot(const std::string& display) {
  const std::string command =
      "timeout 20 import -display " + display + " -window root -depth 8 ppm:- 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    bytes.append(buffer, n);
  // P6 <width> <height> <maxval>, one blank, then RGB bytes
  std::size_t pos = 0;
  std::vector<int> fields;
  if (bytes.compare(0, 2, "P6") != 0) return std::nullopt;
  pos = 2;
  while (fields.size() < 3 && pos < bytes.size()) {
    if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
      ++pos;
    } else if (bytes[pos] == '#') {
      while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
    } else {
      std::size_t used = 0;
      fields.push_back(std::stoi(bytes.substr(pos, 12), &used));
      pos += used;
    }
  }
  ++pos;
  if (fields.size() < 3 || fields[2] != 255) return std::nullopt;
  Picture p;
  p.width = fields[0];
  p.height = fields[1];
  const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
  if (bytes.size() < pos + 3 * count) return std::nullopt;
  p.rgb.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[pos + 3 * i + k]); };
    p.rgb[i] = (std::uint32_t{c(0)} << 16) | (std::uint32_t{c(1)} << 8) | c(2);
  }
  return p;
}

// Keeps a picture for a look after a failure.
void Save(const Picture& p, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  for (const std::uint32_t c : p.rgb) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16),
                                  static_cast<unsigned char>(c >> 8),
                                  static_cast<unsigned char>(c)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// Where the expected 640x480 picture lies on the screen, if anywhere.
std::optional<std::pair<int, int>> Find(const Picture& screen, const Picture& expected) {
  for (int oy = 0; oy + kHeight <= screen.height; ++oy)
    for (int ox = 0; ox + kWidth <= screen.width; ++ox) {
      bool same = true;
      for (int y = 0; y < kHeight && same; ++y)
        for (int x = 0; x < kWidth && same; ++x)
          same = screen.At(ox + x, oy + y) == expected.At(x, y);
      if (same) return std::make_pair(ox, oy);
    }
  return std::nullopt;
}

std::string DepthFile() {
  pcxfixture::Image img(150, 100);
  for (std::size_t k = 0; k < 256; ++k)
    img.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k),
                      static_cast<std::uint8_t>(k)};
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

// What the window must show: the in-memory run of the same inputs.
Picture ExpectedPicture() {
  auto rig = enginetest::MakeRig();
  rig->dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile());
  rig->dir.WriteFile("MUSTER/MUSTER.PCX", PatternFile());
  rig->text.InitTextScreen();
  rig->vm.keyboard.Esc(1 << 30);
  engine::GenerationRun(rig->e);
  Picture p;
  p.width = kWidth;
  p.height = kHeight;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p.rgb.push_back(rig->vm.graphics.ShownAt(x, y));
  return p;
}

TEST(MonitorWindow, AFinishedRunShowsThePictureAndTheAbortHint) {
  e2e::Xvfb x;
  if (x.Missing()) ORBEL_TOOL_MISSING("no Xvfb on this machine");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started";
  const Picture expected = ExpectedPicture();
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
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile());
  dir.WriteFile("MUSTER/MUSTER.PCX", PatternFile());
  // The X11 and D-Bus libraries under SDL keep a few allocations to the end; our own
  // code's leaks are found by the in-process tests.
  e2e::Session s(e2e::Options(dir.Path())
                     .Env("DISPLAY", x.Display())
                     .Env("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"));
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("B");
  s.Press("Return");

  std::optional<std::pair<int, int>> at;
  std::optional<Picture> shot;
  const auto end = std::chrono::steady_clock::now() + 45s;
  while (!at && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(s.Running()) << s.Output();
    shot = Screenshot(x.Display());
    if (shot) at = Find(*shot, expected);
  }
  if (!at) {
    const std::string keep = std::string(ORBEL_BINARY_DIR) + "/monitor_test_";
    Save(expected, keep + "expected.ppm");
    if (shot) Save(*shot, keep + "screen.ppm");
    FAIL() << "the window never showed the expected picture; see " << keep << "*.ppm";
  }
  // The window keeps the picture until Esc; keys typed into the terminal still arrive.
  s.Press("x");
  std::this_thread::sleep_for(300ms);
  const auto again = Screenshot(x.Display());
  ASSERT_TRUE(again);
  EXPECT_EQ(Find(*again, expected), at) << "a key other than Esc ended the picture";

  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(kPatience), 0)
      << s.Output().substr(s.Output().size() > 6000 ? s.Output().size() - 6000 : 0);
  EXPECT_TRUE(s.ModesRestored());
}

TEST(MonitorWindow, WithoutADisplayTheProgramEndsWithExitCode1) {
  e2e::WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile());
  dir.WriteFile("MUSTER/MUSTER.PCX", PatternFile());
  e2e::Session s(e2e::Options(dir.Path()));  // no DISPLAY, no SDL_VIDEODRIVER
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
