// The image data of 8- and 16-bit PNG pictures that are not interlaced: inflated with ISA-L,
// which reads them three times as fast as zlib, and unfiltered here a batch of rows at a time.
// The zlib wrapper is read here and the stream inflated as raw deflate, its Adler-32 summed by
// libdeflate, which does it four to five times as fast as ISA-L's own sum. Reading goes on
// past the last row up to IEND, so the stream's checksum, every chunk's CRC and the file's end
// are checked before the last row is given.
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/png_read.h"

namespace codecs::detail::png {

namespace {

// The Paeth predictor, the one of a (left), b (above) and c (above left) nearest to
// a + b - c, computed through the smaller and the larger of a and b: the same choice for
// every a, b, c as the three distances, with less work after a, the byte just made.
int Paeth(int a, int b, int c) {
  const int threshold = 3 * c - b - a;
  const int lo = std::min(a, b), hi = std::max(a, b);
  const int between = hi <= threshold ? lo : c;
  return threshold <= lo ? hi : between;
}

// Each byte of a pixel makes a chain through the row (Sub, Average and Paeth take the same
// byte of the pixel to the left): the chains' last bytes stay in registers instead of being
// read back from the row just written.
template <std::size_t kBpp, typename Predict>
void UnfilterChains(std::uint8_t* x, const std::uint8_t* prior, std::size_t n,
                    const Predict& predict) {
  std::array<int, kBpp> a{}, c{};
  for (std::size_t i = 0; i + kBpp <= n; i += kBpp) {
    for (std::size_t k = 0; k < kBpp; ++k) {
      const int b = prior[i + k];
      a[k] = static_cast<std::uint8_t>(x[i + k] + predict(a[k], b, c[k]));
      x[i + k] = static_cast<std::uint8_t>(a[k]);
      c[k] = b;
    }
  }
}

template <std::size_t kBpp>
void UnfilterChains(std::uint8_t filter, std::uint8_t* x, const std::uint8_t* prior,
                    std::size_t n) {
  if (filter == 1) UnfilterChains<kBpp>(x, prior, n, [](int a, int, int) { return a; });
  if (filter == 3)
    UnfilterChains<kBpp>(x, prior, n, [](int a, int b, int) { return (a + b) >> 1; });
  if (filter == 4) UnfilterChains<kBpp>(x, prior, n, Paeth);
}

// One row undone from its PNG filter in place, `prior` the row above (unfiltered, or
// zeros), bpp bytes a pixel (1, 2, 3, 4, 6 or 8), n a multiple of it. False for a filter
// PNG does not have.
bool Unfilter(std::uint8_t filter, std::uint8_t* x, const std::uint8_t* prior, std::size_t n,
              std::size_t bpp) {
  if (filter > 4) return false;
  if (filter == 0) return true;
  if (filter == 2) {
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + prior[i]);
    return true;
  }
  switch (bpp) {
    case 1:
      UnfilterChains<1>(filter, x, prior, n);
      return true;
    case 2:
      UnfilterChains<2>(filter, x, prior, n);
      return true;
    case 3:
      UnfilterChains<3>(filter, x, prior, n);
      return true;
    case 4:
      UnfilterChains<4>(filter, x, prior, n);
      return true;
    case 6:
      UnfilterChains<6>(filter, x, prior, n);
      return true;
    case 8:
      UnfilterChains<8>(filter, x, prior, n);
      return true;
    default:
      return false;
  }
}

// ISA-L's verdict: a fault in the data, or going on (with more input or room).
bool InflateFailed(int result) {
  return result < 0 || result == ISAL_NEED_DICT;
}

class ImageDataDecoder final : public SampleDecoder {
 public:
  ImageDataDecoder(std::unique_ptr<Input> in, const ChunkWalk& walk, Header header);

