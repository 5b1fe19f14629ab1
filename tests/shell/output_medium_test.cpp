/*
 * Drives the output medium dialog with scripted keys and checks the settings, the screen and the
 * files it leaves behind. A test puts known values into the settings, queues keys and calls Run,
 * which also reports whether the dialog ended or was still waiting when the keys ran out. The
 * second outcome is used on purpose, to look at the screen in the middle of the dialog. The path
 * under test goes from the choice between file and monitor to the name field and, for an existing
 * file, to the overwrite question. Tests that run the dialog twice set the fields again, since an
 * interrupted run restores nothing.
 */
#include "shell/output_medium.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/virtual/virtual_machine.h"
#include "shell/program.h"
#include "shell/title_bar.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using platform::operator""_cp;
using platform::PString;
using platform::virt::KeyScriptExhausted;

// Both texts are compared through TextAt, whose width counts screen columns, not bytes. This one
// fills 44 columns although its two umlauts make the UTF-8 literal longer.
constexpr const char* kInvalid = "dieser Dateiname ist ungültig, bitte ändern!";
constexpr const char* kQuestion = "vorhandene Datei überschreiben? <Return>=ja, <Esc>=nein";

// Snapshot of the four settings the dialog may change, so that one comparison covers them all. The
// stream operator lets a failed comparison print readable values.
struct Fields {
  std::int16_t medium;
  std::string text;
  std::string name;
  bool confirmed;
  friend bool operator==(const Fields&, const Fields&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << "{" << f.medium << ", \"" << f.text << "\", \"" << f.name << "\", " << f.confirmed
              << "}";
  }
};

// The dialog on the in-memory machine, in a fresh directory with ORBEL in it.
class OutputMediumTest : public ::testing::Test {
 protected:
  // The members already exist when this body runs, so the directory and the machine are ready
  // here. ORBEL must be present because new output files are created in it.
  OutputMediumTest() {
    dir.MakeDirs("ORBEL");
    program.text.InitTextScreen();
  }

  void SetFields(const Fields& f) {
    program.settings.OutputMedium = f.medium;
    program.settings.OutputMediumText = PString(f.text);
    program.settings.OutputName = PString(f.name);
    program.settings.OverwriteConfirmed = f.confirmed;
  }
  Fields Current() const {
    const auto& s = program.settings;
    return {s.OutputMedium, std::string(s.OutputMediumText.view()),
            std::string(s.OutputName.view()), s.OverwriteConfirmed};
  }
  // Runs the dialog; false when it was still waiting for a key when the script ran dry.
  bool Run() {
    // Only the exhausted script is caught; another exception still fails the test. After a false
    // result the settings and the screen stay as they were at the unanswered key read, which is
    // what the tests of intermediate states examine.
    try {
      shell::ChooseOutputMedium(program);
    } catch (const KeyScriptExhausted&) {
      return false;
    }
    // Unused keys mean that the dialog ended earlier than the script intended. The check is not
    // fatal, so the caller still gets true and goes on with its own checks.
    EXPECT_TRUE(vm.keyboard.Empty()) << "keys left over";
    return true;
  }
  // The order of directory entries is unspecified, so callers compare the names only where at most
  // one file is expected. The iterator throws when ORBEL does not exist.
  std::vector<std::string> OrbelFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path() / "ORBEL"))
      names.push_back(e.path().filename().string());
    return names;
  }
  // The attribute of every cell of the bar on the given row is `attr`.
  void ExpectBar(int row, std::uint8_t attr) const {
    // The bar covers 68 cells, columns 7 to 74. The neighbouring cells 6 and 75 are checked as
    // well, so a bar that is one column too wide fails.
    for (int c = 7; c <= 74; ++c) ASSERT_EQ(vm.screen.AttrAt(c, row), attr) << "column " << c;
    EXPECT_EQ(vm.screen.AttrAt(6, row), 7);
    EXPECT_EQ(vm.screen.AttrAt(75, row), 7);
  }
  // Exactly one of the two choice rows is highlighted: row 15 for the file, row 17 for the
  // monitor. Checking both rows also catches an old bar that was not painted away.
  void ExpectFileBar() const {
    ExpectBar(15, 112);
    ExpectBar(17, 7);
  }
  void ExpectMonitorBar() const {
    ExpectBar(15, 7);
    ExpectBar(17, 112);
  }
  // The box is as wide as the bar: a corner, 66 line characters and a corner give columns 7 to 74.
  // Row 11 inside it is left out here, because it may hold a message or the question.
  void ExpectNameBox() const {
    EXPECT_EQ(vm.screen.TextAt(7, 7, 68), "╔" + Repeat("═", 66) + "╗");
    EXPECT_EQ(vm.screen.TextAt(7, 13, 68), "╚" + Repeat("═", 66) + "╝");
    for (int r = 8; r <= 12; ++r) {
      EXPECT_EQ(vm.screen.TextAt(7, r, 1), "║");
      EXPECT_EQ(vm.screen.TextAt(74, r, 1), "║");
    }
    EXPECT_EQ(vm.screen.TextAt(23, 9, 22), "Ausgabefile auswählen:");
    EXPECT_EQ(vm.screen.TextAt(54, 9, 4), ".PCX");
  }
  // A box character takes several bytes in UTF-8, so the std::string constructor that repeats a
  // single char cannot build these lines.
  static std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }

  testsupport::TempDir dir;
  // Members are constructed in the order of declaration. program is built from vm.machine and must
  // therefore stay below vm.
  platform::virt::VirtualMachine vm;
  shell::Program program{vm.machine};
};

