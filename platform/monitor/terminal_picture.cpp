/*
 * Turns pictures into strings of terminal sequences, one strip for each row of character cells;
 * sending them is left to the caller. LayoutFor fits the picture to the terminal, and each strip
 * is then sampled and encoded, by libsixel for Sixel and by Chafa for kitty, iTerm2 and plain
 * cells. PictureEncoder remembers the last frame and encodes only strips whose source lines
 * changed, while StillEncoder encodes a whole RGB picture each time. For both, the string from
 * Begin goes out first, then the picture, and End's string last.
 */
#include "platform/monitor/terminal_picture.h"

#include <chafa.h>
#include <sixel.h>

#include <algorithm>
#include <cstdio>

namespace platform::monitor {

namespace {

constexpr std::string_view kCellsNote =
    "Pixelgenau zeigt das Bild ein Terminal mit Grafik (kitty, iTerm2, Sixel).";

// Takes row and column from 0 and sends them from 1, as the terminal counts: MoveTo(0, 0) gives
// "1;1".
std::string MoveTo(int row, int column) {
  std::array<char, 32> text{};
  const int n = std::snprintf(text.data(), text.size(), "\x1b[%d;%dH", row + 1, column + 1);
  return std::string(text.data(), static_cast<std::size_t>(n));
}

bool PixelForm(MonitorForm form) {
  return form == MonitorForm::kKitty || form == MonitorForm::kIterm || form == MonitorForm::kSixel;
}

// The freeing function is part of the type, so the smart pointers below need not store one.
template <typename T, void (*Free)(T*)>
struct Freed {
  void operator()(T* p) const { Free(p); }
};

// g_string_free takes a second argument and returns a value, so it does not fit Freed directly.
// TRUE frees the characters along with the GString.
void FreeString(GString* s) {
  g_string_free(s, TRUE);
}

using CanvasPtr = std::unique_ptr<ChafaCanvas, Freed<ChafaCanvas, chafa_canvas_unref>>;
using ConfigPtr =
    std::unique_ptr<ChafaCanvasConfig, Freed<ChafaCanvasConfig, chafa_canvas_config_unref>>;
using TermInfoPtr = std::unique_ptr<ChafaTermInfo, Freed<ChafaTermInfo, chafa_term_info_unref>>;
using SymbolMapPtr = std::unique_ptr<ChafaSymbolMap, Freed<ChafaSymbolMap, chafa_symbol_map_unref>>;
using GStringPtr = std::unique_ptr<GString, Freed<GString, FreeString>>;

// libsixel hands over its output in pieces, so each is appended; `priv` is the string given to
// sixel_output_new.
int WriteToString(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

}  // namespace

// The library's objects for one picture's strips of one cell row.
struct ChafaStrips {
  ConfigPtr config{chafa_canvas_config_new()};
  SymbolMapPtr symbols{chafa_symbol_map_new()};
  // Empty until Configure fills it, which has to happen before PrintStrip.
  TermInfoPtr info;
};

// One terminal row is kept out of the picture, for the note or caption. In the pixel forms a
// picture that fits keeps its size, and a larger one shrinks with its aspect kept. For example,
// 640x480 on 80x25 cells of 8x16 has 640x384 pixels to use: the width becomes min(640, 384 * 640 /
// 480) = 512 and the height 384.
PictureLayout LayoutFor(MonitorForm form, const TerminalGeometry& t, int pictureWidth,
                        int pictureHeight) {
  PictureLayout l;
  const int cw = std::max(1, t.cellWidth), ch = std::max(1, t.cellHeight);
  const int columns = std::max(1, t.across), rows = std::max(1, t.down - 1);
  const long pw = std::max(1, pictureWidth), ph = std::max(1, pictureHeight);
  if (PixelForm(form)) {
    const int w = columns * cw, h = rows * ch;
    if (w >= pw && h >= ph) {
      l.width = static_cast<int>(pw);
      l.height = static_cast<int>(ph);
    } else {
      l.width = std::max(4, static_cast<int>(std::min<long>(w, h * pw / ph)));
      l.height = std::max(1, static_cast<int>(l.width * ph / pw));
    }
    // Rounded up, so that a partly filled cell counts: 350 pixels at 16 a cell take 22 rows, the
    // last with 14 pixels of picture.
    l.cellColumns = (l.width + cw - 1) / cw;
    l.cellRows = (l.height + ch - 1) / ch;
    return l;
  }
  // Cells keep the picture's aspect on the terminal's own cell shape.
  l.cellColumns =
      std::max(1, static_cast<int>(std::min<long>(columns, rows * ch * pw / (ph * cw))));
  // Adding half the divisor rounds to the nearest row. 640x480 on 80x25 cells of 8x16 gives 64
  // columns and 501760 / 20480, so 24 rows. Unlike the pixel forms, this also enlarges a small
  // picture to fill the space.
  l.cellRows = static_cast<int>(
      std::clamp<long>((l.cellColumns * cw * ph * 2 + pw * ch) / (2 * pw * ch), 1, rows));
  l.width = l.cellColumns * cw;
  l.height = l.cellRows * ch;
  return l;
}

namespace {

// Sets up the library's objects for strips of `columns` cells in `form`.
void Configure(ChafaStrips& chafa, MonitorForm form, const TerminalGeometry& terminal,
               int columns) {
  ChafaCanvasConfig* c = chafa.config.get();
  // One cell high, because each strip is printed on its own and placed by MoveTo.
  chafa_canvas_config_set_geometry(c, columns, 1);
  chafa_canvas_config_set_dither_mode(c, CHAFA_DITHER_MODE_NONE);
  // Every cell is written out. A skipped one would keep what an earlier strip left on the screen.
  chafa_canvas_config_set_optimizations(c, CHAFA_OPTIMIZATION_NONE);
  // Sixel strips go through libsixel and need none of these settings.
  if (form == MonitorForm::kKitty || form == MonitorForm::kIterm) {
    chafa_canvas_config_set_pixel_mode(
        c, form == MonitorForm::kKitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_ITERM2);
    // This has to be the cell size the PixelStrip methods use for their buffers, or Chafa would
    // rescale the pixels. Both constructors raise it to at least 1 before calling Configure.
    chafa_canvas_config_set_cell_geometry(c, terminal.cellWidth, terminal.cellHeight);
  } else if (form == MonitorForm::kCells) {
    chafa_canvas_config_set_pixel_mode(c, CHAFA_PIXEL_MODE_SYMBOLS);
    // Stands for 16 to 255 colours; an 88-colour terminal gets these 16. A count of 0, where
    // nothing is known, ends up with foreground and background only.
    ChafaCanvasMode mode = CHAFA_CANVAS_MODE_INDEXED_16;
    if (terminal.colours >= (1 << 24)) {
      mode = CHAFA_CANVAS_MODE_TRUECOLOR;
    } else if (terminal.colours >= 256) {
      mode = CHAFA_CANVAS_MODE_INDEXED_240;  // the 16 system colours vary from terminal to terminal
    } else if (terminal.colours < 8) {
      mode = CHAFA_CANVAS_MODE_FGBG;
    } else if (terminal.colours < 16) {
      mode = CHAFA_CANVAS_MODE_INDEXED_8;
    }
    chafa_canvas_config_set_canvas_mode(c, mode);
    // Without UTF-8 only blanks in colour can be shown.
    chafa_symbol_map_add_by_tags(
        chafa.symbols.get(), terminal.utf8 ? static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                                          CHAFA_SYMBOL_TAG_SPACE)
                                           : CHAFA_SYMBOL_TAG_SPACE);
    chafa_canvas_config_set_symbol_map(c, chafa.symbols.get());
  }
  // The form is already settled, so Chafa's general sequences are used instead of its own guess at
  // the terminal. The returned object belongs to the caller, whereas the default database is
  // shared and must not be released.
  chafa.info.reset(chafa_term_db_get_fallback_info(chafa_term_db_get_default()));
}

// A black screen without cursor, `note` in the last row (at most what fits).
std::string BlankScreen(const TerminalGeometry& terminal, std::string_view note) {
  // The background is set before the erase, which fills the screen with the current background
  // colour in terminals that support this.
  std::string out = "\x1b[0m\x1b[40m\x1b[2J\x1b[?25l";
  if (note.empty()) return out;
  out += MoveTo(terminal.down - 1, 0);
  out += "\x1b[37;40m";
  // Whole characters only, one column each.
  std::size_t end = 0;
  // A UTF-8 continuation byte has the form 10xxxxxx and is taken along with its lead byte, so a
  // two-byte umlaut counts once. Stopping at across - 1 keeps the last column free, and the line
  // cannot wrap: 80 columns show at most 79 characters.
  for (int shown = 0; end < note.size() && shown < terminal.across - 1; ++shown) {
    ++end;
    while (end < note.size() && (static_cast<unsigned char>(note[end]) & 0xC0) == 0x80) ++end;
  }
  out += note.substr(0, end);
  out += "\x1b[0m";
  return out;
}

std::string ClearScreen(MonitorForm form) {
  std::string out;
  // The capital A also frees the stored image data; a small one would only take the images off the
  // screen.
  if (form == MonitorForm::kKitty) out += "\x1b_Ga=d,d=A\x1b\\";
  out += "\x1b[0m\x1b[2J\x1b[H";
  return out;
}

// One strip of cells through the library: `rgba` has whole cells, `height` rows.
std::string PrintStrip(const ChafaStrips& chafa, ChafaPixelType type, const std::uint8_t* pixels,
                       int width, int height, int stride) {
  // The canvas copies the configuration, so one configuration serves for all strips. Chafa scales
  // the given pixels to the whole canvas, whatever their number.
  const CanvasPtr canvas(chafa_canvas_new(chafa.config.get()));
  chafa_canvas_draw_all_pixels(canvas.get(), type, pixels, width, height, stride);
  const GStringPtr printed(chafa_canvas_print(canvas.get(), chafa.info.get()));
  return std::string(printed->str, printed->len);
}

// One strip as Sixel of up to `colours` colours; `prepare` gives the dither its colours and
// says whether it could.
template <class Prepare>
std::string SixelStrip(unsigned char* pixels, int width, int height, int colours,
                       const Prepare& prepare) {
  std::string out;
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  // Each step runs only if the one before succeeded. If the output, the dither or its colours
  // cannot be had, nothing is encoded and the string stays empty.
  if (SIXEL_SUCCEEDED(sixel_output_new(&output, &WriteToString, &out, nullptr)) &&
      SIXEL_SUCCEEDED(sixel_dither_new(&dither, colours, nullptr)) && prepare(dither))
    sixel_encode(pixels, width, height, 8, dither, output);
  // A pointer is still null where its step was not reached or failed.
  if (dither != nullptr) sixel_dither_unref(dither);
  if (output != nullptr) sixel_output_unref(output);
  return out;
}

}  // namespace

PictureEncoder::PictureEncoder(MonitorForm form, const TerminalGeometry& terminal)
    : form_(form),
      terminal_(terminal),
      layout_(LayoutFor(form, terminal)),
      chafa_(std::make_unique<ChafaStrips>()) {
  // LayoutFor applies the same lower bound itself, so layout_ and terminal_ agree on the cell
  // size.
  terminal_.cellWidth = std::max(1, terminal_.cellWidth);
  terminal_.cellHeight = std::max(1, terminal_.cellHeight);
  sent_.assign(static_cast<std::size_t>(layout_.cellRows), false);
  Configure(*chafa_, form, terminal_, layout_.cellColumns);
}

// Defined here because unique_ptr can delete a ChafaStrips only where the type is complete.
PictureEncoder::~PictureEncoder() = default;

std::string PictureEncoder::Begin() const {
  return BlankScreen(terminal_, form_ == MonitorForm::kCells ? kCellsNote : std::string_view());
}

std::string PictureEncoder::End() const {
  return ClearScreen(form_);
}

// Gives the first source line and the one past the last for a strip. The pixel case follows the
// sampling in PixelStrip: at full size with cells 16 high, row 1 covers pixels 16 to 31 and gives
// {16, 32}. In a reduced picture, source lines that are never sampled can fall between two strips,
// and a change there redraws nothing.
std::pair<int, int> PictureEncoder::SourceRows(int row) const {
  if (PixelForm(form_)) {
    const int top = row * terminal_.cellHeight;
    const int bottom = std::min(top + terminal_.cellHeight, layout_.height);
    return {top * kGraphHeight / layout_.height, (bottom - 1) * kGraphHeight / layout_.height + 1};
  }
  return {row * kGraphHeight / layout_.cellRows, (row + 1) * kGraphHeight / layout_.cellRows};
}

// The frame counts as shown once this returns, so the caller has to send every returned string; a
// dropped one would leave its strips stale until they change again. The string is empty when
// nothing changed.
std::string PictureEncoder::Update(const Framebuffer& frame) {
  std::array<std::uint8_t, 16> palette{};
  for (int i = 0; i < 16; ++i) palette[static_cast<std::size_t>(i)] = frame.PaletteValue(i);
  // A new palette alters colours while the pixel numbers stay equal, so comparing pixels would
  // miss it.
  const bool all = first_ || palette != shownPalette_;
  std::vector<bool> changed(kGraphHeight, all);
  if (shown_.size() != frame.Pixels().size()) shown_.assign(frame.Pixels().size(), 0);
  const auto& pixels = frame.Pixels();
  for (int y = 0; y < kGraphHeight; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kGraphWidth;
    for (std::size_t i = at; i < at + kGraphWidth; ++i) {
      // Only the low four bits choose a colour, so a difference above them is no change.
      const std::uint8_t shown = pixels[i] & 15;
      if (shown_[i] != shown) {
        shown_[i] = shown;
        changed[static_cast<std::size_t>(y)] = true;
      }
    }
  }
  first_ = false;
  shownPalette_ = palette;
  std::string out;
  for (int row = 0; row < layout_.cellRows; ++row) {
    const auto [from, to] = SourceRows(row);
    if (std::any_of(changed.begin() + from, changed.begin() + to, [](bool c) { return c; }))
      out += Strip(frame, row);
  }
  return out;
}

std::string PictureEncoder::Strip(const Framebuffer& frame, int row) {
  std::string out = MoveTo(row, 0);
  out += PixelForm(form_) ? PixelStrip(frame, row) : CellStrip(frame, row);
  // Set only after PixelStrip, which reads the flag to learn whether an older image lies in this
  // row.
  sent_[static_cast<std::size_t>(row)] = true;
  return out;
}

std::string PictureEncoder::PixelStrip(const Framebuffer& frame, int row) {
  const int cw = terminal_.cellWidth, ch = terminal_.cellHeight;
  const int top = row * ch;
  // The last strip may be lower than a cell: 350 pixels with cells of 16 leave 14 for row 21.
  const int height = std::min(ch, layout_.height - top);
  // Nearest neighbour: the 16 colours stay exactly those of the window.
  const auto source = [&](int x, int y) {
    return frame.Pixel(x * kGraphWidth / layout_.width, (top + y) * kGraphHeight / layout_.height) &
           15;
  };
  if (form_ == MonitorForm::kSixel) {
    std::vector<unsigned char> indices(static_cast<std::size_t>(layout_.width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < layout_.width; ++x)
        indices[static_cast<std::size_t>(y * layout_.width + x)] =
            static_cast<unsigned char>(source(x, y));
    std::array<unsigned char, 48> palette{};
    for (std::size_t i = 0; i < 16; ++i) {
      // The colour is packed as 0xRRGGBB and libsixel wants red, green, blue bytes: 0xAA5500 is
      // stored as AA, 55, 00.
      const std::uint32_t rgb = DisplayRgb(frame.PaletteValue(static_cast<int>(i)));
      palette[3 * i] = static_cast<unsigned char>(rgb >> 16);
      palette[3 * i + 1] = static_cast<unsigned char>(rgb >> 8);
      palette[3 * i + 2] = static_cast<unsigned char>(rgb);
    }
    return SixelStrip(indices.data(), layout_.width, height, 16, [&](sixel_dither_t* dither) {
      // With the palette given, libsixel has no colours to choose, and each byte in `indices` is a
      // palette entry.
      sixel_dither_set_palette(dither, palette.data());
      sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
      return true;
    });
  }
  // kitty and iTerm2 take the whole cells; what lies beyond the picture is black.
  const int width = layout_.cellColumns * cw;
  // Chafa would stretch a narrower image over the strip, so the buffer has the full cell width: a
  // picture 500 wide with cells of 8 takes 63 columns, 504 pixels, the last 4 black.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * ch * 4, 0);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < layout_.width; ++x) {
      const std::uint32_t rgb = DisplayRgb(frame.PaletteValue(source(x, y)));
      std::uint8_t* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
      p[0] = static_cast<std::uint8_t>(rgb >> 16);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb);
    }
  std::string out;
  // A row sent before is taken away first, so that images do not pile up.
  if (form_ == MonitorForm::kKitty && sent_[static_cast<std::size_t>(row)]) {
    std::array<char, 40> del{};
    // d=y removes the images that touch one row, counted from 1. As each image is a single row
    // high, the neighbouring strips stay.
    const int n = std::snprintf(del.data(), del.size(), "\x1b_Ga=d,d=y,y=%d\x1b\\", row + 1);
    out.assign(del.data(), static_cast<std::size_t>(n));
    out += MoveTo(row, 0);
  }
  out += PrintStrip(*chafa_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, ch, width * 4);
  return out;
}

