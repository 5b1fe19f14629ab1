// The command line's stereogram: against the row procedure done step by step, on any
// pixel type, magnification and depth factor, the same rows on several threads as on one,
// and the guides' geometry; the relief's rows through the same run.
#include "cli/stereogram_run.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <thread>
#include <vector>

namespace {

using codecs::PixelKind;

// group > 0: rows are also coded apart, in groups of that many, each row's bytes turned,
// so a row written without its coding shows; the rows of each group written are kept.
class RowsEncoder final : public codecs::ImageEncoder, public codecs::ParallelCoding {
 public:
  // failAt is the number of rows accepted before writing fails; with SIZE_MAX it does not fail.
  // rowBytes counts bytes, not pixels, so an RGB row needs three times its width.
  RowsEncoder(std::size_t rowBytes, std::size_t failAt = SIZE_MAX, std::uint32_t group = 0)
      : rowBytes_(rowBytes), failAt_(failAt), group_(group) {}
  bool WriteRow(const std::uint8_t* row) override {
    if (rows.size() == failAt_) return false;
    rows.emplace_back(row, row + rowBytes_);
    return true;
  }
  bool Finish() override { return true; }

  // Codes a row by flipping bits with XOR, which WriteCoded undoes with the same value. A row that
  // reached only one of the two would come out changed and fail the comparison.
  class Coder final : public codecs::RowCoder {
   public:
    Coder(std::size_t rowBytes, std::uint32_t most) : rowBytes_(rowBytes), most_(most) {}
    void Add(const std::uint8_t* row) override {
      // Clearing waits for the first Add after a Close, because the span Close returned points
      // into bytes_ and must stay readable until then.
      if (closed_) bytes_.clear();
      closed_ = false;
      // Tested before the row goes in: a coder made for 3 rows of 10 bytes takes the third at 20 <
      // 30 and reports a fourth at 30.
      EXPECT_LT(bytes_.size(), most_ * rowBytes_) << "more rows than the coder was made for";
      for (std::size_t x = 0; x < rowBytes_; ++x) bytes_.push_back(row[x] ^ 0x5A);
    }
    std::span<const std::uint8_t> Close() override {
      closed_ = true;
      return bytes_;
    }

   private:
    std::size_t rowBytes_;
    std::uint32_t most_;
    std::vector<std::uint8_t> bytes_;
    bool closed_ = false;
  };
  // Null makes the run write plain rows through WriteRow; otherwise this same object takes the
  // coded groups.
  codecs::ParallelCoding* Coding() override { return group_ == 0 ? nullptr : this; }
  std::unique_ptr<codecs::RowCoder> MakeCoder(std::uint32_t rows) const override {
    return std::make_unique<Coder>(rowBytes_, rows);
  }
  std::size_t CodedCapacity(std::uint32_t rows) const override { return rows * rowBytes_; }
  std::uint32_t GroupRows() const override { return group_; }
  // Takes a whole group or nothing. With failAt 10 and 9 rows written, a group of three would make
  // 12, so it is refused and the count stays at 9. Accepted rows are turned back and kept like
  // plain ones, so tests can compare both ways of writing.
  bool WriteCoded(std::span<const std::uint8_t> group) override {
    EXPECT_EQ(group.size() % rowBytes_, 0u);
    // A group whose writing fails counts as not written.
    if (rows.size() + group.size() / rowBytes_ > failAt_) return false;
    groups.push_back(group.size() / rowBytes_);
    for (std::size_t at = 0; at < group.size(); at += rowBytes_) {
      std::vector<std::uint8_t> row(rowBytes_);
      for (std::size_t x = 0; x < rowBytes_; ++x) row[x] = group[at + x] ^ 0x5A;
      rows.push_back(row);
    }
    return true;
  }

  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::size_t> groups;