// The two starting states differ in all four fields, so a field that is wrongly overwritten with a
// fixed value shows up in at least one of them.
const Fields kMonitorBefore{1, "Monitor", "ORBEL", false};
const Fields kFileBefore{0, "File: OLD.PCX", "OLD", true};

TEST_F(OutputMediumTest, EscAtOnceKeepsEverythingAndDrawsTheChoice) {
  for (const Fields& before : {kMonitorBefore, kFileBefore}) {
    SCOPED_TRACE(before.text);
    // Filling the screen memory with junk makes a row that the dialog did not clear fail the
    // checks for blank rows below.
    vm.screen.memory.fill('x');
    SetFields(before);
    vm.keyboard.Esc();
    ASSERT_TRUE(Run());
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(program.LastKey, key::kEsc);
    EXPECT_TRUE(OrbelFiles().empty());

    EXPECT_EQ(vm.screen.RowText(1), "   ORBEL-3D      Version 1.0" + std::string(52, ' '));
    EXPECT_EQ(vm.screen.RowText(25), "   Zurück ins Hauptmenü mit <Esc>" + std::string(47, ' '));
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(vm.screen.AttrAt(c, 1), 112);
      ASSERT_EQ(vm.screen.AttrAt(c, 25), 112);
    }
    EXPECT_EQ(vm.screen.RowText(15),
              "       <D>atei..........als PCX-Datei speichern" + std::string(33, ' '));
    EXPECT_EQ(vm.screen.RowText(17),
              "       <M>onitor........Bildausgabe auf dem Monitor" + std::string(29, ' '));
    // The bar starts on the file line for both starting states, even when the monitor was the
    // medium before.
    ExpectFileBar();
    // Everything else was cleared in the normal attribute; no name box.
    for (int r : {2, 7, 9, 14, 16, 18, 24}) {
      EXPECT_EQ(vm.screen.RowText(r), std::string(80, ' ')) << "row " << r;
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(vm.screen.AttrAt(c, r), 7);
    }
  }
}

TEST_F(OutputMediumTest, MonitorChosenWithReturn) {
  for (const char* letter : {"M", "m"}) {
    SCOPED_TRACE(letter);
    SetFields(kFileBefore);
    vm.keyboard.Type(letter).Return();
    ASSERT_TRUE(Run());
    // Choosing the monitor replaces the medium and its text but keeps the file name, here still
    // OLD.
    EXPECT_EQ(Current(), (Fields{1, "Monitor", "OLD", true}));
    EXPECT_EQ(program.LastKey, key::kReturn);
    EXPECT_EQ(vm.screen.RowText(7), std::string(80, ' ')) << "no name box for the monitor";
    ExpectMonitorBar();
  }
}

