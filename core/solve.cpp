#include "core/solve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace core {

namespace {

constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();
constexpr std::size_t kPiece = 1 << 16;

// Column j of the window's `count` planes against column j + lag, for `lags` lags from
// firstLag, into column[]; the window's running cost sum[] moved on by it, the column a
// window back (old[]) taken out and this one kept in its place. Built for AVX2 as well,
// chosen where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void MoveWindow(const float* planes, std::size_t stride, std::size_t count, std::size_t j,
                std::size_t firstLag, std::size_t lags, float* column, float* old, float* sum) {
  std::fill(column, column + lags, 0.0f);
  for (std::size_t p = 0; p < count; ++p) {
    const float* plane = planes + p * stride;
    const float a = plane[j];
    const float* b = plane + j + firstLag;
    for (std::size_t k = 0; k < lags; ++k) {
      const float d = a - b[k];
      column[k] += d * d;
    }
  }
  for (std::size_t k = 0; k < lags; ++k) {
    sum[k] += column[k] - old[k];
    old[k] = column[k];
  }
}

// The sum and the least of n costs, in lanes the compiler makes vector code of.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
std::pair<double, float>
SumAndLeast(const float* cost, std::size_t n) {
  constexpr std::size_t kLanes = 8;
  float part[kLanes] = {}, low[kLanes];
  std::fill(low, low + kLanes, std::numeric_limits<float>::infinity());
  std::size_t k = 0;
  for (; k + kLanes <= n; k += kLanes)
    for (std::size_t i = 0; i < kLanes; ++i) {
      part[i] += cost[k + i];
      low[i] = std::min(low[i], cost[k + i]);
    }
  double total = 0;
  float least = std::numeric_limits<float>::infinity();
  for (; k < n; ++k) {
    total += cost[k];
    least = std::min(least, cost[k]);
  }
  for (std::size_t i = 0; i < kLanes; ++i) {
    total += part[i];
    least = std::min(least, low[i]);
  }
  return {total, least};
}

}  // namespace

// ---- The separations a picture repeats at ----

SeparationSurvey::SeparationSurvey(std::uint32_t width)
    : width_(width),
      maxLag_(std::min<std::uint32_t>(width / 2, kMostLag)),
      difference_(maxLag_ + 1, 0.0),
      count_(maxLag_ + 1, 0.0) {}

void SeparationSurvey::AddWindow(std::span<const std::uint8_t* const> rows) {
  if (rows.size() != static_cast<std::size_t>(kWindowRows)) return;
  const std::size_t bytes = std::size_t{width_} * 3;
  const std::uint8_t* centre = rows[kWindowRows / 2];
  for (std::uint32_t lag = 1; lag <= maxLag_; ++lag) {
    const std::size_t n = bytes - std::size_t{lag} * 3;
    const std::uint8_t* far = centre + 3 * std::size_t{lag};
    std::uint64_t total = 0;
    // In pieces whose sum fits 32 bits, each a loop the compiler makes vector code of.
    for (std::size_t from = 0; from < n; from += kPiece) {
      const std::size_t to = std::min(n, from + kPiece);
      std::uint32_t sum = 0;
      for (std::size_t i = from; i < to; ++i)
        sum += static_cast<std::uint32_t>(std::abs(int{centre[i]} - int{far[i]}));
      total += sum;
    }
    difference_[lag] += static_cast<double>(total);
    count_[lag] += static_cast<double>(n);
  }
  for (const std::uint8_t* row : rows) windows_.insert(windows_.end(), row, row + bytes);
  ++windowCount_;
}

