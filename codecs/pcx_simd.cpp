// The PCX run-length coder in vectors: the piece that runs on every byte of a picture.
// Written once with Highway's headers, compiled for each instruction set below and chosen
// at run time, here and nowhere else. The choice is our own and not Highway's library:
// loading that library calibrates a timer, which costs a short run milliseconds.
// The sets below and the plain one every processor runs, without F16C, PCLMUL and AES,
// which the coder does not use. The AVX-512 set with byte compression too, which Highway
// leaves out unless asked.
#define HWY_DISABLE_F16C
#define HWY_DISABLE_PCLMUL_AES
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2 | HWY_STATIC_TARGET)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/pcx_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
//
#include <hwy/highway.h>

#include <cpuid.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/pcx.h"

#ifndef CODECS_PCX_SIMD_ONCE
#define CODECS_PCX_SIMD_ONCE
namespace codecs::pcx {
namespace {

// For each mask of eight bytes, the places of its set bits, packed to the front.
struct alignas(8) PackOrder {
  std::array<std::uint8_t, 8> from{};
};
constexpr std::array<PackOrder, 256> MakePackOrders() {
  std::array<PackOrder, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    std::uint8_t n = 0;
    for (std::uint8_t i = 0; i < 8; ++i)
      if ((m >> i) & 1) t[m].from[n++] = i;
  }
  return t;
}
constexpr std::array<PackOrder, 256> kPackOrders = MakePackOrders();

}  // namespace
}  // namespace codecs::pcx
#endif

HWY_BEFORE_NAMESPACE();
namespace codecs::pcx::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// The plain rule for one code at p: a run of up to 63 equal bytes, or one byte.
std::uint8_t* EncodeOne(const std::uint8_t* row, std::size_t& p, std::size_t count,
                        std::uint8_t* o) {
  const std::uint8_t v = row[p];
  std::size_t n = 1;
  const std::size_t limit = std::min<std::size_t>(63, count - p);
  while (n < limit && row[p + n] == v) ++n;
  if (n > 1 || v >= 192) *o++ = static_cast<std::uint8_t>(192 + n);
  *o++ = v;
  p += n;
  return o;
}

#if HWY_TARGET != HWY_SCALAR
// At most 64 lanes, so that a mask fits one 64-bit word.
using D = hn::CappedTag<std::uint8_t, 64>;

// Lane i in bit i.
std::uint64_t Bits(D d, hn::Mask<D> m) {
  std::uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, m, bytes);
  std::uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, bytes, sizeof bits);
  } else {
    for (std::size_t k = 0; k < 8; ++k) bits |= std::uint64_t{bytes[k]} << (8 * k);
  }
  return bits;
}

