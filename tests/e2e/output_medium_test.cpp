// The output medium dialog from the menu in a real terminal: naming a file, writing into
// it, and the questions that protect it afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/scenario.h"
#include "engine/pcx_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMediumLine = " <S>peichern...Ausgabemedium bestimmen (";

// A small depth image and pattern under the default names.
void MakeInputs(e2e::WorkDir& dir) {
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  pcxfixture::Image depth(24, 6);
  for (int y = 0; y < depth.height; ++y)
    for (int x = 0; x < depth.width; ++x) depth.At(x, y) = static_cast<std::uint8_t>(x * 10);
  for (int k = 0; k < 256; ++k)
    depth.palette[static_cast<std::size_t>(k)] = {
        static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k)};
  pcxfixture::Image pattern(8, 3);
  for (int y = 0; y < pattern.height; ++y)
    for (int x = 0; x < pattern.width; ++x)
      pattern.At(x, y) = static_cast<std::uint8_t>(1 + (x + y) % 5);
  for (int k = 0; k < 16; ++k)
    pattern.palette[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(16 * k), 40, 200};
  dir.WriteFile("TIEFE/TIEFE.PCX", pcxfixture::Indexed8(depth));
  dir.WriteFile("MUSTER/MUSTER.PCX", pcxfixture::Indexed8(pattern));
}

// Menu item S carried out, then the file item.
void OpenNameField(e2e::Session& s) {
  s.Press("S");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("<D>atei..........als PCX-Datei speichern"));
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Ausgabefile auswählen:"));
}

TEST(OutputMediumEndToEnd, NameFileRunIntoItAndAskOnTheNextRun) {
  e2e::WorkDir dir;
  MakeInputs(dir);
  e2e::Session s(e2e::Options(dir.Path()));
  ASSERT_TRUE(s.WaitForText("ORBEL-3D"));
  ASSERT_TRUE(s.WaitForText(std::string(kMediumLine) + "Monitor)"));

  // The dialog: the bar on the file item, then the name box with the proposed name.
  s.Press("S");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("<M>onitor........Bildausgabe auf dem Monitor"));
  EXPECT_EQ(s.Row(25), "   Zurück ins Hauptmenü mit <Esc>" + std::string(47, ' '));
  EXPECT_EQ(s.Attribute(7, 15), 112);
  EXPECT_EQ(s.Attribute(7, 17), 7);
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Ausgabefile auswählen:"));
  EXPECT_EQ(s.TextAt(46, 9, 12), "ORBEL___.PCX");
  EXPECT_EQ(s.Attribute(46, 9), 112);
  EXPECT_EQ(s.Attribute(51, 9), 15);
  EXPECT_EQ(s.CursorColumn(), 46);
  EXPECT_EQ(s.CursorRow(), 9);
  EXPECT_TRUE(s.CursorVisible());

  s.Type("test");
  s.Settle();
  EXPECT_EQ(s.TextAt(46, 9, 8), "test____");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText(std::string(kMediumLine) + "File: TEST.PCX)")) << s.ScreenText();
  ASSERT_TRUE(dir.Exists("ORBEL/TEST.PCX"));
  EXPECT_EQ(dir.ReadFile("ORBEL/TEST.PCX"), "") << "created empty by the dialog";

  // The run writes the file without asking: the dialog has settled it.
  s.Press("B");
  s.Press("Return");
  pcxfixture::Decoded picture;
  ASSERT_TRUE(e2e::WaitForPicture(dir, picture)) << s.ScreenText();
  EXPECT_EQ(picture.width, 24);
  EXPECT_EQ(picture.height, 6);
  ASSERT_TRUE(s.WaitForText(std::string(kMediumLine) + "File: TEST.PCX)"));
  EXPECT_FALSE(s.Contains("überschreiben"));
  const std::string written = dir.ReadFile("ORBEL/TEST.PCX");

  // The next run asks; Esc leaves the file as it was.
  s.Press("B");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("vorhandene Datei TEST.PCX überschreiben?")) << s.ScreenText();
  EXPECT_EQ(s.TextAt(12, 11, 23), "<Return>=ja, <Esc>=nein");
  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText(std::string(kMediumLine) + "File: TEST.PCX)"));
  EXPECT_EQ(dir.ReadFile("ORBEL/TEST.PCX"), written);

  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(OutputMediumEndToEnd, ExistingNameAskedInTheDialog) {
  e2e::WorkDir dir;
  MakeInputs(dir);
  dir.WriteFile("ORBEL/TEST.PCX", "old");
  e2e::Session s(e2e::Options(dir.Path()));
  ASSERT_TRUE(s.WaitForText("ORBEL-3D"));

  // Declined: back in the name field, the file untouched; Esc there cancels the dialog.
  OpenNameField(s);
  s.Type("test");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("vorhandene Datei überschreiben? <Return>=ja, <Esc>=nein"));
  EXPECT_EQ(s.TextAt(12, 11, 55), "vorhandene Datei überschreiben? <Return>=ja, <Esc>=nein");
  s.Press("Esc");
  s.Settle();
  EXPECT_FALSE(s.Contains("überschreiben"));
  EXPECT_EQ(s.TextAt(46, 9, 8), "TEST____");
  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText(std::string(kMediumLine) + "Monitor)"));
  EXPECT_EQ(dir.ReadFile("ORBEL/TEST.PCX"), "old");

  // Agreed: the run that follows overwrites without a second question.
  OpenNameField(s);
  s.Type("test");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("vorhandene Datei überschreiben?"));
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText(std::string(kMediumLine) + "File: TEST.PCX)"));
  EXPECT_EQ(dir.ReadFile("ORBEL/TEST.PCX"), "old");
  s.Press("B");
  s.Press("Return");
  pcxfixture::Decoded picture;
  ASSERT_TRUE(e2e::WaitForPicture(dir, picture)) << s.ScreenText();
  ASSERT_TRUE(s.WaitForText(std::string(kMediumLine) + "File: TEST.PCX)"));

  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(OutputMediumEndToEnd, RefusedNameCreatesNothing) {
  e2e::WorkDir dir;
  MakeInputs(dir);
  e2e::Session s(e2e::Options(dir.Path()));
  ASSERT_TRUE(s.WaitForText("ORBEL-3D"));
  OpenNameField(s);
  s.Type("..\\x");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("dieser Dateiname ist ungültig, bitte ändern!"));
  EXPECT_EQ(s.TextAt(19, 11, 44), "dieser Dateiname ist ungültig, bitte ändern!");
  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText(std::string(kMediumLine) + "Monitor)"));
  EXPECT_FALSE(dir.Exists("X.PCX"));
  EXPECT_FALSE(dir.Exists("x.PCX"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path() / "ORBEL"))
    ++entries;
  EXPECT_EQ(entries, 0u);
  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
