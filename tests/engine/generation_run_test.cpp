// The generation run on the in-memory machine: every way through it, with the exact
// bytes of the files it writes and the picture it draws.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_rig.h"
#include "engine/generation.h"
#include "engine/pcx_fixture.h"
#include "engine/rendering.h"
#include "platform/font8x8.h"

namespace {

namespace fs = std::filesystem;
using pcxfixture::Colour;

// Depth rows alternate black and white (grey 0 and 255), so row r repeats the pattern
// row with the full width pw on even rows and ⌊0.75 pw⌉ on odd rows (the other way
// round when inverted).
constexpr int kDepthWidth = 13;  // odd: file mode stores 12 columns
// More rows than the pattern has, so its rows must wrap: depth rows 0 to 4 use pattern rows 0, 1,
// 2, 0, 1.
constexpr int kDepthHeight = 5;
// 0.75 * 5 = 3.75 must round to 4. Cutting off would give 3, so this width also tells the two
// apart.
constexpr int kPatternWidth = 5;  // period 5 on black, 4 on white
constexpr int kPatternHeight = 3;

pcxfixture::Image DepthImage(int width = kDepthWidth, int height = kDepthHeight) {
  pcxfixture::Image img(width, height);
  img.palette[1] = {255, 255, 255};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.At(x, y) = static_cast<std::uint8_t>(y % 2);
  return img;
}

// On white rows the period is 4 and the fifth column never appears. In a normal run depth row 1 is
// therefore all 4s, one long run for the encoder, while row 4 takes the same pattern row with its
// 250.
pcxfixture::Image PatternImage() {
  pcxfixture::Image img(kPatternWidth, kPatternHeight);
  // values of 192 and more need the run-length pair in the output
  const std::uint8_t rows[kPatternHeight][kPatternWidth] = {
      {1, 2, 3, 200, 7}, {4, 4, 4, 4, 250}, {0, 6, 5, 6, 192}};
  for (int y = 0; y < kPatternHeight; ++y)
    for (int x = 0; x < kPatternWidth; ++x) img.At(x, y) = rows[y][x];
  // The display colours of these are known: 0, 63, 63, 7, 56, 36, 29, 17.
  const Colour colours[8] = {{0, 0, 0},    {255, 255, 255}, {192, 192, 192}, {128, 128, 128},
                             {64, 64, 64}, {255, 0, 0},     {128, 64, 200},  {63, 127, 191}};
  for (std::size_t k = 0; k < 8; ++k) img.palette[k] = colours[k];
  // Each entry differs in all three channels from the next, entry 200 being {200, 55, 100}, so
  // shifted entries or swapped channels change the bytes compared.
  for (std::size_t k = 8; k < 256; ++k)
    img.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                      static_cast<std::uint8_t>(k / 2)};
  return img;
}

// The stereogram pixel the inputs above give.
std::uint8_t Expected(const pcxfixture::Image& pattern, int x, int y, bool inverted) {
  // On two bools != is an exclusive or: row 1 is white in a normal run and black in an inverted
  // one, row 0 the reverse.
  const bool white = (y % 2 == 1) != inverted;
  const int period = white ? 4 : kPatternWidth;
  // Plain repetition is enough because the depth is constant along a row. Example: x = 7, y = 3,
  // not inverted is white, so 7 % 4 = 3 and 3 % 3 = 0 select the value 200.
  return pattern.At(x % period, y % kPatternHeight);
}

// The file the run must write: `rows` of `height` stored, header made to state them.
std::string ExpectedFile(const pcxfixture::Image& pattern, int rows, bool inverted) {
  // Clearing the lowest bit rounds down to an even number, 13 to 12, as PCX wants an even count of
  // bytes per line.
  const int stored = kDepthWidth & ~1;
  pcxfixture::Header h;
  h.bits = 8;
  h.SetSize(stored, rows);
  // This field keeps the full depth width of 13, while the size and bytesPerLine state the 12
  // columns stored.
  h.hres = kDepthWidth;
  h.vres = static_cast<std::int16_t>(rows);
  // The header has room for 16 colours only; all 256 follow in the trailer after the rows.
  for (std::size_t k = 0; k < 16; ++k) h.palette[k] = pattern.palette[k];
  h.bytesPerLine = stored;
  std::string file = h.Bytes();
  const std::string signature = "ORBEL-3D Version 1.0";
  // 70 + 58 = 128, the end of the PCX header. The signature's 20 characters are followed by 38
  // blanks, so the replacement keeps the header's length.
  file.replace(70, 58, signature + std::string(58 - signature.size(), ' '));
  for (int y = 0; y < rows; ++y) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < stored; ++x) row.push_back(Expected(pattern, x, y, inverted));
    // Each row is encoded by itself, so no run may reach across the end of a row.
    file += pcxfixture::Encode(row);
  }
  return file + pcxfixture::PaletteTrailer(pattern.palette);
}

