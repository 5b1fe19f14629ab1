// The menu program in English: the same screens as in German, frames and bars in the same
// cells, and the same keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pcx_fixture.h"
#include "platform/i18n.h"
#include "platform/screen.h"
#include "shell/golden/screens.h"
#include "shell/golden/screens_en.h"
#include "shell/startup.h"
#include "support/menu_rig.h"
#include "support/temp_dir.h"

namespace {

namespace key = platform::key;
using platform::Language;
using platform::virt::VirtualScreen;
using testsupport::AttributeMap;
using testsupport::MenuRig;
using testsupport::ScreenRows;

// The language for one test, German again afterwards.
class InLanguage {
 public:
  // A constructor cannot return a result, so whether the switch worked is kept in ok. Each test
  // has to look at it before it relies on the texts.
  explicit InLanguage(Language language) {
    ok = platform::UseLanguage(language, ORBEL_BINARY_DIR "/locale");
  }
  // UseLanguage is a free function whose effect outlasts this object, so without this call a later
  // test in the same process would start in the language left here.
  ~InLanguage() { platform::UseLanguage(Language::kGerman, {}); }
  // A copy would have its own destructor and put German back while the first object still stood
  // for the other language.
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;
  bool ok = false;
};

// A run of the menu program from its start: the working directory as the scenario makes
// it, then its keys. Every screen the user saw, in order.
struct Scenario {
  // Serves as the trace label and as the key that Named looks up, so a changed name has to change
  // in the tests' tables too.
  const char* name;
  // Runs after the three folders exist and the rig is built, but before the program starts, so it
  // can add or remove files and change settings.
  std::function<void(testsupport::TempDir&, shell::Program&)> prepare;
  // Queues the whole script before the run. The script has to bring the program to its end and use
  // up its keys exactly, which Screens checks.
  std::function<void(platform::virt::ScriptedKeyboard&)> keys;
};

// Makes a run from nothing: folders, rig, prepare, keys, then RunProgram until the program leaves.
// The language object is declared first and so destroyed last, which keeps the language in force
// for the whole run. The screens are returned by value and outlive the rig.
std::vector<VirtualScreen> Screens(const Scenario& scenario, Language language) {
  const InLanguage in(language);
  EXPECT_TRUE(in.ok);
  testsupport::TempDir dir;
  for (const char* folder : {"MUSTER", "TIEFE", "ORBEL"}) dir.MakeDirs(folder);
  MenuRig rig;
  scenario.prepare(dir, *rig.program);
  scenario.keys(rig.Keys());
  shell::RunProgram(*rig.program);
  // A key left over means the program ended sooner than the script expected, so the later screens
  // were not reached.
  EXPECT_TRUE(rig.Keys().Empty()) << "keys left over";
  return rig.Seen();
}

void Nothing(testsupport::TempDir&, shell::Program&) {}

// Inputs the run accepts: a 4x2 depth image and pattern.
void GoodInputs(testsupport::TempDir& dir, shell::Program& program) {
  pcxfixture::Image img(4, 2);
  img.palette = pcxfixture::GreyRamp();
  dir.WriteFile("TIEFE/TIEFE.PCX", pcxfixture::Indexed8(img));
  dir.WriteFile("MUSTER/MUSTER.PCX", pcxfixture::Indexed8(img));
  // With a file as the medium the run shows its progress box. No ORBEL.PCX is written here, so no
  // overwrite question comes first and the scripts need no key for one.
  program.settings.OutputMedium = shell::kMediumFile;
}

// The scripts end with Q and Return to leave the menu, except the last: with a folder missing the
// program stops at its fatal error, and one Return ends it.
const Scenario kScenarios[] = {
    {"menu, help and the inverted relief", Nothing,
     [](auto& k) { k.Extended(key::kF1).Esc().Type("I").Return().Type("Q").Return(); }},
    {"output medium, file name, overwrite question, invalid name",
     [](auto& dir, auto&) { dir.WriteFile("ORBEL/ORBEL.PCX", "x"); },
     [](auto& k) {
       // S opens the output medium dialog and D the file name. The next Return accepts ORBEL,
       // which exists already, so the overwrite question appears and Esc answers no.
       k.Type("S").Return().Type("D").Return().Return().Esc();
       // Five deletions, one for each letter of ORBEL, leave the name empty. The Return after them
       // then brings up the message about an invalid name.
       for (int i = 0; i < 5; ++i) k.Extended(key::kDel);
       k.Return().Esc().Type("Q").Return();
     }},
    {"monitor chosen", Nothing,
     [](auto& k) { k.Type("S").Return().Type("M").Return().Type("Q").Return(); }},
    {"file choices with the selector",
     [](auto& dir, auto&) {
       dir.WriteFile("TIEFE/TIEFE.PCX", "x");
       dir.WriteFile("MUSTER/MUSTER.PCX", "x");
     },
     [](auto& k) { k.Type("T").Return().Esc().Type("M").Return().Esc().Type("Q").Return(); }},
    {"inputs missing", Nothing, [](auto& k) { k.Type("B").Return().Type("x").Type("Q").Return(); }},
    {"overwrite question of the run, then a refused input",
     [](auto& dir, auto& program) {
       // One byte is enough for a file to exist, but it is no PCX file. The run therefore gets
       // past the missing file check and the overwrite question and then refuses the pattern.
       dir.WriteFile("TIEFE/TIEFE.PCX", "x");
       dir.WriteFile("MUSTER/MUSTER.PCX", "x");
       dir.WriteFile("ORBEL/ORBEL.PCX", "x");
       program.settings.OutputMedium = shell::kMediumFile;
     },
     [](auto& k) { k.Type("B").Return().Return().Type("x").Type("Q").Return(); }},
    {"progress box", GoodInputs, [](auto& k) { k.Type("B").Return().Esc().Type("Q").Return(); }},
    {"a working directory missing",
     [](auto& dir, auto&) { std::filesystem::remove(dir.path() / "ORBEL"); },
     [](auto& k) { k.Return(); }},
};

// A picture of rows without trailing blanks as the 25 rows of a screen.
std::vector<std::string> Picture(std::string_view rows) {
  // Rows pads the width and the loop the height: the English main menu has 22 rows, so three blank
  // ones follow. A picture of more than 25 rows is not cut and would fail the comparison.
  std::vector<std::string> out = golden::Rows(rows);
  while (out.size() < 25) out.push_back(std::string(80, ' '));
  return out;
}

// Only the frames of a screen: box drawing characters stay, everything else is a blank.
std::vector<std::string> Frames(const VirtualScreen& screen) {
  // A frame character absent from this list becomes a blank in both languages and so drops out of
  // the comparison.
  constexpr std::string_view kBoxes[] = {"╔", "╗", "╚", "╝", "═", "║", "╒", "╕", "╘", "╛", "│"};
  std::vector<std::string> rows;
  for (const std::string& row : ScreenRows(screen)) {
    std::string frame;
    for (std::size_t at = 0; at < row.size();) {
      // Finds the length of one UTF-8 character by counting the continuation bytes (10xxxxxx)
      // after its first byte. For "║", bytes E2 95 91, it grows from 1 to 3.
      std::size_t length = 1;
      while (at + length < row.size() &&
             (static_cast<unsigned char>(row[at + length]) & 0xC0) == 0x80)
        ++length;
      const std::string_view character(row.data() + at, length);
      bool box = false;
      for (const std::string_view b : kBoxes) box = box || character == b;
      // One blank replaces a whole character, however many bytes it has, so a two-byte "ü" does
      // not shift the frames to its right.
      frame += box ? std::string(character) : std::string(" ");
      at += length;
    }
    rows.push_back(frame);
  }
  return rows;
}

// The cells in the bars' attribute 112.
std::vector<std::string> Bars(const VirtualScreen& screen) {
  // The other marks of the map become blanks, so texts of different lengths do not matter and just
  // the place and width of the bars count.
  std::vector<std::string> rows = AttributeMap(screen, 7);
  for (std::string& row : rows)
    for (char& c : row) c = c == '#' ? '#' : ' ';
  return rows;
}

// Every character an English screen shows is ASCII or a frame's.
bool AsciiOrFrame(const VirtualScreen& screen) {
  for (int r = 1; r <= platform::kRows; ++r) {
    for (int c = 1; c <= platform::kColumns; ++c) {
      const std::uint8_t ch = screen.CharAt(c, r);
      // In code page 437 the box drawing characters lie from 0xB3 to 0xDA. German letters fall
      // outside, such as ä at 0x84 and ß at 0xE1, so an untranslated word with one of them is
      // found.
      if (ch >= 0x80 && (ch < 0xB3 || ch > 0xDA)) return false;
    }
  }
  return true;
}

TEST(EnglishScreens, HaveTheFramesBarsAndStepsOfTheGermanOnes) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    const std::vector<VirtualScreen> german = Screens(scenario, Language::kGerman);
    const std::vector<VirtualScreen> english = Screens(scenario, Language::kEnglish);
    // The same keys lead through the same screens.
    ASSERT_EQ(english.size(), german.size());
    for (std::size_t i = 0; i < german.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Frames(english[i]), Frames(german[i]));
      EXPECT_EQ(Bars(english[i]), Bars(german[i]));
      // One differing row is enough here; it catches a screen that stayed wholly German.
      EXPECT_NE(ScreenRows(english[i]), ScreenRows(german[i]));
      EXPECT_TRUE(AsciiOrFrame(english[i]));
    }
  }
}

