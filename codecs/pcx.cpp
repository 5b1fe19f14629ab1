#include "codecs/pcx.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "codecs/internal.h"

namespace codecs::pcx {

namespace {

std::uint32_t Word(const Header& h, std::size_t at) {
  return h[at] + 256u * h[at + 1];
}

void PutWord(Header& h, std::size_t at, std::uint32_t value) {
  const std::array<std::uint8_t, 2> b = WordBytes(value);
  h[at] = b[0];
  h[at + 1] = b[1];
}

std::int32_t Signed(std::uint32_t word) {
  return static_cast<std::int16_t>(word & 0xFFFF);
}

// The extent lo..hi: the menu program's 16-bit arithmetic, or unsigned where hi >= lo.
std::int32_t Extent(std::uint32_t lo, std::uint32_t hi, Words words) {
  if (words == Words::kWide && hi >= lo) return static_cast<std::int32_t>(hi - lo + 1);
  return Signed(hi - lo + 1);
}

constexpr std::string_view kSignature = "ORBEL-3D Version 1.0";
constexpr std::size_t kSignatureAt = 70;

// Literals are copied this many at a time.
constexpr std::size_t kBlock = 16;

}  // namespace

std::array<std::uint8_t, 2> WordBytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

// --- Reading ---

Facts ReadFacts(const Header& h, Words words) {
  Facts f;
  f.bits = h[3];
  f.planes = h[65];
  const std::uint32_t bpl = Word(h, 66);
  if (words == Words::kWide) {
    f.bytesPerLine = static_cast<std::int32_t>(bpl);
    f.lineBytes = f.planes * f.bytesPerLine;
  } else {
    f.bytesPerLine = Signed(bpl);
    f.lineBytes = Signed(static_cast<std::uint32_t>(f.planes) * bpl);
  }
  f.width = Extent(Word(h, 4), Word(h, 8), words);
  f.height = Extent(Word(h, 6), Word(h, 10), words);
  return f;
}

Verdict Check(const Header& h, std::size_t have, std::int64_t size, bool isDepth, int minWidth,
              const Facts& f) {
  if (size < static_cast<std::int64_t>(kHeaderSize) || have < kHeaderSize || h[0] != 10 ||
      h[2] != 1)
    return Verdict::kInvalid;
  const bool planar = f.bits == 1 && f.planes >= 1 && f.planes <= 4;
  const bool indexed = f.bits == 8 && f.planes == 1;
  const bool trueColour = isDepth && IsTrueColour(f.bits, f.planes);
  if (!planar && !indexed && !trueColour) return Verdict::kUnsupported;
  if (indexed && size < static_cast<std::int64_t>(kHeaderSize + kPaletteTrailerSize))
    return Verdict::kInvalid;
  if (f.width < minWidth || f.height < 1 || f.width > static_cast<std::int32_t>(kMaxWidth) ||
      f.height > 65535)
    return Verdict::kBadSize;
  // A row wider than its scanline would take pixels the file never gave.
  const std::int64_t pixelsPerLine =
      f.bits == 1 ? 8 * std::int64_t{f.bytesPerLine} : f.bytesPerLine;
  if (f.bytesPerLine < 1 || f.width > pixelsPerLine) return Verdict::kInvalid;
  return Verdict::kGood;
}

void TakeColours(const Header& h, const Facts& f, const std::uint8_t* trailer768, Rgb8* colours,
                 std::uint8_t* grey) {
  for (std::size_t k = 0; k < 16; ++k) {
    const std::uint8_t r = h[16 + 3 * k], g = h[17 + 3 * k], b = h[18 + 3 * k];
    if (colours != nullptr) colours[k] = Rgb8{r, g, b};
    if (grey != nullptr) grey[k] = GreyOfHeaderEntry(r, g, b);
  }
  if (trailer768 != nullptr) {
    for (std::size_t k = 0; k < 256; ++k) {
      const std::uint8_t r = trailer768[3 * k], g = trailer768[3 * k + 1],
                         b = trailer768[3 * k + 2];
      if (colours != nullptr) colours[k] = Rgb8{r, g, b};
      if (grey != nullptr) grey[k] = GreyOfMean(r, g, b);
    }
  }
  if (IsBlackAndWhite(f.bits, f.planes)) {
    // Grey 128, not 255, for white: the menu program has always made it so.
    if (grey != nullptr) {
      grey[0] = 0;
      grey[1] = 128;
    }
    if (colours != nullptr) {
      colours[0] = Rgb8{0, 0, 0};
      colours[1] = Rgb8{255, 255, 255};
      colours[15] = Rgb8{255, 255, 255};
    }
  }
}

void ScanlineDecoder::Run(std::size_t n, std::uint8_t value) {
  if (count_ < keep_) std::memset(out_ + count_, value, std::min(n, keep_ - count_));
  count_ += n;
}

// How many of the kBlock bytes at s, the first of them below 192, are literals before the
// first code: eight bytes at a time, a byte of 192 and up having its top two bits set.
std::size_t LiteralsAt(const std::uint8_t* s) {
  static_assert(kBlock % 8 == 0);
  for (std::size_t k = 0; k < kBlock; k += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + k, 8);
    const std::uint64_t codes = w & (w << 1) & 0x8080808080808080u;
    if (codes == 0) continue;
    // The first byte in memory is the word's lowest on a little-endian machine.
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(codes)
                                                               : std::countl_zero(codes);
    return k + static_cast<std::size_t>(bit) / 8;
  }
  return kBlock;
}