// A box character takes several bytes in UTF-8, so std::string's repeat constructor, which takes a
// single char, cannot build these lines.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Screen cells a UTF-8 text takes.
int Cells(const std::string& utf8) {
  int n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of "ö" count as
  // one cell.
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Each test gets a fresh rig and directory. Run() returns only when the run is over, so a test has
// to queue its whole key script beforehand; Keys().Empty() afterwards shows that the run took
// every key.
class GenerationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    rig->text.InitTextScreen();
    WriteInputs();
  }
  // Separate from SetUp so that a test can bring back inputs it has removed or spoiled.
  void WriteInputs() {
    rig->dir.WriteFile("TIEFE/TIEFE.PCX", pcxfixture::Indexed8(DepthImage()));
    rig->dir.WriteFile("MUSTER/MUSTER.PCX", pcxfixture::Indexed8(pattern));
  }
  // Tests that don't call this rely on the default settings giving a monitor run.
  void FileMode() { rig->settings.OutputMedium = engine::kMediumFile; }
  // The engine:: is needed: inside this class the bare name means the fixture.
  void Run() { engine::GenerationRun(rig->e); }

  platform::virt::VirtualScreen& Screen() { return rig->vm.screen; }
  platform::virt::ScriptedKeyboard& Keys() { return rig->vm.keyboard; }
  platform::virt::VirtualGraphics& Graphics() { return rig->vm.graphics; }
  // A file that does not exist reads as an empty string, so a comparison with the expected bytes
  // simply fails.
  std::string Output() const { return rig->Read("ORBEL/ORBEL.PCX"); }
  bool OutputExists() const { return fs::exists(rig->dir.path() / "ORBEL/ORBEL.PCX"); }
  // Lists whatever is in the directory, so a leftover under another name is noticed too. The order
  // is unspecified; tests use only the number of entries.
  std::vector<std::string> OrbelEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(rig->dir.path() / "ORBEL"))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // The screen shows only this line, at the top left.
  void ExpectOnlyMessage(const std::string& utf8) {
    // TextAt counts cells, not bytes, hence Cells() for messages with umlauts.
    EXPECT_EQ(Screen().TextAt(1, 1, Cells(utf8)), utf8) << Screen().Text();
    for (int row = 2; row <= platform::kRows; ++row)
      EXPECT_EQ(Screen().RowText(row), std::string(80, ' ')) << "row " << row;
  }

  std::unique_ptr<enginetest::Rig> rig = enginetest::MakeRig();
  // Both written as input and used to compute the expected output, so the two cannot drift apart.
  pcxfixture::Image pattern = PatternImage();
};

TEST_F(GenerationRun, AMissingInputIsNamedAndOnlyThePatternWhenBothAreMissing) {
  struct Case {
    const char* remove;  // files taken away
    const char* remove2;
    const char* message;
  };
  const Case cases[] = {
      {"MUSTER/MUSTER.PCX", nullptr, "Datei MUSTER\\MUSTER.PCX kann nicht geöffnet werden!"},
      {"TIEFE/TIEFE.PCX", nullptr, "Datei TIEFE\\TIEFE.PCX kann nicht geöffnet werden!"},
      {"TIEFE/TIEFE.PCX", "MUSTER/MUSTER.PCX",
       "Datei MUSTER\\MUSTER.PCX kann nicht geöffnet werden!"},
  };
  for (const std::int16_t medium : {engine::kMediumFile, engine::kMediumMonitor}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.message) + " medium " + std::to_string(medium));
      // The cases share one directory. Without this, MUSTER.PCX would still be missing in the
      // second case and would be named instead of TIEFE.PCX.
      WriteInputs();
      fs::remove(rig->dir.path() / c.remove);
      if (c.remove2 != nullptr) fs::remove(rig->dir.path() / c.remove2);
      rig->settings.OutputMedium = medium;
      // Ends the wait after the message and must then be found in lastKey.
      Keys().Code('q');
      Run();
      ExpectOnlyMessage(c.message);
      EXPECT_EQ(rig->lastKey, 'q');
      EXPECT_TRUE(Keys().Empty());
      EXPECT_TRUE(OrbelEntries().empty());
      EXPECT_EQ(Graphics().opens, 0);
    }
  }
}

