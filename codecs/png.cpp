// PNG through libpng, with ISA-L inflating the image data of 8- and 16-bit pictures that are
// not interlaced and deflating the pieces of the output on several threads. libpng reports
// errors by longjmp: every call that can fail sits in a small function of its own that sets
// the jump point and has no locals with destructors, and the callbacks hold none either, so
// no C++ frame is ever jumped over.
#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/internal.h"

namespace codecs::detail {

namespace {

// libpng keeps at most this much of any chunk it reads (text, ICC profiles).
constexpr png_alloc_size_t kChunkMemory = 8u << 20;

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Input* in = nullptr;
  bool truncated = false;
  bool sizeWarning = false;  // IHDR refused for its width or height
  std::array<char, 200> message{};
  // The last eight bytes libpng read in one piece: after the header, the length and type
  // of the first IDAT chunk, whose data is still unread.
  std::array<std::uint8_t, 8> chunkHead{};
};

void OnReadError(png_structp png, png_const_charp text) {
  auto* s = static_cast<PngRead*>(png_get_error_ptr(png));
  std::strncpy(s->message.data(), text, s->message.size() - 1);
  png_longjmp(png, 1);
}

void OnReadWarning(png_structp png, png_const_charp text) {
  auto* s = static_cast<PngRead*>(png_get_error_ptr(png));
  if (std::strstr(text, "IHDR") != nullptr &&
      (std::strstr(text, "width") != nullptr || std::strstr(text, "height") != nullptr))
    s->sizeWarning = true;
}

void OnRead(png_structp png, png_bytep data, size_t count) {
  auto* s = static_cast<PngRead*>(png_get_io_ptr(png));
  if (s->in->Read(data, count) != count) {
    s->truncated = true;
    png_error(png, "unexpected end of file");
  }
  if (count == s->chunkHead.size()) std::memcpy(s->chunkHead.data(), data, count);
}

std::uint32_t BigEndian32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// One row undone from its PNG filter in place, `prior` the row above (unfiltered, or
// zeros), bpp bytes a pixel. False for a filter PNG does not have.
bool Unfilter(std::uint8_t filter, std::uint8_t* x, const std::uint8_t* prior, std::size_t n,
              std::size_t bpp) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = bpp; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + x[i - bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + prior[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned left = i >= bpp ? x[i - bpp] : 0;
        x[i] = static_cast<std::uint8_t>(x[i] + ((left + prior[i]) >> 1));
      }
      return true;
    case 4: {
      const auto paeth = [](int a, int b, int c) {
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      };
      const std::size_t first = std::min(bpp, n);
      for (std::size_t i = 0; i < first; ++i)
        x[i] = static_cast<std::uint8_t>(x[i] + prior[i]);  // a = c = 0: b
      for (std::size_t i = first; i < n; ++i)
        x[i] = static_cast<std::uint8_t>(x[i] + paeth(x[i - bpp], prior[i], prior[i - bpp]));
      return true;
    }
    default:
      return false;
  }
}

bool ReadInfo(PngRead* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_info(s->png, s->info);
  return true;
}

bool StartRows(PngRead* s, bool unpack, int* passes) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  if (unpack) png_set_packing(s->png);
  *passes = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  return true;
}

bool ReadOneRow(PngRead* s, png_bytep row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_row(s->png, row, nullptr);
  return true;
}

// All passes of an interlaced picture into whole, rowBytes a row.
bool ReadAllPasses(PngRead* s, png_bytep whole, size_t rowBytes, png_uint_32 height, int passes) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(s->png, whole + y * rowBytes, nullptr);
  return true;
}

class PngDecoder final : public ImageDecoder {
 public:
  PngDecoder(std::unique_ptr<Input> in, Use use, std::uint64_t whole)
      : in_(std::move(in)), use_(use), wholeLimit_(whole) {
    s_.in = in_.get();
  }
  ~PngDecoder() override {
    if (s_.png != nullptr) png_destroy_read_struct(&s_.png, &s_.info, nullptr);
  }
  bool Open(std::string& problem);
  bool ReadRow(std::uint8_t* row) override;