 private:
  std::size_t rowBytes_, failAt_;
  std::uint32_t group_;
};

// Hands out prepared rows in order, once; the source cannot be rewound. It needs at least one row,
// since the width is taken from the first, and failAt is the index of the row whose reading fails.
class RowsDepth final : public core::DepthSource {
 public:
  explicit RowsDepth(std::vector<std::vector<std::uint8_t>> rows, std::size_t failAt = SIZE_MAX)
      : rows_(std::move(rows)), failAt_(failAt) {}
  std::uint32_t Width() const override { return static_cast<std::uint32_t>(rows_[0].size()); }
  std::uint32_t Height() const override { return static_cast<std::uint32_t>(rows_.size()); }
  bool ReadRow(std::uint8_t* grey) override {
    if (next_ == failAt_) return false;
    std::memcpy(grey, rows_[next_].data(), rows_[next_].size());
    ++next_;
    return true;
  }

 private:
  std::vector<std::vector<std::uint8_t>> rows_;
  std::size_t next_ = 0, failAt_;
};

class RowsPattern final : public core::PatternSource {
 public:
  RowsPattern(std::uint32_t width, PixelKind kind, std::vector<std::vector<std::uint8_t>> rows,
              codecs::Palette palette = {})
      : width_(width), kind_(kind), rows_(std::move(rows)), palette_(palette) {}
  std::uint32_t Width() const override { return width_; }
  PixelKind Kind() const override { return kind_; }
  const codecs::Palette& Colours() const override { return palette_; }
  // Wraps k, so the pattern repeats downwards. The whole stored row is copied, so out must hold
  // width pixels of the pattern's kind. Nothing is changed here, so calls from several threads do
  // not disturb each other.
  void Row(std::uint32_t k, std::uint8_t* out) const override {
    const auto& row = rows_[k % rows_.size()];
    std::memcpy(out, row.data(), row.size());
  }

