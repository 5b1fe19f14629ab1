// The relief method's per-pixel loops, written once with Highway's headers, compiled for
// each instruction set below and chosen at run time by the same test as the PCX coder's.
// Without them the plain loops are quicker than Highway's portable vectors (whose gathers
// go lane by lane through memory).
#ifndef HWY_TARGETS
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2)
#endif
// Highway's checks of debug builds report through its library, which is not linked; the
// one they would make here (shuffle indices in range) is made before every shuffle.
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/relief_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
//
#include <hwy/highway.h>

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

// The same, where the lanes' indices lie within a vector's length from the first lane's, as
// they do along most of a row: by two loads and two shuffles. Entries from `size` on are
// not there.
template <class D>
void FetchPairs(D d, const hn::TFromD<D>* base, int size, hn::Vec<hn::RebindToSigned<D>> index,
                hn::Vec<D>& at, hn::Vec<D>& next) {
  const hn::RebindToSigned<D> di;
  const int n = static_cast<int>(hn::Lanes(d));
  const int first = hn::GetLane(index);
  const auto rel = hn::Sub(index, hn::Set(di, first));
  if (first >= 0 && first + n + 1 <= size &&
      hn::AllTrue(di, hn::And(hn::Gt(rel, hn::Set(di, -1)), hn::Lt(rel, hn::Set(di, n))))) {
    const auto lanes = hn::IndicesFromVec(d, rel);
    at = hn::TableLookupLanes(hn::LoadU(d, base + first), lanes);
    next = hn::TableLookupLanes(hn::LoadU(d, base + first + 1), lanes);
    return;
  }
  GatherPairs(d, base, index, at, next);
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
  FetchPairs(di, texels, lastCell + 2, cell, t0, t1);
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
template <bool kWrap, bool kBands, bool kFree>
void JoinAt(const Chains& c, int x) {
  const Df df;
  const Di di;
  const auto place = hn::ConvertTo(df, hn::Iota(di, x));
  const auto p = hn::LoadU(df, c.partner + x);
  const auto linked = hn::Ge(p, hn::Zero(df));  // none is -inf
  const auto from = kFree ? hn::IfThenElseZero(linked, p) : p;
  const auto a = hn::ConvertTo(di, from);
  const auto f = hn::Sub(from, hn::ConvertTo(df, a));
  const auto low = hn::Lt(f, hn::Set(df, 0.5f));
  // Where the partner is a whole pixel, f = 0 makes the next pixel's weight nothing.
  hn::Vec<Df> qa, qb;
  FetchPairs(df, c.q, c.width, a, qa, qb);
  auto d = hn::Sub(qb, qa);
  const auto wrap = hn::Set(df, c.wrap);
  if constexpr (kWrap) {
    const auto half = hn::Set(df, 0.5f * c.wrap);
    d = hn::IfThenElse(hn::Gt(d, half), hn::Sub(d, wrap), d);
    d = hn::IfThenElse(hn::Lt(d, hn::Neg(half)), hn::Add(d, wrap), d);
  }
  auto joined = hn::Le(hn::Abs(d), hn::Set(df, c.jump));
  auto v = hn::Add(qa, hn::Mul(f, d));
  auto own = place;
  if constexpr (kWrap) {
    v = hn::IfThenElse(hn::Ge(v, wrap), hn::Sub(v, wrap), v);
    v = hn::IfThenElse(hn::Lt(v, hn::Zero(df)), hn::Add(v, wrap), v);
  }
  if constexpr (kWrap && kFree) {
    own = hn::Sub(own, hn::Mul(wrap, hn::Floor(hn::Mul(own, hn::Set(df, c.perWrap)))));
    own = hn::IfThenElse(hn::Ge(own, wrap), hn::Sub(own, wrap), own);
    own = hn::IfThenElse(hn::Lt(own, hn::Zero(df)), hn::Add(own, wrap), own);
  }
  if constexpr (kBands) {
    hn::Vec<Di> ba, bb;
    FetchPairs(di, c.band, c.width, a, ba, bb);
    joined = hn::And(joined, hn::RebindMask(df, hn::Eq(ba, bb)));
    const auto carried = hn::IfThenElse(hn::RebindMask(di, hn::Or(joined, low)), ba, bb);
    const auto mine = hn::ConvertTo(
        di, hn::Floor(hn::Mul(hn::Sub(place, hn::Set(df, c.bandStart)), hn::Set(df, c.perWrap))));
    hn::StoreU(hn::IfThenElse(hn::RebindMask(di, linked), carried, mine), di, c.band + x);
  }
  const auto carried = hn::IfThenElse(joined, v, hn::IfThenElse(low, qa, qb));
  hn::StoreU(kFree ? hn::IfThenElse(linked, carried, own) : carried, df, c.q + x);
}

template <bool kWrap, bool kBands, bool kFree>
void JoinRunIn(const Chains& c, int from, int to, bool ascending) {
  const int n = LanesHere();
  // As in SampleRunHere, the last block ends at the run's far end.
  if (ascending) {
    int x = from;
    for (; x + n <= to; x += n) JoinAt<kWrap, kBands, kFree>(c, x);
    if (x < to) JoinAt<kWrap, kBands, kFree>(c, to - n);
  } else {
    int x = to - n;
    for (; x >= from; x -= n) JoinAt<kWrap, kBands, kFree>(c, x);
    if (x + n > from) JoinAt<kWrap, kBands, kFree>(c, from);
  }
}

void JoinRunHere(const Chains& c, int from, int to, bool ascending) {
  if (c.band != nullptr)
    JoinRunIn<true, true, true>(c, from, to, ascending);
  else if (!c.whole && c.wrap > 0)
    JoinRunIn<true, false, true>(c, from, to, ascending);
  else if (!c.whole)
    JoinRunIn<false, false, true>(c, from, to, ascending);
  else if (c.wrap > 0)
    JoinRunIn<true, false, false>(c, from, to, ascending);
  else
    JoinRunIn<false, false, false>(c, from, to, ascending);
}

}  // namespace
}  // namespace core::relief_simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
namespace core::relief_simd {

namespace {

Vectors Widest() {
  static const Vectors widest = [] {
    for (const Vectors v : {Vectors::kAvx3, Vectors::kAvx2})
      if (codecs::pcx::VectorsAvailable(v)) return v;
    return Vectors::kPortable;
  }();
  return widest;
}

}  // namespace

int LanesWith(Vectors vectors) {
  switch (vectors) {
    case Vectors::kAvx3:
      return N_AVX3::LanesHere();
    case Vectors::kAvx2:
      return N_AVX2::LanesHere();
    default:
      break;
  }
  return 0;
}

void SampleRunWith(Vectors vectors, const float* q, int from, int to, float scale, int lastCell,
                   const std::int32_t* texels, std::uint8_t* out) {
  switch (vectors) {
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

void JoinRunWith(Vectors vectors, const Chains& chains, int from, int to, bool ascending) {
  switch (vectors) {
    case Vectors::kAvx3:
      return N_AVX3::JoinRunHere(chains, from, to, ascending);
    case Vectors::kAvx2:
      return N_AVX2::JoinRunHere(chains, from, to, ascending);
    default:
      break;
  }
  if (ascending)
    for (int x = from; x < to; ++x) JoinOne(chains, x);
  else
    for (int x = to - 1; x >= from; --x) JoinOne(chains, x);
}

int Lanes() {
  return LanesWith(Widest());
}

void SampleRun(const float* q, int from, int to, float scale, int lastCell,
               const std::int32_t* texels, std::uint8_t* out) {
  SampleRunWith(Widest(), q, from, to, scale, lastCell, texels, out);
}

void JoinRun(const Chains& chains, int from, int to, bool ascending) {
  JoinRunWith(Widest(), chains, from, to, ascending);
}

}  // namespace core::relief_simd
#endif
