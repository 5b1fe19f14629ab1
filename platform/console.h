// A DOS-style text console over the screen: a window given by corner cells, a cursor
// relative to it, a current attribute, clearing, text output with wrapping at the
// window's right edge and scrolling at its bottom.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace platform {

// The console's upper-case conversion of one character: "a" to "z" only.
constexpr std::uint8_t UpCase(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

class Console {
 public:
  explicit Console(Screen& screen);

  // Window by its corner cells (screen coordinates, 1-based); the cursor goes to its
  // top left. An invalid window is ignored.
  void Window(int left, int top, int right, int bottom);
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }

  // Cursor relative to the window; a position outside it is ignored.
  void GotoXY(int x, int y);
  int WhereX() const { return x_; }
  int WhereY() const { return y_; }

  // Clears the window with the current attribute; cursor to its top left.
  void ClrScr();

  // Text at the cursor, padded on the left with blanks to at least minWidth.
  // CR, LF, BS and BEL act as controls; other bytes are written as characters.
  void Write(std::string_view cp437, int minWidth = 0);
  void WriteLn(std::string_view cp437 = {});

  std::uint8_t TextAttr = 7;
  // Mode number and normal attribute found at start-up.
  std::uint8_t LastMode() const { return lastMode_; }
  std::uint8_t NormAttr() const { return normAttr_; }

  // Direct writing into video memory; switching it on starts the text screen.
  bool DirectVideo() const { return directVideo_; }
  void SetDirectVideo(bool on);
  bool CheckSnow = true;

 private:
  void PutChar(std::uint8_t c);
  void LineFeed();
  void ScrollUp();
  void PlaceCursor();

  Screen& screen_;
  std::uint8_t lastMode_;
  std::uint8_t normAttr_;
  bool directVideo_ = false;
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int x_ = 1, y_ = 1;
};

}  // namespace platform