 private:
  std::uint32_t width_;
  PixelKind kind_;
  std::vector<std::vector<std::uint8_t>> rows_;
  codecs::Palette palette_;
};

// pw * (1 - F * v / 255) in the extended format, one rounding a step, ties to even.
int StepwiseSeparation(int pw, int v, long double factor) {
  // volatile makes each step a separate stored result, so the compiler cannot merge steps and skip
  // a rounding. With pw 40, v 255 and factor 0.25, p is 63.75, q 0.25, r 0.75 and s 30; with v 0
  // the separation is the full 40.
  volatile long double p = factor * static_cast<long double>(v);
  volatile long double q = p / 255.0L;
  volatile long double r = 1.0L - q;
  volatile long double s = static_cast<long double>(pw) * r;
  // Rounds to the nearest whole number by hand, ties to the even one: 2.5 becomes 2, 3.5 becomes
  // 4.
  const long double f = std::floor(static_cast<long double>(s));
  const long double rest = s - f;
  int d = static_cast<int>(f);
  if (rest > 0.5L || (rest == 0.5L && std::fmod(f, 2.0L) != 0)) ++d;
  // At least 1, so that a column is copied to its right and not onto itself. With pw 90, factor
  // 0.999 and v 255, s is about 0.09 and would round to 0.
  return std::max(d, 1);
}

// One row the slow way: the pattern magnified in place, then for each column its copy
// and the fill position by position.
std::vector<std::uint8_t> ReferenceRow(const std::vector<std::uint8_t>& patternRow,
                                       std::size_t bytes, int n, long double factor,
                                       std::vector<std::uint8_t> depth) {
  const int width = static_cast<int>(depth.size());
  // The pattern's width in picture columns, after magnification. It is also the largest
  // separation, so width + pw entries are enough for the furthest copy, at width - 1 + pw.
  const int pw = static_cast<int>(patternRow.size() / bytes) * n;
  std::vector<std::vector<std::uint8_t>> out(static_cast<std::size_t>(width + pw));
  // For each column a position within the pattern's width; the fill below counts back from it.
  std::vector<int> src(out.size());
  // The integer division comes first: at n = 3, columns 0, 1 and 2 all take pattern pixel 0, and
  // column 3 takes pixel 1.
  for (int k = 0; k < pw; ++k) {
    const auto at = patternRow.begin() + static_cast<std::ptrdiff_t>(k / n * bytes);
    out[static_cast<std::size_t>(k)].assign(at, at + static_cast<std::ptrdiff_t>(bytes));
    src[static_cast<std::size_t>(k)] = k;
  }
  // The first pw columns are already filled, so the first copy, at most pw to the right, leaves no
  // gap.
  int prev = pw;
  // Goes strictly from left to right, since a column copied at i may itself have been written by
  // an earlier step. Where the separation shrinks, the copy lands on a column already written and
  // replaces it, and the fill loop does not run.
  for (int i = 0; i < width; ++i) {
    const int d = StepwiseSeparation(pw, depth[static_cast<std::size_t>(i)], factor);
    out[static_cast<std::size_t>(i + d)] = out[static_cast<std::size_t>(i)];
    src[static_cast<std::size_t>(i + d)] = src[static_cast<std::size_t>(i)];
    // A growing separation leaves a gap of d - prev columns. With i = 10, prev = 30 and d = 33,
    // column 43 gets the copy and 42, 41 and 40 are filled from right to left.
    for (int j = 1; j <= d - prev; ++j) {
      // Steps left through the pattern and wraps at its edge. Adding pw first keeps the value
      // positive, as j is at most pw - 1. The pixel is read from out as it stands now, where an
      // earlier copy may have replaced it.
      const int g = (src[static_cast<std::size_t>(i)] + pw - j) % pw;
      out[static_cast<std::size_t>(i + d - j)] = out[static_cast<std::size_t>(g)];
      src[static_cast<std::size_t>(i + d - j)] = g;
    }
    prev = d;
  }
  // Only the first width columns belong to the picture; the rest is the overhang of the last
  // copies.
  std::vector<std::uint8_t> row;
  for (int x = 0; x < width; ++x) {
    const auto& p = out[static_cast<std::size_t>(x)];
    row.insert(row.end(), p.begin(), p.end());
  }
  return row;
}

// patternWidth counts pixels while the pattern's rows hold bytes, so an RGB row is three times as
// long. The depth is one byte a pixel for both kinds.
struct Picture {
  std::vector<std::vector<std::uint8_t>> depth, pattern;
  std::uint32_t patternWidth = 0;
  PixelKind kind = PixelKind::kIndexed;
  codecs::Palette palette{};
};

// Flat areas, steps, ramps and noise.
Picture RandomPicture(std::mt19937& rng, int width, int height, int pw, int ph, PixelKind kind) {
  // Every value is drawn from the caller's generator, so the picture depends on all draws before
  // it: a changed order or an added draw gives different pictures from there on.
  Picture p;
  p.patternWidth = static_cast<std::uint32_t>(pw);
  p.kind = kind;
  const std::size_t bytes = kind == PixelKind::kRgb ? 3 : 1;
  // Braced lists are evaluated from left to right, which keeps the three draws in a fixed order.
  for (auto& c : p.palette)
    c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
         static_cast<std::uint8_t>(rng())};
  for (int y = 0; y < ph; ++y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(pw) * bytes);
    for (auto& b : row) b = static_cast<std::uint8_t>(rng());
    p.pattern.push_back(row);
  }
  for (int y = 0; y < height; ++y) {
    std::vector<std::uint8_t> row;
    while (static_cast<int>(row.size()) < width) {
      const int kindOfRun = static_cast<int>(rng() % 4);
      // Between 1 and 200 columns, cut to what the row still lacks, so each row ends at exactly
      // width.
      const int n =
          std::min(static_cast<int>(rng() % 200) + 1, width - static_cast<int>(row.size()));
      const int a = static_cast<int>(rng() % 256), b = static_cast<int>(rng() % 256);
      for (int x = 0; x < n; ++x) {
        // Kind 0 stays flat at a. Kind 1 is a ramp: from 10 towards 110 over 100 columns, x = 50
        // gives 60. Kind 2 alternates between a and b at each column, and kind 3 draws every value
        // anew.
        int v = a;
        if (kindOfRun == 1) v = a + (b - a) * x / n;
        if (kindOfRun == 2) v = x % 2 == 0 ? a : b;
        if (kindOfRun == 3) v = static_cast<int>(rng() % 256);
        row.push_back(static_cast<std::uint8_t>(v));
      }
    }
    p.depth.push_back(row);
  }
  return p;
}