 private:
  // The next row's unfiltered samples.
  const std::uint8_t* NextSamples() override;
  // At least `need` inflated bytes in view, inflating a batch of rows where they are not;
  // false with the problem set where the bytes are not there.
  bool Inflated(std::size_t need);
  // One call of the inflater on what it holds and the input in view; the bytes it took leave
  // the input. 1 if anything moved, 0 if not, -1 on a fault (the problem set).
  int Step();
  // Steps until something moves, feeding the next image data where nothing did; false with
  // the problem set on a fault.
  bool InflateSome();
  // The next bytes of the image data in view as the inflater's input, across IDAT chunks;
  // false with the problem set where they end or break.
  bool FeedImageData();
  // After the last row: the end of the stream with its checksum, and the chunks up to IEND.
  bool Finish();
  // The next `count` (at most 8) bytes of the file, a CRC or a chunk header, through the walk.
  bool ReadPiece(std::size_t count);
  // The next `count` bytes of the image data, across IDAT chunks, taken apart from the
  // inflater (the zlib wrapper).
  bool ReadImageData(std::uint8_t* bytes, std::size_t count);
  bool ReadZlibHeader();
  // After the stream's end: its checksum, what ISA-L holds of it first.
  bool CheckAdler();
  // The problem of a fault: a read error or a wrong CRC where the input or the walk says so
  // (for bad data, at the end of their chunk), else `otherwise`.
  bool Fail(const char* otherwise);

  std::unique_ptr<Input> in_;
  ChunkWalk walk_;
  std::size_t rowBytes_ = 0, bpp_ = 1;
  std::uint32_t next_ = 0;
  // Zeroed: ISA-L's init leaves its window as it is, and a stream that reaches back before
  // its first byte reads it.
  std::unique_ptr<inflate_state> inflate_ = std::make_unique<inflate_state>();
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
  bool failed_ = false;  // the first fault stays
  bool headerRead_ = false;
  std::uint32_t adler_ = 1;  // of the bytes inflated so far
  // The last bytes the inflater took: at the stream's end it gives back those it read ahead,
  // the checksum's first bytes, and they were taken already if it read them in an earlier call.
  std::array<std::uint8_t, 16> recent_{};
  std::size_t givenBack_ = 0;
};

ImageDataDecoder::ImageDataDecoder(std::unique_ptr<Input> in, const ChunkWalk& walk, Header header)
    : SampleDecoder(std::move(header.delivery)), in_(std::move(in)), walk_(walk) {
  info_ = header.info;
  bpp_ = static_cast<std::size_t>(header.channels * header.depth / 8);
  rowBytes_ = bpp_ * info_.width;
  isal_inflate_init(inflate_.get());
  // A batch stays in the core's cache. Alone, batches of 1 MiB read bench_cli's depth
  // image faster (3.6 against 4.0 ms), but a PNG run on all cores took longer with them
  // (generation: median 13.5 to 14.3 ms against 9.6 to 10.2); 24 KiB made no difference.
  constexpr std::size_t kBatch = 64u << 10;
  const std::size_t rowSize = rowBytes_ + 1;
  inflatedSize_ = rowSize + kBatch + rowSize;
  inflated_ = std::make_unique_for_overwrite<std::uint8_t[]>(inflatedSize_);
  std::memset(inflated_.get(), 0, rowSize);
  inflatedAt_ = inflatedEnd_ = rowSize;
  imageLeft_ = std::uint64_t{rowSize} * info_.height;
}

bool ImageDataDecoder::Fail(const char* otherwise) {
  if (in_->Failed()) {
    problem_ = kReadError;
  } else if (walk_.CrcWrong() || (otherwise == kBadData && CrcWrongAtChunkEnd(*in_, walk_))) {
    problem_ = kCrcWrong;
  } else {
    problem_ = otherwise;
  }
  return false;
}

bool ImageDataDecoder::ReadPiece(std::size_t count) {
  std::array<std::uint8_t, 8> piece{};
  const std::size_t got = in_->Read(piece.data(), count);
  if (!walk_.Pass(piece.data(), got)) return Fail(kDamaged);
  return got == count || Fail(kTruncated);
}

bool ImageDataDecoder::ReadImageData(std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    while (walk_.DataLeft() == 0) {
      if (!ReadPiece(4) || !ReadPiece(8)) return false;
      if (walk_.Chunk() != kIdat) return Fail(kDataMissing);
    }
    const std::size_t want = std::min<std::size_t>(count, walk_.DataLeft());
    const std::size_t got = in_->Read(bytes, want);
    walk_.Pass(bytes, got);
    if (got < want) return Fail(kTruncated);
    bytes += got;
    count -= got;
  }
  return true;
}