std::size_t ScanlineDecoder::Feed(std::span<const std::uint8_t> codes) {
  const std::uint8_t* const s = codes.data();
  const std::size_t size = codes.size();
  std::size_t i = 0;
  if (pendingRun_ >= 0 && size > 0) {
    Run(static_cast<std::size_t>(pendingRun_), s[0]);
    pendingRun_ = -1;
    i = 1;
  }
  std::uint8_t* const out = out_;
  std::size_t count = count_;
  // Far from the end of the scanline every code is stored with stores of a fixed length:
  // a run as 16 bytes (64 where it is longer), literals as the 16 bytes from the first on. Whatever
  // lands past the code's own bytes is overwritten by the codes that follow.
  const std::size_t end = std::min(line_, keep_);
  while (count + 64 <= end && i + kBlock <= size) {
    const std::uint8_t b = s[i];
    if (b >= 192) {
      const std::size_t n = b - 192u;
      std::memset(out + count, s[i + 1], kBlock);
      if (n > kBlock) std::memset(out + count + kBlock, s[i + 1], 64 - kBlock);
      count += n;
      i += 2;
      continue;
    }
    std::memcpy(out + count, s + i, kBlock);
    const std::size_t n = LiteralsAt(s + i);
    count += n;
    i += n;
  }
  // Near it, byte by byte, only the first keep bytes stored.
  while (count < line_ && i < size) {
    const std::uint8_t b = s[i];
    if (b < 192) {
      if (count < keep_) out[count] = b;
      ++count;
      ++i;
      continue;
    }
    if (i + 1 == size) {
      pendingRun_ = b - 192;
      i = size;
      break;
    }
    count_ = count;
    Run(b - 192u, s[i + 1]);
    count = count_;
    i += 2;
  }
  count_ = count;
  return i;
}

void UnpackPlanes(const std::uint8_t* raw, std::size_t bytesPerLine, int planes, std::size_t pixels,
                  std::uint8_t* out) {
  std::fill_n(out, pixels, std::uint8_t{0});
  const int used = std::clamp(planes, 0, 8);
  for (int l = 0; l < used; ++l) {
    const std::uint8_t* plane = raw + static_cast<std::size_t>(l) * bytesPerLine;
    for (std::size_t x = 0; x < pixels; ++x)
      out[x] = static_cast<std::uint8_t>(out[x] | ((plane[x / 8] >> (7 - x % 8)) & 1u) << l);
  }
}

void GreyOfPlanes(const std::uint8_t* raw, std::size_t bytesPerLine, std::size_t pixels,
                  std::uint8_t* out) {
  const std::uint8_t* green = raw + bytesPerLine;
  const std::uint8_t* blue = raw + 2 * bytesPerLine;
  for (std::size_t x = 0; x < pixels; ++x) out[x] = GreyOfMean(raw[x], green[x], blue[x]);
}

// --- Writing ---

Header HeaderBytes(const HeaderValues& v) {
  Header b{};
  b[0] = 10;  // the maker's mark
  b[1] = 5;   // version
  b[2] = 1;   // run-length coded
  b[3] = static_cast<std::uint8_t>(v.bits);
  PutWord(b, 8, v.width - 1);
  PutWord(b, kYmaxAt, v.height - 1);
  PutWord(b, 12, v.hres);
  PutWord(b, kVerticalSizeAt, v.vres);
  for (std::size_t k = 0; k < 16; ++k) {
    b[16 + 3 * k] = v.palette[k].R;
    b[17 + 3 * k] = v.palette[k].G;
    b[18 + 3 * k] = v.palette[k].B;
  }
  b[65] = static_cast<std::uint8_t>(v.planes);
  PutWord(b, 66, v.bytesPerLine);
  PutWord(b, 68, v.paletteInfo);
  if (v.signature) {
    std::fill(b.begin() + kSignatureAt, b.end(), std::uint8_t{' '});
    std::copy(kSignature.begin(), kSignature.end(), b.begin() + kSignatureAt);
  }
  return b;
}

