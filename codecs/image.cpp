/*
 * Recognises a picture's format by its first bytes and opens the matching decoder, or creates the
 * encoder for a chosen format. OpenImage wraps the source in a buffered Input, peeks at the
 * signature without consuming it and moves the Input on to the decoder, which thus reads from byte
 * 0. RowConverter scales samples of any maxval to the range the caller's use needs; Start builds
 * its tables and so comes before any ConvertBytes. Problems are kept untranslated inside and
 * translated as they leave, in OpenImage and Problem.
 */
#include "codecs/image.h"

#include <algorithm>

#include "codecs/internal.h"
#include "platform/i18n.h"

namespace codecs {

namespace detail {

// Overwrites the buffer from its start, so it may be called only when all of it has been consumed.
// False means the source gave nothing more, at its end or through a failure.
bool Input::Refill() {
  pos_ = 0;
  len_ = source_.Read(buffer_.data(), buffer_.size());
  return len_ > 0;
}

// Loops over short reads; a result below count means the source gave nothing more.
std::size_t Input::Read(std::uint8_t* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (pos_ == len_) {
      // Large reads go straight to the source.
      if (count - done >= buffer_.size()) {
        // The buffer is empty at this point, so bypassing it keeps the bytes in order.
        const std::size_t got = source_.Read(data + done, count - done);
        if (got == 0) break;
        done += got;
        continue;
      }
      if (!Refill()) break;
    }
    const std::size_t n = std::min(count - done, len_ - pos_);
    std::memcpy(data + done, buffer_.data() + pos_, n);
    pos_ += n;
    done += n;
  }
  return done;
}

// Makes up to count bytes available without consuming them; count must fit in the buffer. Unread
// bytes move to the front to make room, so take the Peeked pointer after this call, not before.
std::size_t Input::Peek(std::size_t count) {
  if (len_ - pos_ < count) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    // A source such as a pipe may give fewer bytes than asked, 3 of 8 say, so it is asked again
    // until there are enough or none come.
    while (len_ < count) {
      const std::size_t got = source_.Read(buffer_.data() + len_, buffer_.size() - len_);
      if (got == 0) break;
      len_ += got;
    }
  }
  return std::min(count, len_ - pos_);
}

// Tabulates the scaled value of every sample from 0 to maxval, which must not be 0 as it is the
// divisor. With maxval 15, sample 7 becomes 7 * 255 / 15 = 119.
void RowConverter::Start(const Samples& samples, Use use, PictureInfo& info) {
  s_ = samples;
  use_ = use;
  scale_.resize(std::size_t{samples.maxval} + 1);
  for (std::uint32_t v = 0; v <= samples.maxval; ++v)
    scale_[v] = static_cast<std::uint8_t>(DivRound(std::uint64_t{v} * 255, samples.maxval));
  // The 16-bit table stays empty except for depth; clearing it drops one left by an earlier Start.
  scale16_.clear();
  if (use == Use::kDepth) {
    scale16_.resize(std::size_t{samples.maxval} + 1);
    for (std::uint32_t v = 0; v <= samples.maxval; ++v)
      scale16_[v] = static_cast<std::uint16_t>(DivRound(std::uint64_t{v} * 65535, samples.maxval));
  }
  // Only a pattern keeps its colours. Other input is delivered as one byte a pixel, and a pattern
  // of fewer than three channels gets a grey ramp as palette, so that each index is its own grey
  // value.
  if (use == Use::kPattern && samples.channels >= 3) {
    info.kind = PixelKind::kRgb;
  } else {
    info.kind = PixelKind::kIndexed;
    if (use == Use::kPattern) {
      for (std::size_t k = 0; k < info.palette.size(); ++k) {
        const auto v = static_cast<std::uint8_t>(k);
        info.palette[k] = Rgb8{v, v, v};
      }
    }
  }
}

template <class Out>
void RowConverter::ConvertBytes(std::uint32_t width, const std::uint8_t* row, Out* out) const {
  // Samples take one byte up to maxval 255 and two above it, so i counts samples, not bytes.
  if (s_.maxval < 256) {
    Convert(
        width, [row](std::size_t i) { return std::uint32_t{row[i]}; }, out);
  } else {
    Convert(
        width,
        [row](std::size_t i) {
          // High byte first: bytes 1 and 44 give 1 * 256 + 44 = 300.
          return static_cast<std::uint32_t>(row[2 * i] << 8 | row[2 * i + 1]);
        },
        out);
  }
}

// The template's body is visible only in this source file, so the two output types other sources
// link against are instantiated here; a further type needs its own line.
template void RowConverter::ConvertBytes(std::uint32_t, const std::uint8_t*, std::uint8_t*) const;
template void RowConverter::ConvertBytes(std::uint32_t, const std::uint8_t*, std::uint16_t*) const;

}  // namespace detail