 private:
  std::string Explain() const;
  // Rows of 8 or 16 bits that are not interlaced are inflated and unfiltered here, with a
  // faster inflater than libpng's; libpng has read everything up to the image data.
  bool StartOwnRows(int depth, int colour);
  bool ReadOwnRow(std::uint8_t* row);
  // The next bytes of the image data in `in`, across IDAT chunks; false with the problem
  // set where they end or break.
  bool FeedImageData();
  // A row of samples as libpng would give it, turned into the row ReadRow gives.
  void Deliver(const std::uint8_t* source, std::uint8_t* row) const;

  std::unique_ptr<Input> in_;
  Use use_;
  std::uint64_t wholeLimit_;
  PngRead s_;
  bool palette_ = false;
  bool interlaced_ = false;
  // Rows libpng gives as they are wanted (8-bit grey without a key, indices of a pattern):
  // read straight into the caller's row.
  bool direct_ = false;
  int passes_ = 1;
  std::uint32_t next_ = 0;
  std::size_t rowBytes_ = 0;
  std::array<std::uint8_t, 256> grey_{};  // palette entry -> grey level (depth)
  RowConverter convert_;
  std::vector<std::uint8_t> row_;    // one row as libpng gives it
  std::vector<std::uint8_t> whole_;  // an interlaced picture

  bool own_ = false;
  bool greyRamp_ = false;  // a depth image's palette whose grey levels are the indices
  std::unique_ptr<inflate_state> inflate_;
  std::uint32_t chunkLeft_ = 0;  // data bytes of the current IDAT chunk not yet fed
  std::uint32_t crc_ = 0;        // of the current IDAT chunk so far
  std::size_t bpp_ = 1;
  // The filter byte and a row, and the row above (unfiltered, at 1), by turns.
  std::vector<std::uint8_t> filtered_, prior_;
};

bool PngDecoder::StartOwnRows(int depth, int colour) {
  if (interlaced_ || (depth != 8 && depth != 16) ||
      std::memcmp(s_.chunkHead.data() + 4, "IDAT", 4) != 0)
    return false;
  const int channels = colour == PNG_COLOR_TYPE_PALETTE      ? 1
                       : colour == PNG_COLOR_TYPE_GRAY       ? 1
                       : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : colour == PNG_COLOR_TYPE_RGB        ? 3
                                                             : 4;
  bpp_ = static_cast<std::size_t>(channels * depth / 8);
  inflate_ = std::make_unique<inflate_state>();
  isal_inflate_init(inflate_.get());
  inflate_->crc_flag = ISAL_ZLIB;
  chunkLeft_ = BigEndian32(s_.chunkHead.data());
  crc_ = static_cast<std::uint32_t>(crc32(0, s_.chunkHead.data() + 4, 4));
  filtered_.assign(rowBytes_ + 1, 0);
  prior_.assign(rowBytes_ + 1, 0);
  own_ = true;
  return true;
}

bool PngDecoder::FeedImageData() {
  while (chunkLeft_ == 0) {
    // The chunk's checksum, then the next chunk: image data goes on only in IDAT.
    std::array<std::uint8_t, 12> tail{};
    if (in_->Read(tail.data(), tail.size()) != tail.size()) {
      problem_ = in_->Failed() ? kReadError : ": unvollständige PNG-Datei!";
      return false;
    }
    if (BigEndian32(tail.data()) != crc_) {
      problem_ = ": beschädigte PNG-Datei (Prüfsumme falsch)!";
      return false;
    }
    if (std::memcmp(tail.data() + 8, "IDAT", 4) != 0) {
      problem_ = ": unvollständige PNG-Datei (Bilddaten fehlen)!";
      return false;
    }
    chunkLeft_ = BigEndian32(tail.data() + 4);
    crc_ = static_cast<std::uint32_t>(crc32(0, tail.data() + 8, 4));
  }
  const std::size_t visible = in_->Peek(std::min<std::size_t>(chunkLeft_, 1 << 16));
  if (visible == 0) {
    problem_ = in_->Failed() ? kReadError : ": unvollständige PNG-Datei!";
    return false;
  }
  inflate_->next_in = const_cast<std::uint8_t*>(in_->Peeked());
  inflate_->avail_in = static_cast<std::uint32_t>(visible);
  return true;
}