struct Outcome {
  cli::StereogramResult result;
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::size_t> groups;  // the rows of each coded group written
};

// Runs a picture through sources and an encoder of its own, so that no read position or failure
// carries over from one call to the next.
Outcome Make(const Picture& p, const core::StereogramOptions& o, std::uint32_t stored,
             unsigned threads = 1, std::size_t depthFailsAt = SIZE_MAX,
             std::size_t writeFailsAt = SIZE_MAX, std::uint32_t group = 0) {
  RowsDepth depth(p.depth, depthFailsAt);
  const RowsPattern pattern(p.patternWidth, p.kind, p.pattern, p.palette);
  RowsEncoder encoder(stored * (p.kind == PixelKind::kRgb ? 3u : 1u), writeFailsAt, group);
  std::uint64_t last = 0;
  // Progress must be told once for each row, in order, even if rows are written in groups. At the
  // end it must equal the rows the encoder accepted, also after a failure.
  const auto result =
      cli::MakeStereogram(depth, pattern, o, stored, threads, encoder, [&last](std::uint64_t done) {
        EXPECT_EQ(done, last + 1);
        last = done;
      });
  EXPECT_EQ(last, encoder.rows.size());
  return {result, encoder.rows, encoder.groups};
}

struct Case {
  int width, height, pw, ph;
  PixelKind kind;
  std::uint32_t magnify;
  long double factor;
  bool invert;
};

// The values run from a tiny depth to nearly the full one, with patterns from one column to 700
// and pictures both wider and narrower than the pattern.
const Case kCases[] = {
    {300, 7, 40, 3, PixelKind::kIndexed, 1, 0.25L, false},
    {300, 7, 40, 3, PixelKind::kRgb, 1, 0.25L, true},
    {257, 9, 13, 4, PixelKind::kIndexed, 3, 0.25L, false},
    {257, 9, 13, 4, PixelKind::kRgb, 16, 0.5L, false},
    {500, 5, 90, 2, PixelKind::kIndexed, 1, 0.999L, false},  // near separations of 1
    {500, 5, 90, 2, PixelKind::kIndexed, 2, 0.001L, true},
    {1, 3, 1, 1, PixelKind::kIndexed, 1, 0.25L, false},
    {40000, 2, 700, 2, PixelKind::kRgb, 5, 0.3L, false},
    {3, 4, 200, 5, PixelKind::kIndexed, 1, 0.25L, false},  // pattern wider than the picture
};

TEST(StereogramTest, RowsMatchTheStepwiseProcedure) {
  // One generator serves all cases, so adding or moving a case changes the pictures of those after
  // it.
  std::mt19937 rng(7);
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " pw " << c.pw << " n "
                                      << c.magnify << " F " << static_cast<double>(c.factor));
    const Picture p = RandomPicture(rng, c.width, c.height, c.pw, c.ph, c.kind);
    core::StereogramOptions o;
    o.magnify = c.magnify;
    o.depthFactor = c.factor;
    o.invert = c.invert;
    // Rounds down to an even width: 257 columns store 256, and a single column stores none. The
    // row is still computed from the full depth width and cut afterwards.
    const std::uint32_t stored = static_cast<std::uint32_t>(c.width) & ~1u;
    const Outcome run = Make(p, o, stored);
    ASSERT_EQ(run.result, cli::StereogramResult::kDone);
    ASSERT_EQ(run.rows.size(), p.depth.size());
    const std::size_t bytes = c.kind == PixelKind::kRgb ? 3 : 1;
    for (std::size_t y = 0; y < p.depth.size(); ++y) {
      // The reference knows nothing of inversion, so it gets depth values already turned.
      std::vector<std::uint8_t> depth = p.depth[y];
      if (c.invert)
        for (auto& v : depth) v = static_cast<std::uint8_t>(255 - v);
      // Magnification holds for rows too: at 3, picture rows 6 to 8 use pattern row 2, and after
      // the last pattern row the first follows again.
      std::vector<std::uint8_t> expected =
          ReferenceRow(p.pattern[y / c.magnify % p.pattern.size()], bytes,
                       static_cast<int>(c.magnify), c.factor, depth);
      expected.resize(stored * bytes);
      ASSERT_EQ(run.rows[y], expected) << "row " << y;
    }
  }
}