std::optional<int> SeparationSurvey::StrongestLag() const {
  if (maxLag_ < kLeastLag * 4) return std::nullopt;
  std::vector<double> d(maxLag_ + 1, 0.0);
  for (std::uint32_t lag = 1; lag <= maxLag_; ++lag)
    d[lag] = count_[lag] > 0 ? difference_[lag] / count_[lag] : 0.0;
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double baseline = median({d.begin() + kLeastLag, d.end()});
  if (baseline <= 0) return std::nullopt;
  // Lags below the picture's own smoothness (neighbours alike) are no repetition.
  std::uint32_t start = kLeastLag;
  while (start < maxLag_ && d[start] < 0.9 * baseline) ++start;
  if (start + 2 * kReach >= maxLag_) return std::nullopt;
  // A relief spreads its pixels over many lags, each a shallow dip: the lags are taken
  // with their neighbours, which keeps a spread dip and calms the scatter.
  std::vector<double> smooth(maxLag_ + 1, baseline);
  for (std::uint32_t lag = start + kReach; lag + kReach <= maxLag_; ++lag) {
    double sum = 0;
    for (std::uint32_t l = lag - kReach; l <= lag + kReach; ++l) sum += d[l];
    smooth[lag] = sum / (2 * kReach + 1);
  }
  std::vector<double> away;
  for (std::uint32_t lag = start + kReach; lag + kReach <= maxLag_; ++lag)
    away.push_back(std::fabs(smooth[lag] - baseline));
  const double scatter = median(away);
  std::uint32_t best = start + kReach;
  for (std::uint32_t lag = best; lag + kReach <= maxLag_; ++lag)
    if (smooth[lag] < smooth[best]) best = lag;
  // A dip beyond the scatter (the lags' median distance from the baseline); the rows solved
  // tell whether it is a repetition.
  const auto dip = [&](std::uint32_t lag) { return baseline - smooth[lag]; };
  if (dip(best) < std::max(6 * scatter, 0.005 * baseline)) return std::nullopt;
  // The smallest whole fraction of the strongest lag that is a dip too is the period; the
  // strongest was its multiple (where a flat part chains its copies far).
  for (std::uint32_t k = 8; k >= 2; --k) {
    const std::uint32_t lag = (best + k / 2) / k;
    if (lag >= start + kReach && dip(lag) > std::max(6 * scatter, 0.3 * dip(best)))
      return static_cast<int>(lag);
  }
  return static_cast<int>(best);
}

std::optional<SolveRange> SeparationSurvey::Range() const {
  const std::optional<int> strongest = StrongestLag();
  if (!strongest) return std::nullopt;
  // The strongest lag is a plane, any separation between, or a multiple of one; the planes
  // lie within a factor of two. Each pixel's best lag between a third and twice the
  // strongest, a multiple of a period taken for that period.
  const double low = std::max<double>(kLeastLag, std::floor(*strongest / 3.0));
  const double high = std::min<double>(2.0 * *strongest, maxLag_);
  if (low < 2 || high <= low) return std::nullopt;
  Solver::Options options;
  options.takeFractions = true;
  options.maxCost = 0.2;  // clear matches only: a doubtful one is often a multiple
  const std::optional<Solver> solver = Solver::Make(width_, {low, high}, options);
  if (!solver) return std::nullopt;
  SolveScratch scratch(*solver);
  std::vector<float> separations(width_);
  std::vector<float> found;
  SolveRowStats stats;
  const std::size_t bytes = std::size_t{width_} * 3;
  for (std::uint32_t w = 0; w < windowCount_; ++w) {
    std::array<const std::uint8_t*, kWindowRows> rows{};
    for (int r = 0; r < kWindowRows; ++r)
      rows[static_cast<std::size_t>(r)] =
          windows_.data() + (std::size_t{w} * kWindowRows + r) * bytes;
    solver->SolveRow(rows, scratch, separations, stats);
    for (const float s : separations)
      if (!std::isnan(s)) found.push_back(s);
  }
  if (found.size() < std::max<std::uint64_t>(16, stats.pixels / 100)) return std::nullopt;
  // Lags that hold a share of the pixels, and next to them lags with a smaller share (a
  // relief's nearest tip is small): wrong matches scatter thinly over all lags. What lies
  // beyond twice the nearest is a multiple.
  std::vector<std::uint32_t> votes(static_cast<std::size_t>(high) + 3, 0);
  for (const float f : found) ++votes[static_cast<std::size_t>(std::lround(f))];
  std::vector<std::uint32_t> near3(votes.size(), 0);
  for (std::size_t lag = 1; lag + 1 < votes.size(); ++lag)
    near3[lag] = votes[lag - 1] + votes[lag] + votes[lag + 1];
  const std::uint32_t peak = *std::max_element(votes.begin(), votes.end());
  const double strong = std::max(0.01 * peak, 0.001 * static_cast<double>(found.size()));
  const double weak = std::max(0.003 * peak, 0.0005 * static_cast<double>(found.size()));
  std::vector<bool> taken(votes.size(), false);
  for (std::size_t lag = 0; lag < votes.size(); ++lag) taken[lag] = votes[lag] >= strong;
  for (bool grown = true; grown;) {
    grown = false;
    for (std::size_t lag = 1; lag + 1 < votes.size(); ++lag)
      if (!taken[lag] && votes[lag] > 0 && near3[lag] >= weak && (taken[lag - 1] || taken[lag + 1]))
        taken[lag] = grown = true;
  }
  std::size_t nearest = 0, farthest = 0;
  for (std::size_t lag = 1; lag < votes.size(); ++lag) {
    if (!taken[lag]) continue;
    if (nearest == 0) nearest = lag;
    if (lag + 2 < 2 * nearest) farthest = lag;
  }
  if (nearest == 0) return std::nullopt;
  // One plane alone (or the rows of a pipe's start): a range down to where a relief's near
  // plane most often lies.
  if (farthest < nearest + 2) {
    farthest = std::max(farthest, nearest);
    nearest = std::max<std::size_t>(kLeastLag, farthest * 3 / 5);
  }
  return SolveRange{static_cast<double>(nearest), static_cast<double>(farthest)};
}

