// Rows decoded ahead on a thread of their own: the decoder's rows in order, its fault at
// the row it belongs to in its own words, and a decoder dropped half-way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "codecs/image.h"

namespace {

// Row y holds y + x; it fails at failAt with a text of its own, and past the end with
// another. Each row can take a while, so the ring fills and empties by turns.
class CountingDecoder final : public codecs::ImageDecoder {
 public:
  CountingDecoder(std::uint32_t width, std::uint32_t height, codecs::PixelKind kind,
                  std::uint32_t failAt, std::chrono::microseconds each = {})
      : failAt_(failAt), each_(each) {
    info_.width = width;
    info_.height = height;
    info_.kind = kind;
    info_.palette[7] = {1, 2, 3};
  }
  bool ReadRow(std::uint8_t* row) override {
    if (busy_.exchange(true)) ADD_FAILURE() << "two threads decode at once";
    std::this_thread::sleep_for(each_);
    const bool ok = Row(row);
    busy_.store(false);
    return ok;
  }
  std::size_t RowBytes() const {
    return std::size_t{info_.width} * (info_.kind == codecs::PixelKind::kRgb ? 3 : 1);
  }

 private:
  bool Row(std::uint8_t* row) {
    if (next_ >= info_.height) {
      problem_ = ": too many rows";
      return false;
    }
    if (next_ == failAt_) {
      problem_ = ": bad row " + std::to_string(next_);
      return false;
    }
    for (std::size_t x = 0; x < RowBytes(); ++x) row[x] = static_cast<std::uint8_t>(next_ + x);
    ++next_;
    return true;
  }

  std::uint32_t failAt_, next_ = 0;
  std::chrono::microseconds each_;
  std::atomic<bool> busy_{false};
};

TEST(ReadAheadTest, GivesTheRowsAndTheFaultsOfTheDecoder) {
  constexpr std::uint32_t kNever = ~std::uint32_t{0};
  struct Case {
    std::uint32_t width, height;
    codecs::PixelKind kind;
    std::uint32_t failAt;
    std::chrono::microseconds each;   // the decoder's time a row
    std::chrono::microseconds pause;  // the reader's
  };
  const Case cases[] = {
      {3000, 500, codecs::PixelKind::kIndexed, kNever, {}, {}},
      {1, 3, codecs::PixelKind::kIndexed, kNever, {}, {}},
      {700, 300, codecs::PixelKind::kRgb, 211, std::chrono::microseconds(20), {}},
      {200000, 9, codecs::PixelKind::kRgb, kNever, {}, std::chrono::microseconds(300)},
      {50, 400, codecs::PixelKind::kIndexed, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto inner = std::make_unique<CountingDecoder>(c.width, c.height, c.kind, c.failAt, c.each);
    const std::size_t bytes = inner->RowBytes();
    auto ahead = codecs::ReadAhead(std::move(inner));
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->Info().width, c.width);
    EXPECT_EQ(ahead->Info().palette[7], (codecs::Rgb8{1, 2, 3}));
    std::vector<std::uint8_t> row(bytes);
    std::uint32_t y = 0;
    for (; y < c.height; ++y) {
      std::this_thread::sleep_for(c.pause);
      if (!ahead->ReadRow(row.data())) break;
      for (std::size_t x = 0; x < bytes; x += 97)
        ASSERT_EQ(row[x], static_cast<std::uint8_t>(y + x)) << "row " << y << ", byte " << x;
    }
    if (c.failAt == kNever) {
      EXPECT_EQ(y, c.height);
      EXPECT_FALSE(ahead->ReadRow(row.data()));
      EXPECT_EQ(ahead->Problem(), ": too many rows");
    } else {
      EXPECT_EQ(y, c.failAt);
      EXPECT_EQ(ahead->Problem(), ": bad row " + std::to_string(c.failAt));
      // Asked again, the fault stays.
      EXPECT_FALSE(ahead->ReadRow(row.data()));
      EXPECT_EQ(ahead->Problem(), ": bad row " + std::to_string(c.failAt));
    }
  }
}

// Dropped with the ring full, before the thread has made a row, or just as it has made a
// batch of rows the reader took at once (many times over, for the moment the thread looks
// for room), the decoder goes without waiting for rows nobody reads.
TEST(ReadAheadTest, ADecoderDroppedHalfWayStops) {
  const auto start = std::chrono::steady_clock::now();
  for (int turn = 0; turn < 120; ++turn) {
    const bool slow = turn % 3 == 0;
    const int read = slow ? 16 * (1 + turn % 2) : turn % 4;
    auto ahead = codecs::ReadAhead(std::make_unique<CountingDecoder>(
        100, turn % 2 == 0 ? 1000000 : 70, codecs::PixelKind::kIndexed, ~std::uint32_t{0},
        std::chrono::microseconds(slow ? 50 : 0)));
    std::vector<std::uint8_t> row(100);
    for (int k = 0; k < read; ++k) ASSERT_TRUE(ahead->ReadRow(row.data()));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
