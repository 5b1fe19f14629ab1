// The monitor picture in the terminal: the terminal's answers taken out of the key input,
// the form they choose, the kitty and iTerm2 streams decoded back to the framebuffer's
// pixels, and the window's whole scale factors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/monitor/sdl_graphics.h"
#include "platform/monitor/terminal_answers.h"
#include "platform/monitor/terminal_picture.h"
#include "support/tool_missing.h"

namespace platform::monitor {
namespace {

using terminal::DosKey;

// Flattens the keys to one list of codes in typing order, so a case can be compared with a plain
// list. A key may hold more than one code: cursor up counts two, 0 and 72, while a letter counts
// one.
std::vector<int> Codes(const std::vector<DosKey>& keys) {
  std::vector<int> out;
  for (const DosKey& k : keys)
    for (int i = 0; i < k.count; ++i) out.push_back(k.codes[static_cast<std::size_t>(i)]);
  return out;
}

// One terminal's complete reply: input goes in as a single piece, form is what FormFor must pick
// from the answers found in it, and keys are the codes that must survive once those answers are
// removed.
struct AnswerCase {
  const char* name;
  std::string input;
  MonitorForm form;
  std::vector<int> keys;  // what remains as typed keys
};

// The instantiated suite is named Terminal/Answers, so the plain TEST cases under Answers can
// stand beside it without a fixture clash.
class Answers : public ::testing::TestWithParam<AnswerCase> {};

// The true passed to TakeInput says that no more input will come. That is why pending must be
// empty afterwards in every case, even where the input stops in the middle of an answer or on a
// lone Esc.
TEST_P(Answers, AreTakenOutOfTheKeysAndChooseTheForm) {
  TerminalAnswers answers;
  std::string pending = GetParam().input;
  const std::vector<DosKey> keys = TakeInput(pending, true, answers);
  EXPECT_EQ(Codes(keys), GetParam().keys) << GetParam().name;
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(FormFor(answers), GetParam().form) << GetParam().name;
}

// The cases also fix the order of preference. iTerm2 lists 4 in its device attributes, which alone
// would mean Sixel, yet its name wins. A name or a kitty OK without its terminator counts for
// nothing: the cut kitty answer falls back to Sixel because of the 4 that follows, the cut iTerm2
// name to cells. The Esc that starts the next sequence ends the broken answer, so that sequence is
// still read in full.
INSTANTIATE_TEST_SUITE_P(
    Terminal, Answers,
    ::testing::Values(
        AnswerCase{"kitty",
                   "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.31)\x1b\\\x1b[?62;52c",
                   MonitorForm::kKitty,
                   {}},
        AnswerCase{"kitty refuses, Sixel listed",
                   "\x1b_Gi=31;ENOTSUPPORTED\x1b\\\x1b[?62;4;22c",
                   MonitorForm::kSixel,
                   {}},
        AnswerCase{
            "iTerm2 by its name", "\x1bP>|iTerm2 3.5.0\x1b\\\x1b[?62;4c", MonitorForm::kIterm, {}},
        AnswerCase{"xterm as a VT340, keys typed in between",
                   "a\x1bP>|XTerm(379)\x1b\\\x1b[6;13;6tb"
                   "\x1b[?63;1;2;4;6;9;15;22c\r",
                   MonitorForm::kSixel,
                   {'a', 'b', 13}},
        AnswerCase{"device attributes without 4", "\x1b[?1;2c", MonitorForm::kCells, {}},
        AnswerCase{"nothing but keys", "\x1b[A\x1b", MonitorForm::kCells, {0, 72, 27}},
        AnswerCase{"an answer that never ends is dropped, not taken as keys",
                   "\x1bP>|Wez",
                   MonitorForm::kCells,
                   {}},
        AnswerCase{"an unterminated kitty answer, then the device attributes",
                   "\x1b_Gi=31;OK\x1b[?62;4c",
                   MonitorForm::kSixel,
                   {}},
        AnswerCase{"an unterminated XTVERSION, then a key typed",
                   "\x1bP>|iTerm2 3.5\x1b[Ax",
                   MonitorForm::kCells,
                   {0, 72, 'x'}},
        AnswerCase{"an OSC cut short by the next answer",
                   "\x1b]11;rgb:0000/0000/0000\x1bP>|WezTerm 2024\x1b\\",
                   MonitorForm::kIterm,
                   {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// With false the input may go on: the finished key x is handed out at once, while the begun answer
// stays in pending until the rest is appended to it.
TEST(Answers, AnAnswerInPiecesIsWaitedForNotTakenAsKeys) {
  TerminalAnswers answers;
  std::string pending = "x\x1b_Gi=31;O";
  EXPECT_EQ(Codes(TakeInput(pending, false, answers)), std::vector<int>{'x'});
  pending += "K\x1b\\\x1b[6;16;8t";
  EXPECT_TRUE(TakeInput(pending, false, answers).empty());
  EXPECT_TRUE(answers.kitty);
  // The cell size report gives the height before the width, so 6;16;8 means cells 8 wide and 16
  // high.
  EXPECT_EQ(answers.cellWidth, 8);
  EXPECT_EQ(answers.cellHeight, 16);
  // Neither piece held a device attributes reply, and the other answers must not set this flag in
  // its place.
  EXPECT_FALSE(answers.attributes);
}

// The picture must not close by itself: an answer whose terminator never comes is
// waited for while more may follow, and dropped at the deadline, never read as Esc.
TEST(Answers, AnAnswerThatNeverEndsIsDroppedAtTheDeadline) {
  // The same pending string goes through each call, as it would in an input loop: two calls that
  // may wait, then one at the deadline.
  TerminalAnswers answers;
  std::string pending = "\x1b_Gi=31;OK";
  EXPECT_TRUE(TakeInput(pending, false, answers).empty());
  // Waiting must leave the bytes untouched, or a terminator arriving later would have nothing to
  // complete.
  EXPECT_EQ(pending, "\x1b_Gi=31;OK");
  pending += "\x1b";  // perhaps the start of its terminator
  EXPECT_TRUE(TakeInput(pending, false, answers).empty());
  EXPECT_TRUE(TakeInput(pending, true, answers).empty());
  EXPECT_TRUE(pending.empty());
  // The OK had arrived, but without its terminator the answer is dropped whole and must not switch
  // the kitty form on.
  EXPECT_FALSE(answers.kitty);
  // Keys typed afterwards are keys again.
  pending = "q\x1b";
  // A lone Esc at the deadline is the key itself, code 27. Only an Esc that belongs to a begun
  // answer is thrown away with it.
  EXPECT_EQ(Codes(TakeInput(pending, true, answers)), (std::vector<int>{'q', 27}));
}

// The names match exactly, including case, so Sixel with a capital forces nothing. A null pointer,
// as getenv returns for an unset variable, gives no form either.
TEST(Answers, TheEnvironmentForcesAForm) {
  EXPECT_EQ(ForcedForm("window"), MonitorForm::kWindow);
  EXPECT_EQ(ForcedForm("kitty"), MonitorForm::kKitty);
  EXPECT_EQ(ForcedForm("iterm"), MonitorForm::kIterm);
  EXPECT_EQ(ForcedForm("sixel"), MonitorForm::kSixel);
  EXPECT_EQ(ForcedForm("cells"), MonitorForm::kCells);
  EXPECT_EQ(ForcedForm("Sixel"), std::nullopt);
  EXPECT_EQ(ForcedForm(nullptr), std::nullopt);
}

// ---------------------------------------------------------------------------

std::string Base64Decode(std::string_view text) {
  // bits counts how many low bits of value have not been written out yet. It stays below 8 between
  // characters.
  std::string out;
  int bits = 0, value = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    // Padding, line ends and other characters outside the alphabet add no bits and are passed
    // over.
    if (v < 0) continue;
    value = (value << 6) | v;
    bits += 6;
    // Each character brings 6 bits, and a byte leaves as soon as 8 are there. For TQ== the values
    // 19 and 16 make 1232 with 12 bits; shifted right by 4 that is 77, the letter M, and the 4
    // bits left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 255);
    }
  }
  return out;
}

// A terminal's pixels, put together from the images a stream places.
struct Canvas {
  // The tests fill this struct by position, as Canvas{9, 17, {}, 0}, so the order of the fields
  // matters. The cell size must be that of the encoder's terminal, or images land on the wrong
  // pixels.
  int cellWidth, cellHeight;
  std::map<std::pair<int, int>, std::uint32_t> pixels;
  // A pixel that no image has covered reads as 0, the same value as black. The lookup inserts it
  // into the map, so the method cannot be const.
  std::uint32_t At(int x, int y) { return pixels[std::make_pair(x, y)]; }
  int images = 0;
  // Row and column count cells from 0. With cells of 9x17 an image at row 1, column 2 starts at
  // pixel 18,17. Later images overwrite earlier ones, which lets an update be laid over the
  // picture already there.
  void Place(int row, int column, int width, int height, const std::vector<std::uint32_t>& rgb) {
    ++images;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels[{column * cellWidth + x, row * cellHeight + y}] =
            rgb[static_cast<std::size_t>(y * width + x)];
  }
};

// An image file through ImageMagick, as 0xRRGGBB pixels.
bool DecodeFile(const std::string& bytes, int& width, int& height,
                std::vector<std::uint32_t>& rgb) {
  // mkstemp replaces the six X in place, so the array must be writable, and name holds the real
  // path only after the call.
  char name[] = "/tmp/orbel-picture-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  std::ofstream(name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  close(fd);
  // Raw rgb output carries no dimensions, so identify writes them to a second file beside the
  // first while the pixels come through the pipe.
  const std::string command = std::string("convert ") + name +
                              " -depth 8 rgb:- 2>/dev/null; identify -format '%w %h' " + name +
                              " 2>/dev/null >" + name + ".size";
  FILE* pipe = popen(command.c_str(), "r");
  std::string raw;
  char buffer[65536];
  for (std::size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    raw.append(buffer, n);
  if (pipe != nullptr) pclose(pipe);
  // If no size was written, width and height keep the values the caller passed in. Callers must
  // therefore start them at 0 for the check below to fail.
  std::ifstream(std::string(name) + ".size") >> width >> height;
  std::remove(name);
  std::remove((std::string(name) + ".size").c_str());
  // Three bytes for each pixel: a 9x17 image must give exactly 459. A missing or failed conversion
  // gives too few and ends here.
  if (width <= 0 || raw.size() != static_cast<std::size_t>(width) * height * 3) return false;
  rgb.clear();
  for (std::size_t i = 0; i < raw.size(); i += 3)
    rgb.push_back((std::uint32_t{static_cast<std::uint8_t>(raw[i])} << 16) |
                  (std::uint32_t{static_cast<std::uint8_t>(raw[i + 1])} << 8) |
                  static_cast<std::uint8_t>(raw[i + 2]));
  return true;
}

// Every image in a kitty or iTerm2 stream, placed at the cursor position before it.
bool Decode(MonitorForm form, const std::string& stream, Canvas& canvas) {
  // The cursor position outlives each sequence, because the stream moves the cursor first and
  // sends the image afterwards.
  std::size_t at = 0;
  int row = 0, column = 0;
  while (at < stream.size()) {
    if (stream.compare(at, 2, "\x1b[") == 0) {
      // The search for the final byte starts behind the bracket, since the bracket itself, 0x5B,
      // lies in the range of final bytes and would end the sequence at once.
      std::size_t end = at + 2;
      while (end < stream.size() && (stream[end] < 0x40 || stream[end] > 0x7E)) ++end;
      if (stream[end] == 'H' &&
          std::sscanf(stream.c_str() + at, "\x1b[%d;%dH", &row, &column) == 2) {
        // Terminals count rows and columns from 1, Canvas from 0.
        --row;
        --column;
      }
      at = end + 1;
      continue;
    }
    if (form == MonitorForm::kKitty && stream.compare(at, 3, "\x1b_G") == 0) {
      int width = 0, height = 0;
      std::string payload;
      const std::string head = stream.substr(at, stream.find("\x1b\\", at) - at);
      // A delete command carries no pixels. It is skipped together with its two-byte terminator,
      // Esc and backslash.
      if (head.find("a=d") != std::string::npos) {
        at += head.size() + 2;
        continue;
      }
      // Only images sent and shown in one command as 32-bit pixels are accepted. Anything else
      // fails the decoding instead of being passed over.
      if (std::sscanf(head.c_str(), "\x1b_Ga=T,f=32,s=%d,v=%d", &width, &height) != 2) return false;
      // chunks follow while m=1
      for (;;) {
        // The position has not moved past the head yet, so the first round reads the head again,
        // this time for its payload. The size stands only in that first chunk.
        const std::size_t end = stream.find("\x1b\\", at);
        const std::string chunk = stream.substr(at, end - at);
        const std::size_t semi = chunk.find(';');
        // each chunk is whole base64 of its own
        if (semi != std::string::npos) payload += Base64Decode(chunk.substr(semi + 1));
        at = end + 2;
        if (chunk.find("m=1") == std::string::npos) break;
      }
      const std::string& rgba = payload;
      // Four bytes for each pixel. The fourth, alpha, is counted here but left out of the
      // comparison colour below.
      if (rgba.size() != static_cast<std::size_t>(width) * height * 4) return false;
      std::vector<std::uint32_t> rgb;
      for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.push_back((std::uint32_t{static_cast<std::uint8_t>(rgba[i])} << 16) |
                      (std::uint32_t{static_cast<std::uint8_t>(rgba[i + 1])} << 8) |
                      static_cast<std::uint8_t>(rgba[i + 2]));
      canvas.Place(row, column, width, height, rgb);
      continue;
    }
    // The arguments end at the colon and the base64 data at the BEL. Neither character occurs in
    // base64, so both searches are exact. The size is taken from the decoded image file, not from
    // the arguments.
    if (form == MonitorForm::kIterm && stream.compare(at, 11, "\x1b]1337;File") == 0) {
      const std::size_t colon = stream.find(':', at);
      const std::size_t end = stream.find('\a', colon);
      int width = 0, height = 0;
      std::vector<std::uint32_t> rgb;
      if (!DecodeFile(Base64Decode(stream.substr(colon + 1, end - colon - 1)), width, height, rgb))
        return false;
      canvas.Place(row, column, width, height, rgb);
      at = end + 1;
      continue;
    }
    ++at;
  }
  return true;
}

// A framebuffer of random colours 0..31 under a palette of its own.
Framebuffer RandomPicture(unsigned seed) {
  // The fixed seed gives the same picture on every run, so a failing pixel can be found again.
  Framebuffer f;
  f.Reset();
  PaletteType palette;
  std::mt19937 random(seed);
  for (auto& c : palette.Colors) c = static_cast<std::int8_t>(random() % 64);
  f.SetAllPalette(palette);
  for (int y = 0; y < kGraphHeight; ++y)
    for (int x = 0; x < kGraphWidth; ++x)
      f.PutPixel(x, y, static_cast<std::uint8_t>(random() % 32));
  return f;
}

class PixelStream : public ::testing::TestWithParam<MonitorForm> {};

// 90x32 cells of 9x17 pixels: neither divides the picture's size.
TerminalGeometry OddCells() {
  // The space is 810x544 pixels, or 527 high without the last row, so a 640x480 picture fits
  // unscaled. It covers 71.1 columns and 28.2 rows, which leaves partly filled cells at the right
  // and bottom edges.
  TerminalGeometry terminal;
  terminal.across = 90;
  terminal.down = 32;
  terminal.cellWidth = 9;
  terminal.cellHeight = 17;
  return terminal;
}

std::string FormName(const ::testing::TestParamInfo<MonitorForm>& info) {
  return info.param == MonitorForm::kKitty ? "Kitty" : "Iterm";
}

TEST_P(PixelStream, DecodesToTheFramebufferPixelForPixel) {
  // Only the iTerm2 stream carries image files that need convert; the kitty case runs without it.
  if (GetParam() == MonitorForm::kIterm && system("command -v convert >/dev/null") != 0)
    ORBEL_TOOL_MISSING("no ImageMagick on this machine");
  const TerminalGeometry terminal = OddCells();
  PictureEncoder encoder(GetParam(), terminal);
  // Comparing pixel for pixel makes sense only if the encoder did not scale, so this is settled
  // first.
  ASSERT_EQ(encoder.Layout().width, kGraphWidth);
  ASSERT_EQ(encoder.Layout().height, kGraphHeight);
  Framebuffer frame = RandomPicture(7);
  Canvas canvas{9, 17, {}, 0};
  ASSERT_TRUE(Decode(GetParam(), encoder.Update(frame), canvas));
  for (int y = 0; y < kGraphHeight; ++y)
    for (int x = 0; x < kGraphWidth; ++x)
      ASSERT_EQ(canvas.At(x, y), frame.ShownRgb(x, y)) << x << "," << y;

  // Two rows drawn: only the cell rows they lie in come again, and show them.
  for (int x = 0; x < kGraphWidth; ++x) {
    frame.PutPixel(x, 20, 3);
    frame.PutPixel(x, 400, 9);
  }
  // Only the counter starts again. The pixels stay, as they would on a terminal that receives an
  // update.
  canvas.images = 0;
  ASSERT_TRUE(Decode(GetParam(), encoder.Update(frame), canvas));
  EXPECT_EQ(canvas.images, 2);
  for (int x = 0; x < kGraphWidth; ++x) {
    ASSERT_EQ(canvas.At(x, 20), frame.ShownRgb(x, 20));
    ASSERT_EQ(canvas.At(x, 400), frame.ShownRgb(x, 400));
  }
  EXPECT_TRUE(encoder.Update(frame).empty()) << "nothing changed, nothing sent";
}

INSTANTIATE_TEST_SUITE_P(Terminal, PixelStream,
                         ::testing::Values(MonitorForm::kKitty, MonitorForm::kIterm), FormName);

// The picture size comes last and has defaults, so cases for the monitor picture can leave it out.
struct LayoutCase {
  MonitorForm form;
  int across, down, cellWidth, cellHeight;
  PictureLayout layout;
  int pictureWidth = kGraphWidth, pictureHeight = kGraphHeight;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, KeepTheAspectAndTheLastRowFree) {
  const LayoutCase& c = GetParam();
  TerminalGeometry t;
  t.across = c.across;
  t.down = c.down;
  t.cellWidth = c.cellWidth;
  t.cellHeight = c.cellHeight;
  const PictureLayout l = LayoutFor(c.form, t, c.pictureWidth, c.pictureHeight);
  EXPECT_EQ(l.width, c.layout.width);
  EXPECT_EQ(l.height, c.layout.height);
  EXPECT_EQ(l.cellColumns, c.layout.cellColumns);
  EXPECT_EQ(l.cellRows, c.layout.cellRows);
  EXPECT_LE(l.cellRows, c.down - 1);
}

// Cells are rounded up to cover the picture: 640/6 gives 107 columns, 480/13 gives 37 rows.
// Pictures are not enlarged in the pixel forms, but the cell form fills the space: 200x50 cells of
// 10x20 leave 980 lines, which asks for 1306 pixels of width, cut to 130 whole columns or 1300.
// The tall picture gets 384 lines, so 38 pixels of width, and its height then follows from that
// width as 380.
INSTANTIATE_TEST_SUITE_P(
    Terminal, Layouts,
    ::testing::Values(
        // room enough: pixel for pixel
        LayoutCase{MonitorForm::kSixel, 110, 40, 6, 13, {640, 480, 107, 37}},
        // 80x25 of 8x16: 640x384 free, scaled to 512x384
        LayoutCase{MonitorForm::kKitty, 80, 25, 8, 16, {512, 384, 64, 24}},
        // too narrow: the width decides
        LayoutCase{MonitorForm::kIterm, 80, 60, 7, 14, {560, 420, 80, 30}},
        // cells: 4:3 on cells of 1:2
        LayoutCase{MonitorForm::kCells, 80, 25, 8, 16, {512, 384, 64, 24}},
        LayoutCase{MonitorForm::kCells, 200, 50, 10, 20, {1300, 980, 130, 49}},
        // pictures of other sizes: one that fits pixel for pixel,
        LayoutCase{MonitorForm::kKitty, 90, 32, 9, 17, {301, 97, 34, 6}, 301, 97},
        // a wide one and a tall one scaled down to fit,
        LayoutCase{MonitorForm::kSixel, 80, 25, 8, 16, {640, 320, 80, 20}, 2000, 1000},
        LayoutCase{MonitorForm::kIterm, 80, 25, 8, 16, {38, 380, 5, 24}, 100, 1000},
        // a square one in cells of 1:2
        LayoutCase{MonitorForm::kCells, 80, 25, 8, 16, {384, 384, 48, 24}, 1000, 1000}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A truecolour picture of a size of its own comes back pixel for pixel where it fits.
class StillStream : public ::testing::TestWithParam<MonitorForm> {};

TEST_P(StillStream, DecodesToThePicturePixelForPixel) {
  if (GetParam() == MonitorForm::kIterm && system("command -v convert >/dev/null") != 0)
    ORBEL_TOOL_MISSING("no ImageMagick on this machine");
  const TerminalGeometry terminal = OddCells();
  constexpr int kW = 301, kH = 97;  // no whole number of cells either way
  std::vector<std::uint8_t> rgb;
  std::mt19937 random(11);
  for (int i = 0; i < kW * kH * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(random()));
  StillEncoder encoder(GetParam(), terminal, kW, kH);
  ASSERT_EQ(encoder.Layout().width, kW);
  ASSERT_EQ(encoder.Layout().height, kH);
  Canvas canvas{9, 17, {}, 0};
  ASSERT_TRUE(Decode(GetParam(), encoder.Picture(rgb.data()), canvas));
  // One image is sent for each cell row: 97 lines in cells of 17 need 6.
  EXPECT_EQ(canvas.images, encoder.Layout().cellRows);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = &rgb[static_cast<std::size_t>(y * kW + x) * 3];
      ASSERT_EQ(canvas.At(x, y), (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2])
          << x << "," << y;
    }
  // Beyond the picture, to the cells' edge, black.
  EXPECT_EQ(canvas.At(kW, 0), 0u);
  // 301 pixels need 34 columns of 9, which end at pixel 305, so this is the last pixel of the
  // padding.
  EXPECT_EQ(canvas.At(34 * 9 - 1, kH - 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Terminal, StillStream,
                         ::testing::Values(MonitorForm::kKitty, MonitorForm::kIterm), FormName);

// The caption takes the last row, cut to whole characters where the terminal is narrow.
TEST(StillCaption, StandsInTheLastRowCutToWholeCharacters) {
  // Twelve columns are fewer than the caption's characters, which forces the cut.
  TerminalGeometry terminal;
  terminal.across = 12;
  terminal.down = 20;
  const StillEncoder encoder(MonitorForm::kCells, terminal, 10, 10);
  const std::string begin = encoder.Begin("Größe 1:4 – Esc schließt");
  const std::size_t at = begin.find("\x1b[20;1H");
  ASSERT_NE(at, std::string::npos) << begin;
  // The eleven characters kept take 15 bytes in UTF-8, since ö and ß have two each and the dash
  // three. A cut at 12 bytes would already lose the dash.
  EXPECT_NE(begin.find("Größe 1:4 –\x1b[0m", at), std::string::npos) << begin;
  EXPECT_EQ(begin.find("Esc"), std::string::npos);
}

struct FitCase {
  int width, height;
  PictureFit fit;
};

class WindowScale : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowScale, IsTheLargestWholeFactorThatFitsOrSmallerWithItsAspect) {
  const FitCase& c = GetParam();
  // The fit holds the picture's offset and size in the drawable, in the order x, y, width, height.
  const PictureFit fit = FitPicture(c.width, c.height);
  EXPECT_EQ(fit, c.fit);
  // Within the drawable, centred, and 4:3 to the nearest pixel.
  EXPECT_LE(fit.x + fit.width, std::max(c.width, 1));
  EXPECT_LE(fit.y + fit.height, std::max(c.height, 1));
  // One pixel of height changes this difference by 4, so rounding may cost no more than that.
  // 533x400 gives 1, 2x2 gives 2.
  EXPECT_LE(std::abs(fit.width * 3 - fit.height * 4), 4);
}

// 1920x1080 would allow factor 3 across but only 2 down, so 2 is taken, and the rest is halved
// into the offsets 320 and 60. Odd rests round down: 1279-640 is 639, so x is 319. Below 640x480
// the other side is rounded to the nearest pixel: 479 lines give 638.7, so 639.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowScale,
    ::testing::Values(FitCase{640, 480, {0, 0, 640, 480}}, FitCase{1279, 959, {319, 239, 640, 480}},
                      FitCase{1280, 960, {0, 0, 1280, 960}},
                      FitCase{1920, 1080, {320, 60, 1280, 960}},
                      FitCase{3840, 2160, {640, 120, 2560, 1920}},
                      FitCase{2000, 700, {680, 110, 640, 480}},
                      // smaller than the picture: scaled down, the narrower side decides
                      FitCase{320, 240, {0, 0, 320, 240}}, FitCase{600, 400, {33, 0, 533, 400}},
                      FitCase{639, 480, {0, 0, 639, 479}}, FitCase{640, 479, {0, 0, 639, 479}},
                      FitCase{100, 1000, {0, 462, 100, 75}}, FitCase{1000, 90, {440, 0, 120, 90}},
                      FitCase{2, 2, {0, 0, 2, 2}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace platform::monitor
