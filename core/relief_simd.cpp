// The relief method's per-pixel loops, written once with Highway's headers, compiled for
// each instruction set below and chosen at run time by the same test as the PCX coder's.
// Without them the plain loops are quicker than Highway's portable vectors (whose gathers
// go lane by lane through memory).
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/relief_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
//
#include <hwy/highway.h>

#include "codecs/pcx.h"
#include "core/relief_simd.h"

// Only the sets above; the plain target Highway compiles besides has nothing here.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace core::relief_simd::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using Df = hn::ScalableTag<float>;
using Di = hn::RebindToSigned<Df>;
using Du8 = hn::Rebind<std::uint8_t, Di>;

int LanesHere() {
  return static_cast<int>(hn::Lanes(Df()));
}

// Each lane's value at `index` and the one after it, of an array of 4-byte values: both by
// one 8-byte load of a gather, which costs by the lane.
template <class D>
void GatherPairs(D d, const hn::TFromD<D>* base, hn::Vec<hn::RebindToSigned<D>> index,
                 hn::Vec<D>& at, hn::Vec<D>& next) {
  const hn::RebindToSigned<D> di;
  const hn::Half<decltype(di)> dh;
  const hn::Repartition<std::int64_t, decltype(di)> dw;
  const auto* words = reinterpret_cast<const std::int64_t*>(base);
  const auto lo =
      hn::GatherOffset(dw, words, hn::ShiftLeft<2>(hn::PromoteTo(dw, hn::LowerHalf(dh, index))));
  const auto hi =
      hn::GatherOffset(dw, words, hn::ShiftLeft<2>(hn::PromoteTo(dw, hn::UpperHalf(dh, index))));
  at = hn::BitCast(d, hn::ConcatEven(di, hn::BitCast(di, hi), hn::BitCast(di, lo)));
  next = hn::BitCast(d, hn::ConcatOdd(di, hn::BitCast(di, hi), hn::BitCast(di, lo)));
}

void SampleAt(const float* q, int x, float scale, int lastCell, const std::int32_t* texels,
              std::uint8_t* out) {
  const Df df;
  const Di di;
  const Du8 du8;
  const auto pos = hn::Mul(hn::LoadU(df, q + x), hn::Set(df, scale));
  const auto cell = hn::Min(hn::ConvertTo(di, pos), hn::Set(di, lastCell));
  const auto f = hn::Sub(pos, hn::ConvertTo(df, cell));
  const auto weight =
      hn::Min(hn::ConvertTo(di, hn::Add(hn::Mul(f, hn::Set(df, float{kWhole})), hn::Set(df, 0.5f))),
              hn::Set(di, kWhole));
  hn::Vec<Di> t0, t1;
  GatherPairs(di, texels, cell, t0, t1);
  const auto mask = hn::Set(di, 1023);
  const auto round = hn::Set(di, 2 << kWeightBits);
  const auto blend = [&](auto c0, auto c1) {
    c0 = hn::And(c0, mask);
    c1 = hn::And(c1, mask);
    const auto v =
        hn::Add(hn::Add(hn::ShiftLeft<kWeightBits>(c0), hn::Mul(hn::Sub(c1, c0), weight)), round);
    return hn::DemoteTo(du8, hn::ShiftRight<kWeightBits + 2>(v));
  };
  const auto r = blend(t0, t1);
  const auto g = blend(hn::ShiftRight<10>(t0), hn::ShiftRight<10>(t1));
  const auto b = blend(hn::ShiftRight<20>(t0), hn::ShiftRight<20>(t1));
  hn::StoreInterleaved3(r, g, b, du8, out + 3 * static_cast<std::ptrdiff_t>(x));
}

void SampleRunHere(const float* q, int from, int to, float scale, int lastCell,
                   const std::int32_t* texels, std::uint8_t* out) {
  const int n = LanesHere();
  if (to - from < n) {
    for (int x = from; x < to; ++x)
      SampleOne(q[x], scale, lastCell, texels, out + 3 * static_cast<std::ptrdiff_t>(x));
    return;
  }
  int x = from;
  for (; x + n <= to; x += n) SampleAt(q, x, scale, lastCell, texels, out);
  // The last block ends at the run's end; the pixels it shares with the one before come
  // out the same.
  if (x < to) SampleAt(q, to - n, scale, lastCell, texels, out);
}

