// PNG input: libpng reads the header of every file, and the image data of pictures of 1, 2 or
// 4 bits and of interlaced ones; the image data of the others are read in png_image_data.cpp.
// libpng reports errors by longjmp: every call that can fail sits in a small function of its
// own that sets the jump point and has no locals with destructors, and the callbacks hold none
// either, so no C++ frame is ever jumped over. What went wrong is known from where it
// happened: the read callback knows where the file ended, the chunk walk which CRC was wrong
// and which chunk was being read, the allocator which allocation failed.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/png_read.h"

namespace codecs::detail::png {

namespace {

// libpng keeps at most this much of any chunk it reads.
constexpr png_alloc_size_t kChunkMemory = 8u << 20;

struct PngRead {
  explicit PngRead(Input& input) : in(&input), walk(input.Size()) {}
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
  ~PngRead() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
  }

  png_structp png = nullptr;
  png_infop info = nullptr;
  Input* in;
  ChunkWalk walk;
  bool truncated = false;
  bool noMemory = false;
  bool rows = false;         // past the header, reading the image data
  bool ending = false;       // past the image data, reading up to IEND
  bool dataWarning = false;  // a fault in the image data that libpng would let pass
};

PngRead* StateOf(png_structp png) {
  return static_cast<PngRead*>(png_get_error_ptr(png));
}

void OnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp) {
  // libpng warns of some faults of the image data and goes on (a wrong Adler-32, data past
  // the stream's end); here they are faults. Warnings about other chunks are let pass.
  PngRead* s = StateOf(png);
  if (s->rows && s->walk.Chunk() == kIdat) {
    s->dataWarning = true;
    png_longjmp(png, 1);
  }
}

void OnRead(png_structp png, png_bytep data, size_t count) {
  PngRead* s = StateOf(png);
  const std::size_t got = s->in->Read(data, count);
  if (!s->walk.Pass(data, got)) png_longjmp(png, 1);
  if (got != count) {
    s->truncated = true;
    png_longjmp(png, 1);
  }
}

png_voidp OnMalloc(png_structp png, png_alloc_size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) static_cast<PngRead*>(png_get_mem_ptr(png))->noMemory = true;
  return memory;
}

void OnFree(png_structp, png_voidp memory) {
  std::free(memory);
}

std::string Kind(const PngRead& s) {
  if (s.in->Failed()) return kReadError;
  if (s.walk.CrcWrong()) return kCrcWrong;
  if (s.truncated) return kTruncated;
  if (s.noMemory) return kNoMemory;
  if (s.dataWarning) return kBadData;
  if (s.walk.HasIhdr()) {
    const std::uint32_t width = s.walk.Width(), height = s.walk.Height();
    if (width == 0 || width > kMaxWidth || height == 0 || height > PNG_UINT_31_MAX) return kBadSize;
  }
  const bool inImageData = s.walk.Chunk() == kIdat;
  if (s.ending) return inImageData ? kBadData : kDamaged;
  if (s.rows) return inImageData ? kBadData : kDataMissing;
  // IEND before any image data.
  return s.walk.Chunk() == kIend ? kDataMissing : kDamaged;
}

std::string Explain(PngRead& s) {
  const std::string kind = Kind(s);
  return kind == kBadData && CrcWrongAtChunkEnd(*s.in, s.walk) ? kCrcWrong : kind;
}

bool ReadInfo(PngRead* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_info(s->png, s->info);
  return true;
}

bool StartRows(PngRead* s, bool unpack) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  if (unpack) png_set_packing(s->png);
  png_read_update_info(s->png, s->info);
  return true;
}

bool ReadOneRow(PngRead* s, png_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_row(s->png, row, nullptr);
  return true;
}

bool ReadEnd(PngRead* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  s->ending = true;
  png_read_end(s->png, nullptr);
  return true;
}

// The bytes of the image data, filter bytes included: of each pass of an interlaced picture.
std::uint64_t ImageDataBytes(std::uint32_t width, std::uint32_t height, unsigned pixelBits,
                             bool interlaced) {
  const auto rowBytes = [pixelBits](std::uint64_t columns) {
    return 1 + (columns * pixelBits + 7) / 8;
  };
  if (!interlaced) return height * rowBytes(width);
  std::uint64_t bytes = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const std::uint64_t columns = PNG_PASS_COLS(std::uint64_t{width}, pass);
    if (columns > 0) bytes += PNG_PASS_ROWS(std::uint64_t{height}, pass) * rowBytes(columns);
  }
  return bytes;
}

