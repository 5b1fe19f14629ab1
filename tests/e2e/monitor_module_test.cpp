// The monitor module: loaded only when graphics start, found beside the program and in the
// installed library directory relative to it, and where it is missing or unusable the
// monitor ends with the graphics layer's message while the command line runs on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/pcx_fixture.h"
#include "harness.h"
#include "monitor_picture.h"
#include "shell_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::kPatience;

constexpr std::string_view kCellsNote = "Pixelgenau zeigt das Bild ein Terminal mit Grafik";
// What only the monitor needs.
const std::vector<std::string> kMonitorLibraries = {"libSDL2", "libchafa", "libglib-2.0",
                                                    "libsixel", "orbel3d-monitor.so"};

using e2e::Slurp;

std::string Maps(pid_t pid) {
  return Slurp("/proc/" + std::to_string(pid) + "/maps");
}

std::string DepthFile() {
  pcxfixture::Image img(120, 80);
  img.palette = pcxfixture::GreyRamp();
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.At(x, y) = static_cast<std::uint8_t>(x * 2);
  return pcxfixture::Indexed8(img);
}

std::string PatternFile() {
  pcxfixture::Image img(16, 16);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.At(x, y) = static_cast<std::uint8_t>((x + y) % 16);
  for (std::size_t k = 0; k < 256; ++k)
    img.palette[k] = {static_cast<std::uint8_t>(k * 16), static_cast<std::uint8_t>(255 - k * 8),
                      static_cast<std::uint8_t>(k * 40)};
  return pcxfixture::Indexed8(img);
}

// A copy of the program in a prefix of its own, bin/orbel3d, with the module where `where`
// says (relative to the prefix; empty: nowhere) copied from `module`.
struct Install {
  Install(const std::string& where, const fs::path& module) {
    fs::create_directories(prefix.Path() / "bin");
    program = prefix.Path() / "bin" / "orbel3d";
    fs::copy_file(e2e::ProgramPath(), program);
    if (where.empty()) return;
    modulePath = (prefix.Path() / "bin" / where / "orbel3d-monitor.so").lexically_normal();
    fs::create_directories(modulePath.parent_path());
    fs::copy_file(module, modulePath);
  }
  e2e::WorkDir prefix;
  fs::path program, modulePath;
};

// Runs `program` with `args` in `directory`; its exit code, and what it wrote to stdout.
int RunProgram(const fs::path& program, const std::vector<std::string>& args,
               const fs::path& directory, std::string& out) {
  const fs::path capture = directory / "stdout.txt";
  std::vector<std::string> strings = {program.string()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int file = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(file, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  out = Slurp(capture);
  fs::remove(capture);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

class MonitorModule : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
    dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile());
    dir.WriteFile("MUSTER/MUSTER.PCX", PatternFile());
  }
  // Starts a run on the monitor from the menu.
  static void StartRun(e2e::Session& s) {
    ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
    s.Press("B");
    s.Press("Return");
  }
  // Esc back to the menu, and Quit: a clean end with the terminal as it was.
  static void EndFromThePicture(e2e::Session& s) {
    s.Press("Esc");
    ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
    s.Press("Q");
    s.Press("Return");
    EXPECT_EQ(s.WaitExit(kPatience), 0);
    EXPECT_TRUE(s.ModesRestored());
  }
  e2e::WorkDir dir;
};

// The program itself links none of what the monitor needs; the first picture loads it.
TEST_F(MonitorModule, IsLoadedOnlyWhenThePictureIsShown) {
  e2e::Session s(e2e::Options(dir.Path()).Env("ORBEL3D_MONITOR", "cells"));
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  const std::string before = Maps(s.Pid());
  ASSERT_NE(before.find("libc.so"), std::string::npos) << before;
  for (const std::string& library : kMonitorLibraries)
    EXPECT_EQ(before.find(library), std::string::npos) << library << " loaded at start";

  StartRun(s);
  ASSERT_TRUE(s.WaitForText(kCellsNote, kPatience)) << s.ScreenText();
  const std::string during = Maps(s.Pid());
  for (const std::string& library : kMonitorLibraries)
    EXPECT_NE(during.find(library), std::string::npos) << library << " not loaded";
  EXPECT_NE(during.find(ORBEL3D_MONITOR_MODULE), std::string::npos) << during;

  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText("<B>erechnen", kPatience)) << s.ScreenText();
  StartRun(s);  // a second run uses the module already loaded
  ASSERT_TRUE(s.WaitForText(kCellsNote, kPatience)) << s.ScreenText();
  EndFromThePicture(s);
}

struct Layout {
  const char* name;
  const char* where;    // the module's directory relative to bin/, empty: none
  bool foreign;         // a module from another build
  const char* failure;  // the graphics layer's message, empty: the picture shows
};

class ModuleLayout : public MonitorModule, public ::testing::WithParamInterface<Layout> {};

TEST_P(ModuleLayout, ShowsThePictureOrEndsWithTheGraphicsMessage) {
  const Layout& layout = GetParam();
  const Install install(layout.where,
                        layout.foreign ? ORBEL_FOREIGN_MODULE : ORBEL3D_MONITOR_MODULE);
  e2e::Session s(e2e::Options(dir.Path()).Program(install.program).Env("ORBEL3D_MONITOR", "cells"));
  StartRun(s);
  if (*layout.failure != '\0') {
    EXPECT_EQ(s.WaitExit(kPatience), 1) << s.Output();
    EXPECT_TRUE(s.ModesRestored());
    EXPECT_NE(s.Output().find(layout.failure), std::string::npos) << s.Output();
    EXPECT_TRUE(fs::is_empty(dir.Path() / "ORBEL"));
    return;
  }
  ASSERT_TRUE(s.WaitForText(kCellsNote, kPatience)) << s.ScreenText() << s.Output();
  EXPECT_NE(Maps(s.Pid()).find(install.modulePath.string()), std::string::npos)
      << "not the module at " << install.modulePath;
  EndFromThePicture(s);
}

INSTANTIATE_TEST_SUITE_P(
    , ModuleLayout,
    ::testing::Values(Layout{"Beside", ".", false, ""},
                      Layout{"Installed", ORBEL_MONITOR_INSTALL_DIR, false, ""},
                      Layout{"Missing", "", false, "Grafikfehler: Anzeigemodul fehlt ("},
                      Layout{"OtherBuild", ".", true,
                             "Grafikfehler: Anzeigemodul passt nicht zu diesem Programm ("}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorModuleCommandLine, RunsWithoutTheModule) {
  const Install install("", {});
  e2e::WorkDir work;
  work.WriteFile("TIEFE.PCX", DepthFile());
  work.WriteFile("MUSTER.PCX", PatternFile());
  std::string out;
  ASSERT_EQ(RunProgram(install.program, {"--version"}, work.Path(), out), 0);
  EXPECT_EQ(out.rfind("ORBEL-3D Version ", 0), 0u) << out;

  // The same picture as the program with its module beside it.
  const std::vector<std::string> args = {"--depth", "TIEFE.PCX", "--pattern", "MUSTER.PCX",
                                         "--output"};
  auto with = args, without = args;
  with.push_back("with.pcx");
  without.push_back("without.pcx");
  ASSERT_EQ(RunProgram(e2e::ProgramPath(), with, work.Path(), out), 0);
  ASSERT_EQ(RunProgram(install.program, without, work.Path(), out), 0);
  const std::string picture = work.ReadFile("with.pcx");
  EXPECT_GT(picture.size(), 128u);
  EXPECT_EQ(work.ReadFile("without.pcx"), picture);
}

}  // namespace
