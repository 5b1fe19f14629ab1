/*
 * Widens 8-bit depth rows to 16 bits, and keeps a decoded pattern's rows in one block from which
 * they are served again, cyclically.
 */
#include "core/sources.h"

#include <cstring>

namespace core {

bool DepthSource::ReadRow16(std::uint16_t* depth) {
  narrow_.resize(Width());
  if (!ReadRow(narrow_.data())) return false;
  // The factor of 257 reaches both ends: 0 stays 0 and 255 becomes 65535.
  for (std::uint32_t x = 0; x < Width(); ++x)
    depth[x] = static_cast<std::uint16_t>(narrow_[x] * 257u);
  return true;
}

bool DecodedPattern::Load(codecs::ImageDecoder& decoder, std::uint32_t rowsNeeded) {
  const codecs::PictureInfo& info = decoder.Info();
  width_ = info.width;
  kind_ = info.kind;
  palette_ = info.palette;
  rowBytes_ = std::size_t{width_} * (kind_ == codecs::PixelKind::kRgb ? 3 : 1);
  const std::uint32_t rows = std::min(info.height, rowsNeeded);
  pixels_.clear();
  // rows_ counts a row only once it is read whole.
  for (rows_ = 0; rows_ < rows; ++rows_) {
    pixels_.resize(pixels_.size() + rowBytes_);
    if (!decoder.ReadRow(pixels_.data() + rowBytes_ * rows_)) return false;
  }
  return true;
}

void DecodedPattern::Row(std::uint32_t k, std::uint8_t* out) const {
  std::memcpy(out, pixels_.data() + rowBytes_ * (k % rows_), rowBytes_);
}

}  // namespace core
