// PNG output: the header and the end through libpng, the image data deflated in groups of
// rows, each on the thread that built them: by a coder of our own where rows repeat exactly,
// by ISA-L where they do not. libpng reports errors by longjmp: every call that can fail
// sits in a small function of its own that sets the jump point and has no locals with
// destructors, so no C++ frame is ever jumped over.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/group_deflate.h"
#include "codecs/internal.h"
#include "codecs/png_read.h"
#include "codecs/row_deflate.h"

namespace codecs::detail {

namespace {

using png::Crc;

// libpng's write structs, owned; they go with it.
struct PngWrite {
  PngWrite() = default;
  PngWrite(const PngWrite&) = delete;
  PngWrite& operator=(const PngWrite&) = delete;
  ~PngWrite() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
  png_structp png = nullptr;
  png_infop info = nullptr;
  platform::ByteSink* sink = nullptr;
};

void OnWriteError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void OnWriteWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, size_t count) {
  auto* s = static_cast<PngWrite*>(png_get_io_ptr(png));
  if (!s->sink->Write(data, count)) png_error(png, "write failed");
}

void OnFlush(png_structp) {}

// The write structs, writing to s->sink; false where libpng has no memory for them.
bool CreateWrite(PngWrite* s) {
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, OnWriteError, OnWriteWarning);
  if (s->png != nullptr) s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) return false;
  png_set_write_fn(s->png, s, OnWrite, OnFlush);
  // libpng's default limit is a million rows; the format allows 2^31 - 1.
  png_set_user_limits(s->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  return true;
}

bool WriteInfo(PngWrite* s, const OutputImage& image, const png_color* palette, int level,
               int filter) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  const int type = image.grey16Alpha    ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : palette != nullptr ? PNG_COLOR_TYPE_PALETTE
                                        : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(s->png, s->info, image.width, image.height, image.grey16Alpha ? 16 : 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(s->png, s->info, palette, 256);
  png_set_compression_level(s->png, level);
  png_set_filter(s->png, PNG_FILTER_TYPE_BASE, filter);
  png_write_info(s->png, s->info);
  return true;
}

// The structs made and everything before the image data written: the signature, IHDR and,
// for indexed pictures, PLTE. level and filter are what libpng compresses rows with where
// it does.
bool WriteHeader(PngWrite* s, const OutputImage& image, int level, int filter) {
  if (!CreateWrite(s)) return false;
  std::array<png_color, 256> palette{};
  for (std::size_t k = 0; k < palette.size(); ++k)
    palette[k] = png_color{image.palette[k].R, image.palette[k].G, image.palette[k].B};
  const bool indexed = image.kind == PixelKind::kIndexed && !image.grey16Alpha;
  return WriteInfo(s, image, indexed ? palette.data() : nullptr, level, filter);
}

bool WriteOneRow(PngWrite* s, png_const_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_row(s->png, row);
  return true;
}

bool WriteEnd(PngWrite* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_end(s->png, nullptr);
  return true;
}

class PngEncoder final : public ImageEncoder {
 public:
  explicit PngEncoder(platform::ByteSink& sink) { s_.sink = &sink; }
  bool Start(const OutputImage& image, int level, int filter) {
    return WriteHeader(&s_, image, level, filter);
  }
  bool WriteRow(const std::uint8_t* row) override { return WriteOneRow(&s_, row); }
  bool Finish() override { return WriteEnd(&s_); }

 private:
  PngWrite s_;
};

// --- writing in groups of rows, coded apart ---

// The picture data as one zlib stream of pieces, each a group of rows (filter byte and row)
// deflated on its own by the builder that made them (RowDeflater where rows repeat exactly:
// copies within a row, fixed codes; GroupDeflater for the others) and ended on a byte
// boundary, so the pieces joined in order are one stream; their Adler-32 sums combine. The
// pieces go out in order as IDAT chunks.
//
// A group's coded bytes: its Adler-32 sum and raw length (4 bytes each, little-endian),
// then its deflate blocks; a raw length of kNotCoded where the coder failed.
constexpr std::size_t kGroupHead = 8;
constexpr std::uint32_t kNotCoded = 0xFFFFFFFFu;
constexpr std::size_t kIdatBytes = 64u << 10;

std::size_t GroupCapacity(const OutputImage& image, std::size_t raw) {
  return kGroupHead +
         (image.rowsRepeatExactly ? RowDeflater::Capacity(raw) : GroupDeflater::Capacity(raw));
}