bool PngDecoder::ReadOwnRow(std::uint8_t* row) {
  inflate_state& z = *inflate_;
  z.next_out = filtered_.data();
  z.avail_out = static_cast<std::uint32_t>(filtered_.size());
  while (z.avail_out > 0) {
    // Once its input is done the stream may still hold decoded bytes; once they are out
    // too, the rows are missing.
    const bool inputDone =
        z.block_state == ISAL_BLOCK_INPUT_DONE || z.block_state == ISAL_BLOCK_FINISH;
    if (!inputDone && z.avail_in == 0 && !FeedImageData()) return false;
    const std::uint8_t* const from = z.next_in;
    const std::uint32_t room = z.avail_out;
    const int result = isal_inflate(&z);
    // The bytes it took count into the chunk's checksum and leave the input.
    const auto used = static_cast<std::uint32_t>(z.next_in - from);
    crc_ = static_cast<std::uint32_t>(crc32(crc_, from, used));
    in_->Take(used);
    chunkLeft_ -= used;
    if (result != ISAL_DECOMP_OK) {
      problem_ = ": beschädigte PNG-Datei (komprimierte Daten fehlerhaft)!";
      return false;
    }
    if (inputDone && z.avail_out == room) {
      problem_ = ": unvollständige PNG-Datei (Bilddaten fehlen)!";
      return false;
    }
    // What is left in view belongs to the chunk and is fed again with the next call.
    z.avail_in = 0;
  }
  std::uint8_t* const x = filtered_.data() + 1;
  if (!Unfilter(filtered_[0], x, prior_.data() + 1, rowBytes_, bpp_)) {
    problem_ = ": beschädigte PNG-Datei!";
    return false;
  }
  filtered_.swap(prior_);  // x stays valid: a swap moves no bytes
  Deliver(x, row);
  ++next_;
  return true;
}

void PngDecoder::Deliver(const std::uint8_t* source, std::uint8_t* row) const {
  const std::uint32_t width = info_.width;
  if (direct_ || (palette_ && greyRamp_)) {
    std::memcpy(row, source, width);
  } else if (!palette_) {
    convert_.ConvertBytes(width, source, row);
  } else if (use_ == Use::kDepth) {
    for (std::uint32_t x = 0; x < width; ++x) row[x] = grey_[source[x]];
  } else {
    std::memcpy(row, source, width);
  }
}

std::string PngDecoder::Explain() const {
  if (in_->Failed()) return kReadError;
  if (s_.truncated) return ": unvollständige PNG-Datei!";
  if (s_.sizeWarning) return kBadSize;
  const char* text = s_.message.data();
  if (std::strstr(text, "CRC") != nullptr) return ": beschädigte PNG-Datei (Prüfsumme falsch)!";
  if (std::strstr(text, "Out of memory") != nullptr || std::strstr(text, "memory") != nullptr)
    return kNoMemory;
  if (std::strstr(text, "Not enough image data") != nullptr)
    return ": unvollständige PNG-Datei (Bilddaten fehlen)!";
  // zlib's own words and libpng's about the compressed stream
  for (const char* word : {"invalid", "incorrect", "ecompress", "zlib", "stream", "IDAT"})
    if (std::strstr(text, word) != nullptr)
      return ": beschädigte PNG-Datei (komprimierte Daten fehlerhaft)!";
  return ": beschädigte PNG-Datei!";
}

