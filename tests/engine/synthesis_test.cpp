#include "engine/synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine_rig.h"

namespace {

using enginetest::MakeRig;

// Lays a pattern row and a depth row into the engine as row preparation would.
void Prepare(engine::Engine& e, const std::vector<std::uint8_t>& pattern,
             const std::vector<std::uint8_t>& depth) {
  e.PatternInfo.Width = static_cast<std::int16_t>(pattern.size());
  e.DepthInfo.Width = static_cast<std::int16_t>(depth.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    e.OutputLine[i] = pattern[i];
    e.SourceColumnLine[i] = static_cast<std::uint16_t>(i);
  }
  for (std::size_t i = 0; i < depth.size(); ++i) e.DepthLine[i] = depth[i];
}

TEST(SynthesisTest, WorkedExampleEndToEnd) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  // Stale values from an earlier row must not reach the result.
  e.OutputLine.fill(99);
  e.SourceColumnLine.fill(999);
  const std::uint8_t A = 'A', B = 'B', C = 'C', D = 'D';
  Prepare(e, {A, B, C, D}, {255, 0, 255, 0, 255, 0, 0, 0});
  engine::SynthesizeRow(e);

  const std::vector<std::uint8_t> out(e.OutputLine.begin(), e.OutputLine.begin() + 12);
  const std::vector<std::uint16_t> src(e.SourceColumnLine.begin(), e.SourceColumnLine.begin() + 12);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{A, B, C, A, A, C, A, A, B, C, A, A}));
  EXPECT_EQ(src, (std::vector<std::uint16_t>{0, 1, 2, 0, 0, 2, 3, 0, 1, 2, 3, 0}));
  EXPECT_EQ(e.OutputLine[12], 99);  // nothing written beyond W - 1 + pw
}

TEST(SynthesisTest, SeparationTable) {
  struct Case {
    int pw, v, d;
  };
  const Case cases[] = {{100, 0, 100},   {100, 128, 87}, {100, 255, 75}, {2, 255, 2},
                        {6, 255, 4},     {10, 255, 8},   {510, 1, 510},  {150, 221, 117},
                        {306, 185, 251}, {510, 133, 443}};
  for (const Case& c : cases) EXPECT_EQ(engine::Separation(c.pw, c.v), c.d) << c.pw << " " << c.v;
}

// Exact rational value pw * (1020 - v) / 1020 rounded, ties to even.
int ExactSeparation(int pw, int v) {
  const long long num = static_cast<long long>(pw) * (1020 - v);
  long long q = num / 1020;
  const long long twice = 2 * (num % 1020);
  if (twice > 1020 || (twice == 1020 && q % 2 != 0)) ++q;
  return static_cast<int>(q);
}

template <typename Real>
int StepwiseSeparation(int pw, int v) {
  volatile Real p = Real(0.25) * static_cast<Real>(v);
  volatile Real q = p / Real(255);
  volatile Real r = Real(1) - q;
  volatile Real s = static_cast<Real>(pw) * r;
  const Real f = std::floor(static_cast<Real>(s));
  const Real rest = s - f;
  if (rest > Real(0.5) || (rest == Real(0.5) && std::fmod(f, Real(2)) != 0)) return int(f) + 1;
  return int(f);
}

TEST(SynthesisTest, SeparationsForEveryWidthAndLevel) {
  int exactDiffers = 0, doubleDiffers = 0;
  for (int pw = 1; pw <= engine::LineCapacity; ++pw) {
    int last = pw;
    for (int v = 0; v < 256; ++v) {
      const int d = engine::Separation(pw, v);
      ASSERT_EQ(d, StepwiseSeparation<long double>(pw, v)) << pw << " " << v;
      ASSERT_LE(d, last);
      last = d;
      const int exact = ExactSeparation(pw, v);
      if (d != exact) {
        ++exactDiffers;
        // only where the exact value lies halfway between two integers
        EXPECT_EQ(2 * (static_cast<long long>(pw) * (1020 - v) % 1020), 1020) << pw << " " << v;
      }
      // The same steps in double precision land elsewhere in 142 places.
      if (StepwiseSeparation<double>(pw, v) != d) ++doubleDiffers;
    }
    EXPECT_EQ(engine::Separation(pw, 0), pw);
  }
  EXPECT_EQ(exactDiffers, 62);
  EXPECT_EQ(doubleDiffers, 142);
}

TEST(SynthesisTest, RowTableFollowsThePatternWidth) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  Prepare(e, std::vector<std::uint8_t>(6, 1), std::vector<std::uint8_t>(10, 255));
  engine::SynthesizeRow(e);
  EXPECT_EQ(e.SourceColumnLine[4], 0);  // d = 4 at pw 6
  Prepare(e, std::vector<std::uint8_t>(10, 1), std::vector<std::uint8_t>(20, 255));
  engine::SynthesizeRow(e);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(e.SeparationTable[v], engine::Separation(10, v));
  EXPECT_EQ(e.SourceColumnLine[8], 0);  // d = 8 at pw 10
}

// Uniform depth rows: the row is the pattern's first `period` pixels repeated.
TEST(SynthesisTest, UniformRows) {
  struct Case {
    int pw, level, period;
  };
  const Case cases[] = {{8, 0, 8},   {8, 255, 6}, {100, 0, 100}, {100, 255, 75},
                        {1, 0, 1},   {1, 255, 1}, {1, 128, 1},   {2, 0, 2},
                        {2, 255, 2}, {2, 77, 2},  {6, 255, 4}};
  for (const Case& c : cases) {
    auto rig = MakeRig();
    engine::Engine& e = rig->e;
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(c.pw));
    for (int i = 0; i < c.pw; ++i)
      pattern[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 + i);
    const int width = 300;
    Prepare(e, pattern, std::vector<std::uint8_t>(width, static_cast<std::uint8_t>(c.level)));
    engine::SynthesizeRow(e);
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(e.OutputLine[x], 10 + x % c.period) << c.pw << " " << c.level << " x=" << x;
      ASSERT_EQ(e.SourceColumnLine[x], x % c.period);
    }
  }
}

