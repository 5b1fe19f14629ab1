// The command line's stereogram: any width the formats hold, indexed or truecolour
// pixels, random dots or raised text as inputs, magnification, depth factor and guides.
// Rows stream from the depth source to the encoder; memory is flat in the height.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/image.h"

namespace engine {

// Grey levels of the depth image, row by row from the top.
class DepthSource {
 public:
  virtual ~DepthSource() = default;
  virtual std::uint32_t Width() const = 0;
  virtual std::uint32_t Height() const = 0;
  // False on a fault in the data (its owner knows why).
  virtual bool ReadRow(std::uint8_t* grey) = 0;
  // Rows the reading thread only takes and the builders finish, where the source offers
  // that: 0 if not, else the room of a taken row (see codecs::ImageDecoder).
  virtual std::size_t TakenRowCapacity() const { return 0; }
  virtual std::size_t TakeRow(std::uint8_t* /*taken*/) { return 0; }
  virtual void FinishRow(const std::uint8_t* /*taken*/, std::uint8_t* /*grey*/) const {}
};

// The pattern, repeated downwards without end; the same from any thread.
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
  std::size_t TakenRowCapacity() const override { return decoder_.TakenRowCapacity(); }
  std::size_t TakeRow(std::uint8_t* taken) override { return decoder_.TakeRow(taken); }
  void FinishRow(const std::uint8_t* taken, std::uint8_t* grey) const override {
    decoder_.FinishRow(taken, grey);
  }

 private:
  codecs::ImageDecoder& decoder_;
};

// A pattern read by a decoder and kept: its first rowsNeeded rows (all a picture uses).
class DecodedPattern final : public PatternSource {
 public:
  // False on a fault in the data (the decoder's Problem() says what).
  bool Load(codecs::ImageDecoder& decoder, std::uint32_t rowsNeeded);
  std::uint32_t Width() const override { return width_; }
  codecs::PixelKind Kind() const override { return kind_; }
  const codecs::Palette& Colours() const override { return palette_; }
  void Row(std::uint32_t k, std::uint8_t* out) const override;

 private:
  std::uint32_t width_ = 0, height_ = 0;
  std::size_t rowBytes_ = 0;
  codecs::PixelKind kind_ = codecs::PixelKind::kIndexed;
  codecs::Palette palette_{};
  std::vector<std::uint8_t> pixels_;
};

struct StereogramOptions {
  bool invert = false;
  std::uint32_t magnify = 1;
  long double depthFactor = 0.25L;
  bool guides = false;
  unsigned threads = 1;  // rows synthesized at once
};

inline constexpr std::uint32_t kGuideRows = 24;

// The pattern width after magnification: the far separation.
inline std::uint64_t FarSeparation(const PatternSource& pattern, const StereogramOptions& o) {
  return std::uint64_t{pattern.Width()} * o.magnify;
}
inline std::uint64_t OutputHeight(const DepthSource& depth, const StereogramOptions& o) {
  return std::uint64_t{depth.Height()} + (o.guides ? kGuideRows : 0);
}

enum class StereogramResult { kDone, kDepthFailed, kWriteFailed };

// Writes OutputHeight rows of storedWidth pixels (at most the depth width) to the
// encoder, whose header is written. Progress is told the rows done after each row.
// The far separation must be below 65536.
StereogramResult MakeStereogram(DepthSource& depth, const PatternSource& pattern,
                                const StereogramOptions& options, std::uint32_t storedWidth,
                                codecs::ImageEncoder& encoder,
                                const std::function<void(std::uint64_t done)>& progress);

// The darkest and the brightest entry of a palette (the first of equals), for the guides.
std::uint8_t DarkestEntry(const codecs::Palette& palette);
std::uint8_t BrightestEntry(const codecs::Palette& palette);

}  // namespace engine