std::string PictureEncoder::CellStrip(const Framebuffer& frame, int row) {
  const auto [from, to] = SourceRows(row);
  const int height = std::max(1, to - from);
  // Filling with 255 makes the strip opaque; the loop then writes only the three colour bytes.
  // Chafa shrinks these source lines to one row of cells.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kGraphWidth) * height * 4, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < kGraphWidth; ++x) {
      const std::uint32_t rgb = frame.ShownRgb(x, from + y);
      std::uint8_t* p = &rgba[static_cast<std::size_t>((y * kGraphWidth + x) * 4)];
      p[0] = static_cast<std::uint8_t>(rgb >> 16);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb);
    }
  std::string out = PrintStrip(*chafa_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), kGraphWidth,
                               height, kGraphWidth * 4);
  // Strips are placed by MoveTo, so a line break would only move the cursor away.
  std::erase(out, '\n');
  return out;
}

StillEncoder::StillEncoder(MonitorForm form, const TerminalGeometry& terminal, int width,
                           int height)
    : form_(form),
      terminal_(terminal),
      width_(std::max(1, width)),
      height_(std::max(1, height)),
      layout_(LayoutFor(form, terminal, width_, height_)),
      chafa_(std::make_unique<ChafaStrips>()) {
  // Members are initialised in the order of their declaration, so width_ and height_ have to be
  // declared before layout_, which is computed from them.
  terminal_.cellWidth = std::max(1, terminal_.cellWidth);
  terminal_.cellHeight = std::max(1, terminal_.cellHeight);
  Configure(*chafa_, form, terminal_, layout_.cellColumns);
  // One buffer serves all strips. It is sized for whole cells at four bytes a pixel, so the Sixel
  // form, with three bytes and no padding, fits as well.
  if (PixelForm(form))
    strip_.assign(static_cast<std::size_t>(layout_.cellColumns) * terminal_.cellWidth *
                      terminal_.cellHeight * 4,
                  0);
}

