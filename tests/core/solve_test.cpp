// Reading stereograms back: fixtures whose answer is known by construction (stripes of one
// period, a picture that repeats at two, one that repeats at none), the range a survey
// finds, and whole pictures of both synthesis methods measured against their depth maps.
#include "core/solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/image.h"
#include "core/line_synthesis.h"
#include "core/random_dots.h"
#include "core/relief.h"
#include "core/stereogram.h"
#include "platform/byte_stream.h"
#include "support/relief_scenes.h"
#include "support/temp_dir.h"

namespace {

using core::Solver;
using core::SolveRange;
using relieftest::DepthMap;
using relieftest::Picture;

// The solver's answer for a whole picture: one separation in pixels per place, row after row. NaN
// marks a place left unknown, so whoever reads At has to test for it before doing arithmetic.
struct Solved {
  int width = 0, height = 0;
  std::vector<float> separation;
  core::SolveRowStats stats;
  float At(int x, int y) const {
    return separation[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
  }
};

// Every row, its window's rows repeated at the picture's edges as the program does.
Solved SolveAll(const Picture& p, const Solver& solver) {
  Solved out{
      p.width,
      p.height,
      std::vector<float>(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)),
      {}};
  core::SolveScratch scratch(solver);
  // With a window of three rows, half is 1: row 0 is solved from rows 0, 0, 1 and the last row
  // from the one above it and itself twice. The clamp needs a picture of at least one row.
  const int half = solver.WindowRows() / 2;
  std::vector<const std::uint8_t*> window(static_cast<std::size_t>(solver.WindowRows()));
  for (int y = 0; y < p.height; ++y) {
    for (int r = 0; r < solver.WindowRows(); ++r)
      window[static_cast<std::size_t>(r)] = p.Row(std::clamp(y + r - half, 0, p.height - 1));
    // The span handed over covers just row y of the result, so each call fills its own stretch.
    // The scratch and the stats are the same objects for all rows.
    solver.SolveRow(window, scratch,
                    {out.separation.data() + static_cast<std::size_t>(y) * p.width,
                     static_cast<std::size_t>(p.width)},
                    out.stats);
  }
  return out;
}

// Gives the survey windows of three adjacent rows, spread evenly from top to bottom, and returns
// the range it finds, or nothing. The picture needs at least three rows.
std::optional<SolveRange> Survey(const Picture& p, int windows) {
  core::SeparationSurvey survey(static_cast<std::uint32_t>(p.width));
  for (int k = 0; k < windows; ++k) {
    // The centre row runs from 1 to height - 2, so y - 1 and y + 1 stay inside. With 300 rows and
    // 24 windows, k = 0 gives 1, k = 1 gives 13 and k = 23 gives 298. The max keeps a single
    // window from dividing by zero; it lands on row 1.
    const int y = 1 + (p.height - 3) * k / std::max(1, windows - 1);
    const std::uint8_t* rows[] = {p.Row(y - 1), p.Row(y), p.Row(y + 1)};
    survey.AddWindow(rows);
  }
  return survey.Range();
}

// A linear congruential step modulo 2^32 that advances the caller's state. The lowest bits of such
// a generator repeat after very few steps, the very lowest one just alternates, so the bottom
// eight are dropped before callers cut the result to a byte.
std::uint32_t Lcg(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Each row a random run of `period` grey or coloured pixels, repeated across.
Picture Stripes(int width, int height, int period, std::uint32_t seed) {
  Picture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  std::vector<std::uint8_t> run(static_cast<std::size_t>(period) * 3);
  for (int y = 0; y < height; ++y) {
    // The seed runs on from row to row, so each row gets its own run; sideways the only repetition
    // built in is the period and its multiples.
    for (auto& v : run) v = static_cast<std::uint8_t>(Lcg(seed));
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        p.rgb[(std::size_t(y) * width + x) * 3 + c] = run[std::size_t(x % period) * 3 + c];
  }
  return p;
}

// Every byte is drawn on its own, so no lag is built into the rows. The seed comes by value: the
// same seed gives the same picture again.
Picture Noise(int width, int height, std::uint32_t seed) {
  Picture p{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (auto& v : p.rgb) v = static_cast<std::uint8_t>(Lcg(seed));
  return p;
}

// The share of places that are not NaN in columns fromColumn up to but not including toColumn,
// over all rows. An empty range gives 0, not a division by zero.
double KnownShare(const Solved& s, int fromColumn, int toColumn) {
  std::size_t known = 0, all = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = fromColumn; x < toColumn; ++x) {
      ++all;
      known += !std::isnan(s.At(x, y));
    }
  return static_cast<double>(known) / static_cast<double>(std::max<std::size_t>(1, all));
}

// ---- Fixtures ----

TEST(SolveFixtures, StripesOfOnePeriodReadAsThatPeriodEverywhereInside) {
  for (const int period : {23, 37, 61}) {
    SCOPED_TRACE(period);
    const Picture p = Stripes(400, 12, period, 99u + period);
    // Eight pixels either side keep the double period out of the search: for 23 the range is 15 to
    // 31, and 46 lies beyond it.
    const auto solver = Solver::Make(400, {period - 8.0, period + 8.0});
    ASSERT_TRUE(solver);
    const Solved s = SolveAll(p, *solver);
    // Inside: where a window and its partner both lie within the row.
    const int from = period / 2 + 8, to = 400 - period / 2 - 16;
    // For a period of 37 the columns judged are 26 to 365. One place in a hundred may stay
    // unknown, but one that claims a value has to be right, which the loop below checks.
    EXPECT_GE(KnownShare(s, from, to), 0.99);
    for (int y = 0; y < s.height; ++y)
      for (int x = from; x < to; ++x)
        if (!std::isnan(s.At(x, y))) {
          ASSERT_NEAR(s.At(x, y), period, 0.06) << x << "," << y;
        }
  }
}

// Stripes repeat at twice their period as well: with both in the range searched, no
// column may claim either.
TEST(SolveFixtures, TwoPeriodsInTheRangeLeaveEveryPixelUnknown) {
  const Picture p = Stripes(500, 10, 30, 5);
  // Both 30 and 60 lie between 24 and 66 and match equally well; 90 is already outside.
  const auto solver = Solver::Make(500, {24, 66});
  ASSERT_TRUE(solver);
  const Solved s = SolveAll(p, *solver);
  EXPECT_EQ(s.stats.matched, 0u);
  // With only one of them in the range the same picture reads well.
  const auto one = Solver::Make(500, {24, 40});
  ASSERT_TRUE(one);
  EXPECT_GE(KnownShare(SolveAll(p, *one), 40, 440), 0.99);
}

TEST(SolveFixtures, NoRepetitionLeavesEveryPixelUnknown) {
  const Picture p = Noise(400, 10, 77);
  const auto solver = Solver::Make(400, {30, 60});
  ASSERT_TRUE(solver);
  EXPECT_EQ(SolveAll(p, *solver).stats.matched, 0u);
  // The survey has to refuse too: a range returned for a picture without repetition would send a
  // solver looking for something that is not there.
  EXPECT_FALSE(Survey(p, 8));
  // One flat colour repeats at every lag alike: nothing to tell them apart.
  Picture flat = p;
  std::fill(flat.rgb.begin(), flat.rgb.end(), std::uint8_t{128});
  EXPECT_EQ(SolveAll(flat, *solver).stats.matched, 0u);
  EXPECT_FALSE(Survey(flat, 8));
}

TEST(SolveFixtures, RefusesWhatCannotBeSolved) {
  struct Case {
    const char* name;
    std::uint32_t width;
    SolveRange range;
    Solver::Options options;
  } const cases[] = {
      {"no width", 0, {10, 20}, {}},
      {"too wide", 65536, {10, 20}, {}},
      {"near not below far", 400, {20, 20}, {}},
      {"near below a pixel", 400, {0.5, 20}, {}},
      {"not a number", 400, {std::nan(""), 20}, {}},
      {"far beyond the picture", 100, {40, 100}, {}},
      {"negative window", 400, {10, 20}, {-1, 1, 0.45, 0.3, false}},
  };
  // Each case breaks one rule and is otherwise plain, so a failure, printed with its name, points
  // at the check that let it through.
  for (const Case& c : cases) EXPECT_FALSE(Solver::Make(c.width, c.range, c.options)) << c.name;
  // The accepted side of the bound: in a picture 100 wide a far separation of 99 is allowed, while
  // the case above with 100 is refused.
  EXPECT_TRUE(Solver::Make(100, {40, 99}));
}

// The scale is turned round: the far separation gives 0 and the near one 65535. Halfway, (128 -
// 112) / 32 of 65535 is 32767.5, which rounds up to 32768. Separations outside the range, 140 and
// 90, are held at the ends.
TEST(SolveFixtures, DepthMapsTheRangeOntoSixteenBits) {
  const auto solver = Solver::Make(400, {96, 128});
  ASSERT_TRUE(solver);
  EXPECT_EQ(solver->Depth(128), 0);
  EXPECT_EQ(solver->Depth(96), 65535);
  EXPECT_EQ(solver->Depth(112), 32768);
  EXPECT_EQ(solver->Depth(140), 0);
  EXPECT_EQ(solver->Depth(90), 65535);
}

TEST(SolveFixtures, FillTakesTheNearestKnownColumn) {
  const float u = std::nanf("");
  // The first case also fixes the tie: column 4 lies two away from both the 3 and the 7 and takes
  // the left one. Unknown columns before the first known one and after the last take that one's
  // value.
  struct Case {
    std::vector<float> in, out;
  } const cases[] = {
      {{u, u, 3, u, u, u, 7, u}, {3, 3, 3, 3, 3, 7, 7, 7}},
      {{u, 5, u, u, 9}, {5, 5, 5, 9, 9}},
      {{1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<float> row = c.in;
    core::FillUnknown(row);
    EXPECT_EQ(row, c.out);
  }
  std::vector<float> none = {u, u};
  core::FillUnknown(none);
  // A row with nothing known stays as it was. NaN is unequal to itself, so comparing the vectors
  // as above would fail even for the right answer.
  EXPECT_TRUE(std::isnan(none[0]) && std::isnan(none[1]));
}

// ---- Whole pictures ----

constexpr core::ReliefPlanes kPlanes{96, 128};

std::optional<core::Relief> Dots(int width) {
  // Static, so the palette is made once and outlives every relief returned from here.
  static const std::vector<core::Rgb> palette = relieftest::RandomPalette(17);
  return core::Relief::WithDots(kPlanes, width, {12345, 16, palette});
}

struct Score {
  // Taken over the known places alone, whereas the two shares below divide by all the places
  // judged. A low rms therefore says little unless the known share is high as well.
  double rms = 0;
  double withinPixel = 0;  // of the places judged, known and within a whole separation
  double known = 0;        // of the places judged, known
  std::size_t judged = 0;
};

// Judged at each output column away from the depth map's edges and the picture's sides.
Score Judge(const Solved& s, const DepthMap& map, core::ReliefPlanes planes, int margin) {
  const relieftest::EdgeDistance edges(map, 2048, 1);
  Score score;
  double sq = 0;
  std::size_t known = 0, within = 0;
  // The first and last rows are left out. With a far plane of 128 and a width of 800 the columns
  // run from 72 to 727, half a separation and 8 pixels in from either side.
  for (int y = 1; y + 1 < map.height; ++y)
    for (int x = static_cast<int>(planes.farSeparation) / 2 + 8;
         x + planes.farSeparation / 2 + 8 < map.width; ++x) {
      if (edges.At(x, y) <= margin) continue;
      ++score.judged;
      const float found = s.At(x, y);
      // An unknown place has already been counted as judged, so it lowers both shares but leaves
      // the rms alone.
      if (std::isnan(found)) continue;
      // TrueSeparation takes the row before the column, the other way round from At.
      const double error = found - relieftest::TrueSeparation(map, planes, y, x);
      sq += error * error;
      ++known;
      within += std::fabs(error) < 1;
    }
  score.rms = std::sqrt(sq / static_cast<double>(std::max<std::size_t>(1, known)));
  score.known =
      static_cast<double>(known) / static_cast<double>(std::max<std::size_t>(1, score.judged));
  score.withinPixel =
      static_cast<double>(within) / static_cast<double>(std::max<std::size_t>(1, score.judged));
  return score;
}

void Report(const char* what, const Score& s) {
  std::printf("%-28s rms %.3f px  known %.1f %%  within a pixel %.1f %%  (%zu judged)\n", what,
              s.rms, 100 * s.known, 100 * s.withinPixel, s.judged);
}

TEST(SolveRelief, RandomDotsOfSmoothReliefsReadBackWithinAQuarterPixel) {
  struct Case {
    const char* name;
    DepthMap map;
  } const cases[] = {
      {"sphere", relieftest::Sphere(800, 300, 400, 150, 130, 6000, 65535)},
      {"ramp", relieftest::RampDiagonal(800, 300, 0.7, 40)},
      {"text", relieftest::Text(800, 300, "ORBEL", 12, 4000, 60000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto relief = Dots(800);
    ASSERT_TRUE(relief);
    const relieftest::Built b = relieftest::Build(*relief, c.map);
    const auto range = Survey(b.picture, 24);
    ASSERT_TRUE(range);
    // The greatest depth value is the nearest point and has the smallest separation, so the map's
    // maximum is held against nearest and its minimum against farthest.
    EXPECT_NEAR(range->nearest,
                relief->Separation(*std::max_element(c.map.depth.begin(), c.map.depth.end())), 1.5);
    EXPECT_NEAR(range->farthest,
                relief->Separation(*std::min_element(c.map.depth.begin(), c.map.depth.end())), 1.5);
    // The solver gets the range the survey found, not the known planes, so the score covers both
    // steps as a reader of a strange picture would use them.
    const auto solver = Solver::Make(800, *range);
    ASSERT_TRUE(solver);
    const Score score = Judge(SolveAll(b.picture, *solver), c.map, kPlanes, 12);
    Report(c.name, score);
    // Keeps the shares below from resting on a handful of places, should the margins ever leave
    // out nearly everything.
    ASSERT_GT(score.judged, 50000u);
    EXPECT_GE(score.known, 0.95);
    EXPECT_LE(score.rms, 0.25);
  }
}

// The sample pattern: a mosaic of small tiles, flat patches a window cannot place.
std::vector<std::uint8_t> SamplePattern(int& width, int& height) {
  platform::MemorySource file([] {
    std::ifstream in(ORBEL_BINARY_DIR "/samples/MUSTER/MUSTER.PCX", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }());
  std::string problem;
  auto decoder = codecs::OpenImage(file, codecs::Use::kPattern, problem);
  if (!decoder) return {};
  const codecs::PictureInfo info = decoder->Info();
  width = static_cast<int>(info.width);
  height = static_cast<int>(info.height);
  // Three bytes per pixel is enough for either kind of row: RGB fills it, palette indices use the
  // first third. The result is RGB in both cases.
  std::vector<std::uint8_t> rgb, row(info.width * 3);
  for (std::uint32_t y = 0; y < info.height; ++y) {
    if (!decoder->ReadRow(row.data())) return {};
    for (std::uint32_t x = 0; x < info.width; ++x) {
      if (info.kind == codecs::PixelKind::kRgb) {
        rgb.insert(rgb.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
      } else {
        const codecs::Rgb8 c = info.palette[row[x]];
        rgb.insert(rgb.end(), {c.R, c.G, c.B});
      }
    }
  }
  return rgb;
}

// Through JPEG at quality 75 and back, by Pillow; empty where it is not at hand.
Picture ThroughJpeg(const Picture& p) {
  // The file names below are relative, so the writer, the Python command and the reader must all
  // work in the same directory, and dir has to live until the JPEG has been read.
  testsupport::TempDir dir;
  {
    // The block closes the stream, and so flushes it, before Python opens the file.
    std::ofstream out("in.ppm", std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.rgb.data()),
              static_cast<std::streamsize>(p.rgb.size()));
  }
  if (std::system("/usr/bin/python3 -c \"from PIL import Image; "
                  "Image.open('in.ppm').save('out.jpg', quality=75)\" 2>/dev/null") != 0)
    return {};
  platform::MemorySource file([] {
    std::ifstream in("out.jpg", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }());
  std::string problem;
  auto decoder = codecs::OpenImage(file, codecs::Use::kPattern, problem);
  // The rows are read straight into a buffer of three bytes per pixel, so a picture of any other
  // kind is turned away.
  if (!decoder || decoder->Info().kind != codecs::PixelKind::kRgb) return {};
  Picture back{p.width, p.height, std::vector<std::uint8_t>(p.rgb.size())};
  for (int y = 0; y < p.height; ++y)
    if (!decoder->ReadRow(back.rgb.data() + static_cast<std::size_t>(y) * p.width * 3)) return {};
  return back;
}

TEST(SolveRelief, TexturedPatternReadsWithinAPixelAlsoThroughJpeg) {
  int pw = 0, ph = 0;
  const std::vector<std::uint8_t> pattern = SamplePattern(pw, ph);
  ASSERT_FALSE(pattern.empty());
  const auto relief = core::Relief::WithTexture(kPlanes, 800, {pattern, pw, ph});
  ASSERT_TRUE(relief);
  struct Case {
    const char* name;
    DepthMap map;
  } const cases[] = {
      {"sphere", relieftest::Sphere(800, 300, 400, 150, 130, 6000, 65535)},
      {"text", relieftest::Text(800, 300, "ORBEL", 12, 4000, 60000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const relieftest::Built b = relieftest::Build(*relief, c.map);
    const auto range = Survey(b.picture, 24);
    ASSERT_TRUE(range);
    const auto solver = Solver::Make(800, *range);
    ASSERT_TRUE(solver);
    // Unknown places count against withinPixel, so this one share demands both that a place is
    // read and that it is read rightly.
    const Score plain = Judge(SolveAll(b.picture, *solver), c.map, kPlanes, 12);
    Report((std::string(c.name) + " (texture)").c_str(), plain);
    EXPECT_GE(plain.withinPixel, 0.95);
    const Picture jpeg = ThroughJpeg(b.picture);
    if (jpeg.rgb.empty()) {
      // Without Pillow the test fails instead of passing unnoticed, but the next relief is still
      // tried.
      ADD_FAILURE() << "no JPEG from Pillow";
      continue;
    }
    // Solved with the range surveyed from the lossless picture, so the drop from 0.95 to 0.90
    // allows for what JPEG does to the matching alone.
    const Score lossy = Judge(SolveAll(jpeg, *solver), c.map, kPlanes, 12);
    Report((std::string(c.name) + " (texture, JPEG 75)").c_str(), lossy);
    EXPECT_GE(lossy.withinPixel, 0.90);
  }
}

// A classic picture of the 8-bit depth levels through the menu program's rows.
Picture Classic(const DepthMap& map, std::uint32_t seed) {
  const core::RandomDots dots(seed, 256, 128);
  const core::RowPlan plan(dots, core::StereogramOptions{}, static_cast<std::uint32_t>(map.width),
                           static_cast<std::uint32_t>(map.width));
  // One builder makes all the rows, from the top down.
  core::RowBuilder builder(plan);
  Picture p{map.width, map.height,
            std::vector<std::uint8_t>(static_cast<std::size_t>(map.width) * map.height * 3)};
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(map.width));
  for (int y = 0; y < map.height; ++y) {
    // The upper byte of the 16-bit depth: 50000 becomes 195 and 10000 becomes 39. The disc test
    // shifts its two depths the same way to get matching separations.
    for (int x = 0; x < map.width; ++x) grey[static_cast<std::size_t>(x)] = map.At(x, y) >> 8;
    const std::span<const std::uint8_t> row =
        builder.Build(static_cast<std::uint32_t>(y), grey.data());
    for (int x = 0; x < map.width; ++x) {
      // The built row holds colour indices, not colours; they are looked up in the palette of the
      // same dots.
      const codecs::Rgb8 c = dots.Colours()[row[static_cast<std::size_t>(x)]];
      std::uint8_t* at = p.rgb.data() + (static_cast<std::size_t>(y) * map.width + x) * 3;
      at[0] = c.R, at[1] = c.G, at[2] = c.B;
    }
  }
  return p;
}

// Soft hills spread the pixels over every separation, no one lag stands out; the survey
// still finds the planes, from few rows too.
TEST(SolveRelief, SurveyFindsTheRangeOfSpreadReliefs) {
  // The product of sine and cosine swings between -1 and 1, so the depths cover 0 to 65535. Across
  // 1500 columns the sine passes through more than two full waves.
  DepthMap hills(1500, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 1500; ++x)
      hills.At(x, y) =
          relieftest::Level(32767.5 + 32767.5 * std::sin(x * 0.01) * std::cos(y * 0.02));
  for (const int windows : {12, 24}) {
    SCOPED_TRACE(windows);
    const auto range = Survey(Classic(hills, 3), windows);
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->nearest, 96, 2);
    EXPECT_NEAR(range->farthest, 128, 2);
  }
}

// The near part's centre in the columns solved, less the true one.
double CentreOffset(const Solved& s, double mid, double trueCentre) {
  // The mean column of all places nearer than mid, less the true centre: positive means the part
  // lies too far right.
  double sum = 0;
  std::size_t n = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.At(x, y) < mid) sum += x, ++n;
  // With no near place found the huge value breaks the upper limits of the test instead of passing
  // for a perfect 0.
  return n > 0 ? sum / static_cast<double>(n) - trueCentre : 1e9;
}

// The symmetric method puts the disc where the depth map has it; the classic one links each
// pixel to one a separation away at the depth of the one, which moves the relief sideways.
TEST(SolveRelief, DiscLandsWhereTheDepthMapHasIt) {
  const DepthMap disc = relieftest::Disc(800, 300, 400, 150, 100, 10000, 50000);
  const auto relief = Dots(800);
  ASSERT_TRUE(relief);
  const double sFront = relief->Separation(50000), sBack = relief->Separation(10000);
  // The disc has just two depths, so their separations are the whole range, and halfway between
  // them parts the disc from its ground.
  const auto solver = Solver::Make(800, {sFront, sBack});
  ASSERT_TRUE(solver);
  const double symmetric = CentreOffset(SolveAll(relieftest::Build(*relief, disc).picture, *solver),
                                        (sFront + sBack) / 2, 400);

  const Picture classic = Classic(disc, 7);
  const double cFront = core::Separation(128, 50000 >> 8, 0.25L);
  const double cBack = core::Separation(128, 10000 >> 8, 0.25L);
  const auto classicSolver = Solver::Make(800, {cFront, cBack});
  ASSERT_TRUE(classicSolver);
  const double skewed = CentreOffset(SolveAll(classic, *classicSolver), (cFront + cBack) / 2, 400);
  std::printf("disc centre: symmetric %+.3f px, classic %+.3f px\n", symmetric, skewed);
  EXPECT_LE(std::fabs(symmetric), 0.5);
  // The classic rows copy from a separation away, so the disc lies near half a separation
  // off its place (less, as its edges are read unevenly).
  EXPECT_GT(std::fabs(skewed), cFront / 4);
  // The sign is left open, only the distance is bounded: for a cFront of 100 the shift has to be
  // over 25 and under 52 pixels.
  EXPECT_LT(std::fabs(skewed), cFront / 2 + 2);
}

}  // namespace
