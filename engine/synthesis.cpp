#include "engine/synthesis.h"

#include <cmath>

namespace engine {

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

void BuildSeparationTable(Engine& e, std::int16_t pw) {
  for (int v = 0; v < 256; ++v) e.SeparationTable[static_cast<std::size_t>(v)] = Separation(pw, v);
  e.SeparationWidth = pw;
}

}  // namespace

std::int16_t Separation(int pw, int v) {
  // Each step is its own statement so every intermediate is rounded to the 64-bit
  // significand, never kept wider or contracted.
  const long double p = DepthFactor * static_cast<long double>(v);
  const long double q = p / 255.0L;
  const long double r = 1.0L - q;
  const long double s = static_cast<long double>(pw) * r;
  return static_cast<std::int16_t>(RoundHalfEven(s));
}

void SynthesizeRow(Engine& e) {
  const std::int16_t pw = e.PatternInfo.Width;
  const int width = e.DepthInfo.Width;
  if (e.SeparationWidth != pw) BuildSeparationTable(e, pw);

  std::uint8_t* out = e.OutputLine.data();
  std::uint16_t* src = e.SourceColumnLine.data();
  const std::uint8_t* depth = e.DepthLine.data();
  const std::int16_t* table = e.SeparationTable.data();

  int prev = pw;
  for (int i = 0; i < width; ++i) {
    const int d = table[depth[i]];
    const std::uint8_t value = out[i];
    const std::uint16_t column = src[i];
    out[i + d] = value;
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
  }
}

}  // namespace engine
