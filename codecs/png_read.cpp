// PNG input through libpng, with ISA-L inflating the image data of 8- and 16-bit pictures
// that are not interlaced. libpng reports errors by longjmp: every call that can fail sits in a
// small function of its own that sets the jump point and has no locals with destructors, and the
// callbacks hold none either, so no C++ frame is ever jumped over.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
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

// The Paeth predictor, the one of a (left), b (above) and c (above left) nearest to
// a + b - c, computed through the smaller and the larger of a and b: the same choice for
// every a, b, c as the three distances, with less work after a, the byte just made.
int Paeth(int a, int b, int c) {
  const int threshold = 3 * c - b - a;
  const int lo = std::min(a, b), hi = std::max(a, b);
  const int between = hi <= threshold ? lo : c;
  return threshold <= lo ? hi : between;
}

// One-byte pixels (grey, palette) make one chain through the row: the byte to the left
// stays in a register instead of being read back from the row just written.
template <typename Predict>
void UnfilterChain(std::uint8_t* x, const std::uint8_t* prior, std::size_t n,
                   const Predict& predict) {
  int a = 0, c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int b = prior[i];
    a = static_cast<std::uint8_t>(x[i] + predict(a, b, c));
    x[i] = static_cast<std::uint8_t>(a);
    c = b;
  }
}

// One row undone from its PNG filter in place, `prior` the row above (unfiltered, or
// zeros), bpp bytes a pixel. False for a filter PNG does not have.
bool Unfilter(std::uint8_t filter, std::uint8_t* x, const std::uint8_t* prior, std::size_t n,
              std::size_t bpp) {
  if (bpp == 1 && filter != 0 && filter != 2 && filter <= 4) {
    if (filter == 1) UnfilterChain(x, prior, n, [](int a, int, int) { return a; });
    if (filter == 3) UnfilterChain(x, prior, n, [](int a, int b, int) { return (a + b) >> 1; });
    if (filter == 4) UnfilterChain(x, prior, n, Paeth);
    return true;
  }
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
      const std::size_t first = std::min(bpp, n);
      for (std::size_t i = 0; i < first; ++i)
        x[i] = static_cast<std::uint8_t>(x[i] + prior[i]);  // a = c = 0: b
      for (std::size_t i = first; i < n; ++i)
        x[i] = static_cast<std::uint8_t>(x[i] + Paeth(x[i - bpp], prior[i], prior[i - bpp]));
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
  // At least `need` inflated bytes in view, inflating a batch of rows where they are not;
  // false with the problem set where the bytes are not there.
  bool Inflated(std::size_t need);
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
  bool headerSeen_ = false;      // the zlib header, in the first bytes fed
  std::size_t bpp_ = 1;
  // Rows are inflated a batch at a time, which is faster than a row at a time, and
  // unfiltered where they are: each row (its filter byte and its bytes) has the row above
  // right before it, a row of zeros above the first. The bytes from inflatedAt_ to
  // inflatedEnd_ are still to be taken. A fault found in a batch comes once the rows
  // before it are taken.
  std::unique_ptr<std::uint8_t[]> inflated_;  // left as it is: written before it is read
  std::size_t inflatedSize_ = 0;
  std::size_t inflatedAt_ = 0, inflatedEnd_ = 0;
  std::uint64_t imageLeft_ = 0;  // image bytes not yet inflated
  std::string inflateProblem_;
};

// Reading stops before the stream's own checksum, so the sum ISA-L keeps of a zlib stream
// (a millisecond for 9 MB) would go unused: a sound header in view is passed here and the
// rest inflated as raw deflate. Anything else ISA-L reads as zlib, and judges.
void SkipZlibHeader(inflate_state& z) {
  if (z.avail_in < 2) return;
  const unsigned method = z.next_in[0], flags = z.next_in[1];
  const bool sound = (method & 0x0F) == 8 && method >> 4 <= 7 && (method << 8 | flags) % 31 == 0 &&
                     (flags & 0x20) == 0;  // no preset dictionary
  if (!sound) return;
  z.next_in += 2;
  z.avail_in -= 2;
  z.crc_flag = ISAL_DEFLATE;
}