bool PngDecoder::Open(std::string& problem) {
  s_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s_, OnReadError, OnReadWarning);
  if (s_.png != nullptr) s_.info = png_create_info_struct(s_.png);
  if (s_.info == nullptr) {
    problem = kNoMemory;
    return false;
  }
  png_set_read_fn(s_.png, &s_, OnRead);
  // Wider than any picture this program handles is refused in IHDR; any height is fine,
  // since rows are read one at a time.
  png_set_user_limits(s_.png, kMaxWidth, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(s_.png, kChunkMemory);
  png_set_chunk_cache_max(s_.png, 1000);
  if (!ReadInfo(&s_)) {
    problem = Explain();
    return false;
  }
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s_.png, s_.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  info_.format = Format::kPng;
  info_.width = width;
  info_.height = height;
  if (width == 0 || height == 0 || width > kMaxWidth) {
    problem = kBadSize;
    return false;
  }
  interlaced_ = interlace != PNG_INTERLACE_NONE;
  if (interlaced_ && std::uint64_t{width} * height > wholeLimit_) {
    problem = TooBigWhole(wholeLimit_);
    return false;
  }

  png_bytep alpha = nullptr;
  int alphas = 0;
  png_color_16p key = nullptr;
  const bool trns = png_get_valid(s_.png, s_.info, PNG_INFO_tRNS) != 0 &&
                    png_get_tRNS(s_.png, s_.info, &alpha, &alphas, &key) != 0;
  palette_ = colour == PNG_COLOR_TYPE_PALETTE;
  if (palette_) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(s_.png, s_.info, &entries, &count);
    info_.kind = PixelKind::kIndexed;
    for (int k = 0; k < count && k < 256; ++k) {
      const auto i = static_cast<std::size_t>(k);
      const std::uint32_t a = trns && k < alphas ? alpha[k] : 255;
      const png_color c = entries[k];
      grey_[i] = static_cast<std::uint8_t>(DivRound(MeanGrey(c.red, c.green, c.blue) * a, 255));
      if (use_ == Use::kPattern) {
        info_.palette[i] = Rgb8{static_cast<std::uint8_t>(DivRound(c.red * a, 255)),
                                static_cast<std::uint8_t>(DivRound(c.green * a, 255)),
                                static_cast<std::uint8_t>(DivRound(c.blue * a, 255))};
      }
    }
  } else {
    Samples samples;
    samples.maxval = (1u << depth) - 1;
    switch (colour) {
      case PNG_COLOR_TYPE_GRAY:
        samples.channels = 1;
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        samples.channels = 2;
        break;
      case PNG_COLOR_TYPE_RGB:
        samples.channels = 3;
        break;
      default:
        samples.channels = 4;
        break;
    }
    if (trns && key != nullptr && (samples.channels == 1 || samples.channels == 3)) {
      samples.hasKey = true;
      samples.key = samples.channels == 1
                        ? std::array<std::uint16_t, 3>{key->gray, 0, 0}
                        : std::array<std::uint16_t, 3>{key->red, key->green, key->blue};
    }
    convert_.Start(samples, use_, info_);
    direct_ = samples.channels == 1 && depth == 8 && !samples.hasKey;
  }
  if (palette_ && use_ == Use::kPattern && depth == 8) direct_ = true;
  greyRamp_ = palette_ && use_ == Use::kDepth && depth == 8 && IsGreyRamp(grey_);
  if (interlaced_) direct_ = false;
  if (!StartRows(&s_, depth < 8, &passes_)) {
    problem = Explain();
    return false;
  }
  rowBytes_ = png_get_rowbytes(s_.png, s_.info);
  if (StartOwnRows(depth, colour)) return true;
  if (interlaced_) {
    whole_.resize(rowBytes_ * height);
  } else {
    row_.resize(rowBytes_);
  }
  return true;
}