// ---- Rows ----

SolveScratch::SolveScratch(const Solver& solver)
    : planes_(std::size_t{3} * static_cast<std::size_t>(solver.WindowRows()) * solver.PlaneStride(),
              0.0f),
      column_(static_cast<std::size_t>(solver.lags_)),
      ring_(static_cast<std::size_t>(solver.lags_) *
            static_cast<std::size_t>(2 * solver.options_.halfWidth + 1)),
      sum_(static_cast<std::size_t>(solver.lags_)),
      leftSep_(solver.width_) {}

std::optional<Solver> Solver::Make(std::uint32_t width, SolveRange range, Options options) {
  if (width < 1 || width > 65535) return std::nullopt;
  if (!(range.nearest >= 1) || !(range.farthest > range.nearest) || range.farthest >= width)
    return std::nullopt;
  if (options.halfWidth < 0 || options.halfHeight < 0 || options.halfWidth > 64 ||
      options.halfHeight > 16)
    return std::nullopt;
  // A whole pixel either side, so that the separations at the range's ends are refined too.
  const int first = std::max(1, static_cast<int>(std::floor(range.nearest)) - 1);
  const int last =
      std::min(static_cast<int>(width) - 1, static_cast<int>(std::ceil(range.farthest)) + 1);
  return Solver(width, range, options, first, last - first + 1);
}

std::uint16_t Solver::Depth(float separation) const {
  const double t = (range_.farthest - separation) / (range_.farthest - range_.nearest);
  return static_cast<std::uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * 65535.0));
}

void Solver::SolveRow(std::span<const std::uint8_t* const> window, SolveScratch& s,
                      std::span<float> separation, SolveRowStats& stats) const {
  if (window.size() != static_cast<std::size_t>(WindowRows()) || separation.size() < width_ ||
      s.leftSep_.size() != width_ || s.sum_.size() != static_cast<std::size_t>(lags_))
    return;
  // Planes of floats, each channel apart, so that the costs of all separations at a column
  // are one run of neighbouring values.
  const std::size_t stride = PlaneStride();
  for (std::size_t r = 0; r < window.size(); ++r)
    for (std::size_t c = 0; c < 3; ++c) {
      float* plane = s.planes_.data() + (r * 3 + c) * stride;
      const std::uint8_t* rgb = window[r];
      for (std::uint32_t x = 0; x < width_; ++x) plane[x] = rgb[3 * x + c];
    }
  MatchLeftPixels(s);
  PlaceAtCyclopean(s, separation);
  stats.pixels += width_;
  for (std::uint32_t x = 0; x < width_; ++x) stats.matched += !std::isnan(separation[x]);
}

