// The eyes' views: a flat far relief leaves the photo as it is, a step moves the near side
// by half the disparity each way with the uncovered places taken from behind, no place is
// left empty, and the anaglyph sends the left view to red and the right one to cyan.
#include "core/views.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using core::ViewKind;
using core::ViewPlan;
using core::ViewRow;

using Bytes = std::vector<std::uint8_t>;

// Colours from 20 up, so that no pixel of the photo is black.
Bytes Photo(std::uint32_t width, std::uint32_t seed) {
  Bytes rgb(std::size_t{width} * 3);
  for (auto& v : rgb) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(20 + (seed >> 24) % 236);
  }
  return rgb;
}

Bytes Pixel(const Bytes& row, std::size_t x) {
  return {row.begin() + static_cast<std::ptrdiff_t>(3 * x),
          row.begin() + static_cast<std::ptrdiff_t>(3 * x + 3)};
}

TEST(Views, FlatFarReliefLeavesThePhotoInBothViews) {
  constexpr std::uint32_t kWidth = 97;
  const Bytes photo = Photo(kWidth, 3);
  const std::vector<std::uint16_t> far(kWidth, 0);
  for (const ViewKind kind : {ViewKind::kPair, ViewKind::kCross}) {
    ViewRow row({kind, kWidth, 12});
    Bytes out(std::size_t{kWidth} * 6);
    row.Build(photo.data(), far.data(), out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + kWidth * 3), photo);
    EXPECT_EQ(Bytes(out.begin() + kWidth * 3, out.end()), photo);
  }
}

// A flat relief nearer than the far plane moves the whole photo by half the disparity; the
// side it leaves takes the edge's colour.
TEST(Views, FlatNearReliefShiftsByHalfTheDisparity) {
  constexpr std::uint32_t kWidth = 60;
  const Bytes photo = Photo(kWidth, 5);
  const std::vector<std::uint16_t> near(kWidth, 65535);
  ViewRow row({ViewKind::kPair, kWidth, 8});
  Bytes left(kWidth * 3), right(kWidth * 3);
  row.Eye(true, photo.data(), near.data(), left.data());
  row.Eye(false, photo.data(), near.data(), right.data());
  for (std::size_t x = 0; x < kWidth; ++x) {
    EXPECT_EQ(Pixel(left, x), Pixel(photo, x < 4 ? 0 : x - 4)) << x;
    EXPECT_EQ(Pixel(right, x), Pixel(photo, x + 4 >= kWidth ? kWidth - 1 : x + 4)) << x;
  }
}

// Far on the left half, near on the right: the left eye sees the near half moved right, and
// the gap it opens is the far side's; the right eye sees it moved left, over the far side.
TEST(Views, DepthStepShiftsTheNearSideAndFillsFromBehind) {
  constexpr std::uint32_t kWidth = 80, kStep = 40;
  const Bytes photo = Photo(kWidth, 9);
  std::vector<std::uint16_t> depth(kWidth, 0);
  for (std::uint32_t x = kStep; x < kWidth; ++x) depth[x] = 65535;
  ViewRow row({ViewKind::kPair, kWidth, 10});
  Bytes left(kWidth * 3), right(kWidth * 3);
  row.Eye(true, photo.data(), depth.data(), left.data());
  row.Eye(false, photo.data(), depth.data(), right.data());
  for (std::size_t x = 0; x < kWidth; ++x) {
    // Left eye: far pixels in place, the near ones 5 to the right, the gap the far edge's.
    const std::size_t fromLeft = x < kStep ? x : x < kStep + 5 ? kStep - 1 : x - 5;
    EXPECT_EQ(Pixel(left, x), Pixel(photo, fromLeft)) << x;
    // Right eye: the near ones 5 to the left, covering the far ones; the right edge's last.
    const std::size_t fromRight = x < kStep - 5 ? x : x + 5 < kWidth ? x + 5 : kWidth - 1;
    EXPECT_EQ(Pixel(right, x), Pixel(photo, fromRight)) << x;
  }
}