bool PngDecoder::ReadRow(std::uint8_t* row) {
  if (next_ >= info_.height) {
    problem_ = ": beschädigte PNG-Datei (mehr Zeilen verlangt als vorhanden)!";
    return false;
  }
  if (own_) return ReadOwnRow(row);
  const std::uint8_t* source = nullptr;
  if (direct_) {
    if (!ReadOneRow(&s_, row)) {
      problem_ = Explain();
      return false;
    }
    ++next_;
    return true;
  }
  if (interlaced_) {
    if (next_ == 0 && !ReadAllPasses(&s_, whole_.data(), rowBytes_, info_.height, passes_)) {
      problem_ = Explain();
      return false;
    }
    source = whole_.data() + next_ * rowBytes_;
  } else {
    if (!ReadOneRow(&s_, row_.data())) {
      problem_ = Explain();
      return false;
    }
    source = row_.data();
  }
  ++next_;
  Deliver(source, row);
  return true;
}

// --- writing ---

// Measured with bench_codecs (a 2000x1000 stereogram): libpng's default, level 6, takes
// 20.6 ms for 97.9 kB indexed; level 3 without filters 6.4 ms for 110.6 kB, and palette
// indices are no quantities a filter could predict. RGB rows: the default (level 6, all
// filters) 109 ms for 116.8 kB; level 6 with SUB alone 64 ms for 126.6 kB, while level 3
// grows the file by half.
constexpr int kIndexedLevel = 3;
constexpr int kRgbLevel = 6;
constexpr int kIndexedFilter = PNG_FILTER_NONE;
constexpr int kRgbFilter = PNG_FILTER_SUB;
// On several threads (bench_codecs, a 3000x3000 stereogram, 15 threads): indexed rows
// stay at level 3 without filters (10.7 ms, 504 kB; level 1 the same size); RGB rows at
// level 3 with UP took 25.6 ms for 1.11 MB, against 39-56 ms and 1.09-1.10 MB at level 6.
constexpr int kParallelIndexedLevel = 3;
constexpr int kParallelRgbLevel = 3;
constexpr int kParallelIndexedFilter = PNG_FILTER_NONE;
constexpr int kParallelRgbFilter = PNG_FILTER_UP;

struct PngWrite {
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
  return true;
}

std::array<png_color, 256> PngPalette(const OutputImage& image) {
  std::array<png_color, 256> palette{};
  for (std::size_t k = 0; k < palette.size(); ++k)
    palette[k] = png_color{image.palette[k].r, image.palette[k].g, image.palette[k].b};
  return palette;
}

bool WriteHeader(PngWrite* s, png_uint_32 width, png_uint_32 height, const png_color* palette,
                 int level, int filter) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_IHDR(s->png, s->info, width, height, 8,
               palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(s->png, s->info, palette, 256);
  png_set_compression_level(s->png, level);
  png_set_filter(s->png, PNG_FILTER_TYPE_BASE, filter);
  png_write_info(s->png, s->info);
  return true;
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
  ~PngEncoder() override {
    if (s_.png != nullptr) png_destroy_write_struct(&s_.png, &s_.info);
  }
  bool Start(const OutputImage& image, int level, int filter) {
    if (!CreateWrite(&s_)) return false;
    const std::array<png_color, 256> palette = PngPalette(image);
    const bool indexed = image.kind == PixelKind::kIndexed;
    return WriteHeader(&s_, image.width, image.height, indexed ? palette.data() : nullptr, level,
                       filter);
  }
  bool WriteRow(const std::uint8_t* row) override { return WriteOneRow(&s_, row); }
  bool Finish() override { return WriteEnd(&s_); }

 private:
  PngWrite s_;
};

// --- writing on several threads ---