TEST_F(GenerationRun, ACompletedFileRunStoresEveryRowAndThePalette) {
  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "inverted" : "normal");
    FileMode();
    rig->settings.InvertDepth = inverted;
    rig->settings.OverwriteConfirmed = true;  // the second pass replaces the first file
    Run();
    EXPECT_EQ(Output(), ExpectedFile(pattern, kDepthHeight, inverted));
    // The run uses up the confirmation, which is why the loop sets it again on each pass.
    EXPECT_FALSE(rig->settings.OverwriteConfirmed);
    EXPECT_EQ(Graphics().opens, 0);
    // The progress box stays with the last percentage: row 4 of 5 gives 80.
    EXPECT_EQ(Screen().RowText(10),
              std::string(19, ' ') + "╔" + Repeat("═", 39) + "╗" + std::string(20, ' '));
    // After 19 blanks the frame's left side is column 20; 39 line characters later its right side
    // is column 60.
    EXPECT_EQ(Screen().TextAt(20, 14, 1), "║");
    EXPECT_EQ(Screen().TextAt(22, 12, 29), "   ORBEL-3D erzeugt ORBEL.PCX");
    EXPECT_EQ(Screen().TextAt(22, 14, 14), "   80  Prozent");
    EXPECT_EQ(Screen().TextAt(22, 16, 22), "   Abbruch durch <Esc>");
    EXPECT_EQ(Screen().AttrAt(22, 16), 7);
    EXPECT_EQ(Screen().AttrAt(20, 18), 7);
    EXPECT_EQ(Screen().TextAt(60, 18, 1), "╝");
    EXPECT_EQ(OrbelEntries().size(), 1u);
  }
}

TEST_F(GenerationRun, EscAfterARowEndsAFileRunWithTheRowsSoFar) {
  FileMode();
  // The second argument counts the key checks that find nothing before the key arrives, with one
  // check after each row. 'a' is met at row 0, the check at row 1 comes up empty, and Esc is met
  // at row 2, so three rows are stored.
  Keys().Code('a', 0).Esc(1);  // 'a' after row 0 is dropped, Esc noticed after row 2
  Run();
  EXPECT_EQ(Output(), ExpectedFile(pattern, 3, false));
  EXPECT_EQ(rig->lastKey, 27);
  EXPECT_TRUE(Keys().Empty());
}

TEST_F(GenerationRun, OtherKeysDuringTheRunAreSwallowed) {
  FileMode();
  // Row 0 finds no key; 'x', Return and F1 are taken after rows 1, 2 and 3. None ends the run, yet
  // lastKey keeps the last one read.
  Keys().Code('x', 1).Code(13).Extended(platform::key::kF1);
  Run();
  EXPECT_EQ(Output(), ExpectedFile(pattern, kDepthHeight, false));
  EXPECT_TRUE(Keys().Empty());
  EXPECT_EQ(rig->lastKey, platform::key::kF1);
}

TEST_F(GenerationRun, TheOverwriteQuestionProtectsAnExistingFile) {
  FileMode();
  const std::string old = "the old picture";
  rig->dir.WriteFile("ORBEL/ORBEL.PCX", old);
  // Unusable inputs show that Esc ends the run before either is read.
  rig->dir.WriteFile("TIEFE/TIEFE.PCX", "not a picture");
  // Neither 'j' nor the blank counts as an answer; the question waits on for Return or Esc.
  Keys().Code('j').Code(' ').Esc();
  Run();
  EXPECT_EQ(Output(), old);
  EXPECT_TRUE(Keys().Empty());
  EXPECT_EQ(rig->lastKey, 27);
  EXPECT_EQ(rig->e.DepthInfo.Width, 0);
  EXPECT_EQ(Screen().TextAt(12, 9, 41), "vorhandene Datei ORBEL.PCX überschreiben?");
  EXPECT_EQ(Screen().TextAt(12, 11, 23), "<Return>=ja, <Esc>=nein");
  EXPECT_EQ(Screen().TextAt(7, 7, 1), "╔");
  EXPECT_EQ(Screen().TextAt(74, 13, 1), "╝");
  EXPECT_EQ(Screen().TextAt(7, 10, 1), "║");
  EXPECT_EQ(Screen().AttrAt(12, 9), 7);
  EXPECT_EQ(Screen().RowText(1), std::string(80, ' '));

  // The depth file was spoiled above, and this time Return lets the run go on to read it.
  WriteInputs();
  Keys().Code('n').Return();
  Run();
  EXPECT_EQ(Output(), ExpectedFile(pattern, kDepthHeight, false));
  EXPECT_TRUE(Keys().Empty());
  EXPECT_FALSE(rig->settings.OverwriteConfirmed);
}

