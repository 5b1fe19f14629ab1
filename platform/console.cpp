/*
 * Keeps a text window over the screen's video memory and routes output in one of two ways. With
 * direct video on, Write passes each byte through PutChar, which stores character and attribute
 * and wraps or scrolls inside the window; the hardware cursor is placed once the text is done.
 * With it off, text goes to the screen's teletype and the window state plays no part.
 */
#include "platform/console.h"

#include <string>

namespace platform {

Console::Console(Screen& screen)
    : screen_(screen),
      lastMode_(screen.StartupMode()),
      normAttr_(static_cast<std::uint8_t>(screen.StartupAttribute() & 0x7F)) {
  TextAttr = normAttr_;
}

void Console::Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom)
    return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  GotoXY(1, 1);
}

void Console::GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  x_ = x;
  y_ = y;
  PlaceCursor();
}

void Console::PlaceCursor() {
  // Both origins are 1-based, hence the -1: window left 10 with x_ 3 gives screen column 12.
  if (directVideo_) screen_.SetCursorPosition(left_ + x_ - 1, top_ + y_ - 1);
}

void Console::ClrScr() {
  VideoMemory& mem = screen_.Memory();
  for (int r = top_; r <= bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) {
      // Each cell takes two bytes, character then attribute, and screen cell (1, 1) lies at offset
      // 0.
      const std::size_t at = static_cast<std::size_t>(((r - 1) * kColumns + (c - 1)) * 2);
      mem[at] = ' ';
      mem[at + 1] = TextAttr;
    }
  }
  x_ = 1;
  y_ = 1;
  PlaceCursor();
}

void Console::SetDirectVideo(bool on) {
  // The flag is set before PlaceCursor, which does nothing while direct video is off.
  if (on && !directVideo_ && !screen_.TextScreenActive()) screen_.BeginTextScreen();
  directVideo_ = on;
  PlaceCursor();
}

void Console::ScrollUp() {
  VideoMemory& mem = screen_.Memory();
  // Going from the top down, each row is read before it is overwritten.
  for (int r = top_; r < bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) {
      const std::size_t to = static_cast<std::size_t>(((r - 1) * kColumns + (c - 1)) * 2);
      const std::size_t from = to + 2 * kColumns;
      mem[to] = mem[from];
      mem[to + 1] = mem[from + 1];
    }
  }
  for (int c = left_; c <= right_; ++c) {
    const std::size_t at = static_cast<std::size_t>(((bottom_ - 1) * kColumns + (c - 1)) * 2);
    mem[at] = ' ';
    mem[at + 1] = TextAttr;
  }
}

void Console::LineFeed() {
  if (y_ < bottom_ - top_ + 1) {
    ++y_;
  } else {
    ScrollUp();
  }
}

void Console::PutChar(std::uint8_t c) {
  switch (c) {
    case 13:
      x_ = 1;
      return;
    case 10:
      LineFeed();
      return;
    case 8:
      // Backspace neither erases the character nor goes back past the window's left edge.
      if (x_ > 1) --x_;
      return;
    case 7:
      return;  // the bell makes no picture
    default:
      break;
  }
  VideoMemory& mem = screen_.Memory();
  // One -1 turns the window position into a screen position, the other makes it 0-based: top_ 5
  // with y_ 1 gives row index 4.
  const std::size_t at =
      static_cast<std::size_t>(((top_ + y_ - 2) * kColumns + (left_ + x_ - 2)) * 2);
  mem[at] = c;
  mem[at + 1] = TextAttr;
  // Wrapping happens at once, so filling the window's bottom right cell already scrolls it.
  if (x_ < right_ - left_ + 1) {
    ++x_;
  } else {
    x_ = 1;
    LineFeed();
  }
}

void Console::Write(std::string_view cp437, int minWidth) {
  const int pad = minWidth - static_cast<int>(cp437.size());
  // Padding and text leave in a single Teletype call; x_, y_ and TextAttr are neither used nor
  // changed.
  if (!directVideo_) {
    std::string line;
    if (pad > 0) line.assign(static_cast<std::size_t>(pad), ' ');
    line += cp437;
    screen_.Teletype(line);
    return;
  }
  for (int i = 0; i < pad; ++i) PutChar(' ');
  for (const char c : cp437) PutChar(static_cast<std::uint8_t>(c));
  PlaceCursor();
}

void Console::WriteLn(std::string_view cp437) {
  Write(cp437);
  Write("\r\n");
}

}  // namespace platform