// Pictures of 1, 2 or 4 bits row by row; interlaced pictures whole, their passes kept as they
// come (so memory grows with the data that arrive) and each row put together from them.
class LibpngDecoder final : public SampleDecoder {
 public:
  LibpngDecoder(std::unique_ptr<Input> in, std::unique_ptr<PngRead> s, Header header,
                bool interlaced);

 private:
  const std::uint8_t* NextSamples() override;
  bool ReadPasses();
  void GatherRow(std::uint32_t y, std::uint8_t* out) const;
  bool Fail() {
    problem_ = Explain(*s_);
    failed_ = true;
    return false;
  }

  std::unique_ptr<Input> in_;
  std::unique_ptr<PngRead> s_;
  bool interlaced_;
  bool failed_ = false;
  std::uint32_t next_ = 0;
  std::size_t pixelBytes_ = 1;
  std::vector<std::uint8_t> row_;  // one row as libpng gives it, the full width
  std::vector<std::uint8_t> passes_;
  std::array<std::size_t, 7> passAt_{};  // where each pass begins in passes_
};

LibpngDecoder::LibpngDecoder(std::unique_ptr<Input> in, std::unique_ptr<PngRead> s, Header header,
                             bool interlaced)
    : SampleDecoder(std::move(header.delivery)),
      in_(std::move(in)),
      s_(std::move(s)),
      interlaced_(interlaced) {
  info_ = header.info;
  row_.resize(png_get_rowbytes(s_->png, s_->info));
  pixelBytes_ = row_.size() / info_.width;
  s_->rows = true;
}

bool LibpngDecoder::ReadPasses() {
  // A seekable file has been found long enough to hold them: room for all passes at once
  // (they hold every pixel once), taken up page by page as they are written. From a pipe
  // they grow as they come.
  if (s_->walk.FileLeft() >= 0)
    passes_.reserve(std::size_t{info_.width} * info_.height * pixelBytes_);
  for (int pass = 0; pass < 7; ++pass) {
    passAt_[static_cast<std::size_t>(pass)] = passes_.size();
    const std::uint32_t columns = PNG_PASS_COLS(info_.width, pass);
    const std::uint32_t rows = PNG_PASS_ROWS(info_.height, pass);
    if (columns == 0) continue;  // libpng skips the pass
    const std::size_t bytes = columns * pixelBytes_;
    for (std::uint32_t y = 0; y < rows; ++y) {
      if (!ReadOneRow(s_.get(), row_.data())) return false;
      passes_.insert(passes_.end(), row_.begin(),
                     row_.begin() + static_cast<std::ptrdiff_t>(bytes));
    }
  }
  return ReadEnd(s_.get());
}

void LibpngDecoder::GatherRow(std::uint32_t y, std::uint8_t* out) const {
  for (int pass = 0; pass < 7; ++pass) {
    const std::uint32_t first = PNG_PASS_START_ROW(pass), shift = PNG_PASS_ROW_SHIFT(pass);
    const std::uint32_t columns = PNG_PASS_COLS(info_.width, pass);
    if (columns == 0 || y < first || ((y - first) & ((1u << shift) - 1)) != 0) continue;
    const std::size_t bytes = columns * pixelBytes_;
    const std::uint8_t* from =
        passes_.data() + passAt_[static_cast<std::size_t>(pass)] + ((y - first) >> shift) * bytes;
    const std::uint32_t column = PNG_PASS_START_COL(pass), step = 1u << PNG_PASS_COL_SHIFT(pass);
    for (std::uint32_t i = 0; i < columns; ++i)
      std::memcpy(out + (column + i * step) * pixelBytes_, from + i * pixelBytes_, pixelBytes_);
  }
}

const std::uint8_t* LibpngDecoder::NextSamples() {
  if (failed_) return nullptr;
  if (next_ >= info_.height) {
    problem_ = kTooManyRows;
    return nullptr;
  }
  if (interlaced_) {
    if (next_ == 0 && !ReadPasses()) {
      Fail();
      return nullptr;
    }
    GatherRow(next_, row_.data());
  } else if (!ReadOneRow(s_.get(), row_.data()) ||
             (next_ + 1 == info_.height && !ReadEnd(s_.get()))) {
    Fail();
    return nullptr;
  }
  ++next_;
  return row_.data();
}

