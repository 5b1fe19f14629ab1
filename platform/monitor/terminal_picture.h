// The monitor picture drawn in the terminal itself, where no window can open: as kitty
// graphics, iTerm2 inline images or Sixel, pixel for pixel where the terminal is large
// enough, else as coloured character cells. Builds the bytes only; the caller sends them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/monitor/terminal_answers.h"
#include "platform/screen.h"

namespace platform::monitor {

// Defaults where the terminal does not tell: the text screen's size, a VGA cell.
struct TerminalGeometry {
  int across = kColumns, down = kRows;  // cells
  int cellWidth = 8, cellHeight = 16;   // pixels a cell
  int colours = 256;                    // 16, 256, or 1 << 24 for truecolour
  bool utf8 = true;
};

// Where the picture lies: from the top left cell, `width` x `height` pixels of the
// terminal (a pixel form) or `cellColumns` x `cellRows` cells.
struct PictureLayout {
  int width = 0, height = 0;
  int cellColumns = 0, cellRows = 0;
};

// The last terminal row stays free, so that nothing drawn at the bottom scrolls the screen;
// the character cells put their note there. A picture that fits is shown pixel for pixel,
// any other scaled down to fit with its aspect.
PictureLayout LayoutFor(MonitorForm form, const TerminalGeometry& terminal,
                        int pictureWidth = kGraphWidth, int pictureHeight = kGraphHeight);

struct ChafaStrips;

class PictureEncoder {
 public:
  PictureEncoder(MonitorForm form, const TerminalGeometry& terminal);
  ~PictureEncoder();
  PictureEncoder(const PictureEncoder&) = delete;
  PictureEncoder& operator=(const PictureEncoder&) = delete;

  MonitorForm Form() const { return form_; }
  const PictureLayout& Layout() const { return layout_; }
  // A black screen without cursor, and for the cells their note.
  std::string Begin() const;
  // The cell rows whose pixels changed since the last update (all of them the first time).
  std::string Update(const Framebuffer& frame);
  // Takes every image away and clears the screen; the text screen is drawn anew after it.
  std::string End() const;

 private:
  std::string Strip(const Framebuffer& frame, int row);
  std::string PixelStrip(const Framebuffer& frame, int row);
  std::string CellStrip(const Framebuffer& frame, int row);
  // The picture rows that cell row `row` shows.
  std::pair<int, int> SourceRows(int row) const;

  MonitorForm form_;
  TerminalGeometry terminal_;
  PictureLayout layout_;
  std::unique_ptr<ChafaStrips> chafa_;
  bool first_ = true;
  std::array<std::uint8_t, 16> shownPalette_{};
  std::vector<std::uint8_t> shown_;  // the picture's low four bits as last sent
  std::vector<bool> sent_;           // cell rows sent at least once
};

// A truecolour picture of any size, sent whole: the command line's picture.
class StillEncoder {
 public:
  StillEncoder(MonitorForm form, const TerminalGeometry& terminal, int width, int height);
  ~StillEncoder();
  StillEncoder(const StillEncoder&) = delete;
  StillEncoder& operator=(const StillEncoder&) = delete;

  const PictureLayout& Layout() const { return layout_; }
  // A black screen without cursor, `caption` in the last row.
  std::string Begin(std::string_view caption) const;
  // The picture from `rgb` (R, G, B, row after row, of the size given), strip by strip.
  std::string Picture(const std::uint8_t* rgb);
  // Takes the picture away and clears the screen.
  std::string End() const;

 private:
  std::string PixelStrip(const std::uint8_t* rgb, int row);
  std::string CellStrip(const std::uint8_t* rgb, int row);

  MonitorForm form_;
  TerminalGeometry terminal_;
  int width_, height_;
  PictureLayout layout_;
  std::unique_ptr<ChafaStrips> chafa_;
  std::vector<std::uint8_t> strip_;  // one strip's pixels, as the form takes them
};

}  // namespace platform::monitor
