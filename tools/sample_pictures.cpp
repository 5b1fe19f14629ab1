#include "tools/sample_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace samples {

namespace {

// Our own generator, so the pictures come out the same on every machine and library.
std::uint64_t Mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t Hash(std::uint32_t seed, int x, int y) {
  return Mix((std::uint64_t{seed} << 40) ^ (std::uint64_t{static_cast<std::uint32_t>(x)} << 20) ^
             static_cast<std::uint32_t>(y));
}

// In [0, 1).
double Unit(std::uint64_t h) {
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// Square root only: it is exact in IEEE arithmetic, so no maths library can change a pixel.
double Length(double dx, double dy) {
  return std::sqrt(dx * dx + dy * dy);
}

int Wrap(int i, int n) {
  return ((i % n) + n) % n;
}

double Smooth(double t) {
  return t * t * (3.0 - 2.0 * t);
}

// Value noise on a lattice of cells x cells over a square of period pixels; it tiles,
// so a pattern made of it has no seam where it repeats across or down.
double ValueNoise(std::uint32_t seed, double x, double y, int cells, int period) {
  const double fx = x * cells / period;
  const double fy = y * cells / period;
  const int ix = static_cast<int>(std::floor(fx));
  const int iy = static_cast<int>(std::floor(fy));
  const double tx = Smooth(fx - ix);
  const double ty = Smooth(fy - iy);
  auto corner = [&](int dx, int dy) {
    return Unit(Hash(seed, Wrap(ix + dx, cells), Wrap(iy + dy, cells)));
  };
  const double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * tx;
  const double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * tx;
  return top + (bottom - top) * ty;
}

std::uint8_t RoundToByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

double SmoothClamp(double t) {
  return Smooth(std::clamp(t, 0.0, 1.0));
}

void GreyRamp(Picture& picture) {
  for (int k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    picture.palette[k] = {v, v, v};
  }
  picture.greyscale = true;
}

// Channel values 0, 85, 170 and 255 are exactly the four levels the 16-colour screen
// shows, so the monitor gives these colours unchanged.
constexpr std::array<Rgb, 16> kMosaicColours = {{
    {0, 0, 0},        // black: outlines, and the screen's background
    {0, 0, 170},      // navy
    {0, 170, 85},     // green
    {0, 170, 170},    // teal
    {170, 0, 85},     // crimson
    {85, 0, 170},     // purple
    {255, 85, 0},     // orange
    {170, 170, 170},  // light grey
    {85, 85, 85},     // dark grey
    {85, 170, 255},   // sky blue
    {170, 255, 85},   // lime
    {85, 255, 255},   // aqua
    {255, 85, 170},   // rose
    {170, 85, 255},   // violet
    {255, 255, 85},   // yellow
    {255, 255, 255},  // white: the abort hint is drawn in colour 15
}};

// Dark and bright of eight hues taking turns, so neighbouring bands always contrast.
constexpr std::array<Rgb, 16> kMarbleColours = {{
    {85, 0, 0},
    {255, 85, 85},
    {170, 85, 0},
    {255, 255, 85},
    {0, 85, 0},
    {85, 255, 85},
    {0, 85, 85},
    {85, 255, 255},
    {0, 0, 170},
    {85, 170, 255},
    {85, 0, 170},
    {170, 85, 255},
    {170, 0, 85},
    {255, 85, 170},
    {85, 85, 85},
    {255, 255, 255},
}};

// Distance from p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0;
  return Length(px - (ax + t * dx), py - (ay + t * dy));
}

// Distance from p to the right half of the circle around c.
double RightArcDistance(double px, double py, double cx, double cy, double r) {
  if (px >= cx) return std::fabs(Length(px - cx, py - cy) - r);
  return std::min(Length(px - cx, py - cy + r), Length(px - cx, py - cy - r));
}

// The strokes of "3D", letters 116 pixels tall between rows 327 and 443.
double LettersDistance(double x, double y) {
  // "3": two bowls open to the left, with short tails at the top, middle and bottom.
  constexpr double c3 = 275, top = 327, middle = 383, bottom = 443;
  double d = RightArcDistance(x, y, c3, (top + middle) / 2, (middle - top) / 2);
  d = std::min(d, RightArcDistance(x, y, c3, (middle + bottom) / 2, (bottom - middle) / 2));
  d = std::min(d, SegmentDistance(x, y, c3 - 24, top, c3, top));
  d = std::min(d, SegmentDistance(x, y, c3 - 10, middle, c3, middle));
  d = std::min(d, SegmentDistance(x, y, c3 - 24, bottom, c3, bottom));
  // "D": an upright with a half circle.
  constexpr double stem = 350, bow = 372, radius = (bottom - top) / 2;
  d = std::min(d, SegmentDistance(x, y, stem, top, stem, bottom));
  d = std::min(d, SegmentDistance(x, y, stem, top, bow, top));
  d = std::min(d, SegmentDistance(x, y, stem, bottom, bow, bottom));
  d = std::min(d, RightArcDistance(x, y, bow, top + radius, radius));
  return d;
}

}  // namespace