// A pattern that holds up a thread on every 500th picture row for 20 ms, as a busy machine
// does: the rows still come in order, and the picture is the one a single thread makes.
class HoldingPattern final : public core::PatternSource {
 public:
  // Keeps a reference only, so the inner pattern must outlive this one.
  explicit HoldingPattern(const core::PatternSource& inner) : inner_(inner) {}
  std::uint32_t Width() const override { return inner_.Width(); }
  PixelKind Kind() const override { return inner_.Kind(); }
  const codecs::Palette& Colours() const override { return inner_.Colours(); }
  void Row(std::uint32_t k, std::uint8_t* out) const override {
    if (k % 500 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    inner_.Row(k, out);
  }

 private:
  const core::PatternSource& inner_;
};

TEST(StereogramTest, AThreadHeldUpKeepsTheOrder) {
  std::mt19937 rng(17);
  for (const PixelKind kind : {PixelKind::kIndexed, PixelKind::kRgb}) {
    const Picture p = RandomPicture(rng, 300, 2100, 40, 7, kind);
    core::StereogramOptions o;
    const std::uint32_t stored = 300;
    const Outcome one = Make(p, o, stored);
    RowsDepth depth(p.depth, SIZE_MAX);
    const RowsPattern rows(p.patternWidth, p.kind, p.pattern, p.palette);
    const HoldingPattern pattern(rows);
    // No group size is given, so the rows go through WriteRow and their order there is tested
    // directly.
    RowsEncoder encoder(stored * (kind == PixelKind::kRgb ? 3u : 1u), SIZE_MAX);
    const auto result =
        cli::MakeStereogram(depth, pattern, o, stored, 4, encoder, [](std::uint64_t) {});
    ASSERT_EQ(result, cli::StereogramResult::kDone);
    EXPECT_EQ(encoder.rows, one.rows);
  }
}

// Short pictures, and tall narrow ones that give every thread many batches; rows written one
// by one, coded one by one, or coded in groups of three, which are the same groups on any
// number of threads.
TEST(StereogramTest, SeveralThreadsWriteTheRowsOfOne) {
  std::mt19937 rng(11);
  int turn = 0;
  for (const unsigned threads : {2u, 3u, 8u}) {
    for (const PixelKind kind : {PixelKind::kIndexed, PixelKind::kRgb}) {
      for (const bool tall : {false, true}) {
        // The twelve turns cycle through 0, 1 and 3. Each thread count has four of them, so it
        // meets every group size at least once.
        const std::uint32_t group = std::array{0u, 1u, 3u}[turn++ % 3];
        const int height = static_cast<int>(rng() % 150) + (tall ? 2500 : 1);
        const int width = static_cast<int>(rng() % (tall ? 70 : 900)) + 2;
        const Picture p =
            RandomPicture(rng, width, height, static_cast<int>(rng() % 120) + 1, 7, kind);
        core::StereogramOptions o;
        o.guides = threads == 3;
        o.magnify = threads == 8 ? 2 : 1;
        const std::uint32_t stored = static_cast<std::uint32_t>(p.depth[0].size());
        SCOPED_TRACE(::testing::Message()
                     << threads << " threads, height " << height << ", groups of " << group);
        // The plain rows on one thread are the yardstick. The coded run on one thread is held
        // against them first, so a later difference points to the threads and not to the coding.
        const Outcome plain = Make(p, o, stored);
        const Outcome one = Make(p, o, stored, 1, SIZE_MAX, SIZE_MAX, group);
        EXPECT_EQ(one.rows, plain.rows);
        const Outcome many = Make(p, o, stored, threads, SIZE_MAX, SIZE_MAX, group);
        ASSERT_EQ(many.result, cli::StereogramResult::kDone);
        EXPECT_EQ(many.rows, one.rows);
        // Only the last group may be short: 2500 rows make 833 groups of three and one of a single
        // row.
        if (group > 1) {
          EXPECT_EQ(many.groups, one.groups);
          for (std::size_t k = 0; k + 1 < many.groups.size(); ++k)
            ASSERT_EQ(many.groups[k], group) << "group " << k;
        }

        // A fault stops the run with what it is, on one thread as on many.
        for (const unsigned t : {1u, threads}) {
          // For a picture of one row this is 0, so the very first read or write fails. SIZE_MAX in
          // the other place keeps that side from failing, so the result can only name the fault
          // that was set.
          const auto half = static_cast<std::size_t>(height) / 2;
          EXPECT_EQ(Make(p, o, stored, t, half, SIZE_MAX, group).result,
                    cli::StereogramResult::kDepthFailed);
          EXPECT_EQ(Make(p, o, stored, t, SIZE_MAX, half, group).result,
                    cli::StereogramResult::kWriteFailed);
        }
      }
    }
  }
}

TEST(StereogramTest, TruecolourIsTheIndexedPictureThroughItsPalette) {
  std::mt19937 rng(3);
  Picture indexed = RandomPicture(rng, 640, 40, 57, 9, PixelKind::kIndexed);
  // Both pictures share the depth. Only the pattern is translated, so each RGB pixel must be the
  // palette colour of the index at the same place.
  Picture rgb = indexed;
  rgb.kind = PixelKind::kRgb;
  for (auto& row : rgb.pattern) {
    std::vector<std::uint8_t> colours;
    for (const std::uint8_t k : row) {
      const codecs::Rgb8 c = indexed.palette[k];
      colours.insert(colours.end(), {c.R, c.G, c.B});
    }
    // Replaced only after the loop, which still reads the old indices. patternWidth stays as it
    // is, since it counts pixels.
    row = colours;
  }
  core::StereogramOptions o;
  o.magnify = 2;
  const Outcome a = Make(indexed, o, 640), b = Make(rgb, o, 640);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (std::size_t y = 0; y < a.rows.size(); ++y) {
    for (std::size_t x = 0; x < 640; ++x) {
      const codecs::Rgb8 c = indexed.palette[a.rows[y][x]];
      ASSERT_EQ(b.rows[y][3 * x], c.R);
      ASSERT_EQ(b.rows[y][3 * x + 1], c.G);
      ASSERT_EQ(b.rows[y][3 * x + 2], c.B);
    }
  }
}

TEST(StereogramTest, GuidesAreTwoMarksOneFarSeparationApart) {
  struct GuideCase {
    int width, pw;
    std::uint32_t magnify;
    PixelKind kind;
  };
  for (const GuideCase& c :
       {GuideCase{640, 100, 1, PixelKind::kIndexed}, GuideCase{641, 37, 3, PixelKind::kRgb},
        GuideCase{300, 128, 2, PixelKind::kIndexed}}) {
    std::mt19937 rng(5);
    Picture p = RandomPicture(rng, c.width, 3, c.pw, 2, c.kind);
    p.palette[0] = {40, 40, 40};
    // In a palette picture the guides must use existing colours: the darkest as ground and the
    // brightest for the marks. Of two equally bright entries the first is expected, 200 and not
    // 201.
    p.palette[9] = {1, 2, 0};          // the darkest
    p.palette[200] = {250, 250, 250};  // the brightest
    p.palette[201] = {250, 250, 250};  // as bright, but later
    // The remaining entries lie between the two extremes, so none of them can be chosen instead.
    for (std::size_t k = 0; k < 256; ++k)
      if (k != 9 && k != 200 && k != 201)
        p.palette[k] = {100, static_cast<std::uint8_t>(k % 50), 60};
    core::StereogramOptions o;
    o.guides = true;
    o.magnify = c.magnify;
    const std::uint32_t stored = static_cast<std::uint32_t>(c.width);
    const Outcome run = Make(p, o, stored);
    ASSERT_EQ(run.rows.size(), 24u + 3u);
    const std::size_t bytes = c.kind == PixelKind::kRgb ? 3 : 1;
    // Tells mark from ground and reports any third colour: pure white on black for RGB, index 200
    // on index 9 for a palette picture.
    const auto isMark = [&](std::size_t y, std::size_t x) {
      const std::uint8_t* px = run.rows[y].data() + x * bytes;
      if (c.kind == PixelKind::kRgb) {
        if (px[0] == 0 && px[1] == 0 && px[2] == 0) return false;
        EXPECT_TRUE(px[0] == 255 && px[1] == 255 && px[2] == 255);
        return true;
      }
      if (px[0] == 9) return false;
      EXPECT_EQ(px[0], 200);
      return true;
    };
    std::vector<std::size_t> marked;
    for (std::size_t y = 0; y < 24; ++y) {
      for (std::size_t x = 0; x < stored; ++x) {
        if (!isMark(y, x)) continue;
        ASSERT_TRUE(y >= 8 && y < 16) << "row " << y;
        // Every guide row is searched for marks outside rows 8 to 15, but the columns are
        // collected from row 8 alone.
        if (y == 8) marked.push_back(x);
      }
    }
    // The separation at depth 0, the full magnified pattern width: 100, 111 and 256 columns in the
    // three cases.
    const std::size_t sep = static_cast<std::size_t>(c.pw) * c.magnify;
    // Two blocks of 8 columns. At 640 columns and a separation of 100 they cover 266 to 273 and
    // 366 to 373, which leaves 266 free columns on either side.
    ASSERT_EQ(marked.size(), 16u);
    for (std::size_t k = 0; k < 8; ++k) {
      if (k < 7) {
        EXPECT_EQ(marked[k + 1], marked[k] + 1);  // one block of 8
      }
      EXPECT_EQ(marked[k + 8], marked[k] + sep);
    }
    // Symmetric about the middle: the gaps to either edge differ by at most one column.
    const long left = static_cast<long>(marked.front());
    // Signed, so that the difference below can be negative; unsigned values would wrap.
    const long right = static_cast<long>(stored) - 1 - static_cast<long>(marked.back());
    EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
  }
}

// 16-bit depth rows (distinct values, not multiples of 257) read as such.
class Rows16Depth final : public core::DepthSource {
 public:
  Rows16Depth(std::uint32_t width, std::uint32_t height, std::size_t failAt = SIZE_MAX)
      : width_(width), height_(height), failAt_(failAt) {}
  // Static, so a test can compute the expected depth without reading the source. At x = 1, y = 0
  // it is 977 * 37 = 36149; larger products are cut to 16 bits.
  static std::uint16_t Level(std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint16_t>((x * 977u + y * 331u + (x * y) % 97u) * 37u % 65536u);
  }
  std::uint32_t Width() const override { return width_; }
  std::uint32_t Height() const override { return height_; }
  // Fails the test if the relief falls back on the 8-bit rows, where the lower half of each value
  // would be lost.
  bool ReadRow(std::uint8_t*) override {
    ADD_FAILURE() << "the relief reads 16-bit rows";
    return false;
  }
  bool ReadRow16(std::uint16_t* depth) override {
    if (next_ == failAt_) return false;
    for (std::uint32_t x = 0; x < width_; ++x) depth[x] = Level(x, next_);
    ++next_;
    return true;
  }