// The mask of the lanes whose bit is set.
hn::Mask<D> MaskOf(D d, std::uint64_t bits) {
  std::uint8_t bytes[8];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &bits, sizeof bits);
  } else {
    for (std::size_t k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  return hn::LoadMaskBits(d, bytes);
}

// The bytes of v whose lane is set in keep, in order, at o; returns how many. Stores up
// to Lanes(d) bytes.
std::size_t Pack(D d, hn::Vec<D> v, hn::Mask<D> keep, std::uint8_t* o) {
#if HWY_TARGET == HWY_AVX3_DL
  // Packed in a register and stored whole: a compressing store to memory is slow on some
  // processors.
  hn::StoreU(hn::Compress(v, keep), d, o);
  return hn::CountTrue(d, keep);
#else
  // Eight bytes at a time, each eight reordered by a table.
  const std::uint64_t bits = Bits(d, keep);
  HWY_ALIGN std::uint8_t lanes[64];
  hn::Store(v, d, lanes);
  const hn::CappedTag<std::uint8_t, 8> d8;
  std::uint8_t* const start = o;
  for (std::size_t i = 0; i < hn::Lanes(d); i += 8) {
    const auto m = static_cast<unsigned>((bits >> i) & 0xFF);
    const auto order = hn::Load(d8, kPackOrders[m].from.data());
    hn::StoreU(hn::TableLookupBytes(hn::LoadU(d8, lanes + i), order), d8, o);
    o += std::popcount(m);
  }
  return static_cast<std::size_t>(o - start);
#endif
}

// The length of the run at s, at most limit (63 or less), with `avail` bytes readable
// there: a vector of bytes at a time.
std::size_t RunLength(D d, const std::uint8_t* s, std::size_t limit, std::size_t avail) {
  const std::size_t lanes = hn::Lanes(d);
  const auto v = hn::Set(d, s[0]);
  std::size_t n = 1;
  for (; n < limit && n + lanes <= avail; n += lanes) {
    const intptr_t differs = hn::FindFirstTrue(d, hn::Ne(hn::LoadU(d, s + n), v));
    if (differs >= 0) return std::min(limit, n + static_cast<std::size_t>(differs));
  }
  while (n < limit && s[n] == s[0]) ++n;
  return std::min(n, limit);
}
#endif

#if HWY_TARGET != HWY_SCALAR
// row[p..limit) a vector of bytes at a time, without a branch on the data, while a block's
// reads (the byte before it and up to eight past its lanes) stay below `readable`; returns
// the new p. For each byte: the length of the run it starts, counted up to eight from the
// bytes after it; the code byte 192 + n where a run of two or more or a byte of 192 and up
// starts; the byte itself where a run ends. The kept ones are packed together. A run of
// nine or more, and one that goes on past the block, end the block before them; the long
// one is measured right after.
std::size_t Blocks(const std::uint8_t* row, std::size_t p, std::size_t limit, std::size_t readable,
                   std::uint8_t*& o) {
  const D d;
  const hn::Half<D> dh;
  const hn::RepartitionToWide<D> dw;
  const std::size_t lanes = hn::Lanes(d), half = lanes / 2;
  // Two bytes a lane: the first in the low byte, so that they lie in this order in memory.
  const auto pairs = [&](hn::Vec<decltype(dh)> first, hn::Vec<decltype(dh)> second) {
    return hn::BitCast(
        d, hn::Or(hn::PromoteTo(dw, first), hn::ShiftLeft<8>(hn::PromoteTo(dw, second))));
  };
  while (p < limit && p + lanes + 8 <= readable) {
    const std::uint8_t* s = row + p;
    const auto a = hn::LoadU(d, s);
    auto prev = hn::LoadU(d, s + 1);
    const auto same = hn::Eq(a, prev);
    // more: the lanes with at least k + 1 equal bytes from them on; length: 1 + their
    // counts up to k = 7.
    auto more = same;
    auto length = hn::Sub(hn::Set(d, 1), hn::VecFromMask(d, more));
    HWY_UNROLL(7)
    for (std::size_t k = 2; k <= 8; ++k) {
      const auto next = hn::LoadU(d, s + k);
      more = hn::And(more, hn::Eq(prev, next));
      if (k < 8) length = hn::Sub(length, hn::VecFromMask(d, more));
      prev = next;
    }
    // Every block starts at a code.
    const auto start = hn::Or(hn::Ne(hn::LoadU(d, s - 1), a), hn::FirstN(d, 1));
    const std::uint64_t sameBits = Bits(d, same);
    const std::uint64_t longBits = Bits(d, more);
    std::size_t end = lanes;
    if ((sameBits >> (lanes - 1)) & 1)
      end = static_cast<std::size_t>(std::bit_width(Bits(d, start))) - 1;
    const std::size_t longAt = longBits != 0 ? std::countr_zero(longBits) : lanes;
    const bool longRun = longBits != 0 && longAt <= end && longAt < limit - p;
    end = std::min({end, longAt, limit - p});
    if (end > 0) {
      const auto taken = hn::FirstN(d, end);
      const auto codeKeep = hn::VecFromMask(
          d, hn::And(hn::And(start, hn::Or(same, hn::Gt(a, hn::Set(d, 191)))), taken));
      const auto byteKeep = hn::VecFromMask(d, hn::AndNot(same, taken));
      const auto code = hn::Add(hn::Set(d, 192), length);
      o +=
          Pack(d, pairs(hn::LowerHalf(dh, code), hn::LowerHalf(dh, a)),
               hn::MaskFromVec(pairs(hn::LowerHalf(dh, codeKeep), hn::LowerHalf(dh, byteKeep))), o);
      if (end > half) {
        o += Pack(d, pairs(hn::UpperHalf(dh, code), hn::UpperHalf(dh, a)),
                  hn::MaskFromVec(pairs(hn::UpperHalf(dh, codeKeep), hn::UpperHalf(dh, byteKeep))),
                  o);
      }
      p += end;
    }
    if (longRun || end == 0) {
      const std::size_t n =
          RunLength(d, row + p, std::min<std::size_t>(63, limit - p), readable - p);
      o[0] = static_cast<std::uint8_t>(192 + n);
      o[1] = row[p];
      o += 2;
      p += n;
    }
  }
  return p;
}
#endif

std::size_t EncodeRowBlocks(const std::uint8_t* row, std::size_t count, std::uint8_t* out) {
  std::uint8_t* o = out;
  std::size_t p = 0;
#if HWY_TARGET != HWY_SCALAR
  // The first code on its own: every block reads the byte before it.
  if (count > 0) o = EncodeOne(row, p, count, o);
  p = Blocks(row, p, count, count, o);
  if (p < count) {
    // The last bytes from a copy, after the byte before them and followed by bytes each
    // unlike the one before, so that no run goes on; coded into a room of their own, as
    // the blocks store more than they code.
    constexpr std::size_t kMaxLanes = 64, kReach = kMaxLanes + 8;
    HWY_ALIGN std::uint8_t tail[1 + 2 * kReach] = {};
    HWY_ALIGN std::uint8_t room[2 * kReach + 2 * kMaxLanes];
    const std::size_t n = count - p;
    tail[0] = row[p - 1];
    std::memcpy(tail + 1, row + p, n);
    for (std::size_t j = 0; j < kReach; ++j)
      tail[1 + n + j] = static_cast<std::uint8_t>(row[count - 1] + 1 + j);
    std::uint8_t* r = room;
    const std::size_t done = Blocks(tail + 1, 0, n, n + kReach, r);
    std::memcpy(o, room, static_cast<std::size_t>(r - room));
    o += r - room;
    p += done;
  }
#endif
  // One lane, and whatever the blocks leave: the plain rule, code by code.
  while (p < count) o = EncodeOne(row, p, count, o);
  return static_cast<std::size_t>(o - out);
}

}  // namespace
}  // namespace codecs::pcx::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace codecs::pcx {

