// The walk over a PNG file's chunks and the rows made of its samples, for both PNG readers.
#include <isa-l/crc.h>

#include <algorithm>
#include <cstring>

#include "codecs/png_read.h"

namespace codecs::detail::png {

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t bytes) {
  return crc32_gzip_refl(crc, data, bytes);  // zlib's CRC, with ISA-L's faster code
}

// Collects a piece that may come split over several calls of Pass: it takes only what is still
// missing up to `want`, leaving the rest for the next part. The caller sets pieceBytes_ back to 0
// once the piece is full.
std::size_t ChunkWalk::Gather(const std::uint8_t* bytes, std::size_t count, std::size_t want) {
  const std::size_t n = std::min(count, want - pieceBytes_);
  std::memcpy(piece_.data() + pieceBytes_, bytes, n);
  pieceBytes_ += n;
  return n;
}

// The bytes may come in pieces of any size, as part_, left_ and crc_ carry the state from call to
// call. After a wrong CRC it takes nothing more and keeps returning false.
bool ChunkWalk::Pass(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0 && !crcWrong_) {
    std::size_t n = 0;
    switch (part_) {
      case Part::kSignature:
        n = Gather(bytes, count, 8);
        if (pieceBytes_ == 8) {
          part_ = Part::kHeader;
          pieceBytes_ = 0;
        }
        break;
      case Part::kHeader:
        n = Gather(bytes, count, 8);
        if (pieceBytes_ == 8) {
          pieceBytes_ = 0;
          length_ = left_ = BigEndian32(piece_.data());
          name_ = BigEndian32(piece_.data() + 4);
          // A chunk's CRC covers its name and data but not its length, so it starts with the name.
          crc_ = Crc(0, piece_.data() + 4, 4);
          part_ = length_ == 0 ? Part::kCrc : Part::kData;
        }
        break;
      case Part::kData:
        n = std::min<std::size_t>(count, left_);
        crc_ = Crc(crc_, bytes, n);
        // Copies only while the bytes held reach exactly to this place in the chunk: of 13 bytes
        // coming as 5 and 8, the second call finds 13 - 8 = 5 held. A later IHDR starts at 0 and
        // can't overwrite them.
        if (name_ == kIhdr && ihdrBytes_ == length_ - left_ && ihdrBytes_ < ihdr_.size()) {
          const std::size_t more = std::min(n, ihdr_.size() - ihdrBytes_);
          std::memcpy(ihdr_.data() + ihdrBytes_, bytes, more);
          ihdrBytes_ += more;
        }
        left_ -= static_cast<std::uint32_t>(n);
        if (left_ == 0) part_ = Part::kCrc;
        break;
      case Part::kCrc:
        n = Gather(bytes, count, 4);
        if (pieceBytes_ == 4) {
          pieceBytes_ = 0;
          part_ = Part::kHeader;
          crcWrong_ = BigEndian32(piece_.data()) != crc_;
        }
        break;
    }
    bytes += n;
    count -= n;
    passed_ += n;
  }
  return !crcWrong_;
}

bool CrcWrongAtChunkEnd(Input& in, ChunkWalk& walk) {
  constexpr std::uint64_t kLongest = 8u << 20;
  // Too much to read just to name the fault better: only a CRC already found wrong counts.
  if (walk.ToChunkEnd() > kLongest) return walk.CrcWrong();
  std::array<std::uint8_t, 4096> bytes{};
  while (!walk.CrcWrong() && walk.ToChunkEnd() > 0) {
    const std::size_t got =
        in.Read(bytes.data(), std::min<std::uint64_t>(walk.ToChunkEnd(), bytes.size()));
    if (got == 0) break;
    walk.Pass(bytes.data(), got);
  }
  return walk.CrcWrong();
}

void Delivery::StartPalette(Use use, std::uint32_t width,
                            const std::array<std::uint8_t, 256>& grey) {
  width_ = width;
  palette_ = true;
  grey_ = grey;
  // A pattern gets the palette indices themselves; a grey ramp maps each index to itself.
  copy_ = use == Use::kPattern || IsGreyRamp(grey);
}

void Delivery::StartSamples(Use use, std::uint32_t width, const Samples& samples,
                            PictureInfo& info) {
  width_ = width;
  palette_ = false;
  convert_.Start(samples, use, info);
  // The converter is started even where rows are copied, as DeliverDepth doesn't look at copy_.
  copy_ = samples.channels == 1 && samples.maxval == 255 && !samples.hasKey;
}

void Delivery::Deliver(const std::uint8_t* samples, std::uint8_t* row) const {
  if (copy_) {
    std::memcpy(row, samples, width_);
  } else if (palette_) {
    for (std::uint32_t x = 0; x < width_; ++x) row[x] = grey_[samples[x]];
  } else {
    convert_.ConvertBytes(width_, samples, row);
  }
}

void Delivery::DeliverDepth(const std::uint8_t* samples, std::uint16_t* row) const {
  if (palette_) {
    // Times 257 spreads 8 bits over 16: 255 becomes 65535, 128 becomes 32896.
    for (std::uint32_t x = 0; x < width_; ++x)
      row[x] = static_cast<std::uint16_t>(grey_[samples[x]] * 257u);
  } else {
    convert_.ConvertBytes(width_, samples, row);
  }
}

}  // namespace codecs::detail::png