// Room left as it is: it is written before it is read, and a page is first touched by the
// thread that uses it, not by the one that makes it.
std::unique_ptr<std::uint8_t[]> Room(std::size_t bytes) {
  return std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
}

std::size_t PixelBytes(const OutputImage& image) {
  if (image.grey16Alpha) return 4;
  return image.kind == PixelKind::kRgb ? 3 : 1;
}

// A row as the image data hold it: its filter byte and its pixels.
std::size_t RawRowBytes(const OutputImage& image) {
  return std::size_t{image.width} * PixelBytes(image) + 1;
}

class PngRowCoder final : public RowCoder {
 public:
  PngRowCoder(const OutputImage& image, std::uint32_t rows)
      : rowBytes_(RawRowBytes(image) - 1),
        deflater_(PixelBytes(image)),
        out_(Room(GroupCapacity(image, rows * RawRowBytes(image)))) {}

  // No filter: a stereogram row repeats itself a separation further on, which the coder
  // finds and a filter only hides, and palette indices are no quantities a filter could
  // predict.
  void Add(const std::uint8_t* row) override {
    if (!open_) Begin();
    static constexpr std::uint8_t kNoFilter = 0;
    adler_ = libdeflate_adler32(libdeflate_adler32(adler_, &kNoFilter, 1), row, rowBytes_);
    deflater_.AddRow(row, rowBytes_);
    rawBytes_ += static_cast<std::uint32_t>(rowBytes_ + 1);
  }

  std::span<const std::uint8_t> Close() override {
    if (!open_) Begin();
    open_ = false;
    std::memcpy(out_.get(), &adler_, 4);
    std::memcpy(out_.get() + 4, &rawBytes_, 4);
    return {out_.get(), kGroupHead + deflater_.Finish()};
  }

 private:
  void Begin() {
    open_ = true;
    adler_ = 1;  // of no bytes
    rawBytes_ = 0;
    deflater_.Start(out_.get() + kGroupHead);
  }

  std::size_t rowBytes_;
  RowDeflater deflater_;
  std::unique_ptr<std::uint8_t[]> out_;
  bool open_ = false;
  std::uint32_t adler_ = 1;
  std::uint32_t rawBytes_ = 0;
};

// Rows that seldom repeat exactly, filtered and deflated by ISA-L a group at a time.
class FilteredRowCoder final : public RowCoder {
 public:
  FilteredRowCoder(const OutputImage& image, std::uint32_t rows)
      : deflater_(RawRowBytes(image) - 1, PixelBytes(image), rows),
        out_(Room(GroupCapacity(image, rows * RawRowBytes(image)))) {}

  void Add(const std::uint8_t* row) override { deflater_.AddRow(row); }

  std::span<const std::uint8_t> Close() override {
    GroupDeflater::Piece piece;
    const bool coded = deflater_.Finish(out_.get() + kGroupHead, piece);
    const std::uint32_t raw = coded ? piece.raw : kNotCoded;
    std::memcpy(out_.get(), &piece.adler, 4);
    std::memcpy(out_.get() + 4, &raw, 4);
    return {out_.get(), kGroupHead + (coded ? piece.bytes : 0)};
  }

 private:
  GroupDeflater deflater_;
  std::unique_ptr<std::uint8_t[]> out_;
};

std::unique_ptr<RowCoder> GroupCoder(const OutputImage& image, std::uint32_t rows) {
  if (image.rowsRepeatExactly) return std::make_unique<PngRowCoder>(image, rows);
  return std::make_unique<FilteredRowCoder>(image, rows);
}