// The bar after a few keys, while the choice still waits for the next key.
struct BarCase {
  // Becomes part of the test's name, so it must be unique in the table and contain only letters,
  // digits and underscores.
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing; their
  // auto parameter is deduced from this type.
  void (*keys)(platform::virt::ScriptedKeyboard&);
  bool monitor;
};
// GoogleTest finds this overload by the argument's namespace and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const BarCase& c, std::ostream* os) {
  *os << c.name;
}

// With two lines, Up and Down both switch to the other one and wrap at the ends, whereas End
// pressed twice stays on the monitor. No script contains a real Return or Esc, so the dialog is
// still open after each.
const BarCase kBarCases[] = {
    {"StartsOnFile", [](auto&) {}, false},
    {"DownToMonitor", [](auto& k) { k.Extended(key::kDown); }, true},
    {"DownDownBack", [](auto& k) { k.Extended(key::kDown).Extended(key::kDown); }, false},
    {"UpWrapsToMonitor", [](auto& k) { k.Extended(key::kUp); }, true},
    {"UpUpBack", [](auto& k) { k.Extended(key::kUp).Extended(key::kUp); }, false},
    {"UpThenDownBack", [](auto& k) { k.Extended(key::kUp).Extended(key::kDown); }, false},
    {"End", [](auto& k) { k.Extended(key::kEnd).Extended(key::kEnd); }, true},
    {"EndThenHome", [](auto& k) { k.Extended(key::kEnd).Extended(key::kHome); }, false},
    {"SmallM", [](auto& k) { k.Type("m"); }, true},
    {"LetterDBack", [](auto& k) { k.Type("M").Type("d"); }, false},
    {"CapitalDBack", [](auto& k) { k.Type("mD"); }, false},
    {"OtherKeysNothing", [](auto& k) { k.Type("xq1 ").Extended(key::kF1).Extended(key::kPgDn); },
     false},
    // Scan codes that equal 'M', 'D', Return and Esc are no letters and end nothing.
    {"ScanCodeOfMNothing", [](auto& k) { k.Extended('M').Extended('m'); }, false},
    {"ScanCodeOfDNothing", [](auto& k) { k.Type("M").Extended('D'); }, true},
    {"ScanCodeReturnEscNothing", [](auto& k) { k.Extended(13).Extended(27); }, false},
};