TEST_F(GenerationRun, AConfirmedOverwriteHoldsForOneRunOnly) {
  FileMode();
  rig->dir.WriteFile("ORBEL/ORBEL.PCX", "old");
  rig->settings.OverwriteConfirmed = true;
  Run();  // no question: the script is empty and would run dry
  const std::string first = Output();
  EXPECT_EQ(first, ExpectedFile(pattern, kDepthHeight, false));
  EXPECT_FALSE(rig->settings.OverwriteConfirmed);

  // Makes the second picture different from the first. Otherwise a run that overwrote the file
  // without asking would leave the same bytes and go unnoticed.
  rig->settings.InvertDepth = true;
  Keys().Esc();
  Run();
  EXPECT_EQ(Output(), first);
  EXPECT_EQ(Screen().TextAt(12, 11, 23), "<Return>=ja, <Esc>=nein");
  EXPECT_TRUE(Keys().Empty());
}

TEST_F(GenerationRun, AMonitorRunDrawsThePictureAndWaitsForEsc) {
  // The five checks after rows 0 to 4 find nothing, so 'a' is read by the final wait. Neither it
  // nor Return ends that wait, only Esc does.
  Keys().Code('a', kDepthHeight).Code(13).Esc();  // all arrive after the last row
  Run();
  platform::virt::VirtualGraphics& g = Graphics();
  EXPECT_EQ(g.opens, 1);
  EXPECT_EQ(g.closes, 1);
  EXPECT_FALSE(g.open);
  EXPECT_EQ(g.callsWhileClosed, 0);
  EXPECT_EQ(g.initDriver, 0);
  EXPECT_EQ(g.initMode, 0);
  EXPECT_EQ(g.driverPath, "C:\\ORBEL-3D");
  EXPECT_EQ(g.frame.ViewX1(), 0);
  EXPECT_EQ(g.frame.ViewY1(), 0);
  EXPECT_EQ(g.frame.ViewX2(), 639);
  EXPECT_EQ(g.frame.ViewY2(), 479);
  EXPECT_TRUE(g.frame.Clip());
  EXPECT_EQ(g.lineStyle, 0);
  EXPECT_EQ(g.linePattern, 0);
  EXPECT_EQ(g.lineThickness, 1);
  EXPECT_EQ(g.palette.Size, 16);
  // Each channel counts in steps of 64, giving 0 to 3; the upper bit goes into the low three bits
  // of the value, the lower bit into the high three. {128, 64, 200} gives 2, 1, 3: red 4, green
  // 16, blue 1 + 8, together 29. 255 and 192 both give 3, hence 63 twice.
  const std::int8_t expectedPalette[8] = {0, 63, 63, 7, 56, 36, 29, 17};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(g.palette.Colors[i], expectedPalette[i]) << i;
  // These are compared with the engine's own conversion; only the eight values above are fixed
  // independently of it.
  for (std::size_t i = 8; i < 16; ++i)
    EXPECT_EQ(g.palette.Colors[i],
              engine::EgaColourValue(
                  {pattern.palette[i][0], pattern.palette[i][1], pattern.palette[i][2]}));
  // An assertion that stops the test, since the lines below index the first text.
  ASSERT_EQ(g.texts.size(), 1u);
  EXPECT_EQ(g.texts[0].x, 0);
  EXPECT_EQ(g.texts[0].y, 479);
  EXPECT_EQ(g.texts[0].horizontal, platform::gfx::kLeftText);
  EXPECT_EQ(g.texts[0].vertical, platform::gfx::kBottomText);
  EXPECT_EQ(g.texts[0].cp437, "Abbruch durch <Esc>");

  // Every column of the depth image, none rounded away; nothing else drawn.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint8_t want =
          x < kDepthWidth && y < kDepthHeight ? Expected(pattern, x, y, false) : 0;
      ASSERT_EQ(g.PixelAt(x, y), want) << x << "," << y;
    }
  // 13 * 5 = 65 pixels, which also rules out drawing outside the area checked above. The hint's
  // pixels are not part of this count.
  EXPECT_EQ(g.plotted, kDepthWidth * kDepthHeight);
  // A colour above 15 is kept and shown through its low four bits: 200 -> entry 8.
  EXPECT_EQ(g.PixelAt(3, 0), 200);
  EXPECT_EQ(g.ShownAt(3, 0), platform::DisplayRgb(static_cast<std::uint8_t>(g.palette.Colors[8])));
  // The hint in the bottom left corner, in colour 15.
  const platform::Glyph& a = platform::GlyphOf('A');
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(g.PixelAt(c, 472 + r), (a[static_cast<std::size_t>(r)] & (0x80 >> c)) ? 15 : 0);

  EXPECT_EQ(rig->lastKey, 27);
  EXPECT_TRUE(Keys().Empty());
  EXPECT_TRUE(OrbelEntries().empty());
  EXPECT_FALSE(rig->settings.OverwriteConfirmed);
}