// Widens an 8-bit row to 16 bits. The factor 257 maps the ends exactly, 0 to 0 and 255 to 65535,
// and 128 to 32896. If the read fails, row is left untouched.
bool ImageDecoder::ReadDepthRow(std::uint16_t* row) {
  narrow_.resize(info_.width);
  if (!ReadRow(narrow_.data())) return false;
  for (std::uint32_t x = 0; x < info_.width; ++x)
    row[x] = static_cast<std::uint16_t>(narrow_[x] * 257u);
  return true;
}

namespace {

constexpr const char* kUnknown = platform::TrNoop(
    " hat kein bekanntes Bildformat (gelesen werden PCX, PNG, JPEG und Netpbm: PBM, PGM, "
    "PPM, PAM)!");

std::unique_ptr<ImageDecoder> Open(platform::ByteSource& source, Use use, std::string& problem,
                                   std::uint64_t maxWholePixels) {
  // A caller can lower the limit on pictures held whole but not raise it above kMaxWholePixels.
  const std::uint64_t whole = std::min(maxWholePixels, kMaxWholePixels);
  auto in = std::make_unique<detail::Input>(source);
  // May be fewer than 8 for a tiny input, hence each test below checks seen before it looks at the
  // bytes.
  const std::size_t seen = in->Peek(8);
  const std::uint8_t* b = in->Peeked();
  std::unique_ptr<ImageDecoder> decoder;
  // Asked before the signatures, so a failing source is reported as a read error and not as an
  // unknown format.
  if (in->Failed()) {
    problem = detail::kReadError;
    return nullptr;
  }
  static constexpr std::array<std::uint8_t, 8> kPngSignature = {137, 80, 78, 71, 13, 10, 26, 10};
  if (seen >= 1 && b[0] == 10) {
    decoder = detail::OpenPcx(std::move(in), use, problem);
  } else if (seen == 8 && std::equal(kPngSignature.begin(), kPngSignature.end(), b)) {
    decoder = detail::OpenPng(std::move(in), use, whole, problem);
  } else if (seen >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    decoder = detail::OpenJpeg(std::move(in), use, whole, problem);
  } else if (seen >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') {
    decoder = detail::OpenNetpbm(std::move(in), use, problem);
  } else {
    problem = kUnknown;
    return nullptr;
  }
  if (!decoder) return nullptr;
  const PictureInfo& info = decoder->Info();
  // The decoders refuse these from the header already; this holds for every format.
  if (info.width == 0 || info.height == 0 || info.width > kMaxWidth) {
    problem = detail::kBadSize;
    return nullptr;
  }
  // A pattern is held whole by whoever repeats it.
  if (use == Use::kPattern && std::uint64_t{info.width} * info.height > whole) {
    // Multiplied in 64 bits: 65535 * 70000 is 4587450000, which would wrap in 32 bits and could
    // slip under the limit.
    problem = detail::TooBigWhole(whole);
    return nullptr;
  }
  return decoder;
}

}  // namespace

std::unique_ptr<ImageDecoder> OpenImage(platform::ByteSource& source, Use use, std::string& problem,
                                        std::uint64_t maxWholePixels) {
  std::unique_ptr<ImageDecoder> decoder = Open(source, use, problem, maxWholePixels);
  // Translated only on failure; after a success problem is not touched here.
  if (!decoder) problem = detail::Translated(problem);
  return decoder;
}

std::unique_ptr<ImageDecoder> OpenImage(platform::ByteSource& source, Use use,
                                        std::string& problem) {
  return OpenImage(source, use, problem, kMaxWholePixels);
}

std::string ImageDecoder::Problem() const {
  return detail::Translated(problem_);
}

// Returns null for an empty or too wide image and for 16-bit grey with alpha in anything but PNG,
// so callers have to check the result.
std::unique_ptr<ImageEncoder> CreateEncoder(OutputFormat format, platform::ByteSink& sink,
                                            const OutputImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > kMaxWidth) return nullptr;
  if (image.grey16Alpha && format != OutputFormat::kPng) return nullptr;
  switch (format) {
    case OutputFormat::kPcx:
      return detail::CreatePcx(sink, image);
    case OutputFormat::kPng:
      return detail::CreatePng(sink, image);
    case OutputFormat::kPpm:
    case OutputFormat::kPam:
      return detail::CreateNetpbm(format, sink, image);
    case OutputFormat::kJpeg:
      return detail::CreateJpeg(sink, image);
  }
  // Reached only if format holds a value that none of the cases names.
  return nullptr;
}

}  // namespace codecs