// The picture data as one zlib stream cut into chunks of the raw bytes (filter byte and
// row, rows running on across chunks). Each chunk is deflated on a thread of its own with
// the 32 KiB before it as dictionary and ends on a byte boundary (a sync flush, the last
// the end of the stream), so the pieces joined in order are one stream; their Adler-32
// sums combine. ISA-L deflates: on a 3000x3000 stereogram of hills its level 1 took
// 11.6 ms for 1.32 MB, zlib's level 3 44 ms for 1.29 MB.
// The chunks go out in order as IDAT chunks through libpng.
constexpr std::size_t kChunkBytes = 128u << 10;
constexpr std::size_t kWindow = 32u << 10;

bool WriteInfo(PngWrite* s, png_uint_32 width, png_uint_32 height, const png_color* palette) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_IHDR(s->png, s->info, width, height, 8,
               palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(s->png, s->info, palette, 256);
  png_write_info(s->png, s->info);
  return true;
}

// One IDAT chunk of up to three pieces (the zlib header, the data, the Adler-32 sum).
bool WriteIdat(PngWrite* s, const png_byte* head, size_t headBytes, const png_byte* data,
               size_t dataBytes, const png_byte* tail, size_t tailBytes) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  static constexpr png_byte kIdat[5] = "IDAT";
  png_write_chunk_start(s->png, kIdat, static_cast<png_uint_32>(headBytes + dataBytes + tailBytes));
  if (headBytes != 0) png_write_chunk_data(s->png, head, headBytes);
  png_write_chunk_data(s->png, data, dataBytes);
  if (tailBytes != 0) png_write_chunk_data(s->png, tail, tailBytes);
  png_write_chunk_end(s->png);
  return true;
}

bool WriteIend(PngWrite* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  static constexpr png_byte kIend[5] = "IEND";
  png_write_chunk(s->png, kIend, nullptr, 0);
  png_write_flush(s->png);
  return true;
}

