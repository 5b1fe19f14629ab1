// The picture in a real Sixel terminal: xterm as a VT340 under Xvfb, the program inside it
// without a display of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "engine/pcx_fixture.h"
#include "harness.h"
#include "monitor_picture.h"
#include "support/tool_missing.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shell's own lookup decides: "command -v" exits with 0 only for a name it can resolve, so
// nothing is started.
bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A flat disc on a flat ground: value 200 where the squared distance from (100, 60) is below 2500,
// else 0. The radius of 50 fits the 120 rows, as the disc covers y = 11 to 109.
std::string DepthFile() {
  pcxfixture::Image img(200, 120);
  img.palette = pcxfixture::GreyRamp();
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.At(x, y) =
          static_cast<std::uint8_t>((x - 100) * (x - 100) + (y - 60) * (y - 60) < 2500 ? 200 : 0);
  return pcxfixture::Indexed8(img);
}

// Indices stay within 0..15, so 16 palette entries are enough. The casts wrap modulo 256: the blue
// of entry 3 is 273 - 256 = 17.
std::string PatternFile() {
  pcxfixture::Image img(40, 30);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.At(x, y) = static_cast<std::uint8_t>((x / 3 + y) % 16);
  for (std::size_t k = 0; k < 16; ++k)
    img.palette[k] = {static_cast<std::uint8_t>(k * 17), static_cast<std::uint8_t>(255 - k * 13),
                      static_cast<std::uint8_t>(k * 91)};
  return pcxfixture::Indexed8(img);
}

// A program started on the display, killed with the test.
class Started {
 public:
  Started(const std::string& display, const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
      // Covers a test process that dies without running the destructor: the kernel then kills this
      // child.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setenv("DISPLAY", display.c_str(), 1);
      // The child becomes leader of a new process group numbered like its pid, which lets the
      // destructor kill its descendants in that group too.
      setsid();
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit leaves out the exit handlers and stdio buffers copied
      // from the test process.
      _exit(127);
    }
  }
  ~Started() {
    if (pid_ > 0) {
      // The negative pid addresses the whole group. That group does not exist until the child has
      // run setsid, so the second kill reaches a child that has not got that far.
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would signal and reap the same pid a second time.
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

 private:
  pid_t pid_ = -1;
};

// With --window, xdotool sends synthetic events, which xterm drops unless allowSendEvents is on.
// `keys` goes unquoted into the shell, so "b Return" becomes two key strokes.
void Keys(const std::string& display, const std::string& window, const std::string& keys) {
  const std::string command =
      "DISPLAY=" + display + " xdotool key --window " + window + " " + keys + " >/dev/null 2>&1";
  std::system(command.c_str());
}

// Tries 100 times with 100 ms between, so at least 10 s pass before it gives up and returns an
// empty string. Only a line starting with a digit counts as a window id.
std::string FindWindow(const std::string& display, const std::string& what) {
  for (int i = 0; i < 100; ++i) {
    const std::string command =
        "DISPLAY=" + display + " xdotool search " + what + " 2>/dev/null | head -1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[64] = {};
    if (pipe && fgets(line, sizeof line, pipe.get()) != nullptr && line[0] >= '0' &&
        line[0] <= '9') {
      std::string id(line);
      id.erase(id.find_last_not_of("\r\n") + 1);
      return id;
    }
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// Returns where the picture was found. After the deadline it saves the expected picture, and the
// last screenshot if that attempt gave one, for comparison by eye.
std::optional<std::pair<int, int>> WaitForPicture(const std::string& display,
                                                  const e2e::Picture& expected, int tolerance,
                                                  std::chrono::seconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  std::optional<e2e::Picture> shot;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    shot = e2e::Screenshot(display);
    if (shot)
      if (auto at = e2e::Find(*shot, expected, tolerance)) return at;
  }
  const std::string keep = std::string(ORBEL_BINARY_DIR) + "/monitor_xterm_";
  e2e::Save(expected, keep + "expected.ppm");
  if (shot) e2e::Save(*shot, keep + "screen.ppm");
  return std::nullopt;
}

TEST(MonitorInXterm, AVt340ShowsThePicturePixelForPixelAndEscTakesItAway) {
  e2e::Xvfb x;
  if (x.Missing() || !Installed("xterm") || !Installed("xdotool") || !Installed("import"))
    ORBEL_TOOL_MISSING("no Xvfb, xterm, xdotool or ImageMagick on this machine");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started";
  const e2e::Picture expected = e2e::ExpectedPicture(DepthFile(), PatternFile());
  e2e::WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile());
  dir.WriteFile("MUSTER/MUSTER.PCX", PatternFile());
  const std::string rc = (dir.Path() / "rc").string();
  // 110x40 cells of the 6x13 font: room for 640x480 above the last row.
  const std::string program = "cd '" + dir.Path().string() +
                              "' && unset DISPLAY && ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 " +
                              e2e::ProgramPath() + "; echo $? >'" + rc + "'";
  Started xterm(x.Display(),
                "exec xterm -xrm 'XTerm*allowSendEvents: true' -ti vt340 -fn fixed "
                "-geometry 110x40+0+0 -e sh -c \"" +
                    program + "\"");
  const std::string window = FindWindow(x.Display(), "--class xterm");
  ASSERT_FALSE(window.empty()) << "xterm did not open";
  // The menu is only pixels inside xterm here, so there is no text to wait for before typing.
  std::this_thread::sleep_for(1500ms);  // the menu
  Keys(x.Display(), window, "b Return");
  // Sixel registers are percentages: a level may round by one.
  const auto at = WaitForPicture(x.Display(), expected, 1, 45s);
  ASSERT_TRUE(at) << "xterm never showed the expected picture; see monitor_xterm_*.ppm";

  Keys(x.Display(), window, "Escape");
  const auto end = std::chrono::steady_clock::now() + 20s;
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    const auto shot = e2e::Screenshot(x.Display());
    // A failed screenshot does not count as gone. The tolerance must match the search above: an
    // exact comparison could miss a rounded picture still on the screen and end the wait too
    // early.
    gone = shot && !e2e::Find(*shot, expected, 1);
  }
  EXPECT_TRUE(gone) << "the picture stayed after Esc";
  Keys(x.Display(), window, "q Return");
  std::string code;
  // The file may be missing, or created but still empty, so reading is repeated until a word
  // arrives, for about 20 s.
  for (int i = 0; i < 200 && code.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    std::ifstream(rc) >> code;
  }
  EXPECT_EQ(code, "0");
}

}  // namespace
