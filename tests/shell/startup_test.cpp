/*
 * Covers program start: the check for the three required directories, the way to a normal exit
 * through the menu, and the initial values of the settings and the engine. The first two tests run
 * the whole program on a virtual machine, with the directories and the keys prepared before
 * RunProgram is called. The other two only construct the objects and read their fields.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/virtual/virtual_machine.h"
#include "shell/program.h"
#include "support/temp_dir.h"

namespace {

struct MissingCase {
  std::vector<std::string> present;
  std::string message;
};

// The directories are checked in the order MUSTER, TIEFE, ORBEL, and only the first missing one is
// reported. With nothing present the message therefore names MUSTER alone.
TEST(Startup, StopsAtTheFirstMissingDirectoryWithItsMessage) {
  const MissingCase cases[] = {
      {{}, "Fataler Fehler: Verzeichnis MUSTER ist nicht vorhanden!\r\n"},
      {{"TIEFE", "ORBEL"}, "Fataler Fehler: Verzeichnis MUSTER ist nicht vorhanden!\r\n"},
      {{"MUSTER"}, "Fataler Fehler: Verzeichnis TIEFE ist nicht vorhanden!\r\n"},
      {{"MUSTER", "TIEFE"}, "Fataler Fehler: Verzeichnis ORBEL ist nicht vorhanden!\r\n"},
      // A file of the name is an entry too, but not a directory.
      {{"MUSTER", "TIEFE", "ORBEL.txt"},
       "Fataler Fehler: Verzeichnis ORBEL ist nicht vorhanden!\r\n"},
  };
  for (const MissingCase& c : cases) {
    // A fresh directory for each case keeps the entries of one case from satisfying the next.
    testsupport::TempDir dir;
    for (const std::string& d : c.present) dir.MakeDirs(d);
    platform::virt::VirtualMachine vm;
    // After the message the program waits for one key before it returns. This key must end up in
    // LastKey and leave the queue empty.
    vm.keyboard.Type("x");
    auto program = std::make_unique<shell::Program>(vm.machine);
    EXPECT_EQ(shell::RunProgram(*program), shell::kExitFailure);
    EXPECT_EQ(vm.screen.teletype, c.message);
    EXPECT_EQ(program->LastKey, 'x');
    EXPECT_TRUE(vm.keyboard.Empty());
    EXPECT_FALSE(vm.screen.textScreen);  // the message stays below what the terminal showed
  }
}

TEST(Startup, DirectoriesInAnyCaseAreFoundAndQuitLeavesAClearScreen) {
  testsupport::TempDir dir;
  dir.MakeDirs("muster");
  dir.MakeDirs("Tiefe");
  dir.MakeDirs("ORBEL");
  platform::virt::VirtualMachine vm;
  vm.keyboard.Type("Q").Return();  // the menu's Quit item
  auto program = std::make_unique<shell::Program>(vm.machine);
  EXPECT_EQ(shell::RunProgram(*program), shell::kExitOk);
  EXPECT_TRUE(vm.screen.teletype.empty());
  EXPECT_TRUE(vm.screen.textScreen);
  ASSERT_FALSE(vm.screen.cursorShapes.empty());
  // The menu hides the cursor with shape 32, 32, so the last shape set must be the visible one
  // again.
  EXPECT_EQ(vm.screen.cursorShapes.back(), std::make_pair(30, 31));
  for (int r = 1; r <= platform::kRows; ++r) {
    ASSERT_EQ(vm.screen.RowText(r), std::string(80, ' ')) << r;
    for (int c = 1; c <= platform::kColumns; ++c) ASSERT_EQ(vm.screen.AttrAt(c, r), 7);
  }
  EXPECT_EQ(vm.screen.cursorColumn, 1);
  EXPECT_EQ(vm.screen.cursorRow, 1);
}

// Needs no machine, since Settings fills in its own defaults. Names and paths are stored
// separately and must agree: the path is the directory, a backslash and the name.
TEST(Startup, ANewStartShowsTheDefaults) {
  const shell::Settings s;
  EXPECT_EQ(s.DepthName, "TIEFE.PCX");
  EXPECT_EQ(s.DepthPath, "TIEFE\\TIEFE.PCX");
  EXPECT_EQ(s.PatternName, "MUSTER.PCX");
  EXPECT_EQ(s.PatternPath, "MUSTER\\MUSTER.PCX");
  EXPECT_EQ(s.OutputMediumText, "Monitor");
  EXPECT_EQ(s.OutputMedium, shell::kMediumMonitor);
  EXPECT_EQ(s.OutputName, "ORBEL");
  EXPECT_EQ(s.InvertText, "normal");
  EXPECT_FALSE(s.InvertDepth);
  EXPECT_FALSE(s.OverwriteConfirmed);
}

TEST(Startup, EngineStateStartsAtZero) {
  platform::virt::VirtualMachine vm;
  auto program = std::make_unique<shell::Program>(vm.machine);
  const engine::Engine& e = program->engine;
  // The fatal assertion stops at the first value that is not zero, so a bad table gives one
  // failure and not one per element.
  for (const auto v : e.GreyTable) ASSERT_EQ(v, 0);
  // Rgb{} is value-initialised and serves as the zero colour for the comparison.
  for (const auto& c : e.PatternPalette) ASSERT_EQ(c, engine::Rgb{});
  for (const auto v : e.OutputLine) ASSERT_EQ(v, 0);
  for (const auto v : e.SourceColumnLine) ASSERT_EQ(v, 0);
  EXPECT_EQ(e.DepthInfo.Width, 0);
  EXPECT_EQ(e.PatternInfo.Height, 0);
  EXPECT_EQ(e.CurrentRow, 0);
}

}  // namespace
