#include "codecs/pcx.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "codecs/internal.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace codecs::pcx {

namespace {

void PutWord(Header& h, std::size_t at, std::uint32_t value) {
  h[at] = static_cast<std::uint8_t>(value & 0xFF);
  h[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::uint32_t Word(const Header& h, std::size_t at) {
  return h[at] + 256u * h[at + 1];
}

std::int32_t Signed(std::uint32_t word) {
  return static_cast<std::int16_t>(word);
}

// The extent lo..hi: the menu program's 16-bit arithmetic, or unsigned where hi >= lo.
std::int32_t Extent(std::uint32_t lo, std::uint32_t hi, Words words) {
  if (words == Words::kWide && hi >= lo) return static_cast<std::int32_t>(hi - lo + 1);
  return Signed((hi - lo + 1) & 0xFFFF);
}

constexpr std::string_view kSignature = "ORBEL-3D Version 1.0";

}  // namespace

Header HeaderBytes(std::uint32_t width, std::uint32_t height, const Rgb8* palette16, int planes) {
  const std::uint32_t even = width & ~1u;
  Header b{};
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  PutWord(b, 8, even - 1);
  PutWord(b, 10, height - 1);
  PutWord(b, 12, width);
  PutWord(b, 14, height);
  if (palette16 != nullptr) {
    for (std::size_t k = 0; k < 16; ++k) {
      b[16 + 3 * k] = palette16[k].R;
      b[17 + 3 * k] = palette16[k].G;
      b[18 + 3 * k] = palette16[k].B;
    }
  }
  b[65] = static_cast<std::uint8_t>(planes);
  PutWord(b, 66, even);
  PutWord(b, 68, 1);
  for (std::size_t i = 70; i < kHeaderSize; ++i) b[i] = ' ';
  std::copy(kSignature.begin(), kSignature.end(), b.begin() + 70);
  return b;
}

namespace {

constexpr std::uint64_t kLowBits = 0x0101010101010101u, kHighBits = 0x8080808080808080u;

std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Bytes none of which equals its successor: each as it is, those of 192 and up behind
// 0xC1. Branch-free: the escape is always stored and overwritten where not needed.
std::uint8_t* Singles(const std::uint8_t* s, std::size_t k, std::uint8_t* o) {
  for (std::size_t i = 0; i < k; ++i) {
    const std::uint8_t v = s[i];
    const std::size_t escaped = v >= 192;
    o[0] = 0xC1;
    o[escaped] = v;
    o += 1 + escaped;
  }
  return o;
}

// The length of the run at s, which holds at least two equal bytes; at most 63 and avail.
std::size_t RunLength(const std::uint8_t* s, std::size_t avail) {
  const std::size_t limit = std::min<std::size_t>(63, avail);
  const std::uint64_t all = s[0] * kLowBits;
  std::size_t n = 2;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= limit; n += 8) {
      const std::uint64_t diff = Load8(s + n) ^ all;
      if (diff != 0) return n + static_cast<std::size_t>(std::countr_zero(diff) / 8);
    }
  }
  while (n < limit && s[n] == s[0]) ++n;
  return n;
}

std::uint8_t* Run(std::uint8_t v, std::size_t n, std::uint8_t* o) {
  o[0] = static_cast<std::uint8_t>(192 + n);
  o[1] = v;
  return o + 2;
}

// From p on, eight bytes at a time: the first byte equal to its successor starts a run,
// the bytes before it are singles. The last eight bytes go by the plain rule.
std::uint8_t* EncodePortable(const std::uint8_t* row, std::size_t p, std::size_t count,
                             std::uint8_t* o) {
  if constexpr (std::endian::native == std::endian::little) {
    while (p + 9 <= count) {
      const std::uint64_t diff = Load8(row + p) ^ Load8(row + p + 1);
      // The lowest flagged byte is exact; borrows only flag bytes above a real hit.
      const std::uint64_t same = (diff - kLowBits) & ~diff & kHighBits;
      if (same == 0) {
        const std::uint64_t a = Load8(row + p);
        if ((a & (a << 1) & kHighBits) == 0) {
          std::memcpy(o, row + p, 8);
          o += 8;
        } else {
          o = Singles(row + p, 8, o);
        }
        p += 8;
        continue;
      }
      const auto k = static_cast<std::size_t>(std::countr_zero(same) / 8);
      o = Singles(row + p, k, o);
      p += k;
      const std::size_t n = RunLength(row + p, count - p);
      o = Run(row[p], n, o);
      p += n;
    }
  }
  while (p < count) {
    const std::uint8_t v = row[p];
    std::size_t n = 1;
    const std::size_t limit = std::min<std::size_t>(63, count - p);
    while (n < limit && row[p + n] == v) ++n;
    if (n > 1 || v >= 192) *o++ = static_cast<std::uint8_t>(192 + n);
    *o++ = v;
    p += n;
  }
  return o;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORBEL_PCX_AVX2 1

// For eight single bytes with escape mask m (bit i: byte i is 192 or more), where each
// output byte comes from: byte i, or 8 for the escape 0xC1 held in the upper half.
struct alignas(16) Spread {
  std::array<std::uint8_t, 16> from{};
};
constexpr std::array<Spread, 256> MakeSpreads() {
  std::array<Spread, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    std::size_t o = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if ((m >> i) & 1) t[m].from[o++] = 8;
      t[m].from[o++] = i;
    }
    while (o < 16) t[m].from[o++] = 0x80;
  }
  return t;
}
constexpr std::array<Spread, 256> kSpreads = MakeSpreads();

