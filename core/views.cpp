#include "core/views.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace core {

namespace {

// The least-squares projection of the two views onto what red-cyan glasses pass on a
// typical display (Dubois, "A projection method to generate anaglyph stereo images",
// ICASSP 2001), for linear light: the left view's rows, then the right one's.
constexpr float kLeft[3][3] = {
    {0.456f, 0.500f, 0.176f}, {-0.040f, -0.038f, -0.016f}, {-0.015f, -0.021f, -0.005f}};
constexpr float kRight[3][3] = {
    {-0.043f, -0.088f, -0.002f}, {0.378f, 0.734f, -0.018f}, {-0.072f, -0.113f, 1.226f}};

constexpr int kEncodeSteps = 4096;

struct Srgb {
  std::array<float, 256> toLinear{};
  std::array<std::uint8_t, kEncodeSteps + 1> fromLinear{};
  Srgb() {
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      toLinear[static_cast<std::size_t>(v)] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    for (int k = 0; k <= kEncodeSteps; ++k) {
      const double l = static_cast<double>(k) / kEncodeSteps;
      const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      fromLinear[static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    }
  }
  std::uint8_t Encode(float linear) const {
    const float at = std::clamp(linear, 0.0f, 1.0f) * kEncodeSteps;
    return fromLinear[static_cast<std::size_t>(std::lround(at))];
  }
};

const Srgb& Colours() {
  static const Srgb srgb;
  return srgb;
}

}  // namespace

ViewRow::ViewRow(const ViewPlan& plan)
    : plan_(plan),
      colour_(std::size_t{plan.width} * 3),
      nearest_(plan.width),
      left_(std::size_t{plan.width} * 3),
      right_(std::size_t{plan.width} * 3) {}

void ViewRow::Eye(bool leftEye, const std::uint8_t* rgb, const std::uint16_t* depth,
                  std::uint8_t* out) {
  const int width = static_cast<int>(plan_.width);
  const double half = (leftEye ? 0.5 : -0.5) * plan_.nearDisparity / 65535.0;
  std::fill(nearest_.begin(), nearest_.end(), -1.0f);
  const auto land = [&](int q, float d, float r, float g, float b) {
    if (q < 0 || q >= width || d < nearest_[static_cast<std::size_t>(q)]) return;
    nearest_[static_cast<std::size_t>(q)] = d;
    float* c = colour_.data() + 3 * static_cast<std::size_t>(q);
    c[0] = r, c[1] = g, c[2] = b;
  };
  const auto place = [&](int x) { return x + half * depth[x]; };
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* c0 = rgb + 3 * static_cast<std::size_t>(x);
    const double p0 = place(x);
    land(static_cast<int>(std::lround(p0)), depth[x], c0[0], c0[1], c0[2]);
    if (x + 1 >= width) break;
    // Between two neighbours of one surface, stretched less than twice, the places between
    // take what lies between them; a wider gap is a place one eye sees behind an edge.
    const double p1 = place(x + 1);
    if (p1 <= p0 || p1 - p0 >= 2) continue;
    const std::uint8_t* c1 = c0 + 3;
    for (int q = static_cast<int>(std::ceil(p0)); q <= p1; ++q) {
      const float f = static_cast<float>((q - p0) / (p1 - p0));
      land(q, depth[x] + f * (depth[x + 1] - depth[x]), c0[0] + f * (c1[0] - c0[0]),
           c0[1] + f * (c1[1] - c0[1]), c0[2] + f * (c1[2] - c0[2]));
    }
  }
  // Holes take the farther of their two neighbours: what lies behind shows there.
  for (int q = 0; q < width;) {
    if (nearest_[static_cast<std::size_t>(q)] >= 0) {
      ++q;
      continue;
    }
    int end = q;
    while (end < width && nearest_[static_cast<std::size_t>(end)] < 0) ++end;
    int from = -1;
    if (q > 0) from = q - 1;
    if (end < width && (from < 0 || nearest_[static_cast<std::size_t>(end)] <
                                        nearest_[static_cast<std::size_t>(from)]))
      from = end;
    for (int k = q; k < end; ++k)
      for (int ch = 0; ch < 3; ++ch)
        colour_[3 * static_cast<std::size_t>(k) + ch] =
            from < 0 ? 0.0f : colour_[3 * static_cast<std::size_t>(from) + ch];
    q = end;
  }
  for (std::size_t i = 0; i < colour_.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(colour_[i], 0.0f, 255.0f)));
}

void ViewRow::Build(const std::uint8_t* rgb, const std::uint16_t* depth, std::uint8_t* out) {
  const std::size_t bytes = std::size_t{plan_.width} * 3;
  // The pairs' views go straight to their halves of the row.
  if (plan_.kind != ViewKind::kAnaglyph) {
    const bool cross = plan_.kind == ViewKind::kCross;
    Eye(true, rgb, depth, out + (cross ? bytes : 0));
    Eye(false, rgb, depth, out + (cross ? 0 : bytes));
    return;
  }
  Eye(true, rgb, depth, left_.data());
  Eye(false, rgb, depth, right_.data());
  const Srgb& srgb = Colours();
  for (std::size_t x = 0; x < plan_.width; ++x) {
    float l[3], r[3];
    for (int c = 0; c < 3; ++c) {
      l[c] = srgb.toLinear[left_[3 * x + c]];
      r[c] = srgb.toLinear[right_[3 * x + c]];
    }
    for (int k = 0; k < 3; ++k) {
      float v = 0;
      for (int c = 0; c < 3; ++c) v += kLeft[k][c] * l[c] + kRight[k][c] * r[c];
      out[3 * x + k] = srgb.Encode(v);
    }
  }
}

}  // namespace core