// The header up to the first image data, and what it says.
bool ReadHeader(PngRead& s, Use use, std::uint64_t whole, Header& header, bool& interlaced,
                std::string& problem) {
  s.png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning, &s, OnMalloc, OnFree);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) {
    problem = kNoMemory;
    return false;
  }
  png_set_read_fn(s.png, &s, OnRead);
  // Wider than any picture this program handles is refused in IHDR; any height is fine,
  // since rows are read one at a time.
  png_set_user_limits(s.png, kMaxWidth, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(s.png, kChunkMemory);
  png_set_chunk_cache_max(s.png, 1000);
  // The walk checks every CRC; chunks this reader does not use are passed over unread
  // (libpng would otherwise take a text chunk's claimed length in memory, zeroed, first).
  png_set_crc_action(s.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  if (!ReadInfo(&s)) {
    problem = Explain(s);
    return false;
  }
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  PictureInfo& info = header.info;
  info.format = Format::kPng;
  info.width = width;
  info.height = height;
  if (width == 0 || height == 0 || width > kMaxWidth) {
    problem = kBadSize;
    return false;
  }
  interlaced = interlace != PNG_INTERLACE_NONE;
  if (interlaced && std::uint64_t{width} * height > whole) {
    problem = TooBigWhole(whole);
    return false;
  }
  header.depth = depth;
  header.channels = png_get_channels(s.png, s.info);
  // A seekable file far too short for the image data of a picture held whole is refused
  // before any of it is read.
  const std::int64_t left = s.walk.FileLeft();
  const auto pixelBits = static_cast<unsigned>(header.channels * depth);
  if (interlaced && left >= 0 &&
      ImageDataBytes(width, height, pixelBits, interlaced) >
          kMaxInflateRatio * static_cast<std::uint64_t>(left) + 1024) {
    problem = kDataMissing;
    return false;
  }

  png_bytep alpha = nullptr;
  int alphas = 0;
  png_color_16p key = nullptr;
  const bool trns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0 &&
                    png_get_tRNS(s.png, s.info, &alpha, &alphas, &key) != 0;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(s.png, s.info, &entries, &count);
    info.kind = PixelKind::kIndexed;
    std::array<std::uint8_t, 256> grey{};
    for (int k = 0; k < count && k < 256; ++k) {
      const auto i = static_cast<std::size_t>(k);
      const std::uint32_t a = trns && k < alphas ? alpha[k] : 255;
      const png_color c = entries[k];
      grey[i] = static_cast<std::uint8_t>(DivRound(MeanGrey(c.red, c.green, c.blue) * a, 255));
      if (use == Use::kPattern) {
        info.palette[i] = Rgb8{static_cast<std::uint8_t>(DivRound(c.red * a, 255)),
                               static_cast<std::uint8_t>(DivRound(c.green * a, 255)),
                               static_cast<std::uint8_t>(DivRound(c.blue * a, 255))};
      }
    }
    header.delivery.StartPalette(use, width, grey);
  } else {
    Samples samples;
    samples.maxval = (1u << depth) - 1;
    samples.channels = header.channels;
    if (trns && key != nullptr && (samples.channels == 1 || samples.channels == 3)) {
      samples.hasKey = true;
      samples.key = samples.channels == 1
                        ? std::array<std::uint16_t, 3>{key->gray, 0, 0}
                        : std::array<std::uint16_t, 3>{key->red, key->green, key->blue};
    }
    header.delivery.StartSamples(use, width, samples, info);
  }
  return true;
}

}  // namespace

}  // namespace codecs::detail::png

namespace codecs::detail {

std::unique_ptr<ImageDecoder> OpenPng(std::unique_ptr<Input> in, Use use, std::uint64_t whole,
                                      std::string& problem) {
  auto s = std::make_unique<png::PngRead>(*in);
  png::Header header;
  bool interlaced = false;
  if (!png::ReadHeader(*s, use, whole, header, interlaced, problem)) return nullptr;
  if (!interlaced && header.depth >= 8) return png::ReadImageData(std::move(in), s->walk, header);
  if (!png::StartRows(s.get(), header.depth < 8)) {
    problem = png::Explain(*s);
    return nullptr;
  }
  return std::make_unique<png::LibpngDecoder>(std::move(in), std::move(s), header, interlaced);
}

}  // namespace codecs::detail