TEST(SynthesisTest, PatternWidthOneAndTwoIgnoreTheDepth) {
  for (int pw : {1, 2}) {
    auto rig = MakeRig();
    engine::Engine& e = rig->e;
    std::vector<std::uint8_t> depth(200);
    for (std::size_t i = 0; i < depth.size(); ++i)
      depth[i] = static_cast<std::uint8_t>(i * 37 % 256);
    Prepare(e, pw == 1 ? std::vector<std::uint8_t>{7} : std::vector<std::uint8_t>{7, 8}, depth);
    engine::SynthesizeRow(e);
    for (int x = 0; x < 200; ++x) ASSERT_EQ(e.OutputLine[x], 7 + x % pw) << pw << " " << x;
  }
}

TEST(SynthesisTest, StepFromNearToFarFillsTheGap) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  std::vector<std::uint8_t> pattern(100);
  for (int i = 0; i < 100; ++i) pattern[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> depth(60, 0);
  depth[10] = 255;  // d 75 at column 10, back to 100 at column 11
  Prepare(e, pattern, depth);
  engine::SynthesizeRow(e);
  // Column 11 copies to 111 and fills 110 down to 86 (25 positions) with the columns
  // that continue leftwards from source column 11.
  EXPECT_EQ(e.SourceColumnLine[85], 10);  // column 10 copies itself to 85
  EXPECT_EQ(e.SourceColumnLine[111], 11);
  for (int j = 1; j <= 25; ++j) EXPECT_EQ(e.SourceColumnLine[111 - j], (11 + 100 - j) % 100) << j;
}

// The row procedure step by step: for each column the copy, then the fill one position
// at a time with g computed by its remainder, reading the output line as it stands.
void ReferenceRow(int pw, const std::vector<std::uint8_t>& depth, std::vector<std::uint8_t>& out,
                  std::vector<std::uint16_t>& src) {
  int prev = pw;
  for (int i = 0; i < static_cast<int>(depth.size()); ++i) {
    const int d = engine::Separation(pw, depth[static_cast<std::size_t>(i)]);
    out[static_cast<std::size_t>(i + d)] = out[static_cast<std::size_t>(i)];
    src[static_cast<std::size_t>(i + d)] = src[static_cast<std::size_t>(i)];
    if (d > prev) {
      for (int j = 1; j <= d - prev; ++j) {
        const int g = (src[static_cast<std::size_t>(i)] + pw - j) % pw;
        out[static_cast<std::size_t>(i + d - j)] = out[static_cast<std::size_t>(g)];
        src[static_cast<std::size_t>(i + d - j)] = static_cast<std::uint16_t>(g);
      }
    }
    prev = d;
  }
}

// Depth rows of the kinds pictures have: flat areas, ramps, steps and noise, mixed.
std::vector<std::uint8_t> RandomDepthRow(std::mt19937& rng, int width) {
  std::vector<std::uint8_t> depth;
  depth.reserve(static_cast<std::size_t>(width));
  std::uniform_int_distribution<int> level(0, 255), kind(0, 3), length(1, 400);
  while (static_cast<int>(depth.size()) < width) {
    const int n = std::min(length(rng), width - static_cast<int>(depth.size()));
    const int a = level(rng), b = level(rng);
    const int k = kind(rng);
    for (int x = 0; x < n; ++x) {
      int v = a;
      if (k == 1) v = a + (b - a) * x / n;  // ramp
      if (k == 2) v = x % 2 == 0 ? a : b;   // two levels alternating
      if (k == 3) v = level(rng);           // noise
      depth.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return depth;
}

TEST(SynthesisTest, RowMatchesTheStepwiseProcedure) {
  auto rig = MakeRig();
  engine::Engine& e = rig->e;
  std::mt19937 rng(20240517);
  const int widths[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 64, 100, 128, 150, 301, 700, 1500};
  for (int round = 0; round < 400; ++round) {
    int pw = widths[static_cast<std::size_t>(round) % std::size(widths)];
    if (round % 5 == 4) pw = std::uniform_int_distribution<int>(1, 900)(rng);
    const int maxWidth = engine::LineCapacity - pw;
    const int width = round % 7 == 6
                          ? maxWidth
                          : std::uniform_int_distribution<int>(1, std::min(maxWidth, 3000))(rng);
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(pw));
    for (auto& p : pattern) p = static_cast<std::uint8_t>(rng());
    const std::vector<std::uint8_t> depth = RandomDepthRow(rng, width);

    // The engine's lines keep whatever the last round left beyond the pattern.
    Prepare(e, pattern, depth);
    std::vector<std::uint8_t> out(e.OutputLine.begin(), e.OutputLine.end());
    std::vector<std::uint16_t> src(e.SourceColumnLine.begin(), e.SourceColumnLine.end());
    ReferenceRow(pw, depth, out, src);
    engine::SynthesizeRow(e);

    const auto end = static_cast<std::ptrdiff_t>(width + pw);
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + end, e.OutputLine.begin()))
        << "pw " << pw << " width " << width << " round " << round;
    ASSERT_TRUE(std::equal(src.begin(), src.begin() + end, e.SourceColumnLine.begin()))
        << "pw " << pw << " width " << width << " round " << round;
    // Nothing is written past the scratch positions.
    ASSERT_TRUE(std::equal(out.begin() + end, out.end(), e.OutputLine.begin() + end));
  }
}

}  // namespace
