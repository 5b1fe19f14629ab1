// Reading and writing pictures row by row: PCX, PNG, JPEG and Netpbm, recognised by
// content. Rows come and go top to bottom; nothing holds more than a few rows unless the
// format itself needs the whole picture (interlaced PNG, progressive JPEG).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_stream.h"

namespace codecs {

struct Rgb8 {
  std::uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};
using Palette = std::array<Rgb8, 256>;

// The widest picture read or written (the widest PCX row).
inline constexpr std::uint32_t kMaxWidth = 65535;
// A picture the decoder must hold whole (interlaced PNG, progressive JPEG, a pattern)
// may have at most this many pixels.
inline constexpr std::uint64_t kMaxWholePixels = std::uint64_t{1} << 28;

// What the rows are for: a depth image gives grey levels, a pattern its colours.
enum class Use { kDepth, kPattern };

// How a pattern's (or an output's) pixels are stored: one palette index a pixel, or
// three bytes R, G, B a pixel.
enum class PixelKind { kIndexed, kRgb };

enum class Format { kPcx, kPng, kJpeg, kNetpbm };

struct PictureInfo {
  Format format = Format::kPcx;
  std::uint32_t width = 0, height = 0;
  // Depth images: always kIndexed, one grey level a pixel, palette unused.
  PixelKind kind = PixelKind::kIndexed;
  Palette palette{};  // the colours of an indexed pattern
};

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  const PictureInfo& Info() const { return info_; }
  // The next row from the top into row: width grey levels (depth), width indices
  // (indexed pattern) or 3 * width bytes (RGB pattern). False on a fault in the data;
  // Problem() then says what.
  virtual bool ReadRow(std::uint8_t* row) = 0;
  // A depth image's next row at 16 bits instead: width levels 0..65535, 16-bit samples as
  // they are, others scaled (8 bits times 257). A decoder is read one way or the other.
  virtual bool ReadDepthRow(std::uint16_t* row);
  // What is wrong, in the user's language (UTF-8), to follow "Datei " + path, e.g.
  // " ist keine gültige PCX-Datei!" or ": beschädigte PNG-Datei (Prüfsumme falsch)!".
  std::string Problem() const;

 protected:
  PictureInfo info_;
  std::string problem_;

 private:
  std::vector<std::uint8_t> narrow_;  // 8-bit formats: the row before it is widened
};

// Recognises the format by content and reads the header (and whatever the format keeps
// before its rows, such as a PCX palette at the end of a seekable file). Null when the
// file is refused; problem then holds the text to follow "Datei " + path, in the user's
// language.
std::unique_ptr<ImageDecoder> OpenImage(platform::ByteSource& source, Use use,
                                        std::string& problem);
// The same with a lower limit for pictures held whole, for a caller with less memory to
// spare (the fuzzer); the limits of the libraries follow it.
std::unique_ptr<ImageDecoder> OpenImage(platform::ByteSource& source, Use use, std::string& problem,
                                        std::uint64_t maxWholePixels);

enum class OutputFormat { kPcx, kPng, kPpm, kPam, kJpeg };

// How a PCX keeps its rows. kMenu: as the menu program has always written them, an even
// width (the last odd column is not stored) and the picture's size in the header's
// resolution words. kWhole: every column, each plane's bytes padded to an even count as
// the format allows, and the resolution words holding the picture's dpi.
enum class PcxLayout { kMenu, kWhole };

// The resolution a picture states where its format has room for one (kWhole PCX, JPEG).
inline constexpr std::uint32_t kDefaultDpi = 96;
// The widest and tallest JPEG libjpeg writes.
inline constexpr std::uint32_t kMaxJpegSide = 65500;

struct OutputImage {
  std::uint32_t width = 0, height = 0;  // width as the depth image has it
  PixelKind kind = PixelKind::kIndexed;
  Palette palette{};  // kIndexed
  PcxLayout pcxLayout = PcxLayout::kMenu;
  std::uint32_t dpi = kDefaultDpi;  // dots per inch, at most 65535
  // PNG only, in place of kind: 16-bit grey and alpha, each big-endian, 4 bytes a pixel.
  bool grey16Alpha = false;
  // PNG: the rows are copies within themselves, exact to the byte, as the classic method
  // makes them (a coder of our own finds those copies); false for resampled rows, which a
  // general deflater over filtered rows codes faster and smaller.
  bool rowsRepeatExactly = true;
};

// Codes rows apart from the writing, on the thread that builds them (each builder has its
// own): rows are added to a group, and a closed group is handed to WriteCoded.
class RowCoder {
 public:
  virtual ~RowCoder() = default;
  // The next row of the group: as WriteRow takes it.
  virtual void Add(const std::uint8_t* row) = 0;
  // Ends the group: its coded bytes, kept until the next Add, which starts a new group.
  virtual std::span<const std::uint8_t> Close() = 0;
};

// What an encoder offers whose rows can be coded on the threads that build them (PCX, PNG).
// The picture is the one WriteRow gives.
class ParallelCoding {
 public:
  virtual ~ParallelCoding() = default;
  // The rows of a group: every group but the last holds that many, so the bytes are the
  // same whoever codes them. 1 where rows are coded one by one and any grouping gives the
  // same bytes; more where a group costs a start of its own (PNG's compression).
  virtual std::uint32_t GroupRows() const = 0;
  // The most bytes a group of `rows` rows codes into.
  virtual std::size_t CodedCapacity(std::uint32_t rows) const = 0;
  // A coder for groups of up to `rows` rows.
  virtual std::unique_ptr<RowCoder> MakeCoder(std::uint32_t rows) const = 0;
  // The next group, after any rows given to WriteRow.
  virtual bool WriteCoded(std::span<const std::uint8_t> group) = 0;
};

class ImageEncoder {
 public:
  virtual ~ImageEncoder() = default;
  // The next row: StoredWidth(format, image) pixels (indices or R, G, B).
  virtual bool WriteRow(const std::uint8_t* row) = 0;
  // Whatever follows the rows (a PCX palette); the sink's last write.
  virtual bool Finish() = 0;
  // Null where rows go through WriteRow only.
  virtual ParallelCoding* Coding() { return nullptr; }
};

// Indexed PCX: 8 bits in one plane with its palette at the end, the header exactly as the
// program has always written it (kMenu) or with every column (kWhole). RGB PCX: 8 bits in
// three planes. PNG: indexed with the palette, RGB, or 16-bit grey and alpha. PPM and PAM:
// RGB. JPEG: RGB at quality 95 without subsampling, indices through the palette. The
// header is written here; null when the sink fails or the format cannot hold the picture.
std::unique_ptr<ImageEncoder> CreateEncoder(OutputFormat format, platform::ByteSink& sink,
                                            const OutputImage& image);

// The pixels of a row: PCX rows of the menu's layout have an even width (the last odd
// column is not stored); the others keep every column.
inline std::uint32_t StoredWidth(OutputFormat format, const OutputImage& image) {
  const bool even = format == OutputFormat::kPcx && image.pcxLayout == PcxLayout::kMenu;
  return even ? (image.width & ~1u) : image.width;
}
// The same for a picture of the menu's PCX layout.
inline std::uint32_t StoredWidth(OutputFormat format, std::uint32_t width) {
  return format == OutputFormat::kPcx ? (width & ~1u) : width;
}

}  // namespace codecs