// Crc32 as PNG has it (zlib's), with ISA-L's faster code.
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t bytes) {
  return crc32_gzip_refl(crc, data, bytes);
}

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
  // Zeroed: ISA-L's init leaves its window as it is, and a stream that reaches back before
  // its first byte reads it.
  inflate_ = std::make_unique<inflate_state>();
  isal_inflate_init(inflate_.get());
  inflate_->crc_flag = ISAL_ZLIB;
  chunkLeft_ = BigEndian32(s_.chunkHead.data());
  crc_ = Crc(0, s_.chunkHead.data() + 4, 4);
  // A batch stays in the core's cache. Alone, batches of 1 MiB read bench_cli's depth
  // image faster (3.6 against 4.0 ms), but a PNG run on all cores took longer with them
  // (generation: median 13.5 to 14.3 ms against 9.6 to 10.2); 24 KiB made no difference.
  constexpr std::size_t kBatch = 64u << 10;
  const std::size_t rowSize = rowBytes_ + 1;
  inflatedSize_ = rowSize + kBatch + rowSize;
  inflated_ = std::make_unique_for_overwrite<std::uint8_t[]>(inflatedSize_);
  std::memset(inflated_.get(), 0, rowSize);
  inflatedAt_ = inflatedEnd_ = rowSize;
  imageLeft_ = std::uint64_t{rowBytes_ + 1} * info_.height;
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
    crc_ = Crc(0, tail.data() + 8, 4);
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

bool PngDecoder::Inflated(std::size_t need) {
  if (inflatedEnd_ - inflatedAt_ >= need) return true;
  if (inflateProblem_.empty()) {
    // The row above and the rest of a row move to the front, and the batch fills the room
    // behind them; it ends with the last row, so reading stops before the stream's own
    // checksum. ISA-L keeps its own window: the bytes it wrote may change.
    const std::size_t rowSize = rowBytes_ + 1;
    const std::size_t rest = inflatedEnd_ - inflatedAt_;
    std::memmove(inflated_.get(), inflated_.get() + inflatedAt_ - rowSize, rowSize + rest);
    inflatedAt_ = rowSize;
    inflatedEnd_ = rowSize + rest;
    inflate_state& z = *inflate_;
    z.next_out = inflated_.get() + inflatedEnd_;
    z.avail_out = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(inflatedSize_ - inflatedEnd_, imageLeft_));
    const std::uint32_t wanted = z.avail_out;
    while (z.avail_out > 0) {
      // Once its input is done the stream may still hold decoded bytes; once they are out
      // too, the rows are missing.
      const bool inputDone =
          z.block_state == ISAL_BLOCK_INPUT_DONE || z.block_state == ISAL_BLOCK_FINISH;
      if (!inputDone && z.avail_in == 0 && !FeedImageData()) break;
      const std::uint8_t* const from = z.next_in;
      if (!headerSeen_) {
        headerSeen_ = true;
        SkipZlibHeader(z);
      }
      const std::uint32_t room = z.avail_out;
      const int result = isal_inflate(&z);
      // The bytes it took count into the chunk's checksum and leave the input.
      const auto used = static_cast<std::uint32_t>(z.next_in - from);
      crc_ = Crc(crc_, from, used);
      in_->Take(used);
      chunkLeft_ -= used;
      if (result != ISAL_DECOMP_OK) {
        problem_ = ": beschädigte PNG-Datei (komprimierte Daten fehlerhaft)!";
        break;
      }
      if (inputDone && z.avail_out == room) {
        problem_ = ": unvollständige PNG-Datei (Bilddaten fehlen)!";
        break;
      }
      // What is left in view belongs to the chunk and is fed again with the next call.
      z.avail_in = 0;
    }
    if (z.avail_out > 0) inflateProblem_ = problem_;
    inflatedEnd_ += wanted - z.avail_out;
    imageLeft_ -= wanted - z.avail_out;
    if (inflatedEnd_ - inflatedAt_ >= need) return true;
  }
  problem_ = inflateProblem_;
  return false;
}

bool PngDecoder::ReadOwnRow(std::uint8_t* row) {
  const std::size_t rowSize = rowBytes_ + 1;
  if (!Inflated(rowSize)) return false;
  std::uint8_t* const filter = inflated_.get() + inflatedAt_;
  std::uint8_t* const x = filter + 1;
  inflatedAt_ += rowSize;
  if (!Unfilter(*filter, x, x - rowSize, rowBytes_, bpp_)) {
    problem_ = ": beschädigte PNG-Datei!";
    return false;
  }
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

}  // namespace

std::unique_ptr<ImageDecoder> OpenPng(std::unique_ptr<Input> in, Use use, std::uint64_t whole,
                                      std::string& problem) {
  auto decoder = std::make_unique<PngDecoder>(std::move(in), use, whole);
  if (!decoder->Open(problem)) return nullptr;
  return decoder;
}

}  // namespace codecs::detail
