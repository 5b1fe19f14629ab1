// What the decoders and encoders share and nobody else needs: a buffered reader over a
// byte source, the rounding rules of the grey levels, and the conversion of sample rows
// into depth or pattern rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/image.h"
#include "platform/byte_stream.h"
#include "platform/i18n.h"

namespace codecs::detail {

// Problem texts shared by several formats. A problem text is the catalogue's message id,
// translated as it leaves the codecs (Translated); one with a value in it is made in the
// user's language from the start.
inline constexpr const char* kBadSize = platform::TrNoop(": ungültige Bildgröße!");
// The picture would have to be held whole and has more than `limit` pixels.
inline std::string TooBigWhole(std::uint64_t limit) {
  return platform::TrUtf8(": das Bild ist zu groß, um es ganz zu lesen (höchstens %s Bildpunkte)!",
                          std::to_string(limit));
}
inline constexpr const char* kReadError =
    platform::TrNoop(" kann nicht gelesen werden (Lesefehler)!");
inline constexpr const char* kNoMemory = platform::TrNoop(": nicht genug Speicher zum Lesen!");

// A problem text in the user's language: the catalogue's text for an id; a text made
// with a value is already in it and stays as it is.
inline std::string Translated(const std::string& problem) {
  return platform::TrUtf8(problem.c_str());
}

// Reads ahead in blocks; the decoders ask for bytes, short reads and all.
class Input {
 public:
  explicit Input(platform::ByteSource& source) : source_(source) {}

  bool Byte(std::uint8_t& b) {
    if (pos_ == len_ && !Refill()) return false;
    b = buffer_[pos_++];
    return true;
  }
  // Up to count bytes; fewer only at the end of the source.
  std::size_t Read(std::uint8_t* data, std::size_t count);
  // Makes at least count bytes visible without taking them (fewer at the end); the
  // bytes seen so far.
  std::size_t Peek(std::size_t count);
  const std::uint8_t* Peeked() const { return buffer_.data() + pos_; }
  // The bytes buffered and not yet taken, and taking them (count <= Buffered()).
  std::size_t Buffered() const { return len_ - pos_; }
  void Take(std::size_t count) { pos_ += count; }
  bool Failed() const { return source_.Failed(); }
  platform::ByteSource& Source() { return source_; }
  std::int64_t Size() { return source_.Size(); }
  bool Seek(std::int64_t offset) {
    pos_ = len_ = 0;
    return source_.Seek(offset);
  }

 private:
  bool Refill();

  platform::ByteSource& source_;
  std::array<std::uint8_t, 65536> buffer_{};
  std::size_t pos_ = 0, len_ = 0;
};

// Whether a palette's grey levels are its indices, so that looking them up changes nothing.
inline bool IsGreyRamp(const std::array<std::uint8_t, 256>& grey) {
  for (std::size_t k = 0; k < grey.size(); ++k)
    if (grey[k] != k) return false;
  return true;
}

// round(num / den), ties to even.
constexpr std::uint32_t DivRound(std::uint64_t num, std::uint32_t den) {
  std::uint64_t q = num / den;
  const std::uint64_t twice = 2 * (num % den);
  if (twice > den || (twice == den && (q & 1) != 0)) ++q;
  return static_cast<std::uint32_t>(q);
}

// The grey of a colour: the mean of its three channels, rounded (as for 24-bit PCX), of
// 8-bit levels or of 16-bit ones.
template <class Level = std::uint8_t>
constexpr Level MeanGrey(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return static_cast<Level>((r + g + b + 1) / 3);
}

// How a decoder's sample rows look: channels of grey, grey+alpha, RGB or RGB+alpha,
// each sample 0..maxval.
struct Samples {
  int channels = 1;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGB+alpha
  std::uint32_t maxval = 255;
  // A colour that stands for transparent (PNG tRNS of a grey or RGB picture).
  bool hasKey = false;
  std::array<std::uint16_t, 3> key{};
};

// Turns sample rows into the rows of ImageDecoder::ReadRow (Out: std::uint8_t) or of
// ReadDepthRow (Out: std::uint16_t, depth only). Sized once at the start.
class RowConverter {
 public:
  // Sets info.kind (and the grey palette of an indexed pattern) for these samples.
  void Start(const Samples& samples, Use use, PictureInfo& info);
  // One row of width pixels; sample(i) gives sample i of the row (pixel i / channels).
  template <class Sample, class Out>
  void Convert(std::uint32_t width, Sample sample, Out* out) const;
  // The row as bytes (maxval < 256) or big-endian 16-bit words.
  template <class Out>
  void ConvertBytes(std::uint32_t width, const std::uint8_t* row, Out* out) const;