// The length of the run at s (at least two equal bytes), 64 bytes readable there.
__attribute__((target("avx2,bmi"))) std::size_t RunLength64(const std::uint8_t* s) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(s[0]));
  const auto lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), v)));
  const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)), v)));
  const std::uint64_t differ = ~(std::uint64_t{hi} << 32 | lo);
  return std::min<std::size_t>(63, static_cast<std::size_t>(std::countr_zero(differ)));
}

// Singles pos..end of the block at s: eight a step (a step's 16-byte store stays inside
// the room of its 8 bytes), or, with nothing to escape, as they are in one 32-byte store.
__attribute__((target("avx2,popcnt"))) inline std::uint8_t* Singles32(
    const std::uint8_t* s, std::uint64_t high, std::size_t pos, std::size_t end, std::uint8_t* o) {
  if (high == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + pos)));
    return o + (end - pos);
  }
  const __m128i c1 = _mm_set1_epi8(static_cast<char>(0xC1));
  if (pos == 0 && end == 32) {
    // A whole block: four steps, no branch.
    for (std::size_t g = 0; g < 32; g += 8) {
      const auto m = static_cast<unsigned>((high >> g) & 0xFF);
      const __m128i bytes =
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + g)), c1);
      const __m128i spread = _mm_load_si128(reinterpret_cast<const __m128i*>(&kSpreads[m]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, spread));
      o += 8 + static_cast<std::size_t>(std::popcount(m));
    }
    return o;
  }
  while (pos < end) {
    const auto m = static_cast<unsigned>((high >> pos) & 0xFF);
    const __m128i bytes =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + pos)), c1);
    const __m128i spread = _mm_load_si128(reinterpret_cast<const __m128i*>(&kSpreads[m]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, spread));
    const std::size_t take = std::min<std::size_t>(8, end - pos);
    o += take + static_cast<std::size_t>(std::popcount(m & ((1u << take) - 1)));
    pos += take;
  }
  return o;
}

