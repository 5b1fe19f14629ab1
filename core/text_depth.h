// A depth image made of a line of text: the letters stand out of the far plane, drawn in
// the program's own 8x8 font, as large as whole pixels allow.
#pragma once

#include <cstdint>
#include <string>

namespace core {

class TextDepth {
 public:
  static constexpr std::uint32_t kMinSide = 16;
  static constexpr std::uint32_t kMaxSide = 65535;

  // Where the text lies, in pixels of the picture.
  struct Box {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Box&, const Box&) = default;
  };

  // text in code page 437, one line; width and height kMinSide..kMaxSide.
  TextDepth(std::string text, std::uint32_t width, std::uint32_t height);

  // False when the text is empty, the size is out of range, or even at factor 1 the text
  // is wider than 90 % of the width or higher than 60 % of the height.
  bool Fits() const { return factor_ > 0; }
  // Each font pixel becomes Factor() x Factor() picture pixels (0 when it does not fit).
  std::uint32_t Factor() const { return factor_; }
  // Centred; of an odd remainder the extra pixel lies right of and below the text.
  const Box& TextBox() const { return box_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }

  // Width() grey levels of row y: 255 on the letters, 0 elsewhere.
  void Row(std::uint32_t y, std::uint8_t* grey) const;

 private:
  std::string text_;
  std::uint32_t width_, height_;
  std::uint32_t factor_ = 0;
  Box box_;
};

}  // namespace core
