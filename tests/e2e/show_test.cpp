// --show: the picture in the terminal (asked or forced form) until Esc or q, the terminal
// given back as it was, also on a signal; the window under Xvfb showing the written file
// shrunk by the factor it names; the same file as without --show; nothing written
// without --output; and a run where no monitor is there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "monitor_picture.h"
#include "shell_line.h"
#include "support/tool_missing.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kHint = "Esc oder q schließt";

std::vector<std::string> TextRun(std::vector<std::string> more) {
  std::vector<std::string> args = {"--text",        "3D",        "--size", "2000x1000",
                                   "--random-dots", "--colours", "256"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

using e2e::Slurp;

struct Detached {
  int code = -1;
  std::string err;
};

// The program in a session of its own, without a terminal or a display.
Detached RunDetached(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path errPath = dir / "stderr.txt";
  std::vector<std::string> all = {e2e::ProgramPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string term = "TERM=xterm-256color", lang = "LANG=C.UTF-8", path = "PATH=/usr/bin:/bin";
  std::vector<char*> envp = {term.data(), lang.data(), path.data(), nullptr};
  const std::string where = dir.string(), errName = errPath.string();
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    if (chdir(where.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Detached d;
  d.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  d.err = Slurp(errPath);
  fs::remove(errPath);
  return d;
}

struct CloseCase {
  const char* name;
  const char* key;   // none: a signal
  const char* form;  // ORBEL3D_MONITOR; none: what the terminal answers
};

class InTheTerminal : public ::testing::TestWithParam<CloseCase> {};

// libvterm answers without pixel graphics: the cells, asked or forced; a kitty picture
// forced. The picture takes the whole screen, the shell's lines come back afterwards.
TEST_P(InTheTerminal, ShowsThePictureUntilClosedAndGivesTheTerminalBack) {
  const CloseCase& c = GetParam();
  e2e::WorkDir dir;
  e2e::Options options(dir.Path());
  options.Size(80, 31).Pixels(640, 496).Before("$ vorher\r\n").Args(TextRun({"--show"}));
  if (c.form != nullptr) options.Env("ORBEL3D_MONITOR", c.form);
  e2e::Session s(options);
  const bool kitty = c.form != nullptr && std::string_view(c.form) == "kitty";
  // 640x480 pixels of room (the last row kept free): 2000x1000 shrunk 1:4 to 500x250.
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        return s.Output().find("2000x1000, verkleinert 1:4  -  Esc oder q") != std::string::npos;
      },
      e2e::kPatience))
      << s.Output();
  EXPECT_NE(s.Output().find("orbel3d: das Bild (2000x1000) wird verkleinert 1:4 gezeigt (500x250)"),
            std::string::npos);
  if (kitty) {
    // 500 pixels on cells of 8: 63 cells, 504 pixels a strip; 250 rows: 16 strips.
    ASSERT_TRUE(s.WaitUntil([&] {
      std::size_t strips = 0;
      for (std::size_t at = 0;
           (at = s.Output().find("\x1b_Ga=T,f=32,s=504,v=16", at)) != std::string::npos; ++at)
        ++strips;
      return strips == 16;
    }));
  } else {
    // The cells carry the picture's colours, over the shell's lines.
    ASSERT_TRUE(s.WaitUntil([&] { return s.CellAt(2, 1).backgroundRgb != 0; })) << s.ScreenText();
    EXPECT_TRUE(s.Contains(kHint)) << s.ScreenText();
    EXPECT_FALSE(s.Contains("vorher")) << s.ScreenText();
  }
  s.Settle();
  // Another key leaves the picture as it is.
  s.Press("x");
  s.Settle();
  EXPECT_TRUE(s.Running());
  const std::size_t shown = s.Output().size();
  if (c.key != nullptr) {
    s.Press(c.key);
    EXPECT_EQ(s.WaitExit(e2e::kPatience), 0) << c.name;
  } else {
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(e2e::kPatience), 128 + SIGTERM) << c.name;
  }
  EXPECT_TRUE(s.ModesRestored()) << c.name;
  EXPECT_TRUE(s.CursorVisible()) << c.name;
  EXPECT_EQ(s.Row(1).substr(0, 8), "$ vorher") << s.ScreenText();
  EXPECT_FALSE(s.Contains(kHint)) << s.ScreenText();
  const std::string after = s.Output().substr(shown);
  EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << c.name;
  if (c.form != nullptr && std::string_view(c.form) == "kitty") {
    EXPECT_NE(after.find("\x1b_Ga=d,d=A\x1b\\"), std::string::npos);
  }
  // Without --output nothing is written.
  EXPECT_TRUE(fs::is_empty(dir.Path())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Show, InTheTerminal,
                         ::testing::Values(CloseCase{"cells asked, q", "q", nullptr},
                                           CloseCase{"cells forced, Esc", "Esc", "cells"},
                                           CloseCase{"kitty, Q", "Q", "kitty"},
                                           CloseCase{"kitty, a signal", nullptr, "kitty"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// With --output the file is written first, byte for byte as without --show.
TEST(Show, WritesTheSameFileAsARunWithout) {
  e2e::WorkDir dir;
  for (const char* name : {"bild.png", "bild.pcx"}) {
    const Detached plain = RunDetached(dir.Path(), TextRun({"-o", std::string("plain-") + name}));
    ASSERT_EQ(plain.code, 0) << plain.err;
    e2e::Session s(e2e::Options(dir.Path())
                       .Env("ORBEL3D_MONITOR", "cells")
                       .Args(TextRun({"--output", name, "--show"})));
    ASSERT_TRUE(s.WaitForText(kHint, e2e::kPatience)) << s.ScreenText();
    // Written before it is shown.
    EXPECT_EQ(dir.ReadFile(name), dir.ReadFile(std::string("plain-") + name)) << name;
    s.Press("Esc");
    EXPECT_EQ(s.WaitExit(e2e::kPatience), 0);
    EXPECT_FALSE(dir.ReadFile(name).empty());
  }
}

// No display and no terminal: the message, exit code 1, and a file asked for is kept.
TEST(Show, WithoutAnyMonitorEndsWith1AndKeepsTheFile) {
  e2e::WorkDir dir;
  const Detached plain = RunDetached(dir.Path(), TextRun({"-o", "plain.png"}));
  ASSERT_EQ(plain.code, 0) << plain.err;
  const Detached written = RunDetached(dir.Path(), TextRun({"-o", "bild.png", "--show"}));
  EXPECT_EQ(written.code, 1);
  EXPECT_NE(written.err.find("orbel3d: --show: kein Monitor für das Bild ("), std::string::npos)
      << written.err;
  EXPECT_EQ(dir.ReadFile("bild.png"), dir.ReadFile("plain.png"));

  fs::remove(dir.Path() / "bild.png");
  fs::remove(dir.Path() / "plain.png");
  const Detached alone = RunDetached(dir.Path(), TextRun({"--show"}));
  EXPECT_EQ(alone.code, 1);
  EXPECT_NE(alone.err.find("kein Monitor"), std::string::npos) << alone.err;
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// A binary PPM as pixels.
std::optional<e2e::Picture> ReadPpm(const std::string& bytes) {
  int width = 0, height = 0, maxval = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 ||
      maxval != 255)
    return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(used) + 1;
  if (bytes.size() < at + std::size_t{3} * width * height) return std::nullopt;
  e2e::Picture p;
  p.width = width;
  p.height = height;
  for (std::size_t i = at; i < at + std::size_t{3} * width * height; i += 3)
    p.rgb.push_back((std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                    (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                    static_cast<std::uint8_t>(bytes[i + 2]));
  return p;
}

// Each pixel the rounded mean of its k x k block (fewer at the right and bottom edges).
e2e::Picture Shrink(const e2e::Picture& p, int k) {
  e2e::Picture out;
  out.width = (p.width + k - 1) / k;
  out.height = (p.height + k - 1) / k;
  for (int ty = 0; ty < out.height; ++ty)
    for (int tx = 0; tx < out.width; ++tx) {
      std::uint64_t sum[3] = {}, n = 0;
      for (int y = ty * k; y < std::min(p.height, ty * k + k); ++y)
        for (int x = tx * k; x < std::min(p.width, tx * k + k); ++x, ++n)
          for (int c = 0; c < 3; ++c) sum[c] += (p.At(x, y) >> (16 - 8 * c)) & 255;
      std::uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c)
        rgb = (rgb << 8) | static_cast<std::uint32_t>((sum[c] + n / 2) / n);
      out.rgb.push_back(rgb);
    }
  return out;
}

bool ShownAt(const e2e::Picture& screen, const e2e::Picture& picture, int ox, int oy) {
  if (ox < 0 || oy < 0 || ox + picture.width > screen.width || oy + picture.height > screen.height)
    return false;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (!e2e::Near(screen.At(ox + x, oy + y), picture.At(x, y), 1)) return false;
  return true;
}

TEST(Show, TheWindowShowsTheWrittenPictureShrunkAndClosesOnEsc) {
  e2e::Xvfb x;
  if (x.Missing() || std::system("command -v xdotool >/dev/null 2>&1") != 0 ||
      std::system("command -v import >/dev/null 2>&1") != 0)
    ORBEL_TOOL_MISSING("no Xvfb, xdotool or ImageMagick on this machine");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started";
  e2e::WorkDir dir;
  // 2100x700 on a desktop of 1024x768: 1:3, 700x234.
  e2e::Session s(e2e::Options(dir.Path())
                     .Env("DISPLAY", x.Display())
                     .Env("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1")
                     .Args({"--text", "3D", "--size", "2100x700", "--random-dots", "--colours",
                            "256", "--output", "bild.ppm", "--show"}));
  ASSERT_TRUE(s.WaitUntil([&] { return s.Output().find("verkleinert 1:3") != std::string::npos; },
                          e2e::kPatience))
      << s.Output();
  const std::optional<e2e::Picture> written = ReadPpm(dir.ReadFile("bild.ppm"));
  ASSERT_TRUE(written);
  const e2e::Picture expected = Shrink(*written, 3);
  ASSERT_EQ(expected.width, 700);
  ASSERT_EQ(expected.height, 234);

  std::optional<e2e::Picture> shot;
  bool shown = false;
  const auto end = std::chrono::steady_clock::now() + 45s;
  while (!shown && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(s.Running()) << s.Output();
    shot = e2e::Screenshot(x.Display());
    // Centred on the desktop.
    shown = shot && ShownAt(*shot, expected, (1024 - 700) / 2, (768 - 234) / 2);
  }
  if (!shown) {
    const std::string keep = std::string(ORBEL_BINARY_DIR) + "/show_window_";
    e2e::Save(expected, keep + "expected.ppm");
    if (shot) e2e::Save(*shot, keep + "screen.ppm");
    FAIL() << "the window never showed the shrunk picture; see " << keep << "*.ppm";
  }
  std::string id = e2e::XdoTool(x.Display(), "search --pid " + std::to_string(s.Pid()));
  ASSERT_NE(id.find('\n'), std::string::npos);
  id.erase(id.find('\n'));
  EXPECT_NE(e2e::XdoTool(x.Display(), "getwindowname " + id).find("verkleinert 1:3"),
            std::string::npos);
  e2e::XdoTool(x.Display(), "windowfocus --sync " + id + " key x");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(s.Running()) << "a key other than Esc or q closed the window";
  e2e::XdoTool(x.Display(), "windowfocus --sync " + id + " key Escape");
  EXPECT_EQ(s.WaitExit(e2e::kPatience), 0) << s.Output();
}

}  // namespace