bool ImageDataDecoder::ReadZlibHeader() {
  headerRead_ = true;
  std::array<std::uint8_t, 2> header{};
  if (!ReadImageData(header.data(), header.size())) return false;
  const unsigned method = header[0], flags = header[1];
  const bool sound = (method & 0x0F) == 8 && method >> 4 <= 7 && (method << 8 | flags) % 31 == 0 &&
                     (flags & 0x20) == 0;  // no preset dictionary
  return sound || Fail(kBadData);
}

bool ImageDataDecoder::CheckAdler() {
  // The checksum's first bytes may be held by ISA-L: in its bit buffer, after the padding of
  // the stream's last byte (ISA-L 2.30 keeps them there), or given back in a call after the
  // one that took them (as later versions do). More than four follow the stream in its chunk.
  std::array<std::uint8_t, 16> held{};
  std::size_t count = 0;
  const inflate_state& z = *inflate_;
  for (int at = z.read_in_length % 8; at + 8 <= z.read_in_length; at += 8)
    held[count++] = static_cast<std::uint8_t>(z.read_in >> at);
  if (count + givenBack_ > 4) return Fail(kBadData);
  std::copy(recent_.end() - static_cast<std::ptrdiff_t>(givenBack_), recent_.end(),
            held.begin() + static_cast<std::ptrdiff_t>(count));
  count += givenBack_;
  if (!ReadImageData(held.data() + count, 4 - count)) return false;
  return BigEndian32(held.data()) == adler_ || Fail(kBadData);
}

bool ImageDataDecoder::FeedImageData() {
  while (walk_.DataLeft() == 0) {
    // The chunk's CRC, then the next chunk: image data go on only in IDAT.
    if (!ReadPiece(4) || !ReadPiece(8)) return false;
    if (walk_.Chunk() != kIdat) return Fail(kDataMissing);
  }
  const std::size_t visible = in_->Peek(std::min<std::size_t>(walk_.DataLeft(), 1 << 16));
  if (visible == 0) return Fail(kTruncated);
  inflate_->next_in = const_cast<std::uint8_t*>(in_->Peeked());
  inflate_->avail_in = static_cast<std::uint32_t>(visible);
  return true;
}

int ImageDataDecoder::Step() {
  inflate_state& z = *inflate_;
  const std::uint8_t* const from = z.next_in;
  const std::uint32_t room = z.avail_out;
  const std::uint32_t state = z.block_state;
  const int result = isal_inflate(&z);
  const auto moved = static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(z.next_in) -
                                                 reinterpret_cast<std::uintptr_t>(from));
  if (moved < 0) {
    givenBack_ = static_cast<std::size_t>(-moved);
  } else {
    const auto used = static_cast<std::size_t>(moved);
    walk_.Pass(from, used);  // within the chunk's data: its CRC comes later
    in_->Take(used);
    const std::size_t kept = std::min(used, recent_.size());
    std::copy(recent_.begin() + static_cast<std::ptrdiff_t>(kept), recent_.end(), recent_.begin());
    std::copy(from + used - kept, from + used, recent_.end() - static_cast<std::ptrdiff_t>(kept));
  }
  // What is left in view belongs to the chunk and is fed again with the next call.
  z.avail_in = 0;
  if (InflateFailed(result)) {
    Fail(kBadData);
    return -1;
  }
  return moved != 0 || z.avail_out != room || z.block_state != state ? 1 : 0;
}

bool ImageDataDecoder::InflateSome() {
  // What ISA-L holds (bits read ahead, bytes decoded ahead) comes out before more is fed, as
  // the image data may end with it.
  const int held = Step();
  if (held != 0) return held > 0;
  if (!FeedImageData()) return false;
  const int fed = Step();
  // Input that gives nothing and is not taken would come again and again.
  if (fed == 0) return Fail(kBadData);
  return fed > 0;
}