HeaderValues StereogramHeader(std::uint32_t width, std::uint32_t height, const Rgb8* palette16,
                              int planes) {
  HeaderValues v;
  v.bits = 8;
  v.planes = planes;
  v.width = EvenWidth(width);
  v.height = height;
  v.bytesPerLine = EvenWidth(width);
  v.hres = width;
  v.vres = height;
  if (palette16 != nullptr) std::copy_n(palette16, 16, v.palette.begin());
  v.signature = true;
  return v;
}

HeaderValues WholeHeader(std::uint32_t width, std::uint32_t height, std::uint32_t dpi,
                         const Rgb8* palette16, int planes) {
  HeaderValues v = StereogramHeader(width, height, palette16, planes);
  v.width = width;
  v.bytesPerLine = WholeBytesPerLine(width);
  v.hres = dpi;
  v.vres = dpi;
  return v;
}

void PackPlane(const std::uint8_t* indices, std::uint32_t width, int bits, int plane,
               std::size_t bytesPerLine, std::uint8_t* out) {
  std::fill_n(out, bytesPerLine, std::uint8_t{0});
  if (bits == 8) {
    std::copy_n(indices, std::min<std::size_t>(width, bytesPerLine), out);
    return;
  }
  for (std::size_t x = 0; x < width && x / 8 < bytesPerLine; ++x) {
    const unsigned bit = (indices[x] >> plane) & 1u;
    out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | bit << (7 - x % 8));
  }
}

Trailer TrailerBytes(const Rgb8* palette) {
  Trailer t{};
  t[0] = 12;
  for (std::size_t k = 0; k < 256; ++k) {
    t[1 + 3 * k] = palette[k].R;
    t[2 + 3 * k] = palette[k].G;
    t[3 + 3 * k] = palette[k].B;
  }
  return t;
}

}  // namespace codecs::pcx

namespace codecs::detail {

namespace {

using pcx::Facts;

// The image data of a file whose palette follows it: the source up to the trailer, so
// that rows which would need the trailer's bytes find the data ended.
class DataBeforeTrailer final : public platform::ByteSource {
 public:
  DataBeforeTrailer(platform::ByteSource& source, std::int64_t bytes)
      : source_(source), left_(bytes) {}
  std::size_t Read(std::uint8_t* data, std::size_t count) override {
    const std::size_t got =
        left_ > 0 ? source_.Read(data, static_cast<std::size_t>(std::min<std::int64_t>(
                                           left_, static_cast<std::int64_t>(count))))
                  : 0;
    left_ -= static_cast<std::int64_t>(got);
    return got;
  }
  bool Failed() const override { return source_.Failed(); }

 private:
  platform::ByteSource& source_;
  std::int64_t left_;
};

// An Input as the scanline decoder reads it.
struct InputCodes {
  Input& in;
  std::span<const std::uint8_t> Ahead() {
    in.Peek(1);
    return {in.Peeked(), in.Buffered()};
  }
  void Take(std::size_t count) { in.Take(count); }
};

class PcxDecoder final : public ImageDecoder {
 public:
  PcxDecoder(std::unique_ptr<Input> in, Use use) : in_(std::move(in)), use_(use) {}
  bool Open(std::string& problem);
  bool ReadRow(std::uint8_t* row) override;

 private:
  bool TakeWhole();
  void ApplyGreyRule(std::uint8_t* row) const;
  // The next scanline into out (keep bytes of it); false, with the problem, on a read
  // error or where the data ends before it.
  bool NextScanline(std::uint8_t* out, std::size_t keep);