class ParallelPngEncoder final : public ImageEncoder {
 public:
  ParallelPngEncoder(platform::ByteSink& sink, const OutputImage& image, int level, int filter,
                     unsigned threads)
      : image_(image),
        level_(level),
        bpp_(image.kind == PixelKind::kRgb ? 3 : 1),
        rowBytes_(std::size_t{image.width} * bpp_),
        filter_(filter == PNG_FILTER_UP          ? 2
                : (filter & PNG_FILTER_SUB) != 0 ? 1
                                                 : 0),
        previous_(filter_ == 2 ? rowBytes_ : 0, 0),
        slots_(2 * std::size_t{threads}) {
    s_.sink = &sink;
    // Room for stored blocks of bytes that do not compress, their headers and the flush.
    const std::size_t bound = kChunkBytes + kChunkBytes / 8 + 4096;
    for (Slot& slot : slots_) {
      slot.in.resize(kChunkBytes);
      slot.dictionary.resize(kWindow);
      slot.out.resize(bound);
    }
    for (unsigned k = 0; k < threads; ++k) workers_.emplace_back([this] { Work(); });
  }
  ~ParallelPngEncoder() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
    if (s_.png != nullptr) png_destroy_write_struct(&s_.png, &s_.info);
  }

  bool Start() {
    if (!CreateWrite(&s_)) return false;
    const std::array<png_color, 256> palette = PngPalette(image_);
    const bool indexed = image_.kind == PixelKind::kIndexed;
    return WriteInfo(&s_, image_.width, image_.height, indexed ? palette.data() : nullptr);
  }

  bool WriteRow(const std::uint8_t* row) override {
    if (failed_) return false;
    const auto filterByte = static_cast<std::uint8_t>(filter_);
    if (!Put(&filterByte, 1)) return false;
    if (filter_ == 0) return Put(row, rowBytes_);
    // The filtered row goes in pieces through a small buffer on the stack.
    std::array<std::uint8_t, 4096> piece{};
    for (std::size_t at = 0; at < rowBytes_; at += piece.size()) {
      const std::size_t n = std::min(piece.size(), rowBytes_ - at);
      if (filter_ == 1) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t x = at + i;
          piece[i] = static_cast<std::uint8_t>(row[x] - (x >= bpp_ ? row[x - bpp_] : 0));
        }
      } else {
        for (std::size_t i = 0; i < n; ++i)
          piece[i] = static_cast<std::uint8_t>(row[at + i] - previous_[at + i]);
      }
      if (!Put(piece.data(), n)) return false;
    }
    if (filter_ == 2) std::memcpy(previous_.data(), row, rowBytes_);
    return true;
  }

  bool Finish() override {
    if (failed_) return false;
    Submit(true);
    while (written_ < submitted_)
      if (!WriteOldest()) return false;
    return WriteIend(&s_);
  }

 private:
  enum class State { kFree, kFilled, kDone };
  struct Slot {
    std::vector<std::uint8_t> in, dictionary, out;
    std::size_t inBytes = 0, dictionaryBytes = 0, outBytes = 0;
    bool last = false, ok = false;
    uLong adler = 0;
    State state = State::kFree;
  };

  Slot& Current() { return slots_[submitted_ % slots_.size()]; }
  bool IsFree(const Slot& slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot.state == State::kFree;
  }

  // Appends raw bytes to the chunk being gathered, handing full chunks on.
  bool Put(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
      Slot* slot = &Current();
      if (slot->inBytes == kChunkBytes) {
        Submit(false);
        // The next slot is free once the chunk it held is written.
        while (!IsFree(Current()))
          if (!WriteOldest()) return false;
        slot = &Current();
        slot->inBytes = 0;
      }
      const std::size_t n = std::min(count, kChunkBytes - slot->inBytes);
      std::memcpy(slot->in.data() + slot->inBytes, data, n);
      slot->inBytes += n;
      data += n;
      count -= n;
    }
    return true;
  }

  void Submit(bool last) {
    Slot& slot = Current();
    slot.last = last;
    slot.dictionaryBytes = 0;
    if (submitted_ > 0) {
      // The previous chunk is still held: its slot is not filled again before this one.
      const Slot& before = slots_[(submitted_ - 1) % slots_.size()];
      slot.dictionaryBytes = std::min(kWindow, before.inBytes);
      std::memcpy(slot.dictionary.data(), before.in.data() + before.inBytes - slot.dictionaryBytes,
                  slot.dictionaryBytes);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.state = State::kFilled;
      queue_.push_back(submitted_);
    }
    ++submitted_;
    work_.notify_one();
  }

  // Waits for the oldest chunk not yet written and writes it.
  bool WriteOldest() {
    Slot& slot = slots_[written_ % slots_.size()];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return slot.state == State::kDone; });
    }
    const bool first = written_ == 0;
    adler_ = first ? slot.adler
                   : adler32_combine(adler_, slot.adler, static_cast<z_off_t>(slot.inBytes));
    // The zlib header: deflate with a 32 KiB window, the level's hint, no dictionary.
    const int level = level_ < 0 ? 6 : level_;
    const int hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    std::array<png_byte, 2> head = {0x78, static_cast<png_byte>(hint << 6)};
    head[1] = static_cast<png_byte>(head[1] + 31 - (head[0] * 256 + head[1]) % 31);
    const std::array<png_byte, 4> tail = {
        static_cast<png_byte>(adler_ >> 24), static_cast<png_byte>(adler_ >> 16),
        static_cast<png_byte>(adler_ >> 8), static_cast<png_byte>(adler_)};
    const bool ok = slot.ok && WriteIdat(&s_, head.data(), first ? 2 : 0, slot.out.data(),
                                         slot.outBytes, tail.data(), slot.last ? 4 : 0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.state = State::kFree;
    }
    ++written_;
    if (!ok) failed_ = true;
    return ok;
  }

  void Work() {
    // ISA-L's deflate, level 1 to 3 from zlib's 1 to 9, each thread with its own state.
    const int level = level_ <= 3 ? 1 : level_ <= 5 ? 2 : 3;
    const std::size_t room = level == 1   ? ISAL_DEF_LVL1_DEFAULT
                             : level == 2 ? ISAL_DEF_LVL2_DEFAULT
                                          : ISAL_DEF_LVL3_DEFAULT;
    const auto z = std::make_unique<isal_zstream>();
    std::vector<std::uint8_t> levelBuffer(room);
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) break;
        index = queue_.front();
        queue_.erase(queue_.begin());
      }
      Slot& slot = slots_[index % slots_.size()];
      slot.ok = Deflate(*z, level, levelBuffer, slot);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.state = State::kDone;
      }
      done_.notify_all();
    }
  }

  static bool Deflate(isal_zstream& z, int level, std::vector<std::uint8_t>& levelBuffer,
                      Slot& slot) {
    isal_deflate_init(&z);
    z.level = static_cast<std::uint32_t>(level);
    z.level_buf = levelBuffer.data();
    z.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
    z.gzip_flag = IGZIP_DEFLATE;  // the zlib framing is written around the pieces
    if (slot.dictionaryBytes != 0 &&
        isal_deflate_set_dict(&z, slot.dictionary.data(),
                              static_cast<std::uint32_t>(slot.dictionaryBytes)) != COMP_OK)
      return false;
    z.next_in = slot.in.data();
    z.avail_in = static_cast<std::uint32_t>(slot.inBytes);
    z.next_out = slot.out.data();
    z.avail_out = static_cast<std::uint32_t>(slot.out.size());
    z.end_of_stream = slot.last ? 1 : 0;
    z.flush = slot.last ? NO_FLUSH : SYNC_FLUSH;
    const int r = isal_deflate(&z);
    slot.outBytes = slot.out.size() - z.avail_out;
    slot.adler = adler32(adler32(0, nullptr, 0), slot.in.data(), static_cast<uInt>(slot.inBytes));
    // Done: all taken, and the stream ended or flushed to a byte boundary.
    return r == COMP_OK && z.avail_in == 0 &&
           (slot.last ? z.internal_state.state == ZSTATE_END
                      : z.internal_state.state == ZSTATE_NEW_HDR);
  }

  PngWrite s_;
  OutputImage image_;
  int level_;
  std::size_t bpp_, rowBytes_;
  int filter_;  // 0 none, 1 sub, 2 up
  std::vector<std::uint8_t> previous_;
  std::vector<Slot> slots_;
  std::size_t submitted_ = 0, written_ = 0;
  uLong adler_ = 0;
  bool failed_ = false;

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::vector<std::size_t> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenPng(std::unique_ptr<Input> in, Use use, std::uint64_t whole,
                                      std::string& problem) {
  auto decoder = std::make_unique<PngDecoder>(std::move(in), use, whole);
  if (!decoder->Open(problem)) return nullptr;
  return decoder;
}

std::unique_ptr<ImageEncoder> CreatePngWith(platform::ByteSink& sink, const OutputImage& image,
                                            int level, int filter) {
  if (image.height > PNG_UINT_31_MAX) return nullptr;
  if (image.threads > 1) {
    auto encoder = std::make_unique<ParallelPngEncoder>(sink, image, level, filter, image.threads);
    if (!encoder->Start()) return nullptr;
    return encoder;
  }
  auto encoder = std::make_unique<PngEncoder>(sink);
  if (!encoder->Start(image, level, filter)) return nullptr;
  return encoder;
}

std::unique_ptr<ImageEncoder> CreatePng(platform::ByteSink& sink, const OutputImage& image) {
  const bool indexed = image.kind == PixelKind::kIndexed;
  if (image.threads > 1) {
    return CreatePngWith(sink, image, indexed ? kParallelIndexedLevel : kParallelRgbLevel,
                         indexed ? kParallelIndexedFilter : kParallelRgbFilter);
  }
  return CreatePngWith(sink, image, indexed ? kIndexedLevel : kRgbLevel,
                       indexed ? kIndexedFilter : kRgbFilter);
}

}  // namespace codecs::detail