TEST_F(GenerationRun, EscDuringTheLastRowClosesTheMonitorAtOnce) {
  rig->settings.OverwriteConfirmed = true;
  // Checks after rows 0 to 3 find nothing and Esc is met after row 4, the last one.
  Keys().Esc(kDepthHeight - 1);  // no further Esc: a wait would run the script dry
  Run();
  EXPECT_EQ(Graphics().closes, 1);
  EXPECT_EQ(Graphics().plotted, kDepthWidth * kDepthHeight);
  EXPECT_TRUE(Keys().Empty());
  EXPECT_TRUE(rig->settings.OverwriteConfirmed);  // a monitor run leaves it alone
}

TEST_F(GenerationRun, EscEarlyEndsTheMonitorRunAfterThatRow) {
  Keys().Code('z').Esc();  // 'z' after row 0, Esc after row 1
  Run();
  // Two rows of 13 pixels: the row during which Esc arrives is still drawn in full.
  EXPECT_EQ(Graphics().plotted, 2 * kDepthWidth);
  EXPECT_EQ(Graphics().PixelAt(0, 2), 0);
  EXPECT_EQ(Graphics().closes, 1);
  EXPECT_TRUE(Keys().Empty());
}

TEST_F(GenerationRun, RefusedInputsShowTheirMessageAndTouchNothing) {
  struct Case {
    const char* name;
    // Whole file contents. Pictures contain zero bytes, at which a C string would end.
    std::string depth, pattern;
    bool fileMode;
    const char* message;
  };
  // 3000 + 702 = 3702, one more than the limit in the message. The one-column image is refused in
  // file mode because rounding down to an even width leaves 0 columns.
  pcxfixture::Image wide(3000, 1);
  pcxfixture::Image narrow(1, 2);
  pcxfixture::Image widePattern(702, 1);
  const Case cases[] = {
      {"not a pcx", pcxfixture::Indexed8(DepthImage()), "GIF89a and so on", false,
       "Datei MUSTER\\MUSTER.PCX ist keine gültige PCX-Datei!"},
      {"one column into a file", pcxfixture::Indexed8(narrow), pcxfixture::Indexed8(pattern), true,
       "Datei TIEFE\\TIEFE.PCX: ungültige Bildgröße!"},
      {"too wide together", pcxfixture::Indexed8(wide), pcxfixture::Indexed8(widePattern), true,
       "Tiefenbild und Muster sind zusammen zu breit (höchstens 3701 Pixel)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig->dir.WriteFile("TIEFE/TIEFE.PCX", c.depth);
    rig->dir.WriteFile("MUSTER/MUSTER.PCX", c.pattern);
    rig->settings.OutputMedium = c.fileMode ? engine::kMediumFile : engine::kMediumMonitor;
    if (c.fileMode) {
      // With a file already there the question comes first. Its old contents must survive even a
      // confirmed overwrite when the inputs are then refused.
      rig->dir.WriteFile("ORBEL/ORBEL.PCX", "keep me");
      Keys().Return();  // overwrite: yes
    }
    Keys().Code('k');
    Run();
    ExpectOnlyMessage(c.message);
    EXPECT_TRUE(Keys().Empty());
    EXPECT_EQ(Graphics().opens, 0);
    if (c.fileMode) {
      EXPECT_EQ(Output(), "keep me");
      EXPECT_EQ(OrbelEntries().size(), 1u);
    }
  }
}

TEST_F(GenerationRun, AnOutputThatCannotBeCreatedIsReportedAndNothingComputed) {
  FileMode();
  // The directory is still empty, so a plain remove is enough. The file that takes its name makes
  // creating anything below ORBEL fail.
  fs::remove(rig->dir.path() / "ORBEL");
  rig->dir.WriteFile("ORBEL", "a file where the directory was");
  // One key for the message alone: there is no ORBEL.PCX, so no overwrite question comes first.
  Keys().Code('k');
  Run();
  ExpectOnlyMessage("Datei ORBEL\\ORBEL.PCX kann nicht angelegt werden!");
  EXPECT_TRUE(Keys().Empty());
  EXPECT_EQ(rig->Read("ORBEL"), "a file where the directory was");
}

// In a child with a file size limit: the run reports the failed write, stops, and
// leaves no file. `height` decides whether the first failing write is a row's or the
// trailer's.
void RunIntoASizeLimit(int depthWidth, int depthHeight, rlim_t limit) {
  auto rig = enginetest::MakeRig();
  rig->text.InitTextScreen();
  pcxfixture::Image depth(depthWidth, depthHeight);
  for (int y = 0; y < depthHeight; ++y)
    for (int x = 0; x < depthWidth; ++x)
      depth.At(x, y) = static_cast<std::uint8_t>((x * 7 + y) % 256);
  for (std::size_t k = 0; k < 256; ++k) depth.palette[k] = {static_cast<std::uint8_t>(k), 0, 0};
  pcxfixture::Image pattern(61, 1);
  // The values 1 to 181 all differ and stay below 192, so they compress little: 600 columns take
  // roughly 600 bytes a row.
  for (int x = 0; x < 61; ++x) pattern.At(x, 0) = static_cast<std::uint8_t>(x * 3 + 1);
  rig->dir.WriteFile("TIEFE/TIEFE.PCX", pcxfixture::Indexed8(depth));
  rig->dir.WriteFile("MUSTER/MUSTER.PCX", pcxfixture::Indexed8(pattern));
  rig->settings.OutputMedium = engine::kMediumFile;
  // No check after a row reaches this delay, so the key cannot disturb the run; the wait after the
  // error message takes it.
  rig->vm.keyboard.Code('k', 1 << 30);
  // By default this signal kills the process. Once it is ignored, a write beyond the limit fails
  // with an error the run can report.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit r{limit, limit};
  // Set only after the inputs are written, which would otherwise fall under the limit too. It
  // holds for the whole process, hence the child.
  setrlimit(RLIMIT_FSIZE, &r);
  engine::GenerationRun(rig->e);
  // Failed expectations in the child would not reach the parent, so the results are gathered in
  // one flag and returned as the exit code.
  bool ok = rig->vm.screen.RowText(1).starts_with("Fehler beim Schreiben von ORBEL\\ORBEL.PCX!");
  ok = ok && rig->vm.keyboard.Empty();
  ok = ok && fs::is_empty(rig->dir.path() / "ORBEL");
  // A failed row ends the run: rows after it are not computed.
  if (depthHeight > 100) ok = ok && rig->e.CurrentRow < depthHeight / 2;
  // _Exit runs no destructors, so the rig and its temporary directory have to be released by hand
  // first.
  rig.reset();
  std::_Exit(ok ? 0 : 1);
}

TEST(GenerationRunDeathTest, AFailedRowWriteStopsTheRunAndRemovesTheFile) {
  // In this style the child starts the test program afresh and runs this test up to the statement
  // below, instead of continuing from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // At roughly 600 bytes a row the 40000 bytes are used up near row 66, well before row 200, where
  // the check on CurrentRow would fail.
  EXPECT_EXIT(RunIntoASizeLimit(600, 400, 40000), ::testing::ExitedWithCode(0), "");
}

TEST(GenerationRunDeathTest, AFailedTrailerWriteRemovesTheFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The palette trailer alone takes 769 bytes, so the file cannot fit into 200 however well its
  // four short rows compress.
  EXPECT_EXIT(RunIntoASizeLimit(20, 4, 200), ::testing::ExitedWithCode(0), "");
}

}  // namespace