  // On a pipe the palette at the end cannot be reached before the rows: the compressed
  // input is kept in memory instead (it is no larger than the file).
  std::unique_ptr<platform::MemorySource> memory_;
  std::unique_ptr<DataBeforeTrailer> data_;
  std::unique_ptr<Input> in_;
  Use use_;
  Facts f_;
  // 8 bits in one plane: decoded straight into the row; identity_: the grey rule leaves
  // every index as it is (a grey ramp), so nothing is looked up.
  bool direct_ = false, identity_ = false;
  std::array<std::uint8_t, 256> grey_{};
  std::vector<std::uint8_t> raw_;
  std::size_t lineBytes_ = 0;
};

bool PcxDecoder::TakeWhole() {
  std::vector<std::uint8_t> bytes(pcx::kHeaderSize);
  std::size_t have = in_->Read(bytes.data(), bytes.size());
  for (;;) {
    if (bytes.size() - have < 65536) bytes.resize(bytes.size() * 2);
    const std::size_t got = in_->Read(bytes.data() + have, bytes.size() - have);
    if (got == 0) break;
    have += got;
  }
  if (in_->Failed()) return false;
  bytes.resize(have);
  memory_ = std::make_unique<platform::MemorySource>(std::move(bytes));
  in_ = std::make_unique<Input>(*memory_);
  return true;
}

bool PcxDecoder::Open(std::string& problem) {
  pcx::Header h{};
  const std::size_t have = in_->Peek(h.size());
  std::copy_n(in_->Peeked(), have, h.begin());
  f_ = pcx::ReadFacts(h, pcx::Words::kWide);
  std::int64_t size = in_->Size();
  const bool palette = f_.bits == 8 && f_.planes == 1;
  if (size < 0) {
    if (palette) {
      if (!TakeWhole()) {
        problem = kReadError;
        return false;
      }
      size = in_->Size();
    } else {
      size = static_cast<std::int64_t>(have);
    }
  }
  switch (pcx::Check(h, have, size, use_ == Use::kDepth, 1, f_)) {
    case pcx::Verdict::kGood:
      break;
    case pcx::Verdict::kInvalid:
      problem = pcx::kInvalidText;
      return false;
    case pcx::Verdict::kUnsupported:
      problem = pcx::kUnsupportedText;
      return false;
    case pcx::Verdict::kBadSize:
      problem = pcx::kBadSizeText;
      return false;
  }
  info_.format = Format::kPcx;
  info_.width = static_cast<std::uint32_t>(f_.width);
  info_.height = static_cast<std::uint32_t>(f_.height);
  info_.kind = PixelKind::kIndexed;

  std::array<std::uint8_t, 768> trailer{};
  bool haveTrailer = false;
  if (palette) {
    haveTrailer =
        in_->Seek(size - 768) && in_->Read(trailer.data(), trailer.size()) == trailer.size();
    if (!in_->Seek(pcx::kFirstScanline)) {
      problem = kReadError;
      return false;
    }
    data_ = std::make_unique<DataBeforeTrailer>(
        in_->Source(),
        size - static_cast<std::int64_t>(pcx::kPaletteTrailerSize) - pcx::kFirstScanline);
    in_ = std::make_unique<Input>(*data_);
  } else {
    std::array<std::uint8_t, pcx::kHeaderSize> skip{};
    in_->Read(skip.data(), skip.size());
  }
  pcx::TakeColours(h, f_, haveTrailer ? trailer.data() : nullptr, info_.palette.data(),
                   grey_.data());
  if (use_ == Use::kDepth) info_.palette = Palette{};
  lineBytes_ = static_cast<std::size_t>(f_.lineBytes);
  direct_ = f_.bits == 8 && f_.planes == 1;
  identity_ = IsGreyRamp(grey_);
  if (!direct_) raw_.assign(lineBytes_, 0);
  return true;
}

bool PcxDecoder::NextScanline(std::uint8_t* out, std::size_t keep) {
  InputCodes codes{*in_};
  const bool whole = pcx::ReadScanline(codes, lineBytes_, out, keep, pcx::EarlyEnd::kRefuse);
  if (in_->Failed()) {
    problem_ = kReadError;
    return false;
  }
  if (!whole) problem_ = pcx::kEndsEarlyText;
  return whole;
}

bool PcxDecoder::ReadRow(std::uint8_t* row) {
  const std::uint32_t width = info_.width;
  if (direct_) {
    // One plane of indices, the grey rule (if any) applied in place.
    if (!NextScanline(row, width)) return false;
    ApplyGreyRule(row);
    return true;
  }
  std::uint8_t* raw = raw_.data();
  if (!NextScanline(raw, lineBytes_)) return false;
  const auto bpl = static_cast<std::size_t>(f_.bytesPerLine);
  if (f_.bits == 1) {
    pcx::UnpackPlanes(raw, bpl, f_.planes, width, row);
    ApplyGreyRule(row);
  } else {
    pcx::GreyOfPlanes(raw, bpl, width, row);
  }
  return true;
}

void PcxDecoder::ApplyGreyRule(std::uint8_t* row) const {
  if (use_ == Use::kDepth && !identity_) {
    for (std::uint32_t x = 0; x < info_.width; ++x) row[x] = grey_[row[x]];
  }
}

// The pixels a row keeps, and the bytes each plane takes: the same for the menu's even
// width, one pad byte more for an odd width kept whole (but the widest).
std::uint32_t StoredPixels(const OutputImage& image) {
  return StoredWidth(OutputFormat::kPcx, image);
}
std::uint32_t PlaneBytes(const OutputImage& image) {
  return pcx::WholeBytesPerLine(StoredPixels(image));
}

// A row's coding: one plane, or for RGB three planes, each gathered before it is coded.
class PcxRowCoder final : public RowCoder {
 public:
  PcxRowCoder(const OutputImage& image, std::uint32_t rows)
      : rgb_(image.kind == PixelKind::kRgb),
        stored_(StoredPixels(image)),
        padded_(stored_ != PlaneBytes(image)),
        plane_(rgb_ ? stored_ : 0),
        out_(rows * RowCapacity(image)) {}
  // The coding of one row; an RGB row's three planes each.
  static std::size_t RowCapacity(const OutputImage& image) {
    return (image.kind == PixelKind::kRgb ? 3 : 1) * pcx::EncodedCapacity(PlaneBytes(image));
  }
  void Add(const std::uint8_t* row) override {
    if (closed_) size_ = 0;
    closed_ = false;
    if (!rgb_) {
      AddPlane(row);
      return;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t x = 0; x < stored_; ++x) plane_[x] = row[3 * x + c];
      AddPlane(plane_.data());
    }
  }
  std::span<const std::uint8_t> Close() override {
    closed_ = true;
    return {out_.data(), size_};
  }