// A chunk straight to the sink, its checksum the readers' own: libpng writes what it writes at
// once, so nothing of its own is held back.
bool WriteChunk(platform::ByteSink& sink, const char (&type)[5], const std::uint8_t* data,
                std::size_t bytes) {
  const auto big = [](std::uint32_t v) {
    return std::array<std::uint8_t, 4>{
        static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
        static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  };
  const auto* name = reinterpret_cast<const std::uint8_t*>(type);
  const std::array<std::uint8_t, 4> length = big(static_cast<std::uint32_t>(bytes));
  const std::array<std::uint8_t, 4> crc = big(Crc(Crc(0, name, 4), data, bytes));
  return sink.Write(length.data(), 4) && sink.Write(name, 4) &&
         (bytes == 0 || sink.Write(data, bytes)) && sink.Write(crc.data(), 4);
}

class GroupedPngEncoder final : public ImageEncoder, public ParallelCoding {
 public:
  GroupedPngEncoder(platform::ByteSink& sink, const OutputImage& image)
      : image_(image),
        rawRowBytes_(RawRowBytes(image)),
        groupRows_(static_cast<std::uint32_t>(std::clamp<std::size_t>(
            (image.rowsRepeatExactly ? kGroupBytes : kFilteredGroupBytes) / rawRowBytes_, 1,
            kMostGroupRows))),
        coder_(GroupCoder(image, groupRows_)) {
    s_.sink = &sink;
    // The zlib header: a 32 KiB window, no dictionary, the fastest level's hint.
    idat_.reserve(kIdatBytes + CodedCapacity(groupRows_));
    idat_ = {0x78, 0x01};
  }
  // libpng writes the header only; the level and filter it is given go unused.
  bool Start() { return WriteHeader(&s_, image_, 1, PNG_FILTER_NONE); }

  bool WriteRow(const std::uint8_t* row) override {
    coder_->Add(row);
    return ++pending_ < groupRows_ || FlushRows();
  }
  ParallelCoding* Coding() override { return this; }
  std::unique_ptr<RowCoder> MakeCoder(std::uint32_t rows) const override {
    return GroupCoder(image_, rows);
  }
  std::size_t CodedCapacity(std::uint32_t rows) const override {
    return GroupCapacity(image_, rows * rawRowBytes_);
  }
  std::uint32_t GroupRows() const override { return groupRows_; }
  bool WriteCoded(std::span<const std::uint8_t> group) override {
    return FlushRows() && Append(group);
  }

  bool Finish() override {
    if (!FlushRows()) return false;
    // The last block, empty (fixed codes, at once the end of block), and the sum.
    idat_.insert(idat_.end(),
                 {0x03, 0x00, static_cast<std::uint8_t>(adler_ >> 24),
                  static_cast<std::uint8_t>(adler_ >> 16), static_cast<std::uint8_t>(adler_ >> 8),
                  static_cast<std::uint8_t>(adler_)});
    return WriteChunk(*s_.sink, "IDAT", idat_.data(), idat_.size()) &&
           WriteChunk(*s_.sink, "IEND", nullptr, 0);
  }

 private:
  // Rows given to WriteRow go before any group coded apart.
  bool FlushRows() {
    if (pending_ == 0) return true;
    pending_ = 0;
    return Append(coder_->Close());
  }

  bool Append(std::span<const std::uint8_t> group) {
    std::uint32_t adler = 0, raw = 0;
    std::memcpy(&adler, group.data(), 4);
    std::memcpy(&raw, group.data() + 4, 4);
    if (raw == kNotCoded) return false;
    adler_ = adler32_combine(adler_, adler, static_cast<z_off_t>(raw));
    idat_.insert(idat_.end(), group.begin() + kGroupHead, group.end());
    if (idat_.size() < kIdatBytes) return true;
    const bool ok = WriteChunk(*s_.sink, "IDAT", idat_.data(), idat_.size());
    idat_.clear();
    return ok;
  }

  // A group holds about 64 KiB of rows: each costs a start of the coder, and a run builds
  // one group as one batch.
  static constexpr std::size_t kGroupBytes = 64u << 10;
  // ISA-L's groups twice that: the builders' own work runs faster in longer stretches
  // between them.
  static constexpr std::size_t kFilteredGroupBytes = 128u << 10;
  static constexpr std::size_t kMostGroupRows = 32;

  PngWrite s_;
  OutputImage image_;
  std::size_t rawRowBytes_;
  std::uint32_t groupRows_;
  std::unique_ptr<RowCoder> coder_;
  std::uint32_t pending_ = 0;
  std::vector<std::uint8_t> idat_;
  uLong adler_ = 1;  // of no bytes
};

}  // namespace

std::unique_ptr<ImageEncoder> CreatePngWith(platform::ByteSink& sink, const OutputImage& image,
                                            int level, int filter) {
  if (image.height > PNG_UINT_31_MAX) return nullptr;
  auto encoder = std::make_unique<PngEncoder>(sink);
  if (!encoder->Start(image, level, filter)) return nullptr;
  return encoder;
}

std::unique_ptr<ImageEncoder> CreatePng(platform::ByteSink& sink, const OutputImage& image) {
  if (image.height > PNG_UINT_31_MAX) return nullptr;
  auto encoder = std::make_unique<GroupedPngEncoder>(sink, image);
  if (!encoder->Start()) return nullptr;
  return encoder;
}

}  // namespace codecs::detail