 private:
  template <class Out>
  Out Weigh(std::uint32_t level, std::uint32_t alpha) const {
    return static_cast<Out>(DivRound(std::uint64_t{level} * alpha, s_.maxval));
  }

  Samples s_;
  Use use_ = Use::kDepth;
  std::vector<std::uint8_t> scale_;     // sample -> 0..255
  std::vector<std::uint16_t> scale16_;  // depth: sample -> 0..65535
};

template <class Sample, class Out>
void RowConverter::Convert(std::uint32_t width, Sample sample, Out* out) const {
  constexpr bool kWide = sizeof(Out) == 2;
  const auto scale = [this](std::uint32_t v) -> std::uint32_t {
    if constexpr (kWide)
      return scale16_[v];
    else
      return scale_[v];
  };
  const std::uint32_t max = s_.maxval;
  std::size_t i = 0;
  switch (s_.channels) {
    case 1:
      // Samples that are already the levels asked for are copied, a loop that vectorises.
      if (!s_.hasKey && max == (kWide ? 65535u : 255u)) {
        for (std::uint32_t x = 0; x < width; ++x) out[x] = static_cast<Out>(sample(x));
        return;
      }
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t v = sample(i++);
        out[x] = s_.hasKey && v == s_.key[0] ? 0 : static_cast<Out>(scale(v));
      }
      return;
    case 2:
      for (std::uint32_t x = 0; x < width; ++x, i += 2)
        out[x] = Weigh<Out>(scale(sample(i)), sample(i + 1));
      return;
    default:
      break;
  }
  const bool alpha = s_.channels == 4;
  const std::size_t step = static_cast<std::size_t>(s_.channels);
  for (std::uint32_t x = 0; x < width; ++x, i += step) {
    const std::uint32_t r = sample(i), g = sample(i + 1), b = sample(i + 2);
    std::uint32_t a = alpha ? sample(i + 3) : max;
    if (s_.hasKey && r == s_.key[0] && g == s_.key[1] && b == s_.key[2]) a = 0;
    // 16-bit rows are depth rows only.
    if (kWide || use_ == Use::kDepth) {
      const Out grey = MeanGrey<Out>(scale(r), scale(g), scale(b));
      out[x] = a == max ? grey : Weigh<Out>(grey, a);
    } else if (a == max) {
      out[3 * x] = static_cast<Out>(scale(r));
      out[3 * x + 1] = static_cast<Out>(scale(g));
      out[3 * x + 2] = static_cast<Out>(scale(b));
    } else {
      out[3 * x] = Weigh<Out>(scale(r), a);
      out[3 * x + 1] = Weigh<Out>(scale(g), a);
      out[3 * x + 2] = Weigh<Out>(scale(b), a);
    }
  }
}

// The decoders, each given the input with its first bytes still unread.
std::unique_ptr<ImageDecoder> OpenPcx(std::unique_ptr<Input> in, Use use, std::string& problem);
// whole: the most pixels a picture held whole may have.
std::unique_ptr<ImageDecoder> OpenPng(std::unique_ptr<Input> in, Use use, std::uint64_t whole,
                                      std::string& problem);
std::unique_ptr<ImageDecoder> OpenJpeg(std::unique_ptr<Input> in, Use use, std::uint64_t whole,
                                       std::string& problem);
std::unique_ptr<ImageDecoder> OpenNetpbm(std::unique_ptr<Input> in, Use use, std::string& problem);

std::unique_ptr<ImageEncoder> CreatePcx(platform::ByteSink& sink, const OutputImage& image);
std::unique_ptr<ImageEncoder> CreatePng(platform::ByteSink& sink, const OutputImage& image);
// With a zlib level and libpng filter flags of one's own (the benchmark compares them).
std::unique_ptr<ImageEncoder> CreatePngWith(platform::ByteSink& sink, const OutputImage& image,
                                            int level, int filter);
std::unique_ptr<ImageEncoder> CreateJpeg(platform::ByteSink& sink, const OutputImage& image);
std::unique_ptr<ImageEncoder> CreateNetpbm(OutputFormat format, platform::ByteSink& sink,
                                           const OutputImage& image);

}  // namespace codecs::detail
