#include "core/line_synthesis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace core {

namespace {

// To the nearest integer, a value exactly halfway going to the even one; independent of
// the floating-point rounding mode.
long double RoundHalfEven(long double s) {
  const long double f = std::floor(s);
  const long double rest = s - f;
  if (rest > 0.5L) return f + 1;
  if (rest < 0.5L) return f;
  return std::fmod(f, 2.0L) == 0 ? f : f + 1;
}

constexpr int kShortRun = 4;

// The first column from `from` on whose grey level lies outside low..low+span. Eight
// levels at a time: each byte less low, without borrows between bytes, and a byte above
// span sets its top bit. The lowest such byte is exact (carries only run upwards), and on
// a little-endian machine it is the first column.
int RunEnd(const std::uint8_t* depth, int from, int width, unsigned low, unsigned span) {
  int end = from;
  if constexpr (std::endian::native == std::endian::little) {
    if (span < 128) {
      constexpr std::uint64_t kOnes = 0x0101010101010101u, kTop = 0x8080808080808080u;
      const std::uint64_t lows = low * kOnes, margin = (127 - span) * kOnes;
      for (; end + 8 <= width; end += 8) {
        std::uint64_t x;
        std::memcpy(&x, depth + end, sizeof x);
        const std::uint64_t y = ((x | kTop) - (lows & ~kTop)) ^ ((x ^ ~lows) & kTop);
        const std::uint64_t outside = ((y + margin) | y) & kTop;
        if (outside != 0) return end + std::countr_zero(outside) / 8;
      }
    }
  }
  while (end < width && static_cast<std::uint8_t>(depth[end] - low) <= span) ++end;
  return end;
}

// line[from + d .. from + d + count) := line[from .. from + count) with count <= d, so the
// two ranges are apart; in pieces of 32 bytes (or of eight elements where the run is
// shorter), the last one overlapping its predecessor.
template <typename T, int kPiece>
void CopyPieces(T* to, const T* source, int count) {
  for (int k = 0; k + kPiece < count; k += kPiece)
    std::memcpy(to + k, source + k, kPiece * sizeof(T));
  std::memcpy(to + count - kPiece, source + count - kPiece, kPiece * sizeof(T));
}

template <typename T>
void CopyApart(T* line, int from, int count, int d) {
  constexpr int kSmall = 8;
  constexpr int kLarge = std::max<int>(kSmall, 32 / sizeof(T));
  T* to = line + from + d;
  const T* source = line + from;
  if (count >= kLarge) {
    CopyPieces<T, kLarge>(to, source, count);
  } else if (count >= kSmall) {
    CopyPieces<T, kSmall>(to, source, count);
  } else {
    for (int k = 0; k < count; ++k) to[k] = source[k];
  }
}

// Columns from..to-1 share the separation d, so none of them fills: their copies, in
// blocks of at most d columns, so that no block reads what it writes itself and each
// reads what the blocks before it have left. The same as one copy per column.
template <typename T>
void CopyRun(T* line, int from, int to, int d) {
  if (to - from < 8 || d < 8) {
    for (int k = from; k < to; ++k) line[k + d] = line[k];
    return;
  }
  for (int k = from; k < to; k += d) CopyApart(line, k, std::min(d, to - k), d);
}

}  // namespace

std::int32_t Separation(std::int32_t pw, int v, long double depthFactor) {
  // Each step is its own statement so every intermediate is rounded to the 64-bit
  // significand, never kept wider or contracted.
  const long double p = depthFactor * static_cast<long double>(v);
  const long double q = p / 255.0L;
  const long double r = 1.0L - q;
  const long double s = static_cast<long double>(pw) * r;
  return static_cast<std::int32_t>(RoundHalfEven(s));
}

template <typename Sep>
void BuildSeparationRanges(const Sep* table, std::uint8_t* lowLevel, std::uint8_t* levelSpan) {
  for (int low = 0; low < 256;) {
    int high = low;
    while (high < 255 && table[high + 1] == table[low]) ++high;
    for (int v = low; v <= high; ++v) {
      lowLevel[v] = static_cast<std::uint8_t>(low);
      levelSpan[v] = static_cast<std::uint8_t>(high - low);
    }
    low = high + 1;
  }
}

template <typename Pixel, typename Sep>
void SynthesizeLine(const LineTables<Sep>& t, int width, int pw, const std::uint8_t* depth,
                    Pixel* out, std::uint16_t* src) {
  const Sep* table = t.separation;
  const std::uint8_t* lowLevel = t.lowLevel;
  const std::uint8_t* levelSpan = t.levelSpan;

  int prev = pw;
  int i = 0;
  int d = width > 0 ? table[depth[0]] : 0;
  while (i < width) {
    // Column i: its copy, and the fill where the separation has grown.
    const std::uint16_t column = src[i];
    out[i + d] = out[i];
    src[i + d] = column;
    if (d > prev) {
      // g = (SourceColumnLine[i] + pw - j) mod pw for j = 1, 2, ...: counting down with a
      // wrap instead of a division per position.
      int g = column - 1;
      if (g < 0) g += pw;
      for (int at = i + d - 1; at >= i + prev; --at) {
        out[at] = out[g];
        src[at] = static_cast<std::uint16_t>(g);
        if (--g < 0) g = pw - 1;
      }
    }
    prev = d;
    // The columns after it with the same separation only copy. Where the depth changes
    // every few columns, they are looked at one by one; a longer run is measured eight
    // levels at a time.
    int end = i + 1;
    int next = 0;
    while (end < width && (next = table[depth[end]]) == d) {
      if (++end - i > kShortRun) {
        end = RunEnd(depth, end, width, lowLevel[depth[i]], levelSpan[depth[i]]);
        if (end < width) next = table[depth[end]];
        break;
      }
    }
    if (end > i + 1) {
      CopyRun(out, i + 1, end, d);
      CopyRun(src, i + 1, end, d);
    }
    i = end;
    d = next;
  }
}

template void BuildSeparationRanges(const std::int16_t*, std::uint8_t*, std::uint8_t*);
template void BuildSeparationRanges(const std::int32_t*, std::uint8_t*, std::uint8_t*);
template void SynthesizeLine(const LineTables<std::int32_t>&, int, int, const std::uint8_t*,
                             std::uint8_t*, std::uint16_t*);
template void SynthesizeLine(const LineTables<std::int32_t>&, int, int, const std::uint8_t*,
                             codecs::Rgb8*, std::uint16_t*);
template void SynthesizeLine(const LineTables<std::int16_t>&, int, int, const std::uint8_t*,
                             std::uint8_t*, std::uint16_t*);

}  // namespace core