bool ImageDataDecoder::Inflated(std::size_t need) {
  if (inflatedEnd_ - inflatedAt_ >= need) return true;
  if (inflateProblem_.empty()) {
    // The row above and the rest of a row move to the front, and the batch fills the room
    // behind them, up to the last row. ISA-L keeps its own window: the bytes it wrote may
    // change.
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
    bool failed = false;
    while (!failed && z.avail_out > 0) {
      // Once its last block is done the stream may still hold decoded bytes; once they are
      // out too, the rows are missing.
      const bool ended =
          z.block_state == ISAL_BLOCK_INPUT_DONE || z.block_state == ISAL_BLOCK_FINISH;
      const std::uint32_t room = z.avail_out;
      if (!headerRead_) {
        failed = !ReadZlibHeader();
      } else if (ended) {
        failed = Step() < 0;
        if (!failed && z.avail_out == room) failed = !Fail(kDataMissing);
      } else {
        failed = !InflateSome();
      }
    }
    if (failed) inflateProblem_ = problem_;
    adler_ = libdeflate_adler32(adler_, inflated_.get() + inflatedEnd_, wanted - z.avail_out);
    inflatedEnd_ += wanted - z.avail_out;
    imageLeft_ -= wanted - z.avail_out;
    if (inflatedEnd_ - inflatedAt_ >= need) return true;
  }
  problem_ = inflateProblem_;
  return false;
}

bool ImageDataDecoder::Finish() {
  if (!inflateProblem_.empty()) {
    problem_ = inflateProblem_;
    return false;
  }
  inflate_state& z = *inflate_;
  // Nothing may come out past the last row.
  std::array<std::uint8_t, 64> spare{};
  while (z.block_state != ISAL_BLOCK_FINISH) {
    z.next_out = spare.data();
    z.avail_out = spare.size();
    if (!InflateSome()) return false;
    if (z.avail_out != spare.size()) return Fail(kBadData);
  }
  if (!CheckAdler()) return false;
  // The rest of the chunk would be data past the stream's end.
  if (walk_.DataLeft() > 0) return Fail(kBadData);
  // The chunks after the image data, each with its CRC, up to IEND.
  for (;;) {
    while (walk_.DataLeft() > 0) {
      const std::size_t visible = in_->Peek(std::min<std::size_t>(walk_.DataLeft(), 1 << 16));
      if (visible == 0) return Fail(kTruncated);
      walk_.Pass(in_->Peeked(), visible);
      in_->Take(visible);
    }
    if (walk_.Chunk() == kIend) return ReadPiece(4);
    if (!ReadPiece(4) || !ReadPiece(8)) return false;
    const std::uint32_t name = walk_.Chunk();
    if (name == kIdat && walk_.DataLeft() > 0) return Fail(kBadData);
    if (Critical(name) && name != kIdat && name != kIend) return Fail(kDamaged);
  }
}

const std::uint8_t* ImageDataDecoder::NextSamples() {
  if (failed_) return nullptr;
  if (next_ >= info_.height) {
    problem_ = kTooManyRows;
    return nullptr;
  }
  const std::size_t rowSize = rowBytes_ + 1;
  if (!Inflated(rowSize)) {
    failed_ = true;
    return nullptr;
  }
  std::uint8_t* const filter = inflated_.get() + inflatedAt_;
  std::uint8_t* const x = filter + 1;
  inflatedAt_ += rowSize;
  if (!Unfilter(*filter, x, x - rowSize, rowBytes_, bpp_)) {
    problem_ = kDamaged;
    failed_ = true;
    return nullptr;
  }
  if (next_ + 1 == info_.height && !Finish()) {
    failed_ = true;
    return nullptr;
  }
  ++next_;
  return x;
}

}  // namespace

std::unique_ptr<ImageDecoder> ReadImageData(std::unique_ptr<Input> in, const ChunkWalk& walk,
                                            Header header) {
  return std::make_unique<ImageDataDecoder>(std::move(in), walk, std::move(header));
}

}  // namespace codecs::detail::png