// 32 bytes a block: a mask of the bytes equal to their successor and one of the bytes to
// escape. Runs inside the block come from the masks alone, so one block costs one load
// however many runs it holds; only a run that leaves the block is measured in memory.
__attribute__((target("avx2,bmi,popcnt"))) std::uint8_t* EncodeAvx2(const std::uint8_t* row,
                                                                    std::size_t count,
                                                                    std::uint8_t* o) {
  const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
  std::size_t p = 0;
  // Stores read up to 32 bytes from any place in the block: 64 bytes readable.
  while (p + 64 <= count) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + p + 1));
    const std::uint64_t same =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, next)));
    const std::uint64_t high = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(a, c0), a)));
    if (same == 0) {
      o = Singles32(row + p, high, 0, 32, o);
      p += 32;
      continue;
    }
    std::size_t pos = 0;
    for (;;) {
      const std::uint64_t ahead = same >> pos << pos;
      const std::size_t start = ahead == 0 ? 32 : static_cast<std::size_t>(std::countr_zero(ahead));
      o = Singles32(row + p, high, pos, start, o);
      if (start == 32) {
        p += 32;
        break;
      }
      // Bits 32 and up of ~same are set: an end of 32 means the run goes on past the block.
      const auto end = static_cast<std::size_t>(std::countr_zero(~same >> start << start));
      if (end == 32) {
        p += start;
        const std::size_t n =
            p + 64 <= count ? RunLength64(row + p) : RunLength(row + p, count - p);
        o = Run(row[p], n, o);
        p += n;
        break;
      }
      o = Run(row[p + start], end - start + 1, o);
      pos = end + 1;
      if (pos == 32) {
        p += 32;
        break;
      }
    }
  }
  return EncodePortable(row, p, count, o);
}

// Where each of 64 output slots comes from: slot 2i the prefix of byte i, slot 2i + 1 the
// byte itself (permutex2var numbers the second table from 64), for bytes from..from + 31.
struct alignas(64) Interleave {
  std::array<std::uint8_t, 64> from{};
};
constexpr Interleave MakeInterleave(std::uint8_t first) {
  Interleave t{};
  for (std::uint8_t i = 0; i < 32; ++i) {
    t.from[2 * i] = static_cast<std::uint8_t>(first + i);
    t.from[2 * i + 1] = static_cast<std::uint8_t>(64 + first + i);
  }
  return t;
}
constexpr Interleave kInterleaveLow = MakeInterleave(0), kInterleaveHigh = MakeInterleave(32);

