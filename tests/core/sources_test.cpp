// A pattern is kept row by row as its rows arrive: a header that claims far more than the
// file holds costs no more memory than the rows read.
#include "core/sources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The largest single allocation of this test program.
std::atomic<std::size_t> largest{0};

}  // namespace

void* operator new(std::size_t bytes) {
  std::size_t seen = largest.load();
  while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
  }
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
// The replacement pair: what operator new takes from malloc goes back to free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// Claims width x height RGB pixels and has `rows` of them.
class ShortDecoder final : public codecs::ImageDecoder {
 public:
  ShortDecoder(std::uint32_t width, std::uint32_t height, std::uint32_t rows) : rows_(rows) {
    info_.width = width;
    info_.height = height;
    info_.kind = codecs::PixelKind::kRgb;
  }
  bool ReadRow(std::uint8_t* row) override {
    if (read_ == rows_) {
      problem_ = ": zu kurz";
      return false;
    }
    std::memset(row, static_cast<int>(++read_), 3 * std::size_t{info_.width});
    return true;
  }

 private:
  std::uint32_t rows_, read_ = 0;
};

TEST(DecodedPatternTest, MemoryFollowsTheRowsThatArrive) {
  ShortDecoder claims(16384, 16383, 2);
  core::DecodedPattern pattern;
  largest = 0;
  EXPECT_FALSE(pattern.Load(claims, 16383));
  EXPECT_LT(largest.load(), std::size_t{1} << 20);  // the whole claim would be 805 MB

  ShortDecoder whole(5, 3, 3);
  ASSERT_TRUE(pattern.Load(whole, 1000));
  std::uint8_t row[15];
  pattern.Row(4, row);  // the pattern repeats downwards
  EXPECT_EQ(row[0], 2);
  EXPECT_EQ(row[14], 2);
}

}  // namespace
