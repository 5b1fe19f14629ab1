/*
 * Runs the choice of the depth file and of the pattern file on a virtual machine over a real
 * temporary directory. A test queues its keys first, because the choice reads them and returns
 * within one call, and then checks the settings, LastKey and the screen. The fixture holds the
 * directory, the machine and the program, and the loops over both variants reuse them, so what one
 * pass leaves behind has to be reset before the next. A cancelled choice has to leave the settings
 * as they were.
 */
#include "shell/file_choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/virtual/virtual_machine.h"
#include "shell/program.h"
#include "support/temp_dir.h"

namespace {

using platform::operator""_cp;
namespace key = platform::key;

std::string Str(const platform::PString& s) {
  return std::string(s.view());
}

class FileChoiceTest : public ::testing::Test {
 protected:
  // The mixed case of Tief.pcx and Stein.pcx lets the tests see that a name is taken over as it is
  // spelled on disk.
  void SetUp() override {
    dir.MakeDirs("MUSTER");
    dir.MakeDirs("TIEFE/SUB");
    dir.MakeDirs("ORBEL");
    dir.WriteFile("TIEFE/BILD.PCX", "x");
    dir.WriteFile("TIEFE/SUB/Tief.pcx", "x");
    dir.WriteFile("MUSTER/Stein.pcx", "x");
    program->text.InitTextScreen();
    program->LastKey = key::kReturn;  // the Return that carried out the menu item
  }
  // Drive 0 means the current drive, as in Pascal's GetDir. The expected paths add their own
  // leading backslash to this result.
  std::string Here() { return Str(vm.files.GetDir(0)); }
  shell::Settings& settings() { return program->settings; }