namespace {

// Each set as Highway compiles its code for it, so the processor has all that code uses.
bool HasAvx2() {
  return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3") &&
         __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
         __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("fma");
}
// A bit of CPUID leaf 7 (reg 0 to 3: EAX, EBX, ECX, EDX), for the features not every
// compiler can ask __builtin_cpu_supports about.
bool Leaf7(unsigned subleaf, int reg, unsigned bit) {
  std::array<unsigned, 4> r{};
  if (__get_cpuid_count(7, subleaf, &r[0], &r[1], &r[2], &r[3]) == 0) return false;
  return ((r[static_cast<std::size_t>(reg)] >> bit) & 1u) != 0;
}

bool HasAvx3() {
  return HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

bool HasAvx3Dl() {
  constexpr int kEax = 0, kEcx = 2;
  return HasAvx3() && __builtin_cpu_supports("vpclmulqdq") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("avx512vpopcntdq") &&
         Leaf7(0, kEcx, 9) /* VAES */ && Leaf7(1, kEax, 4) /* AVX-VNNI */;
}

}  // namespace

bool VectorsAvailable(Vectors vectors) {
  switch (vectors) {
    case Vectors::kAvx3Dl:
      return HasAvx3Dl();
    case Vectors::kAvx3:
      return HasAvx3();
    case Vectors::kAvx2:
      return HasAvx2();
    case Vectors::kPortable:
      return true;
  }
  return false;
}

std::size_t EncodeRowWith(Vectors vectors, const std::uint8_t* row, std::size_t count,
                          std::uint8_t* out) {
  switch (vectors) {
    case Vectors::kAvx3Dl:
      return N_AVX3_DL::EncodeRowBlocks(row, count, out);
    case Vectors::kAvx3:
      return N_AVX3::EncodeRowBlocks(row, count, out);
    case Vectors::kAvx2:
      return N_AVX2::EncodeRowBlocks(row, count, out);
    case Vectors::kPortable:
      break;
  }
  return HWY_STATIC_DISPATCH(EncodeRowBlocks)(row, count, out);
}

std::size_t EncodeRow(const std::uint8_t* row, std::size_t count, std::uint8_t* out) {
  static const Vectors widest = [] {
    for (const Vectors v : {Vectors::kAvx3Dl, Vectors::kAvx3, Vectors::kAvx2})
      if (VectorsAvailable(v)) return v;
    return Vectors::kPortable;
  }();
  return EncodeRowWith(widest, row, count, out);
}

}  // namespace codecs::pcx
#endif