StillEncoder::~StillEncoder() = default;

std::string StillEncoder::Begin(std::string_view caption) const {
  return BlankScreen(terminal_, caption);
}

std::string StillEncoder::End() const {
  return ClearScreen(form_);
}

// `rgb` holds width_ * height_ pixels of three bytes, with no padding between lines. Nothing is
// compared with an earlier picture; every row is encoded.
std::string StillEncoder::Picture(const std::uint8_t* rgb) {
  std::string out;
  for (int row = 0; row < layout_.cellRows; ++row) {
    out += MoveTo(row, 0);
    out += PixelForm(form_) ? PixelStrip(rgb, row) : CellStrip(rgb, row);
  }
  return out;
}

std::string StillEncoder::PixelStrip(const std::uint8_t* rgb, int row) {
  const int cw = terminal_.cellWidth, ch = terminal_.cellHeight;
  const int top = row * ch;
  const int height = std::min(ch, layout_.height - top);
  // Nearest neighbour, which is pixel for pixel where the picture fits.
  const auto source = [&](int x, int y) {
    // As x stays below layout_.width, sx stays below width_: 1000 pixels shown on 500 give 998 for
    // x = 499.
    const std::size_t sx = static_cast<std::size_t>(x) * width_ / layout_.width;
    const std::size_t sy = static_cast<std::size_t>(top + y) * height_ / layout_.height;
    return rgb + (sy * width_ + sx) * 3;
  };
  if (form_ == MonitorForm::kSixel) {
    // Packed at three bytes a pixel and layout_.width a line, as libsixel reads it; the branch
    // below uses four bytes and the padded width.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < layout_.width; ++x)
        std::copy_n(source(x, y), 3, &strip_[static_cast<std::size_t>(y * layout_.width + x) * 3]);
    // Each strip its own 256 colours.
    return SixelStrip(strip_.data(), layout_.width, height, 256, [&](sixel_dither_t* dither) {
      // The palette is computed from this strip's own pixels, so strip_ must be filled before this
      // runs.
      return SIXEL_SUCCEEDED(sixel_dither_initialize(dither, strip_.data(), layout_.width, height,
                                                     SIXEL_PIXELFORMAT_RGB888, SIXEL_LARGE_AUTO,
                                                     SIXEL_REP_AUTO, SIXEL_QUALITY_AUTO));
    });
  }
  // kitty and iTerm2 take whole cells; what lies beyond the picture is black.
  const int width = layout_.cellColumns * cw;
  // The buffer still holds the strip before, which would show through in the padding and below a
  // lower last strip.
  std::fill(strip_.begin(), strip_.end(), 0);
  for (std::size_t i = 3; i < strip_.size(); i += 4) strip_[i] = 255;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < layout_.width; ++x)
      std::copy_n(source(x, y), 3, &strip_[static_cast<std::size_t>(y * width + x) * 4]);
  return PrintStrip(*chafa_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, strip_.data(), width, ch, width * 4);
}

std::string StillEncoder::CellStrip(const std::uint8_t* rgb, int row) {
  // A picture with fewer lines than cell rows repeats lines: with 10 lines on 24 rows, row 1
  // starts at 10 / 24 = 0 and would end at 20 / 24 = 0, so the end is raised to 1.
  const int from = static_cast<int>(static_cast<long>(row) * height_ / layout_.cellRows);
  const int to =
      std::max(from + 1, static_cast<int>(static_cast<long>(row + 1) * height_ / layout_.cellRows));
  std::string out =
      PrintStrip(*chafa_, CHAFA_PIXEL_RGB8, rgb + static_cast<std::size_t>(from) * width_ * 3,
                 width_, std::min(to, height_) - from, width_ * 3);
  std::erase(out, '\n');
  return out;
}

}  // namespace platform::monitor