  testsupport::TempDir dir;
  platform::virt::VirtualMachine vm;
  // Built from vm.machine, so it has to be declared after vm: members are made in this order and
  // destroyed in reverse.
  std::unique_ptr<shell::Program> program = std::make_unique<shell::Program>(vm.machine);
};

// Pointers to members let one test body check both choices: the chosen pair of fields has to
// change, the other pair has to stay.
struct Variant {
  const char* label;
  void (*choose)(shell::Program&);
  const char* prompt;
  platform::PString shell::Settings::*nameField;
  platform::PString shell::Settings::*pathField;
  platform::PString shell::Settings::*otherName;
  platform::PString shell::Settings::*otherPath;
  const char* chosenName;
  const char* chosenPath;  // below the working directory
};

const Variant kVariants[] = {
    {"depth", shell::ChooseDepthFile, "Bitte Tiefendatei auswählen und <Return> drücken!",
     &shell::Settings::DepthName, &shell::Settings::DepthPath, &shell::Settings::PatternName,
     &shell::Settings::PatternPath, "BILD.PCX", "\\TIEFE\\BILD.PCX"},
    {"pattern", shell::ChoosePatternFile, "Bitte Musterdatei auswählen und <Return> drücken!",
     &shell::Settings::PatternName, &shell::Settings::PatternPath, &shell::Settings::DepthName,
     &shell::Settings::DepthPath, "Stein.pcx", "\\MUSTER\\Stein.pcx"},
};

TEST_F(FileChoiceTest, ChoosesInItsStartDirectoryWithItsTextsOnACleanScreen) {
  for (const Variant& v : kVariants) {
    const shell::Settings defaults;
    // The pass before has stored its own choice, so the defaults are put back before the other
    // fields are compared with them.
    settings() = defaults;
    program->LastKey = key::kReturn;
    // Fills characters and attributes alike, so a cell that the choice does not clear shows up in
    // the checks of rows and attributes below.
    vm.screen.memory.fill(0x41);  // whatever the menu showed
    vm.console.TextAttr = 112;    // and an attribute it left behind
    vm.keyboard.Return();
    v.choose(*program);

    EXPECT_EQ(Str(settings().*v.nameField), v.chosenName) << v.label;
    EXPECT_EQ(Str(settings().*v.pathField), Here() + v.chosenPath) << v.label;
    EXPECT_EQ(settings().*v.otherName, defaults.*v.otherName) << v.label;
    EXPECT_EQ(settings().*v.otherPath, defaults.*v.otherPath) << v.label;
    EXPECT_EQ(program->LastKey, key::kReturn);

    const std::string prompt = v.prompt;
    // The prompt is 49 characters long but 51 bytes in UTF-8 because of ä and ü, so prompt.size()
    // would give two blanks too few. 16 + 49 leaves 15 blanks.
    EXPECT_EQ(vm.screen.RowText(15), std::string(16, ' ') + prompt + std::string(80 - 16 - 49, ' '))
        << v.label;
    EXPECT_EQ(vm.screen.RowText(17),
              std::string(31, ' ') + "   <Esc> = Abbruch" + std::string(80 - 31 - 18, ' '));
    EXPECT_EQ(vm.screen.RowText(19), std::string(24, ' ') + "<A>..<Z> = Wechsel des Laufwerks" +
                                         std::string(80 - 24 - 32, ' '));
    // These rows lie outside the selector's box, which takes rows 3 to 12. ASSERT stops at the
    // first wrong cell instead of reporting up to 880.
    for (const int row : {1, 2, 13, 14, 15, 16, 17, 18, 19, 20, 25})
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(vm.screen.AttrAt(c, row), 7) << row << "," << c;
    EXPECT_EQ(vm.screen.TextAt(8, 3, 1), "╒");  // the selector's box stays above the texts
    EXPECT_EQ(vm.console.TextAttr, 7);
  }
}

TEST_F(FileChoiceTest, CancelPutsBothFieldsBack) {
  for (const Variant& v : kVariants) {
    settings().*v.nameField = "ALT.PCX"_cp;
    settings().*v.pathField = "C:\\ALT\\ALT.PCX"_cp;
    const platform::PString otherName = settings().*v.otherName;
    const platform::PString otherPath = settings().*v.otherPath;
    struct Keys {
      const char* label;
      void (*script)(platform::virt::ScriptedKeyboard&);
    };
    const Keys scripts[] = {
        {"Esc at once", [](platform::virt::ScriptedKeyboard& k) { k.Esc(); }},
        // Into a directory and a drive change, both of which pass names out, then Esc.
        {"Esc later",
         [](platform::virt::ScriptedKeyboard& k) {
           // End goes to the last entry, the parent directory, and Return enters it. C then
           // changes the drive, and Esc cancels from there.
           k.Extended(key::kEnd).Return().Type("C").Esc();
         }},
    };
    for (const Keys& s : scripts) {
      // The pass before ended with Esc in LastKey, so without this reset the check below could
      // pass on the old value.
      program->LastKey = key::kReturn;
      s.script(vm.keyboard);
      v.choose(*program);
      EXPECT_EQ(Str(settings().*v.nameField), "ALT.PCX") << v.label << ", " << s.label;
      EXPECT_EQ(Str(settings().*v.pathField), "C:\\ALT\\ALT.PCX") << v.label << ", " << s.label;
      EXPECT_EQ(program->LastKey, key::kEsc);
      EXPECT_EQ(settings().*v.otherName, otherName);
      EXPECT_EQ(settings().*v.otherPath, otherPath);
    }
  }
}

TEST_F(FileChoiceTest, MissingStartDirectoryCountsAsCancel) {
  // The directory still holds files and SUB, so it takes remove_all. No key is queued, as the
  // choice has to return without asking for one.
  std::filesystem::remove_all(dir.path() / "TIEFE");
  const shell::Settings defaults;
  shell::ChooseDepthFile(*program);
  EXPECT_EQ(settings().DepthName, defaults.DepthName);
  EXPECT_EQ(settings().DepthPath, defaults.DepthPath);
  EXPECT_EQ(program->LastKey, key::kEsc);
  EXPECT_EQ(vm.screen.TextAt(8, 3, 1), " ");  // no box was drawn
}

TEST_F(FileChoiceTest, AFileInAnotherDirectoryIsAccepted) {
  // Depth image from TIEFE\SUB, then from MUSTER by way of "..".
  vm.keyboard.Extended(key::kRight).Return().Return();  // SUB\, then Tief.pcx
  shell::ChooseDepthFile(*program);
  EXPECT_EQ(Str(settings().DepthName), "Tief.pcx");
  EXPECT_EQ(Str(settings().DepthPath), Here() + "\\TIEFE\\SUB\\Tief.pcx");

  // In the working directory: MUSTER\, ORBEL\, TIEFE\, ".."; MUSTER comes first.
  vm.keyboard.Extended(key::kEnd).Return().Return().Return();
  shell::ChooseDepthFile(*program);
  EXPECT_EQ(Str(settings().DepthName), "Stein.pcx");
  EXPECT_EQ(Str(settings().DepthPath), Here() + "\\MUSTER\\Stein.pcx");
  // The depth choice took a file from MUSTER, yet the pattern's name has to keep its default.
  EXPECT_EQ(Str(settings().PatternName), "MUSTER.PCX");
}

}  // namespace