class OutputMediumBar : public OutputMediumTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(OutputMediumBar, HighlightFollowsKeys) {
  SetFields(kMonitorBefore);
  GetParam().keys(vm.keyboard);
  ASSERT_FALSE(Run());
  // The medium follows the bar before Return is pressed. The run begins with medium 1, yet
  // StartsOnFile expects 0, so the dialog changes the setting on opening and Esc has to put the
  // old value back.
  EXPECT_EQ(program.settings.OutputMedium, GetParam().monitor ? 1 : 0);
  if (GetParam().monitor) {
    ExpectMonitorBar();
  } else {
    ExpectFileBar();
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, OutputMediumBar, ::testing::ValuesIn(kBarCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputMediumTest, ChoiceKeysThenReturnDecide) {
  SetFields(kMonitorBefore);
  vm.keyboard.Extended(key::kDown).Extended(key::kUp).Extended(key::kEnd).Return();
  ASSERT_TRUE(Run());
  // The run began with OverwriteConfirmed false, so the true here shows that Return on the monitor
  // line sets it. MonitorChosenWithReturn cannot show this, because it starts from true.
  EXPECT_EQ(Current(), (Fields{1, "Monitor", "ORBEL", true}));

  SetFields(kFileBefore);
  vm.keyboard.Extended(key::kEnd).Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Current(), kFileBefore) << "Esc after moving the bar";
}

TEST_F(OutputMediumTest, ReturnAtOnceAsksForTheName) {
  SetFields(kMonitorBefore);
  vm.keyboard.Return();
  ASSERT_FALSE(Run());
  ExpectNameBox();
  // The field has eight cells, columns 46 to 53. ORBEL takes the first five, highlighted in 112,
  // and underscores in attribute 15 fill the other three.
  EXPECT_EQ(vm.screen.TextAt(46, 9, 8), "ORBEL___");
  for (int c = 46; c <= 50; ++c) EXPECT_EQ(vm.screen.AttrAt(c, 9), 112);
  for (int c = 51; c <= 53; ++c) EXPECT_EQ(vm.screen.AttrAt(c, 9), 15);
  EXPECT_EQ(vm.screen.cursorColumn, 46);
  EXPECT_EQ(vm.screen.cursorRow, 9);
  ExpectFileBar();
  EXPECT_EQ(vm.screen.TextAt(8, 17, 9), "<M>onitor") << "the choice lines stay visible";
  // Neither the message nor the question may stand in row 11 before a name has been entered.
  EXPECT_EQ(vm.screen.TextAt(8, 11, 66), std::string(66, ' '));
}

TEST_F(OutputMediumTest, EscInTheNameFieldRestores) {
  for (const Fields& before : {kMonitorBefore, kFileBefore}) {
    SCOPED_TRACE(before.text);
    SetFields(before);
    // The name is typed but not confirmed, so Esc must discard it, restore the fields and create
    // no file.
    vm.keyboard.Return().Type("neu").Esc();
    ASSERT_TRUE(Run());
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(program.LastKey, key::kEsc);
    EXPECT_TRUE(OrbelFiles().empty());
  }
}

TEST_F(OutputMediumTest, NewNameCreatesAnEmptyFile) {
  SetFields(kMonitorBefore);
  // The first typed character replaces the proposed ORBEL; otherwise the stored name would contain
  // letters of both.
  vm.keyboard.Return().Type("test").Return();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Current(), (Fields{0, "File: TEST.PCX", "TEST", true}));
  EXPECT_EQ(program.LastKey, key::kReturn);
  ASSERT_EQ(OrbelFiles(), std::vector<std::string>{"TEST.PCX"});
  EXPECT_EQ(fs::file_size(dir.path() / "ORBEL" / "TEST.PCX"), 0u);
  EXPECT_EQ(vm.screen.TextAt(46, 9, 12), "test    .PCX") << "shown as typed";
}

TEST_F(OutputMediumTest, NameCutToEightAndUpperCased) {
  SetFields(kMonitorBefore);
  // Ten letters go into a field of eight: "i" and "j" are dropped, and the rest is converted to
  // upper case for the setting and the file.
  vm.keyboard.Return().Type("abcdefghij").Return();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Current(), (Fields{0, "File: ABCDEFGH.PCX", "ABCDEFGH", true}));
  EXPECT_EQ(OrbelFiles(), std::vector<std::string>{"ABCDEFGH.PCX"});
}

TEST_F(OutputMediumTest, ExistingNameAskedAndLeftUntouched) {
  dir.WriteFile("ORBEL/TEST.PCX", "abc");
  SetFields(kMonitorBefore);
  // The question ignores other keys, and they do not become LastKey.
  vm.keyboard.Return().Type("test").Return().Type("x").Extended(key::kHome);
  ASSERT_FALSE(Run());
  EXPECT_EQ(vm.screen.TextAt(12, 11, 55), kQuestion);
  // The last key recorded is the Return that ended the name field, not the "x" or Home pressed at
  // the question.
  EXPECT_EQ(program.LastKey, key::kReturn);

  SetFields(kMonitorBefore);
  vm.keyboard.Return().Type("test").Return().Type("x").Return();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Current(), (Fields{0, "File: TEST.PCX", "TEST", true}));
  // Agreeing to overwrite only records the consent in the settings; the dialog leaves the three
  // bytes of the old file in place.
  EXPECT_EQ(fs::file_size(dir.path() / "ORBEL" / "TEST.PCX"), 3u);
  // Columns 10 to 71 are blank again, a range that encloses the question in columns 12 to 66.
  EXPECT_EQ(vm.screen.TextAt(10, 11, 62), std::string(62, ' '));
  for (int c = 10; c <= 71; ++c) EXPECT_EQ(vm.screen.AttrAt(c, 11), 7);
}