// The pair shows the left eye's view left and the right eye's right; crossed, the other way.
TEST(Views, PairAndCrossPutEachViewOnItsSide) {
  constexpr std::uint32_t kWidth = 50;
  const Bytes photo = Photo(kWidth, 13);
  std::vector<std::uint16_t> depth(kWidth, 0);
  for (std::uint32_t x = 20; x < 30; ++x) depth[x] = 65535;
  ViewRow eyes({ViewKind::kPair, kWidth, 6});
  Bytes left(kWidth * 3), right(kWidth * 3);
  eyes.Eye(true, photo.data(), depth.data(), left.data());
  eyes.Eye(false, photo.data(), depth.data(), right.data());
  ASSERT_NE(left, right);
  for (const ViewKind kind : {ViewKind::kPair, ViewKind::kCross}) {
    ViewRow row({kind, kWidth, 6});
    Bytes out(std::size_t{kWidth} * 6);
    row.Build(photo.data(), depth.data(), out.data());
    const bool cross = kind == ViewKind::kCross;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + kWidth * 3), cross ? right : left);
    EXPECT_EQ(Bytes(out.begin() + kWidth * 3, out.end()), cross ? left : right);
  }
}

TEST(Views, NoPlaceIsLeftBlack) {
  constexpr std::uint32_t kWidth = 300;
  const Bytes photo = Photo(kWidth, 11);
  std::vector<std::uint16_t> depth(kWidth);
  std::uint32_t seed = 4;
  for (std::size_t x = 0; x < kWidth; x += 7) {
    seed = seed * 1664525u + 1013904223u;
    for (std::size_t k = x; k < x + 7 && k < kWidth; ++k)
      depth[k] = static_cast<std::uint16_t>(seed >> 16);
  }
  for (const ViewKind kind : {ViewKind::kAnaglyph, ViewKind::kPair, ViewKind::kCross}) {
    const ViewPlan plan{kind, kWidth, 24};
    ViewRow row(plan);
    Bytes out(std::size_t{plan.OutputWidth()} * 3);
    row.Build(photo.data(), depth.data(), out.data());
    for (std::size_t x = 0; x < plan.OutputWidth(); ++x)
      EXPECT_NE(Pixel(out, x), Bytes({0, 0, 0})) << static_cast<int>(kind) << " at " << x;
  }
}

TEST(Views, AnaglyphSendsTheLeftViewToRedAndTheRightToCyan) {
  constexpr std::uint32_t kWidth = 64;
  // Greys stay grey where both views agree: the matrices' rows each add up to one.
  Bytes grey(kWidth * 3);
  for (std::size_t x = 0; x < kWidth; ++x)
    grey[3 * x] = grey[3 * x + 1] = grey[3 * x + 2] = static_cast<std::uint8_t>(4 * x);
  const std::vector<std::uint16_t> far(kWidth, 0);
  ViewRow anaglyph({ViewKind::kAnaglyph, kWidth, 8});
  Bytes out(kWidth * 3);
  anaglyph.Build(grey.data(), far.data(), out.data());
  for (std::size_t x = 0; x < kWidth * 3; ++x) EXPECT_NEAR(out[x], grey[x], 2) << x;

  // A white bar before black: the left view has it 4 further right, the right view 4
  // further left. Where only the left view is white, red; where only the right, cyan.
  Bytes bar(kWidth * 3, 0);
  std::vector<std::uint16_t> depth(kWidth, 0);
  for (std::size_t x = 28; x < 36; ++x) {
    bar[3 * x] = bar[3 * x + 1] = bar[3 * x + 2] = 255;
    depth[x] = 65535;
  }
  anaglyph.Build(bar.data(), depth.data(), out.data());
  for (const std::size_t x : {36u, 37u, 38u, 39u}) {  // left view only
    EXPECT_GT(out[3 * x], 150) << x;
    EXPECT_LT(out[3 * x + 1], 40) << x;
    EXPECT_LT(out[3 * x + 2], 40) << x;
  }
  for (const std::size_t x : {24u, 25u, 26u, 27u}) {  // right view only
    EXPECT_LT(out[3 * x], 40) << x;
    EXPECT_GT(out[3 * x + 1], 150) << x;
    EXPECT_GT(out[3 * x + 2], 150) << x;
  }
}

}  // namespace
