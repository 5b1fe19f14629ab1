// Choosing the depth image and the pattern with the file selector in a real terminal,
// then a run that uses both.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/scenario.h"
#include "engine/pcx_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDepthLine = " <T>iefe.......Tiefenbild aussuchen (";
constexpr const char* kPatternLine = " <M>uster......Muster aussuchen (";

pcxfixture::Image Depth(int width, int height) {
  pcxfixture::Image depth(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) depth.At(x, y) = static_cast<std::uint8_t>((x * 37) % 256);
  for (int k = 0; k < 256; ++k)
    depth.palette[static_cast<std::size_t>(k)] = {
        static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k)};
  return depth;
}

pcxfixture::Image Pattern(std::uint8_t red) {
  pcxfixture::Image pattern(8, 3);
  for (int y = 0; y < pattern.height; ++y)
    for (int x = 0; x < pattern.width; ++x)
      pattern.At(x, y) = static_cast<std::uint8_t>(1 + (x + y) % 5);
  for (int k = 0; k < 256; ++k)
    pattern.palette[static_cast<std::size_t>(k)] = {red, static_cast<std::uint8_t>(k), 99};
  return pattern;
}

TEST(FileChoiceEndToEnd, DepthFromTiefePatternFromElsewhereAndARunWithBoth) {
  e2e::WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL", "Eigene Bilder"});
  // Decoys under the default names and next to the chosen ones, each of another size or
  // palette, so the picture shows which files the run read.
  dir.WriteFile("TIEFE/ANDERS.PCX", pcxfixture::Indexed8(Depth(20, 4)));
  dir.WriteFile("TIEFE/BILD.PCX", pcxfixture::Indexed8(Depth(30, 7)));
  dir.WriteFile("MUSTER/MUSTER.PCX", pcxfixture::Indexed8(Pattern(10)));
  const pcxfixture::Image granite = Pattern(220);
  dir.WriteFile("Eigene Bilder/Granit-Stein.pcx", pcxfixture::Indexed8(granite));

  e2e::Session s(dir.Path());
  ASSERT_TRUE(s.WaitForText(std::string(kDepthLine) + "TIEFE.PCX)"));

  // The depth choice: its texts below the box, the box with the first entry under the bar.
  s.Press("T");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Bitte Tiefendatei auswählen und <Return> drücken!"));
  EXPECT_EQ(s.TextAt(17, 15, 49), "Bitte Tiefendatei auswählen und <Return> drücken!");
  EXPECT_EQ(s.TextAt(32, 17, 18), "   <Esc> = Abbruch");
  EXPECT_EQ(s.TextAt(25, 19, 32), "<A>..<Z> = Wechsel des Laufwerks");
  EXPECT_EQ(s.TextAt(8, 3, 1), "╒");
  EXPECT_EQ(s.TextAt(73, 12, 1), "╛");
  EXPECT_EQ(s.Attribute(8, 3), 112);
  EXPECT_EQ(s.TextAt(10, 4, 14), " ANDERS  .PCX ");
  EXPECT_EQ(s.Attribute(10, 4), 15);
  EXPECT_EQ(s.TextAt(27, 4, 12), "BILD    .PCX");
  EXPECT_EQ(s.Attribute(27, 4), 112);
  EXPECT_TRUE(s.Contains("\\TIEFE\\*.PCX ")) << s.ScreenText();

  s.Press("Right");
  s.Settle();
  EXPECT_EQ(s.Attribute(10, 4), 112);
  EXPECT_EQ(s.Attribute(26, 4), 15);
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText(std::string(kDepthLine) + "BILD.PCX)")) << s.ScreenText();

  // Esc in a second choice keeps the first.
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Bitte Tiefendatei auswählen"));
  s.Press("Esc");
  ASSERT_TRUE(s.WaitForText(std::string(kDepthLine) + "BILD.PCX)")) << s.ScreenText();

  // The pattern: up out of MUSTER, into a directory with a long name, a long file name.
  s.Press("M");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Bitte Musterdatei auswählen und <Return> drücken!"));
  EXPECT_EQ(s.TextAt(11, 4, 12), "MUSTER  .PCX");
  s.Press("End");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Eigene Bild~\\")) << s.ScreenText();
  EXPECT_EQ(s.TextAt(11, 4, 13), "Eigene Bild~\\");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Granit-Stei~")) << s.ScreenText();
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText(std::string(kPatternLine) + "Granit-Stein.pcx)")) << s.ScreenText();
  EXPECT_TRUE(s.Contains(std::string(kDepthLine) + "BILD.PCX)"));

  // Into a file, then the run.
  s.Press("S");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("<D>atei..........als PCX-Datei speichern"));
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("Ausgabefile auswählen:"));
  s.Type("test");
  s.Press("Return");
  ASSERT_TRUE(s.WaitForText("File: TEST.PCX)"));
  s.Press("B");
  s.Press("Return");
  pcxfixture::Decoded picture;
  ASSERT_TRUE(e2e::WaitForPicture(dir, picture)) << s.ScreenText();
  EXPECT_EQ(picture.width, 30);
  EXPECT_EQ(picture.height, 7);
  EXPECT_EQ(picture.palette, granite.palette);
  ASSERT_TRUE(s.WaitForText(std::string(kPatternLine) + "Granit-Stein.pcx)")) << s.ScreenText();

  s.Press("Q");
  s.Press("Return");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