void Solver::MatchLeftPixels(SolveScratch& s) const {
  const int hw = options_.halfWidth;
  const int span = 2 * hw + 1;
  const std::size_t lags = static_cast<std::size_t>(lags_);
  const std::size_t stride = PlaneStride();
  const std::size_t planes = static_cast<std::size_t>(WindowRows()) * 3;
  const int width = static_cast<int>(width_);
  std::fill(s.ring_.begin(), s.ring_.end(), 0.0f);
  std::fill(s.sum_.begin(), s.sum_.end(), 0.0f);
  std::fill(s.leftSep_.begin(), s.leftSep_.end(), kUnknown);
  float* column = s.column_.data();
  float* sum = s.sum_.data();
  for (int j = 0; j < width; ++j) {
    MoveWindow(s.planes_.data(), stride, planes, static_cast<std::size_t>(j),
               static_cast<std::size_t>(firstLag_), lags, column,
               s.ring_.data() + static_cast<std::size_t>(j % span) * lags, sum);
    const int x = j - hw;
    if (x < hw) continue;
    // Every separation searched, or none: near the right side a second period could
    // match beyond the row's end. Taking fractions, a multiple is known for one anyway.
    const int valid = std::min(lags_, width - j - firstLag_);
    if (valid < (options_.takeFractions ? 3 : lags_)) break;
    const auto [total, lowest] = SumAndLeast(sum, static_cast<std::size_t>(valid));
    const double mean = total / valid;
    if (mean <= 0 || lowest > options_.maxCost * mean) continue;
    int best = 0;
    while (sum[best] != lowest) ++best;
    const double echoLimit = sum[best] + options_.echo * (mean - sum[best]);
    if (options_.takeFractions) {
      // The smallest whole fraction of the best that matches nearly as well.
      const int lag = firstLag_ + best;
      for (int parts = 3; parts >= 2; --parts) {
        const int near = (lag + parts / 2) / parts - firstLag_;
        int k = -1;
        for (int h = std::max(0, near - 1); h <= near + 1 && h < best; ++h)
          if (k < 0 || sum[h] < sum[k]) k = h;
        if (k >= 0 && sum[k] <= sum[best] + 0.1 * (mean - sum[best])) {
          best = k;
          break;
        }
      }
    }
    const double least = sum[best];
    // Another separation, not next to the best, that matches nearly as well: a second
    // period (a multiple or a fraction of the first), and so no answer.
    bool echo = false;
    for (int k = 0; k < valid && !echo && !options_.takeFractions; ++k) {
      if (std::abs(k - best) < 3 || sum[k] > echoLimit) continue;
      echo = (k == 0 || sum[k] <= sum[k - 1]) && (k + 1 == valid || sum[k] <= sum[k + 1]);
    }
    if (echo) continue;
    double offset = 0;
    if (best > 0 && best + 1 < valid) {
      const double before = sum[best - 1], after = sum[best + 1];
      const double curve = before - 2 * least + after;
      if (curve > 0) offset = std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
    }
    const float found = static_cast<float>(firstLag_ + best + offset);
    s.leftSep_[static_cast<std::size_t>(x)] = found;
  }
}

void Solver::PlaceAtCyclopean(SolveScratch& s, std::span<float> separation) const {
  std::fill(separation.begin(), separation.begin() + width_, kUnknown);
  const int width = static_cast<int>(width_);
  // The point between left pixel x and its match.
  const auto cyclopean = [&](int x) {
    return static_cast<float>(x) + s.leftSep_[static_cast<std::size_t>(x)] / 2;
  };
  // Nearer wins where two left pixels land on one column: the farther one is hidden there.
  const auto put = [&](int column, float value) {
    if (column < 0 || column >= width) return;
    float& at = separation[static_cast<std::size_t>(column)];
    if (std::isnan(at) || value < at) at = value;
  };
  for (int x = 0; x < width; ++x) {
    const float here = s.leftSep_[static_cast<std::size_t>(x)];
    if (std::isnan(here)) continue;
    const float c = cyclopean(x);
    put(static_cast<int>(std::lround(c)), here);
    if (x + 1 >= width) continue;
    const float next = s.leftSep_[static_cast<std::size_t>(x) + 1];
    // Between two neighbours on one surface the separation runs linearly.
    if (std::isnan(next) || std::fabs(next - here) >= 1) continue;
    const float cn = cyclopean(x + 1);
    for (int column = static_cast<int>(std::ceil(c)); column <= cn; ++column)
      put(column, here + (next - here) * (column - c) / (cn - c));
  }
}

void FillUnknown(std::span<float> separation) {
  const std::size_t n = separation.size();
  std::size_t last = n;  // the last known column seen, n: none
  for (std::size_t x = 0; x < n; ++x) {
    if (std::isnan(separation[x])) continue;
    // The gap before x: its left half from the last known one, its right half from x.
    const std::size_t from = last == n ? 0 : last + 1;
    for (std::size_t g = from; g < x; ++g)
      separation[g] = (last != n && g - last <= x - g) ? separation[last] : separation[x];
    last = x;
  }
  if (last != n)
    for (std::size_t g = last + 1; g < n; ++g) separation[g] = separation[last];
}

}  // namespace core