// 64 bytes a block without a branch on the data. Every byte gives a prefix (the code
// 192 + n of the run it starts, or 0xC1) and itself; masks keep the prefix where a run or
// an escape starts and the byte where a run ends, and the kept slots are packed together.
// Run lengths come from the equal-neighbour mask shifted over itself, which counts up to
// eight; a longer run, and the run that leaves the block, end the block before them, and
// a block that starts with a long run measures it in memory.
__attribute__((
    target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"))) inline std::size_t
EncodeBlock512(const std::uint8_t* s, std::size_t limit, std::uint8_t*& o) {
  constexpr std::uint64_t kEven = 0x5555555555555555u, kOdd = 0xAAAAAAAAAAAAAAAAu;
  const __m512i c1 = _mm512_set1_epi8(static_cast<char>(0xC1));
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i a = _mm512_loadu_si512(s);
  const std::uint64_t same = _mm512_cmpeq_epi8_mask(a, _mm512_loadu_si512(s + 1));
  const std::uint64_t escape = _mm512_cmpge_epu8_mask(a, _mm512_set1_epi8(static_cast<char>(0xC0)));
  const std::uint64_t start = ~(same << 1);  // s always starts a run
  // Bit i of `more` after step k: byte i has at least k equal bytes after it.
  std::uint64_t more = same;
  __m512i prefix = _mm512_mask_add_epi8(c1, more, c1, one);
  for (unsigned k = 1; k < 7; ++k) {
    more &= same >> k;
    prefix = _mm512_mask_add_epi8(prefix, more, prefix, one);
  }
  const std::uint64_t longRun = more & (same >> 7);  // nine or more equal bytes
  std::size_t end = limit;
  if (same >> 63) end = std::min<std::size_t>(end, 63 - std::countl_zero(start));
  if (longRun != 0) end = std::min<std::size_t>(end, std::countr_zero(longRun));
  if (end == 0) {
    const std::size_t n = RunLength64(s);
    o = Run(s[0], n, o);
    return n;
  }
  const std::uint64_t taken = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
  const std::uint64_t keepPrefix = start & (same | escape) & taken;
  const std::uint64_t keepByte = ~same & taken;
  const std::uint64_t keep0 = _pdep_u64(keepPrefix, kEven) | _pdep_u64(keepByte, kOdd);
  const std::uint64_t keep1 = _pdep_u64(keepPrefix >> 32, kEven) | _pdep_u64(keepByte >> 32, kOdd);
  const __m512i low = _mm512_load_si512(kInterleaveLow.from.data());
  const __m512i high = _mm512_load_si512(kInterleaveHigh.from.data());
  _mm512_storeu_si512(o,
                      _mm512_maskz_compress_epi8(keep0, _mm512_permutex2var_epi8(prefix, low, a)));
  o += std::popcount(keep0);
  _mm512_storeu_si512(o,
                      _mm512_maskz_compress_epi8(keep1, _mm512_permutex2var_epi8(prefix, high, a)));
  o += std::popcount(keep1);
  return end;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"))) std::uint8_t*
EncodeAvx512(const std::uint8_t* row, std::size_t count, std::uint8_t* o) {
  std::size_t p = 0;
  // Each store of 64 stays inside the room of the bytes it codes and the next 64.
  while (p + 65 <= count) p += EncodeBlock512(row + p, 64, o);
  if (p == count) return o;
  // The last bytes from a copy, ended by a byte unlike the last so that no run goes on,
  // and coded into a room of their own.
  alignas(64) std::array<std::uint8_t, 192> tail{};
  alignas(64) std::array<std::uint8_t, 256> room{};
  const std::size_t n = count - p;
  std::memcpy(tail.data(), row + p, n);
  tail[n] = static_cast<std::uint8_t>(~row[count - 1]);
  std::uint8_t* r = room.data();
  for (std::size_t q = 0; q < n;) q += EncodeBlock512(tail.data() + q, n - q, r);
  const auto coded = static_cast<std::size_t>(r - room.data());
  std::memcpy(o, room.data(), coded);
  return o + coded;
}

bool Supports(Coder coder) {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("bmi");
  static const bool avx512 =
      avx2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  return coder == Coder::kPortable || (coder == Coder::kAvx2 && avx2) ||
         (coder == Coder::kAvx512 && avx512);
}
#else
bool Supports(Coder coder) {
  return coder == Coder::kPortable;
}
#endif

}  // namespace

bool CoderAvailable(Coder coder) {
  return Supports(coder);
}

std::size_t EncodeRowWith(Coder coder, const std::uint8_t* row, std::size_t count,
                          std::uint8_t* out) {
  std::uint8_t* end = nullptr;
  switch (coder) {
#ifdef ORBEL_PCX_AVX2
    case Coder::kAvx512:
      end = EncodeAvx512(row, count, out);
      break;
    case Coder::kAvx2:
      end = EncodeAvx2(row, count, out);
      break;
#else
    case Coder::kAvx512:
    case Coder::kAvx2:
#endif
    case Coder::kPortable:
      end = EncodePortable(row, 0, count, out);
      break;
  }
  return static_cast<std::size_t>(end - out);
}

std::size_t EncodeRow(const std::uint8_t* row, std::size_t count, std::uint8_t* out) {
  static const Coder best = Supports(Coder::kAvx512) ? Coder::kAvx512
                            : Supports(Coder::kAvx2) ? Coder::kAvx2
                                                     : Coder::kPortable;
  return EncodeRowWith(best, row, count, out);
}

Facts ReadFacts(const Header& h, Words words) {
  Facts f;
  f.bits = h[3];
  f.planes = h[65];
  const std::uint32_t bpl = Word(h, 66);
  f.bytesPerLine = words == Words::kWide ? static_cast<std::int32_t>(bpl) : Signed(bpl);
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
  const bool trueColour = isDepth && f.bits == 8 && f.planes == 3;
  if (!planar && !indexed && !trueColour) return Verdict::kUnsupported;
  if (indexed && size < static_cast<std::int64_t>(kHeaderSize) + kPaletteTrailerSize)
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

}  // namespace codecs::pcx

namespace codecs::detail {

namespace {

using pcx::Facts;

class PcxDecoder final : public ImageDecoder {
 public:
  PcxDecoder(std::unique_ptr<Input> in, Use use) : in_(std::move(in)), use_(use) {}
  bool Open(std::string& problem);
  bool ReadRow(std::uint8_t* row) override;

 private:
  bool TakeWhole();
  void ApplyGreyRule(std::uint8_t* row) const;

  // On a pipe the palette at the end cannot be reached before the rows: the compressed
  // input is kept in memory instead (it is no larger than the file).
  std::unique_ptr<platform::MemorySource> memory_;
  std::unique_ptr<Input> in_;
  Use use_;
  Facts f_;
  bool trueColour_ = false;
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
  trueColour_ = f_.bits == 8 && f_.planes == 3;
  info_.format = Format::kPcx;
  info_.width = static_cast<std::uint32_t>(f_.width);
  info_.height = static_cast<std::uint32_t>(f_.height);
  info_.kind = PixelKind::kIndexed;

  for (std::size_t k = 0; k < 16; ++k) {
    const std::uint8_t r = h[16 + 3 * k], g = h[17 + 3 * k], b = h[18 + 3 * k];
    grey_[k] = pcx::GreyOfHeaderEntry(r, g, b);
    info_.palette[k] = Rgb8{r, g, b};
  }
  if (palette) {
    std::array<std::uint8_t, 768> pal{};
    if (in_->Seek(size - 768) && in_->Read(pal.data(), pal.size()) == pal.size()) {
      for (std::size_t k = 0; k < 256; ++k) {
        const std::uint8_t r = pal[3 * k], g = pal[3 * k + 1], b = pal[3 * k + 2];
        grey_[k] = pcx::GreyOfMean(r, g, b);
        info_.palette[k] = Rgb8{r, g, b};
      }
    }
    if (!in_->Seek(static_cast<std::int64_t>(pcx::kHeaderSize))) {
      problem = kReadError;
      return false;
    }
  } else {
    std::array<std::uint8_t, pcx::kHeaderSize> skip{};
    in_->Read(skip.data(), skip.size());
  }
  if (f_.bits == 1 && f_.planes == 1) {
    grey_[0] = 0;
    grey_[1] = 128;
    info_.palette[0] = Rgb8{0, 0, 0};
    info_.palette[1] = Rgb8{255, 255, 255};
    info_.palette[15] = Rgb8{255, 255, 255};
  }
  if (use_ == Use::kDepth) info_.palette = Palette{};
  lineBytes_ = static_cast<std::size_t>(f_.planes) * static_cast<std::size_t>(f_.bytesPerLine);
  direct_ = f_.bits == 8 && f_.planes == 1;
  identity_ = IsGreyRamp(grey_);
  // A run that crosses the end of a scanline is stored whole, with room for the 64-byte
  // fills of the bulk decoding.
  if (!direct_) raw_.assign(lineBytes_ + 72, 0);
  return true;
}

// Coded bytes held in memory, read as an Input is.
struct MemoryCodes {
  const std::uint8_t* at;
  std::size_t left;
  std::size_t Buffered() const { return left; }
  std::size_t Peek(std::size_t count) const { return std::min(count, left); }
  const std::uint8_t* Peeked() const { return at; }
  void Take(std::size_t count) {
    at += count;
    left -= count;
  }
  bool Byte(std::uint8_t& b) {
    if (left == 0) return false;
    b = *at++;
    --left;
    return true;
  }
};

constexpr std::size_t kUnknown = ~std::size_t{0};

// The coded bytes of a scanline of `line` bytes at the start of v, going on from `count`
// bytes decoded at `i`; kUnknown when it does not end inside the `visible` bytes.
std::size_t ScanlineEndPortable(const std::uint8_t* v, std::size_t visible, std::size_t line,
                                std::size_t i, std::size_t count) {
  while (count < line) {
    if (i >= visible) return kUnknown;
    const std::uint8_t b = v[i];
    if (b < 192) {
      ++count;
      ++i;
      continue;
    }
    if (i + 1 >= visible) return kUnknown;
    count += b - 192u;
    i += 2;
  }
  return i;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Where the codes are among 64 bytes that start with one: which bytes start a code
// follows from the mask of bytes of 192 and up alone, as in a stretch of them from a code
// on every second one is a value. lastCode is 1 where byte 63 is a code (its value is the
// 65th byte).
struct CodeMasks {
  std::uint64_t starters, codes, literals, lastCode;
};
__attribute__((target("avx512f,avx512bw"))) inline CodeMasks MasksOf(__m512i b) {
  constexpr std::uint64_t kEven = 0x5555555555555555u, kOdd = ~kEven;
  const std::uint64_t high = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(static_cast<char>(192)));
  // A stretch of high bytes that starts at an even place has its values at odd places.
  const std::uint64_t starts = high & ~(high << 1);
  const std::uint64_t evenStretches = high & ~(high + (starts & kEven));
  const std::uint64_t values = (evenStretches & kOdd) | (high & ~evenStretches & kEven);
  // A stretch that ends on a code has the value after it.
  const std::uint64_t lastCodes = high & ~(high >> 1) & ~values;
  const std::uint64_t starters = ~(values | lastCodes << 1);
  return {starters, starters & high, starters & ~high, lastCodes >> 63};
}

// Whole codes from s while 65 bytes are readable, count < fastEnd and a block holds no
// more literals than runs: each code, run or literal, is one 64-byte fill, without a
// branch on which it is. Returns the bytes taken.
__attribute__((target("avx512f,avx512bw,bmi,popcnt"))) std::size_t DecodeBlocksAvx512(
    const std::uint8_t* s, std::size_t avail, std::uint8_t* out, std::size_t& count,
    std::size_t fastEnd) {
  std::size_t i = 0;
  while (i + 65 <= avail && count < fastEnd) {
    const CodeMasks m = MasksOf(_mm512_loadu_si512(s + i));
    if (std::popcount(m.literals) > 32) break;  // eight literals at a time do better
    std::size_t next = 64 + m.lastCode;
    for (std::uint64_t t = m.starters; t != 0; t &= t - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(t));
      if (count >= fastEnd) {
        next = at;
        break;
      }
      const std::size_t code = (m.codes >> at) & 1;
      const std::uint8_t first = s[i + at];
      _mm512_storeu_si512(out + count, _mm512_set1_epi8(static_cast<char>(s[i + at + code])));
      count += code != 0 ? first - 192u : 1;
    }
    i += next;
  }
  return i;
}

bool HasAvx512Bw() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
  return has;
}

// 64 bytes a step: which bytes start a code follows from the mask of bytes of 192 and up
// alone (in a stretch of them from a code on, every second one is a value), and a step's
// bytes are counted in one sum. Only the step where the scanline ends is walked code by
// code. Every step starts at a code: one that ends on a code's value goes one byte further.
__attribute__((target("avx512f,avx512bw,bmi"))) std::size_t ScanlineEndAvx512(const std::uint8_t* v,
                                                                              std::size_t visible,
                                                                              std::size_t line) {
  const __m512i c192 = _mm512_set1_epi8(static_cast<char>(192));
  const __m512i one = _mm512_set1_epi8(1);
  std::size_t i = 0, count = 0;
  while (i + 65 <= visible) {
    const __m512i b = _mm512_loadu_si512(v + i);
    const CodeMasks m = MasksOf(b);
    const std::uint64_t starters = m.starters, codes = m.codes, lastCodes = m.lastCode;
    const __m512i counts =
        _mm512_mask_mov_epi8(_mm512_maskz_sub_epi8(codes, b, c192), m.literals, one);
    alignas(64) std::array<std::uint64_t, 8> sums;
    _mm512_store_si512(sums.data(), _mm512_sad_epu8(counts, _mm512_setzero_si512()));
    const auto sum = static_cast<std::size_t>(std::accumulate(sums.begin(), sums.end(), 0ull));
    if (count + sum < line) {
      count += sum;
      i += 64 + lastCodes;
      continue;
    }
    for (std::uint64_t t = starters;; t &= t - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(t));
      const std::size_t code = (codes >> at) & 1;
      count += code != 0 ? v[i + at] - 192u : 1;
      if (count >= line) return i + at + 1 + code;
    }
  }
  return ScanlineEndPortable(v, visible, line, i, count);
}

std::size_t ScanlineEnd(const std::uint8_t* v, std::size_t visible, std::size_t line) {
  return HasAvx512Bw() ? ScanlineEndAvx512(v, visible, line)
                       : ScanlineEndPortable(v, visible, line, 0, 0);
}
#define ORBEL_PCX_AVX512_DECODE 1
#else
std::size_t ScanlineEnd(const std::uint8_t* v, std::size_t visible, std::size_t line) {
  return ScanlineEndPortable(v, visible, line, 0, 0);
}
#endif

// Decodes one scanline of `line` bytes from `in` (an Input, or MemoryCodes): the first
// `keep` of its bytes into out, which has room for
// `room` >= keep bytes (the rest are counted and dropped); the bytes the scanline got
// (fewer where the file ends inside it). Codes are taken straight from the input's buffer
// while 72 bytes of room are left; near the end of the room and of the buffer, one at a
// time.
template <class Codes>
std::size_t DecodeScanline(Codes& in, std::size_t line, std::uint8_t* out, std::size_t keep,
                           std::size_t room) {
  constexpr std::size_t kSlack = 72;  // a run's 64-byte fill after up to 7 literals
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const std::size_t fastEnd =
      std::min(room >= kSlack ? room - kSlack : 0, line >= 8 ? line - 8 : 0);
  std::size_t count = 0;
  while (count < line) {
    if (count < fastEnd) {
      if (in.Buffered() < 9) in.Peek(9);
      const std::uint8_t* const from = in.Peeked();
      const std::uint8_t* s = from;
      const std::uint8_t* const end = from + in.Buffered();
      if (end - s >= 9) {
#ifdef ORBEL_PCX_AVX512_DECODE
        if (HasAvx512Bw() && end - s >= 65) {
          s += DecodeBlocksAvx512(s, static_cast<std::size_t>(end - s), out, count, fastEnd);
        }
        // What the blocks leave: a block of many literals, or the last bytes.
        const std::uint8_t* const stop = s + 64;
#else
        const std::uint8_t* const stop = end;
#endif
        while (count < fastEnd && end - s >= 9 && s < stop) {
          // A run first: where runs follow runs the next code's place is known before
          // this one's bytes are loaded.
          if (s[0] >= 192) {
            const std::size_t n = s[0] - 192u;
            std::memset(out + count, s[1], 64);
            s += 2;
            count += n;
            continue;
          }
          std::uint64_t w;
          std::memcpy(&w, s, 8);
          const std::uint64_t codes = w & (w << 1) & kHigh;  // bytes of 192 and up
          std::memcpy(out + count, s, 8);
          const std::size_t k =
              codes == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(codes) / 8);
          s += k;
          count += k;
        }
        in.Take(static_cast<std::size_t>(s - from));
        continue;
      }
    }
    std::uint8_t b;
    if (!in.Byte(b)) break;
    if (b < 192) {
      if (count < keep) out[count] = b;
      ++count;
      continue;
    }
    const std::size_t n = b - 192u;
    std::uint8_t v;
    if (!in.Byte(v)) break;
    if (count < keep) std::fill_n(out + count, std::min(n, keep - count), v);
    count += n;
  }
  return count;
}

