// Where a picture's rows come from: the depth image's grey levels row by row, and the
// pattern, repeated downwards without end.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/image.h"

namespace core {

// Grey levels of the depth image, row by row from the top.
class DepthSource {
 public:
  virtual ~DepthSource() = default;
  virtual std::uint32_t Width() const = 0;
  virtual std::uint32_t Height() const = 0;
  // False on a fault in the data (its owner knows why).
  virtual bool ReadRow(std::uint8_t* grey) = 0;
  // The next row at 16 bits instead (0..65535); a source is read one way or the other. A
  // source of 8-bit levels gives them times 257.
  virtual bool ReadRow16(std::uint16_t* depth);

 private:
  std::vector<std::uint8_t> narrow_;  // an 8-bit source's row before it is widened
};

// The pattern; the same from any thread.
class PatternSource {
 public:
  virtual ~PatternSource() = default;
  virtual std::uint32_t Width() const = 0;
  virtual codecs::PixelKind Kind() const = 0;
  virtual const codecs::Palette& Colours() const = 0;
  // Width() palette indices or R, G, B triples: row k of the endless pattern.
  virtual void Row(std::uint32_t k, std::uint8_t* out) const = 0;
};

// A depth image read by a decoder.
class DecodedDepth final : public DepthSource {
 public:
  explicit DecodedDepth(codecs::ImageDecoder& decoder) : decoder_(decoder) {}
  std::uint32_t Width() const override { return decoder_.Info().width; }
  std::uint32_t Height() const override { return decoder_.Info().height; }
  bool ReadRow(std::uint8_t* grey) override { return decoder_.ReadRow(grey); }
  bool ReadRow16(std::uint16_t* depth) override { return decoder_.ReadDepthRow(depth); }

 private:
  codecs::ImageDecoder& decoder_;
};

// A pattern read by a decoder and kept: its first rowsNeeded rows (all a picture uses).
class DecodedPattern final : public PatternSource {
 public:
  // False on a fault in the data (the decoder's Problem() says what). Memory grows with
  // the rows that arrive, not with the rows the header claims.
  bool Load(codecs::ImageDecoder& decoder, std::uint32_t rowsNeeded);
  std::uint32_t Width() const override { return width_; }
  codecs::PixelKind Kind() const override { return kind_; }
  const codecs::Palette& Colours() const override { return palette_; }
  void Row(std::uint32_t k, std::uint8_t* out) const override;

 private:
  std::uint32_t width_ = 0, rows_ = 0;
  std::size_t rowBytes_ = 0;
  codecs::PixelKind kind_ = codecs::PixelKind::kIndexed;
  codecs::Palette palette_{};
  std::vector<std::uint8_t> pixels_;
};

}  // namespace core
