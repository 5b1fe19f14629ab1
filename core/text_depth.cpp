/*
 * Draws a text as a depth image, white letters on black, one row at a time. The constructor picks
 * one whole-number magnification for the 8x8 glyphs and centres their box. Each row follows from
 * those alone, so rows can be asked for in any order.
 */
#include "core/text_depth.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/font8x8.h"

namespace core {

namespace {

constexpr std::uint64_t kGlyphSide = 8;

}  // namespace

TextDepth::TextDepth(std::string text, std::uint32_t width, std::uint32_t height)
    : text_(std::move(text)), width_(width), height_(height) {
  if (text_.empty() || width < kMinSide || width > kMaxSide || height < kMinSide ||
      height > kMaxSide)
    return;
  // The largest f with 8 n f <= 0.9 width and 8 f <= 0.6 height, in whole numbers.
  const std::uint64_t n = text_.size();
  // Five letters at 640 by 480 allow 14 by width and 36 by height, so the factor is 14: a box of
  // 560 by 112 at left 40, top 184.
  const std::uint64_t byWidth = 9 * std::uint64_t{width} / (10 * kGlyphSide * n);
  const std::uint64_t byHeight = 6 * std::uint64_t{height} / (10 * kGlyphSide);
  factor_ = static_cast<std::uint32_t>(std::min(byWidth, byHeight));
  if (factor_ == 0) return;
  box_.width = static_cast<std::uint32_t>(kGlyphSide * n * factor_);
  box_.height = static_cast<std::uint32_t>(kGlyphSide * factor_);
  box_.left = (width_ - box_.width) / 2;
  box_.top = (height_ - box_.height) / 2;
}

void TextDepth::Row(std::uint32_t y, std::uint8_t* grey) const {
  std::memset(grey, 0, width_);
  if (factor_ == 0 || y < box_.top || y >= box_.top + box_.height) return;
  const std::uint32_t glyphRow = (y - box_.top) / factor_;
  std::uint8_t* at = grey + box_.left;
  for (const char c : text_) {
    const std::uint8_t bits = platform::GlyphOf(static_cast<std::uint8_t>(c))[glyphRow];
    // Bit 7 is the leftmost column; `at` moves on for clear bits too.
    for (int column = 7; column >= 0; --column, at += factor_) {
      if ((bits >> column) & 1) std::memset(at, 255, factor_);
    }
  }
}

}  // namespace core