 private:
  // The pad byte of an odd width is a literal of its own: a zero, below every run code.
  void AddPlane(const std::uint8_t* pixels) {
    size_ += pcx::EncodeRow(pixels, stored_, out_.data() + size_);
    if (padded_) out_[size_++] = 0;
  }

  bool rgb_;
  std::size_t stored_;
  bool padded_;
  std::vector<std::uint8_t> plane_, out_;
  std::size_t size_ = 0;
  bool closed_ = false;
};

class PcxEncoder final : public ImageEncoder, public ParallelCoding {
 public:
  PcxEncoder(platform::ByteSink& sink, const OutputImage& image)
      : sink_(sink), image_(image), coder_(image, 1) {}
  bool Start() {
    const bool rgb = image_.kind == PixelKind::kRgb;
    const Rgb8* palette16 = rgb ? nullptr : image_.palette.data();
    const int planes = rgb ? 3 : 1;
    const pcx::Header h = pcx::HeaderBytes(
        image_.pcxLayout == PcxLayout::kWhole
            ? pcx::WholeHeader(image_.width, image_.height, image_.dpi, palette16, planes)
            : pcx::StereogramHeader(image_.width, image_.height, palette16, planes));
    return sink_.Write(h.data(), h.size());
  }
  bool WriteRow(const std::uint8_t* row) override {
    coder_.Add(row);
    return WriteCoded(coder_.Close());
  }
  ParallelCoding* Coding() override { return this; }
  std::uint32_t GroupRows() const override { return 1; }
  std::unique_ptr<RowCoder> MakeCoder(std::uint32_t rows) const override {
    return std::make_unique<PcxRowCoder>(image_, rows);
  }
  std::size_t CodedCapacity(std::uint32_t rows) const override {
    return rows * PcxRowCoder::RowCapacity(image_);
  }
  bool WriteCoded(std::span<const std::uint8_t> group) override {
    return sink_.Write(group.data(), group.size());
  }
  bool Finish() override {
    if (image_.kind == PixelKind::kRgb) return true;
    const pcx::Trailer trailer = pcx::TrailerBytes(image_.palette.data());
    return sink_.Write(trailer.data(), trailer.size());
  }

 private:
  platform::ByteSink& sink_;
  OutputImage image_;
  PcxRowCoder coder_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenPcx(std::unique_ptr<Input> in, Use use, std::string& problem) {
  auto decoder = std::make_unique<PcxDecoder>(std::move(in), use);
  if (!decoder->Open(problem)) return nullptr;
  return decoder;
}

std::unique_ptr<ImageEncoder> CreatePcx(platform::ByteSink& sink, const OutputImage& image) {
  // The format's words hold 16 bits; an even width of 0 would be a file nothing opens.
  if (StoredPixels(image) < 1 || image.height > 65535 || image.dpi > 65535) return nullptr;
  auto encoder = std::make_unique<PcxEncoder>(sink, image);
  if (!encoder->Start()) return nullptr;
  return encoder;
}

}  // namespace codecs::detail