TEST_F(OutputMediumTest, DeclinedOverwriteReturnsToTheNameThenEsc) {
  dir.WriteFile("ORBEL/TEST.PCX", "abc");
  SetFields(kFileBefore);
  vm.keyboard.Return().Type("test").Return().Esc();
  ASSERT_FALSE(Run()) << "back in the name field";
  EXPECT_EQ(vm.screen.TextAt(10, 11, 62), std::string(62, ' '));
  ExpectNameBox();
  // The fields began with OLD, so the name offered after a refusal is the one just typed, already
  // in upper case.
  EXPECT_EQ(vm.screen.TextAt(46, 9, 8), "TEST____") << "the current name is proposed";
  EXPECT_EQ(vm.screen.AttrAt(46, 9), 112);

  SetFields(kFileBefore);
  // The first Esc declines the question and the second leaves the name field. Only the second ends
  // the dialog and brings OLD back.
  vm.keyboard.Return().Type("test").Return().Esc().Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Current(), kFileBefore);
  EXPECT_EQ(program.LastKey, key::kEsc);
  EXPECT_EQ(fs::file_size(dir.path() / "ORBEL" / "TEST.PCX"), 3u);
}

TEST_F(OutputMediumTest, DeclinedOverwriteThenAnotherName) {
  dir.WriteFile("ORBEL/TEST.PCX", "abc");
  SetFields(kMonitorBefore);
  // After the refusal TEST is proposed, and typing "neu" replaces it, just as it would replace the
  // first proposal.
  vm.keyboard.Return().Type("test").Return().Esc().Type("neu").Return();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Current(), (Fields{0, "File: NEU.PCX", "NEU", true}));
  EXPECT_EQ(fs::file_size(dir.path() / "ORBEL" / "NEU.PCX"), 0u);
  EXPECT_EQ(fs::file_size(dir.path() / "ORBEL" / "TEST.PCX"), 3u);
}

// Names that must not reach the file system: after each the message stands in row 11,
// nothing is created anywhere, and Esc puts the fields back.
struct RefusedCase {
  const char* name;
  void (*keys)(platform::virt::ScriptedKeyboard&);
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

// Each script runs between the Return that opens the name field and the Return that submits it.
// Control shows that code 1 gets into the field: if it were ignored, the proposed ORBEL would
// remain and be accepted.
const RefusedCase kRefused[] = {
    {"ParentDirectory", [](auto& k) { k.Type("..\\X"); }},
    {"DotDot", [](auto& k) { k.Type(".."); }},
    {"Slash", [](auto& k) { k.Type("../X"); }},
    {"Dot", [](auto& k) { k.Type("A.B"); }},
    {"Blank", [](auto& k) { k.Type("A B"); }},
    {"Star", [](auto& k) { k.Type("*"); }},
    {"Question", [](auto& k) { k.Type("A?"); }},
    {"Drive", [](auto& k) { k.Type("C:X"); }},
    {"Control", [](auto& k) { k.Code(1); }},
    {"Empty",
     [](auto& k) {
       // The proposed ORBEL has five letters, so five Del presses with the cursor on the first one
       // leave an empty name.
       k.Extended(key::kDel).Extended(key::kDel).Extended(key::kDel).Extended(key::kDel).Extended(
           key::kDel);
     }},
    {"Quote", [](auto& k) { k.Type("A\"B"); }},
    {"Angle", [](auto& k) { k.Type("A<B>"); }},
    {"Bar", [](auto& k) { k.Type("A|B"); }},
    {"Plus", [](auto& k) { k.Type("A+B"); }},
};

class OutputMediumRefused : public OutputMediumTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

// Runs each script twice: once stopping at the reopened name field to inspect the screen, and once
// with a final Esc to check that the fields are restored. The directory is shared, so the checks
// at the end cover files from both runs.
TEST_P(OutputMediumRefused, MessageAndNothingCreated) {
  SetFields(kMonitorBefore);
  vm.keyboard.Return();
  GetParam().keys(vm.keyboard);
  vm.keyboard.Return();
  ASSERT_FALSE(Run());
  EXPECT_EQ(vm.screen.TextAt(19, 11, 44), kInvalid);
  ExpectNameBox();
  // The name field is offered again.
  EXPECT_EQ(vm.screen.TextAt(53, 9, 1), "_");
  EXPECT_EQ(vm.screen.cursorColumn, 46);
  EXPECT_EQ(vm.screen.cursorRow, 9);

  SetFields(kMonitorBefore);
  vm.keyboard.Return();
  GetParam().keys(vm.keyboard);
  vm.keyboard.Return().Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Current(), kMonitorBefore);
  EXPECT_EQ(program.LastKey, key::kEsc);
  EXPECT_TRUE(OrbelFiles().empty());
  // The level above ORBEL is listed too, because a name such as "../X" would put its file there.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(dir.path())) top.push_back(e.path().filename());
  EXPECT_EQ(top, std::vector<std::string>{"ORBEL"});
  EXPECT_EQ(vm.screen.TextAt(19, 11, 44), kInvalid) << "the message stays until the end";
}