// The first screen of the scenario that shows the text.
const VirtualScreen* Showing(const std::vector<VirtualScreen>& screens, std::string_view text) {
  // The result points into the caller's vector and is valid only as long as that vector. The text
  // has to stand within one row, since rows are searched one at a time.
  for (const VirtualScreen& screen : screens) {
    for (const std::string& row : ScreenRows(screen))
      if (row.find(text) != std::string::npos) return &screen;
  }
  return nullptr;
}

const Scenario& Named(std::string_view name) {
  for (const Scenario& scenario : kScenarios)
    if (name == scenario.name) return scenario;
  std::abort();  // a name the table below does not have
}

TEST(EnglishScreens, MatchTheirPictures) {
  namespace en = golden::english;
  struct Case {
    const char* scenario;
    std::string_view shows;
    std::string_view picture;
  };
  const Case cases[] = {
      {"menu, help and the inverted relief", "About this program", en::kMainMenu},
      {"menu, help and the inverted relief", "The program ORBEL-3D", en::kHelp},
      {"monitor chosen", "<D> Disk", en::kOutputMedium},
      {"output medium, file name, overwrite question, invalid name", "Overwrite the existing",
       en::kOverwriteName},
      {"output medium, file name, overwrite question, invalid name", "not valid", en::kInvalidName},
      {"file choices with the selector", "depth file", en::kDepthChoice},
      {"overwrite question of the run, then a refused input", "ORBEL.PCX?", en::kRunOverwrite},
      {"progress box", "percent", en::kProgress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    const std::vector<VirtualScreen> screens = Screens(Named(c.scenario), Language::kEnglish);
    // The first match matters: the main menu comes back after the relief is inverted, with another
    // text on its <I> line, while the picture shows the normal relief.
    const VirtualScreen* screen = Showing(screens, c.shows);
    ASSERT_NE(screen, nullptr);
    std::vector<std::string> rows = ScreenRows(*screen);
    std::vector<std::string> picture = Picture(c.picture);
    // The selector's title holds the temporary directory.
    if (picture[2].starts_with("<title>")) picture[2] = rows[2];
    EXPECT_EQ(rows, picture);
  }
}

TEST(EnglishScreens, MessagesAndTheInvertedReliefAreEnglish) {
  struct Case {
    const char* scenario;
    std::string_view german, english;
  };
  const Case cases[] = {
      {"inputs missing", "Datei MUSTER\\MUSTER.PCX kann nicht geöffnet werden!",
       "File MUSTER\\MUSTER.PCX cannot be opened!"},
      {"overwrite question of the run, then a refused input",
       "Datei MUSTER\\MUSTER.PCX ist keine gültige PCX-Datei!",
       "File MUSTER\\MUSTER.PCX is not a valid PCX file!"},
      {"a working directory missing", "Fataler Fehler: Verzeichnis ORBEL ist nicht vorhanden!",
       "Fatal error: the folder ORBEL does not exist!"},
      {"menu, help and the inverted relief", "Höhen- und Tiefendarstellung ist invertiert",
       "<I> Invert....The relief is inverted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    // The screens are a temporary that is gone after this statement, so the pointer is compared
    // with null and not kept.
    EXPECT_NE(Showing(Screens(Named(c.scenario), Language::kGerman), c.german), nullptr);
    EXPECT_NE(Showing(Screens(Named(c.scenario), Language::kEnglish), c.english), nullptr);
  }
}

TEST(EnglishScreens, TheMonitorsHintIsEnglish) {
  // std::pair deduces const char* from both literals despite their different lengths, which gives
  // the list one element type.
  for (const auto& [language, hint] : {std::pair{Language::kGerman, "Abbruch durch <Esc>"},
                                       std::pair{Language::kEnglish, "Cancel with <Esc>"}}) {
    SCOPED_TRACE(hint);
    const InLanguage in(language);
    ASSERT_TRUE(in.ok);
    testsupport::TempDir dir;
    for (const char* folder : {"MUSTER", "TIEFE", "ORBEL"}) dir.MakeDirs(folder);
    MenuRig rig;
    GoodInputs(dir, *rig.program);
    // Has to follow GoodInputs, which sets the medium to a file.
    rig.program->settings.OutputMedium = shell::kMediumMonitor;
    rig.Keys().Type("B").Return().Esc().Type("Q").Return();
    rig.Run();
    // Stops the test before texts[0] is read if no text was drawn.
    ASSERT_EQ(rig.vm.graphics.texts.size(), 1u);
    EXPECT_EQ(rig.vm.graphics.texts[0].cp437, hint);
  }
}

TEST(EnglishScreens, TheMenusKeysStayTheGermanLetters) {
  const InLanguage in(Language::kEnglish);
  ASSERT_TRUE(in.ok);
  // T, M, B, S and I name no English word on their line, yet carry out the same items.
  const struct {
    char key;
    int selected;
  } cases[] = {{'H', 0}, {'T', 1}, {'M', 2}, {'B', 3}, {'S', 4}, {'I', 5}, {'Q', 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    MenuRig rig;
    rig.Keys().Code(static_cast<std::uint8_t>(c.key)).Code(static_cast<std::uint8_t>('Q'));
    rig.Keys().Return();
    rig.Run();
    ASSERT_GE(rig.Seen().size(), 2u);
    // The items stand on every second row from row 8, and the bar starts in column 7. For B, item
    // 3, that is row 8 + 2 * 3 = 14. Screen 1 is the one after the letter, before Q moves the bar
    // on.
    EXPECT_EQ(rig.Seen()[1].AttrAt(7, 8 + 2 * c.selected), 112);
  }
}

}  // namespace
