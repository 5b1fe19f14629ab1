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

  std::int16_t prev = pw;
  for (int i = 0; i < width; ++i) {
    const std::int16_t d = table[depth[i]];
    out[i + d] = out[i];
    src[i + d] = src[i];
    if (d > prev) {
      const std::int32_t start = src[i];
      for (std::int16_t j = 1; j <= d - prev; ++j) {
        const std::int32_t g = (start + pw - j) % pw;
        out[i + d - j] = out[g];
        src[i + d - j] = static_cast<std::uint16_t>(g);
      }
    }
    prev = d;
  }
}

}  // namespace engine