Picture MakeMuster() {
  // A mosaic of small irregular tiles (a jittered grid, nearest seed wins) with dark
  // seams and a sprinkle of single bright and dark pixels: fine detail in every
  // direction and no regular rows, which is what the eye needs to lock onto the depth.
  constexpr int kSize = 112, kCells = 16;
  constexpr double kCell = static_cast<double>(kSize) / kCells;
  Picture p(kSize, kSize, 8, 1);

  // Colour index c plus 16 times a shade s: the monitor shows the low four bits, that
  // is colour c, and the file keeps sixteen shades of each colour.
  for (int k = 0; k < 256; ++k) {
    const Rgb base = kMosaicColours[k & 15];
    const double scale = 1.0 - 0.03 * (k >> 4);
    p.palette[k] = {RoundToByte(base.R * scale), RoundToByte(base.G * scale),
                    RoundToByte(base.B * scale)};
  }

  struct Seed {
    double x, y;
    int colour;
  };
  std::array<std::array<Seed, kCells>, kCells> seeds{};
  for (int j = 0; j < kCells; ++j) {
    for (int i = 0; i < kCells; ++i) {
      const std::uint64_t h = Hash(11, i, j);
      int colour = 1 + static_cast<int>(h % 15);  // black is kept for the seams
      auto clash = [&](int c) {
        return (i > 0 && seeds[j][i - 1].colour == c) || (j > 0 && seeds[j - 1][i].colour == c);
      };
      while (clash(colour)) colour = colour % 15 + 1;
      seeds[j][i] = {(i + 0.1 + 0.8 * Unit(Mix(h))) * kCell,
                     (j + 0.1 + 0.8 * Unit(Mix(h + 1))) * kCell, colour};
    }
  }

  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const int ci = static_cast<int>(px / kCell), cj = static_cast<int>(py / kCell);
      double d1 = 1e9, d2 = 1e9;
      int colour = 0;
      for (int dj = -2; dj <= 2; ++dj) {
        for (int di = -2; di <= 2; ++di) {
          const Seed& s = seeds[Wrap(cj + dj, kCells)][Wrap(ci + di, kCells)];
          // The seed's position as seen from this tile, across the wrap if need be.
          const double sx = s.x + (std::floor(static_cast<double>(ci + di) / kCells) * kSize);
          const double sy = s.y + (std::floor(static_cast<double>(cj + dj) / kCells) * kSize);
          const double d = Length(px - sx, py - sy);
          if (d < d1) {
            d2 = d1;
            d1 = d;
            colour = s.colour;
          } else if (d < d2) {
            d2 = d;
          }
        }
      }
      const double speck = Unit(Hash(12, x, y));
      int index;
      if (d2 - d1 < 1.1) {
        index = 0;
      } else if (speck < 0.05) {
        index = 15;
      } else if (speck < 0.09) {
        index = 0;
      } else {
        const int shade = std::min(15, static_cast<int>(d1 / kCell * 10.0));
        index = colour + 16 * shade;
      }
      p.At(x, y) = static_cast<std::uint8_t>(index);
    }
  }
  return p;
}