INSTANTIATE_TEST_SUITE_P(Names, OutputMediumRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputMediumTest, AllowedCharactersCreate) {
  struct Allowed {
    const char* typed;
    const char* stored;  // UTF-8
  };
  // Only a to z are converted to upper case: "äÖü" keeps its small umlauts. The four names differ
  // from each other, so no overwrite question comes up and a single Return is enough.
  for (const Allowed& a : {Allowed{"a1!#$%&'", "A1!#$%&'"}, Allowed{"()-@^_`{", "()-@^_`{"},
                           Allowed{"}~z9", "}~Z9"}, Allowed{"äÖü", "äÖü"}}) {
    SCOPED_TRACE(a.typed);
    SetFields(kMonitorBefore);
    vm.keyboard.Return().Type(a.typed).Return();
    ASSERT_TRUE(Run());
    const std::string file = std::string(a.stored) + ".PCX";
    EXPECT_TRUE(fs::exists(dir.path() / "ORBEL" / file)) << file;
    // "File: " has 6 characters and ".PCX" has 4, so the eight-character first name gives a text
    // of 18.
    EXPECT_EQ(program.settings.OutputMediumText.size(), 6 + PString(Current().name).size() + 4);
    EXPECT_TRUE(program.settings.OverwriteConfirmed);
  }
  EXPECT_EQ(OrbelFiles().size(), 4u);
}

TEST_F(OutputMediumTest, RefusedByTheFileSystemWhenOrbelIsGone) {
  // The name typed below is valid, so the refusal comes from creating the file. The message is the
  // same as for a bad name, and the missing directory is not created.
  fs::remove(dir.path() / "ORBEL");
  SetFields(kMonitorBefore);
  vm.keyboard.Return().Type("test").Return().Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(vm.screen.TextAt(19, 11, 44), kInvalid);
  EXPECT_EQ(Current(), kMonitorBefore);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(OutputMediumTest, ExistingLowerCaseDirectoryAndFile) {
  fs::remove(dir.path() / "ORBEL");
  dir.MakeDirs("orbel");
  dir.WriteFile("orbel/test.pcx", "abcd");
  SetFields(kMonitorBefore);
  // The second Return answers the overwrite question, so it is used up only if "Test" was matched
  // with the existing test.pcx in spite of the different case.
  vm.keyboard.Return().Type("Test").Return().Return();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Current(), (Fields{0, "File: TEST.PCX", "TEST", true}));
  EXPECT_EQ(fs::file_size(dir.path() / "orbel" / "test.pcx"), 4u);
}

}  // namespace
