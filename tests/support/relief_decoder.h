// Reads the relief back out of a stereogram, knowing nothing of how it was made: for each
// left pixel the whole separation whose windows match best, then the separation below the
// pixel (Gauss-Newton on the linearly interpolated picture, the separation allowed to lean
// across the window), the point placed at the cyclopean column.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace relieftest {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* Row(int y) const {
    return rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
  }
};

struct DecodeOptions {
  // Whole separations searched: keep 2 * min above the largest separation and max below
  // twice the smallest, so that a second period found is an echo, not the chain's double.
  int minSeparation = 72, maxSeparation = 184;
  int halfWidth = 5, halfHeight = 1;
  int rowStep = 4;
  // The picture is first blurred across by a Gaussian of this deviation (0: not): sub-pixel
  // matching needs a picture whose linear interpolation is close to what it stands for,
  // and a dot a pixel wide is not that.
  double blur = 1.0;
};

struct Estimate {
  int x = 0, y = 0;  // the left pixel
  double separation = 0;
  double cyclopean = 0;  // x + separation / 2
  bool echo = false;     // another separation, not next to the best, matches nearly as well
  double match = 0;      // the best window's cost over the mean cost: small for a true match
};

namespace detail {

// Separation below the pixel, starting from the best whole one: s + k * dx for the window
// pixel dx from x.
inline double Refine(const Picture& p, int x, int y, int whole, const DecodeOptions& o) {
  double s = whole, k = 0;
  for (int iteration = 0; iteration < 6; ++iteration) {
    double a = 0, b = 0, c = 0, gs = 0, gk = 0;
    for (int dy = -o.halfHeight; dy <= o.halfHeight; ++dy) {
      const std::uint8_t* row = p.Row(y + dy);
      for (int dx = -o.halfWidth; dx <= o.halfWidth; ++dx) {
        const int j = x + dx;
        const double at = j + s + k * dx;
        const int i0 = std::clamp(static_cast<int>(std::floor(at)), 0, p.width - 2);
        const double f = at - i0;
        for (int ch = 0; ch < 3; ++ch) {
          const double v0 = row[3 * i0 + ch], v1 = row[3 * i0 + 3 + ch];
          const double g = v1 - v0;
          const double r = v0 + f * g - row[3 * j + ch];
          a += g * g;
          b += g * g * dx;
          c += g * g * dx * dx;
          gs += r * g;
          gk += r * g * dx;
        }
      }
    }
    c += 1e-3 * a + 1e-9;  // keeps the lean small where the window says little about it
    const double det = a * c - b * b;
    if (a <= 0 || det <= 0) break;
    const double ds = std::clamp(-(c * gs - b * gk) / det, -0.5, 0.5);
    const double dk = std::clamp(-(a * gk - b * gs) / det, -0.05, 0.05);
    s += ds;
    k = std::clamp(k + dk, -0.5, 0.5);
    if (std::fabs(ds) < 1e-4) break;
  }
  return std::clamp(s, whole - 1.0, whole + 1.0);
}

}  // namespace detail

inline Picture Blurred(const Picture& p, double sigma) {
  if (sigma <= 0) return p;
  const int reach = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> kernel;
  double total = 0;
  for (int k = -reach; k <= reach; ++k)
    total += kernel.emplace_back(std::exp(-k * k / (2 * sigma * sigma)));
  Picture out = p;
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* in = p.Row(y);
    std::uint8_t* row =
        out.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) * 3;
    for (int x = 0; x < p.width; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        double v = 0;
        for (int k = -reach; k <= reach; ++k)
          v += kernel[static_cast<std::size_t>(k + reach)] *
               in[3 * std::clamp(x + k, 0, p.width - 1) + ch];
        row[3 * x + ch] = static_cast<std::uint8_t>(std::lround(v / total));
      }
  }
  return out;
}

inline std::vector<Estimate> Decode(const Picture& original, const DecodeOptions& o) {
  const Picture p = Blurred(original, o.blur);
  std::vector<Estimate> out;
  const int w = p.width;
  const int count = o.maxSeparation - o.minSeparation + 1;
  std::vector<float> cost(static_cast<std::size_t>(count) * static_cast<std::size_t>(w));
  std::vector<float> diff(static_cast<std::size_t>(w));
  const int xEnd = w - o.maxSeparation - o.halfWidth - 2;
  for (int y = o.halfHeight; y + o.halfHeight < p.height; y += o.rowStep) {
    for (int si = 0; si < count; ++si) {
      const int s = o.minSeparation + si;
      for (int x = 0; x + s < w; ++x) {
        float d = 0;
        for (int dy = -o.halfHeight; dy <= o.halfHeight; ++dy) {
          const std::uint8_t* row = p.Row(y + dy);
          for (int ch = 0; ch < 3; ++ch) {
            const float e = static_cast<float>(row[3 * x + ch]) - row[3 * (x + s) + ch];
            d += e * e;
          }
        }
        diff[static_cast<std::size_t>(x)] = d;
      }
      float* line = cost.data() + static_cast<std::size_t>(si) * static_cast<std::size_t>(w);
      for (int x = o.halfWidth; x < xEnd; ++x) {
        float sum = 0;
        for (int dx = -o.halfWidth; dx <= o.halfWidth; ++dx)
          sum += diff[static_cast<std::size_t>(x + dx)];
        line[x] = sum;
      }
    }
    for (int x = o.halfWidth; x < xEnd; ++x) {
      auto at = [&](int si) {
        return cost[static_cast<std::size_t>(si) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(x)];
      };
      int best = 0;
      double total = 0;
      for (int si = 0; si < count; ++si) {
        total += at(si);
        if (at(si) < at(best)) best = si;
      }
      const double limit = at(best) + 0.25 * (total / count - at(best));
      bool echo = false;
      for (int si = 1; si + 1 < count && !echo; ++si)
        echo = std::abs(si - best) >= 3 && at(si) <= at(si - 1) && at(si) <= at(si + 1) &&
               at(si) <= limit;
      const double s = detail::Refine(p, x, y, o.minSeparation + best, o);
      out.push_back({x, y, s, x + s / 2, echo, at(best) / std::max(1e-9, total / count)});
    }
  }
  return out;
}

}  // namespace relieftest
