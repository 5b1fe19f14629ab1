// The monitor picture drawn in the terminal itself, where no window can open: as kitty
// graphics, iTerm2 inline images or Sixel, pixel for pixel where the terminal is large
// enough, else as coloured character cells. Builds the bytes only; the caller sends them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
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
// the character cells put their note there.
PictureLayout LayoutFor(MonitorForm form, const TerminalGeometry& terminal);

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
  struct Chafa;
  std::string Strip(const Framebuffer& frame, int row);
  std::string PixelStrip(const Framebuffer& frame, int row);
  std::string CellStrip(const Framebuffer& frame, int row);
  // The picture rows that cell row `row` shows.
  std::pair<int, int> SourceRows(int row) const;

  MonitorForm form_;
  TerminalGeometry terminal_;
  PictureLayout layout_;
  std::unique_ptr<Chafa> chafa_;
  bool first_ = true;
  std::array<std::uint8_t, 16> shownPalette_{};
  std::vector<std::uint8_t> shown_;  // the picture's low four bits as last sent
  std::vector<bool> sent_;           // cell rows sent at least once
};

}  // namespace platform::monitor