bool PcxDecoder::ReadRow(std::uint8_t* row) {
  const std::uint32_t width = info_.width;
  if (direct_) {
    // One plane of indices, the grey rule (if any) applied in place.
    const std::size_t count = DecodeScanline(*in_, lineBytes_, row, width, width);
    if (in_->Failed()) {
      problem_ = kReadError;
      return false;
    }
    // A file that ends inside a scanline: the missing bytes are 0.
    if (count < width) std::fill(row + count, row + width, std::uint8_t{0});
    ApplyGreyRule(row);
    return true;
  }
  std::uint8_t* raw = raw_.data();
  const std::size_t count = DecodeScanline(*in_, lineBytes_, raw, lineBytes_, raw_.size());
  if (in_->Failed()) {
    problem_ = kReadError;
    return false;
  }
  if (count < lineBytes_) std::fill(raw + count, raw + lineBytes_, std::uint8_t{0});

  const bool depth = use_ == Use::kDepth;
  const auto bpl = static_cast<std::size_t>(f_.bytesPerLine);
  if (f_.bits == 1) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = x / 8;
      const unsigned shift = 7 - x % 8;
      unsigned index = 0;
      for (int l = 0; l < f_.planes; ++l)
        index |= ((raw[static_cast<std::size_t>(l) * bpl + at] >> shift) & 1u) << l;
      row[x] = depth ? grey_[index] : static_cast<std::uint8_t>(index);
    }
  } else {
    const std::uint8_t* green = raw + bpl;
    const std::uint8_t* blue = raw + 2 * bpl;
    for (std::uint32_t x = 0; x < width; ++x) row[x] = pcx::GreyOfMean(raw[x], green[x], blue[x]);
  }
  return true;
}