Picture MakeMuster16() {
  // Marbled bands: warped, layered noise cut into sixteen contour bands.
  constexpr int kSize = 96;
  Picture p(kSize, kSize, 1, 4);
  std::copy(kMarbleColours.begin(), kMarbleColours.end(), p.palette.begin());
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double wx = x + 10.0 * (ValueNoise(21, x, y, 4, kSize) - 0.5);
      const double wy = y + 10.0 * (ValueNoise(22, x, y, 4, kSize) - 0.5);
      const double v = 0.5 * ValueNoise(23, wx, wy, 6, kSize) +
                       0.3 * ValueNoise(24, wx, wy, 12, kSize) +
                       0.2 * ValueNoise(25, wx, wy, 24, kSize) + 0.015 * Unit(Hash(26, x, y));
      p.At(x, y) = static_cast<std::uint8_t>(static_cast<int>(v * 48.0) % 16);
    }
  }
  return p;
}

Picture MakeMusterSw() {
  // Clustered random dots, exactly half of them white. The odd width leaves padding bits
  // at the end of each scanline.
  constexpr int kSize = 100;
  Picture p(kSize, kSize, 1, 1);
  p.palette[1] = {255, 255, 255};
  p.palette[15] = {255, 255, 255};
  std::vector<double> v(static_cast<std::size_t>(kSize) * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      v[static_cast<std::size_t>(y) * kSize + x] =
          0.15 * ValueNoise(31, x, y, 10, kSize) + 0.35 * ValueNoise(32, x, y, 25, kSize) +
          0.50 * ValueNoise(33, x, y, 50, kSize) + 0.35 * Unit(Hash(34, x, y));
    }
  }
  std::vector<double> sorted = v;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (std::size_t i = 0; i < v.size(); ++i) p.pixels[i] = v[i] >= median ? 1 : 0;
  return p;
}

Picture MakeTiefe() {
  // Black is the far background, white the nearest point. Everything stands to the
  // right of column 112, because the first pattern strip cannot show depth.
  constexpr int kWidth = 640, kHeight = 480;
  Picture p(kWidth, kHeight, 8, 1);
  GreyRamp(p);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double level = 0;
      // The sphere, nearest of all.
      {
        const double r = 95, d = Length(px - 215, py - 185);
        if (d < r) level = std::max(level, 255.0 * std::sqrt(1.0 - (d / r) * (d / r)));
      }
      // The ring, halfway.
      {
        const double major = 85, minor = 32;
        const double q = std::fabs(Length(px - 470, py - 185) - major);
        if (q < minor) level = std::max(level, 170.0 * std::sqrt(1.0 - (q / minor) * (q / minor)));
      }
      // The letters, a flat plateau with bevelled edges.
      {
        constexpr double kHalfStroke = 15, kBevel = 10;
        const double d = LettersDistance(px, py);
        if (d < kHalfStroke)
          level = std::max(level, 120.0 * SmoothClamp((kHalfStroke - d) / kBevel));
      }
      p.At(x, y) = RoundToByte(level);
    }
  }
  return p;
}

Picture MakeTiefeSw() {
  // Two levels only: a disc and a square frame whose hole shows the background.
  constexpr int kWidth = 640, kHeight = 480;
  Picture p(kWidth, kHeight, 1, 1);
  p.palette[1] = {255, 255, 255};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const bool disc = Length(px - 220, py - 240) < 95;
      const bool outer = x >= 370 && x < 570 && y >= 140 && y < 340;
      const bool inner = x >= 430 && x < 510 && y >= 200 && y < 280;
      p.At(x, y) = (disc || (outer && !inner)) ? 1 : 0;
    }
  }
  return p;
}

Picture MakeVerlauf() {
  // A tilted plane: far at the top left, near at the bottom right.
  constexpr int kWidth = 640, kHeight = 480;
  Picture p(kWidth, kHeight, 8, 1);
  GreyRamp(p);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      p.At(x, y) = RoundToByte(255.0 * (x + y) / (kWidth - 1 + kHeight - 1));
    }
  }
  return p;
}

}  // namespace samples
