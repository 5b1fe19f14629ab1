// Reading the relief back out of a single-image stereogram: for each pixel the separation
// whose windows match best, below the pixel, at the point between the two matched pixels.
// Rows are independent given the rows of their window: a Solver is shared read-only, and
// each thread solving rows has a SolveScratch of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core {

// The separations searched, in pixels: 1 <= nearest < farthest. The depth written maps the
// farthest to black and the nearest to white.
struct SolveRange {
  double nearest = 0;
  double farthest = 0;
};

// Finds the separations a picture repeats at from some of its rows: the lag at which the
// rows resemble themselves most (their autocorrelation) is a plane or a multiple of one,
// and the rows are solved between a third of it and twice it; the range is what they hold.
class SeparationSurvey {
 public:
  static constexpr int kWindowRows = 3;  // a solver's window with the default options

  explicit SeparationSurvey(std::uint32_t width);
  // kWindowRows rows of 3 * width RGB bytes, centred on the row surveyed; they are kept.
  void AddWindow(std::span<const std::uint8_t* const> rows);
  // nullopt where no lag stands out, or too few pixels match: the rows do not repeat.
  std::optional<SolveRange> Range() const;
  std::uint32_t Windows() const { return windowCount_; }

 private:
  static constexpr std::uint32_t kMostLag = 2048;
  static constexpr std::uint32_t kLeastLag = 4;
  static constexpr std::uint32_t kReach = 8;  // lags either side a dip is taken with
  std::optional<int> StrongestLag() const;

  std::uint32_t width_, maxLag_;
  std::uint32_t windowCount_ = 0;
  std::vector<double> difference_;  // [lag]: summed absolute differences
  std::vector<double> count_;       // [lag]: the bytes summed
  std::vector<std::uint8_t> windows_;
};

struct SolveRowStats {
  std::uint64_t pixels = 0;   // columns written
  std::uint64_t matched = 0;  // of them, known
  SolveRowStats& operator+=(const SolveRowStats& other) {
    pixels += other.pixels;
    matched += other.matched;
    return *this;
  }
};

class Solver;

// A thread's working rows, sized once for a Solver.
class SolveScratch {
 public:
  explicit SolveScratch(const Solver& solver);

 private:
  friend class Solver;
  std::vector<float> planes_;   // the window's rows, one plane a channel, padded
  std::vector<float> column_;   // [lag]: a window column's cost
  std::vector<float> ring_;     // [k][lag]: the last columns' costs
  std::vector<float> sum_;      // [lag]: the window's cost
  std::vector<float> leftSep_;  // [x]: the separation matched from left pixel x, or NaN
};

class Solver {
 public:
  // Windows of 2 * halfWidth + 1 columns by 2 * halfHeight + 1 rows. A pixel is unknown
  // when its best window costs more than `maxCost` of the mean over the separations, or
  // when another separation at least three whole pixels away costs within `echo` of the
  // way from the best to the mean. With `takeFractions`, a best separation whose half or
  // third matches within `echo` is taken for a multiple of that instead.
  struct Options {
    int halfWidth = 4;
    int halfHeight = 1;
    double maxCost = 0.45;
    double echo = 0.3;
    bool takeFractions = false;
  };

  // nullopt for a width outside 1..65535, a range that is not 1 <= nearest < farthest or
  // wider than the picture, or windows of no size.
  static std::optional<Solver> Make(std::uint32_t width, SolveRange range, Options options);
  static std::optional<Solver> Make(std::uint32_t width, SolveRange range) {
    return Make(width, range, Options{});
  }

  std::uint32_t Width() const { return width_; }
  SolveRange Range() const { return range_; }
  int WindowRows() const { return 2 * options_.halfHeight + 1; }
  int FirstLag() const { return firstLag_; }
  int Lags() const { return lags_; }

  // One row: the WindowRows() rows centred on it (3 * Width() RGB bytes each; at the
  // picture's edges the caller repeats its first or last row) in, and for each column the
  // separation of the surface point there out, NaN where it is unknown.
  void SolveRow(std::span<const std::uint8_t* const> window, SolveScratch& scratch,
                std::span<float> separation, SolveRowStats& stats) const;

  // A separation as a 16-bit depth: the farthest 0, the nearest 65535, clamped.
  std::uint16_t Depth(float separation) const;

 private:
  Solver(std::uint32_t width, SolveRange range, Options options, int firstLag, int lags)
      : width_(width), range_(range), options_(options), firstLag_(firstLag), lags_(lags) {}
  friend class SolveScratch;
  std::size_t PlaneStride() const { return std::size_t{width_} + lags_ + firstLag_ + 1; }
  void MatchLeftPixels(SolveScratch& s) const;
  void PlaceAtCyclopean(SolveScratch& s, std::span<float> separation) const;

  std::uint32_t width_;
  SolveRange range_;
  Options options_;
  int firstLag_, lags_;  // the whole separations searched: firstLag_ .. firstLag_ + lags_ - 1
};

// Unknown columns of a row take the nearest known one's value (the left one where two are
// as near); a row with none stays as it is.
void FillUnknown(std::span<float> separation);

}  // namespace core