void PcxDecoder::ApplyGreyRule(std::uint8_t* row) const {
  if (use_ == Use::kDepth && !identity_) {
    for (std::uint32_t x = 0; x < info_.width; ++x) row[x] = grey_[row[x]];
  }
}

// A row's coding: one plane, or for RGB three planes, each gathered before it is coded.
class PcxRowCoder final : public RowCoder {
 public:
  PcxRowCoder(const OutputImage& image, std::uint32_t rows)
      : rgb_(image.kind == PixelKind::kRgb),
        even_(image.width & ~1u),
        plane_(rgb_ ? even_ : 0),
        out_(rows * RowCapacity(image)) {}
  // The coding of one row; an RGB row's three planes each.
  static std::size_t RowCapacity(const OutputImage& image) {
    return (image.kind == PixelKind::kRgb ? 3 : 1) * pcx::EncodedCapacity(image.width & ~1u);
  }
  void Add(const std::uint8_t* row) override {
    if (closed_) size_ = 0;
    closed_ = false;
    if (!rgb_) {
      size_ += pcx::EncodeRow(row, even_, out_.data() + size_);
      return;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t x = 0; x < even_; ++x) plane_[x] = row[3 * x + c];
      size_ += pcx::EncodeRow(plane_.data(), even_, out_.data() + size_);
    }
  }
  std::span<const std::uint8_t> Close() override {
    closed_ = true;
    return {out_.data(), size_};
  }

 private:
  bool rgb_;
  std::size_t even_;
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
    const pcx::Header h = pcx::HeaderBytes(image_.width, image_.height,
                                           rgb ? nullptr : image_.palette.data(), rgb ? 3 : 1);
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
    std::array<std::uint8_t, 769> trailer{};
    trailer[0] = 12;
    for (std::size_t k = 0; k < 256; ++k) {
      trailer[1 + 3 * k] = image_.palette[k].R;
      trailer[2 + 3 * k] = image_.palette[k].G;
      trailer[3 + 3 * k] = image_.palette[k].B;
    }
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
  if (image.width < 2 || image.height > 65535) return nullptr;
  auto encoder = std::make_unique<PcxEncoder>(sink, image);
  if (!encoder->Start()) return nullptr;
  return encoder;
}

}  // namespace codecs::detail