 private:
  std::uint32_t width_, height_;
  std::size_t next_ = 0, failAt_;
};

// Through the pipeline, every row is the one the relief builds alone (the depth inverted
// where asked), on any number of threads and in coded groups or not; the figures are the
// rows' figures added up; guides go above.
TEST(ReliefRunTest, RowsAreTheReliefsOwnOnAnyThreads) {
  constexpr std::uint32_t kWidth = 301, kHeight = 37;
  std::vector<core::Rgb> palette(256);
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7 + 1),
                  static_cast<std::uint8_t>(200 - i)};
  const auto dots = core::Relief::WithDots({40.5, 57.25}, kWidth, {7, 256, palette});
  ASSERT_TRUE(dots);
  for (const bool invert : {false, true}) {
    // The expected rows come straight from BuildRow, without pipeline or threads. stats and tally
    // run on over all rows, so at the end they hold the figures of the whole picture.
    std::vector<std::vector<std::uint8_t>> expected;
    core::ReliefScratch scratch(*dots);
    core::ReliefRowStats stats;
    core::SeparationTally tally(dots->Planes());
    std::vector<std::uint16_t> depth(kWidth);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint16_t v = Rows16Depth::Level(x, y);
        depth[x] = invert ? static_cast<std::uint16_t>(65535 - v) : v;
      }
      std::vector<std::uint8_t> row(3 * kWidth);
      ASSERT_TRUE(dots->BuildRow(y, depth, row, scratch, stats, &tally));
      row.resize(3 * (kWidth - 1));  // one column fewer stored
      expected.push_back(row);
    }
    // Not one colour all over: the rows tell one place from another.
    ASSERT_GT(std::set<std::vector<std::uint8_t>>(expected.begin(), expected.end()).size(), 30u);
    for (const unsigned threads : {1u, 3u}) {
      for (const std::uint32_t group : {0u, 5u}) {
        for (const bool guides : {false, true}) {
          SCOPED_TRACE(testing::Message() << "invert " << invert << ", threads " << threads
                                          << ", group " << group << ", guides " << guides);
          Rows16Depth source(kWidth, kHeight);
          // Takes one column fewer than the relief builds, so the run has to cut each row.
          RowsEncoder encoder(3 * (kWidth - 1), SIZE_MAX, group);
          cli::ReliefFigures figures;
          std::uint64_t last = 0;
          ASSERT_EQ(cli::MakeRelief(
                        source, *dots, {invert, guides}, kWidth - 1, threads, encoder,
                        [&last](std::uint64_t done) { last = done; }, &figures),
                    cli::StereogramResult::kDone);
          // Guide rows are written first and count as progress, but the relief's own rows below
          // them must stay the same.
          const std::size_t above = guides ? core::kGuideRows : 0;
          ASSERT_EQ(encoder.rows.size(), above + kHeight);
          EXPECT_EQ(last, above + kHeight);
          EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                                 encoder.rows.begin() + static_cast<long>(above)));
          EXPECT_EQ(figures.rows.links, stats.links);
          EXPECT_EQ(figures.rows.freePixels, stats.freePixels);
          EXPECT_EQ(figures.rows.hiddenRemoved, stats.hiddenRemoved);
          // Not a sum over threads: a separation met by two of them still counts once.
          EXPECT_EQ(figures.distinctSeparations, tally.Distinct());
          if (guides) {
            // Marks about the columns (301 - 57) / 2 = 122 and 122 + 57 = 179 in row 8.
            const std::vector<std::uint8_t>& mark = encoder.rows[8];
            // Each mark is 8 columns wide, from 4 left of its centre to 3 right: 118 to 125 and
            // 175 to 182. The columns just outside must be black; the red byte is enough to tell.
            for (const std::uint32_t x : {118u, 121u, 175u, 182u}) EXPECT_EQ(mark[3 * x], 255) << x;
            for (const std::uint32_t x : {117u, 126u, 174u, 183u}) EXPECT_EQ(mark[3 * x], 0) << x;
          }
        }
      }
    }
  }
}

TEST(ReliefRunTest, FailedDepthAndWriteEndTheRun) {
  const auto dots = core::Relief::WithDots({40, 60}, 200, {7, 2, {}});
  ASSERT_TRUE(dots);
  // The 21st row cannot be read. Two threads are at work, so the failure has to end the run for
  // both.
  Rows16Depth failing(200, 50, 20);
  RowsEncoder encoder(600);
  EXPECT_EQ(cli::MakeRelief(failing, *dots, {}, 200, 2, encoder, [](std::uint64_t) {}),
            cli::StereogramResult::kDepthFailed);
  Rows16Depth depth(200, 50);
  // Accepts 10 of the 50 rows. The depth source is a new one without a fault, so only the write
  // can fail.
  RowsEncoder full(600, 10);
  EXPECT_EQ(cli::MakeRelief(depth, *dots, {}, 200, 2, full, [](std::uint64_t) {}),
            cli::StereogramResult::kWriteFailed);
}

}  // namespace
