// What the two PNG readers share, and the writer the CRC. libpng reads the header for both; the
// image data of 8- and 16-bit pictures that are not interlaced are read by a decoder of our own
// with ISA-L's inflater (png_image_data.cpp), those of the others by libpng (png_read.cpp). Either
// way every byte read passes a walk over the chunks that checks each chunk's CRC, so a fault's kind
// is known from where it happened.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "codecs/internal.h"
#include "platform/i18n.h"

namespace codecs::detail::png {

inline constexpr const char* kCrcWrong =
    platform::TrNoop(": beschädigte PNG-Datei (Prüfsumme falsch)!");
inline constexpr const char* kTruncated = platform::TrNoop(": unvollständige PNG-Datei!");
inline constexpr const char* kDataMissing =
    platform::TrNoop(": unvollständige PNG-Datei (Bilddaten fehlen)!");
inline constexpr const char* kBadData =
    platform::TrNoop(": beschädigte PNG-Datei (komprimierte Daten fehlerhaft)!");
inline constexpr const char* kDamaged = platform::TrNoop(": beschädigte PNG-Datei!");
inline constexpr const char* kTooManyRows =
    platform::TrNoop(": beschädigte PNG-Datei (mehr Zeilen verlangt als vorhanden)!");

constexpr std::uint32_t ChunkName(const char (&name)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 |
         static_cast<std::uint8_t>(name[3]);
}
inline constexpr std::uint32_t kIhdr = ChunkName("IHDR");
inline constexpr std::uint32_t kIdat = ChunkName("IDAT");
inline constexpr std::uint32_t kIend = ChunkName("IEND");

// A chunk the decoder must understand (its name begins with a capital).
constexpr bool Critical(std::uint32_t name) {
  return (name & 0x20000000u) == 0;
}

// Deflate gives at most about 1032 bytes for one (a match of 258 bytes in two bits): a file
// with fewer bytes left than its image data need by that measure cannot hold them.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

inline std::uint32_t BigEndian32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// CRC-32 as PNG has it.
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t bytes);

// Follows the chunks through the bytes of the file as they are read, the signature first, and
// checks each chunk's CRC as soon as it has passed.
class ChunkWalk {
 public:
  // fileSize: -1 where it is not known (a pipe).
  explicit ChunkWalk(std::int64_t fileSize) : size_(fileSize) {}
  // The next bytes of the file; false once a CRC has been wrong.
  bool Pass(const std::uint8_t* bytes, std::size_t count);
  bool CrcWrong() const { return crcWrong_; }
  // The chunk whose header passed last (0 before the first).
  std::uint32_t Chunk() const { return name_; }
  // Between the current chunk's header and its CRC, and the data bytes still to come.
  bool InData() const { return part_ == Part::kData; }
  std::uint32_t DataLeft() const { return InData() ? left_ : 0; }
  // The bytes still to pass before the current chunk's CRC has passed.
  std::uint64_t ToChunkEnd() const {
    return part_ == Part::kData  ? std::uint64_t{left_} + 4
           : part_ == Part::kCrc ? 4 - pieceBytes_
                                 : 0;
  }
  // The bytes of the file not yet passed; -1 where the size is not known.
  std::int64_t FileLeft() const {
    return size_ < 0 ? -1 : size_ - static_cast<std::int64_t>(passed_);
  }
  // Whether IHDR's data have passed, and its width and height.
  bool HasIhdr() const { return ihdrBytes_ == ihdr_.size(); }
  std::uint32_t Width() const { return BigEndian32(ihdr_.data()); }
  std::uint32_t Height() const { return BigEndian32(ihdr_.data() + 4); }

 private:
  enum class Part { kSignature, kHeader, kData, kCrc };

  std::int64_t size_;
  std::uint64_t passed_ = 0;
  bool crcWrong_ = false;
  Part part_ = Part::kSignature;
  // Up to `want` bytes of a piece into piece_; the bytes taken.
  std::size_t Gather(const std::uint8_t* bytes, std::size_t count, std::size_t want);

  std::array<std::uint8_t, 8> piece_{};  // the signature, a header or a CRC as it comes
  std::size_t pieceBytes_ = 0;
  std::uint32_t name_ = 0, length_ = 0, left_ = 0, crc_ = 0;
  std::array<std::uint8_t, 13> ihdr_{};
  std::size_t ihdrBytes_ = 0;
};

// Data found bad within a chunk whose CRC is wrong are told as the wrong CRC: the rest of the
// chunk is read through the walk, where it is not too long, to know. True if the CRC is wrong.
bool CrcWrongAtChunkEnd(Input& in, ChunkWalk& walk);

// How samples as libpng gives them (indices unpacked, 16-bit samples big-endian) become the
// rows of ImageDecoder::ReadRow.
class Delivery {
 public:
  // A palette picture: the greys of its entries for a depth image, the entries for a pattern.
  void StartPalette(Use use, std::uint32_t width, const std::array<std::uint8_t, 256>& grey);
  void StartSamples(Use use, std::uint32_t width, const Samples& samples, PictureInfo& info);
  void Deliver(const std::uint8_t* samples, std::uint8_t* row) const;
  // A depth image's row at 16 bits.
  void DeliverDepth(const std::uint8_t* samples, std::uint16_t* row) const;

 private:
  std::uint32_t width_ = 0;
  bool palette_ = false;
  // The samples are the row (8-bit grey without a key, a pattern's indices, a palette whose
  // greys are its indices).
  bool copy_ = false;
  std::array<std::uint8_t, 256> grey_{};  // palette entry -> grey level (depth)
  RowConverter convert_;
};

// A PNG decoder: its rows come as samples, delivered as depth or pattern rows.
class SampleDecoder : public ImageDecoder {
 public:
  bool ReadRow(std::uint8_t* row) final {
    const std::uint8_t* samples = NextSamples();
    if (samples != nullptr) delivery_.Deliver(samples, row);
    return samples != nullptr;
  }
  bool ReadDepthRow(std::uint16_t* row) final {
    const std::uint8_t* samples = NextSamples();
    if (samples != nullptr) delivery_.DeliverDepth(samples, row);
    return samples != nullptr;
  }

 protected:
  explicit SampleDecoder(Delivery delivery) : delivery_(std::move(delivery)) {}
  // The next row's samples, or null on a fault (the problem set).
  virtual const std::uint8_t* NextSamples() = 0;

 private:
  Delivery delivery_;
};

// What the header said, for the decoder that reads the image data.
struct Header {
  PictureInfo info;
  Delivery delivery;
  int depth = 8;
  int channels = 1;
};

// The decoder of our own: `walk` has just passed the header of the first IDAT chunk.
std::unique_ptr<ImageDecoder> ReadImageData(std::unique_ptr<Input> in, const ChunkWalk& walk,
                                            Header header);

}  // namespace codecs::detail::png