// The pixels of one block, from partners that are all done.
template <bool kWrap>
void JoinAt(const float* partner, float* q, int x, float wrap, float jump) {
  const Df df;
  const Di di;
  const auto p = hn::LoadU(df, partner + x);
  const auto a = hn::ConvertTo(di, p);  // partners are not negative
  const auto f = hn::Sub(p, hn::ConvertTo(df, a));
  // Where the partner is a whole pixel, f = 0 makes the next pixel's weight nothing.
  hn::Vec<Df> qa, qb;
  GatherPairs(df, q, a, qa, qb);
  auto d = hn::Sub(qb, qa);
  const auto full = hn::Set(df, wrap);
  if constexpr (kWrap) {
    const auto half = hn::Set(df, 0.5f * wrap);
    d = hn::IfThenElse(hn::Gt(d, half), hn::Sub(d, full), d);
    d = hn::IfThenElse(hn::Lt(d, hn::Neg(half)), hn::Add(d, full), d);
  }
  auto v = hn::Add(qa, hn::Mul(f, d));
  if constexpr (kWrap) {
    v = hn::IfThenElse(hn::Ge(v, full), hn::Sub(v, full), v);
    v = hn::IfThenElse(hn::Lt(v, hn::Zero(df)), hn::Add(v, full), v);
  }
  const auto nearer = hn::IfThenElse(hn::Lt(f, hn::Set(df, 0.5f)), qa, qb);
  hn::StoreU(hn::IfThenElse(hn::Le(hn::Abs(d), hn::Set(df, jump)), v, nearer), df, q + x);
}

template <bool kWrap>
void JoinRunIn(const float* partner, float* q, int from, int to, bool ascending, float wrap,
               float jump) {
  const int n = LanesHere();
  // As in SampleRunHere, the last block ends at the run's far end.
  if (ascending) {
    int x = from;
    for (; x + n <= to; x += n) JoinAt<kWrap>(partner, q, x, wrap, jump);
    if (x < to) JoinAt<kWrap>(partner, q, to - n, wrap, jump);
  } else {
    int x = to - n;
    for (; x >= from; x -= n) JoinAt<kWrap>(partner, q, x, wrap, jump);
    if (x + n > from) JoinAt<kWrap>(partner, q, from, wrap, jump);
  }
}

void JoinRunHere(const float* partner, float* q, int from, int to, bool ascending, float wrap,
                 float jump) {
  if (wrap > 0)
    JoinRunIn<true>(partner, q, from, to, ascending, wrap, jump);
  else
    JoinRunIn<false>(partner, q, from, to, ascending, wrap, jump);
}

}  // namespace
}  // namespace core::relief_simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
namespace core::relief_simd {

namespace {

using codecs::pcx::Vectors;

Vectors Widest() {
  static const Vectors widest = [] {
    for (const Vectors v : {Vectors::kAvx3, Vectors::kAvx2})
      if (codecs::pcx::VectorsAvailable(v)) return v;
    return Vectors::kPortable;
  }();
  return widest;
}

}  // namespace

int Lanes() {
  switch (Widest()) {
    case Vectors::kAvx3:
      return N_AVX3::LanesHere();
    case Vectors::kAvx2:
      return N_AVX2::LanesHere();
    default:
      break;
  }
  return 0;
}

void SampleRun(const float* q, int from, int to, float scale, int lastCell,
               const std::int32_t* texels, std::uint8_t* out) {
  switch (Widest()) {
    case Vectors::kAvx3:
      return N_AVX3::SampleRunHere(q, from, to, scale, lastCell, texels, out);
    case Vectors::kAvx2:
      return N_AVX2::SampleRunHere(q, from, to, scale, lastCell, texels, out);
    default:
      break;
  }
  for (int x = from; x < to; ++x)
    SampleOne(q[x], scale, lastCell, texels, out + 3 * static_cast<std::ptrdiff_t>(x));
}

void JoinRun(const float* partner, float* q, int from, int to, bool ascending, float wrap,
             float jump) {
  switch (Widest()) {
    case Vectors::kAvx3:
      return N_AVX3::JoinRunHere(partner, q, from, to, ascending, wrap, jump);
    case Vectors::kAvx2:
      return N_AVX2::JoinRunHere(partner, q, from, to, ascending, wrap, jump);
    default:
      break;
  }
}

}  // namespace core::relief_simd
#endif
