// The row coder's pieces, inflated by zlib, give back the filter byte and the bytes of
// every row, fit their room, and find the copies a stereogram is made of.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/row_deflate.h"
#include "support/deflate_pieces.h"

namespace {

using codecs::detail::RowDeflater;
using testsupport::Bytes;

// A stereogram's row: noise for the first `separation` pixels, then each pixel a copy of
// the one a separation back, the separation moving by a pixel now and then.
Bytes StereogramRow(std::size_t pixels, std::size_t step, std::uint32_t separation,
                    std::mt19937& random) {
  Bytes row(pixels * step);
  for (std::size_t x = 0; x < pixels; ++x) {
    if (x % 37 == 0 && separation > 2) separation += random() % 3 - 1;
    for (std::size_t c = 0; c < step; ++c) {
      const std::size_t at = x * step + c;
      row[at] = x < separation ? static_cast<std::uint8_t>(random()) : row[at - separation * step];
    }
  }
  return row;
}

// `count` stereogram rows.
std::vector<Bytes> StereogramRows(int count, std::size_t pixels, std::size_t step,
                                  std::uint32_t separation, std::mt19937& random) {
  std::vector<Bytes> rows;
  for (int k = 0; k < count; ++k) rows.push_back(StereogramRow(pixels, step, separation, random));
  return rows;
}

TEST(RowDeflateTest, PiecesInflateToTheRows) {
  struct Case {
    const char* what;
    std::size_t step;
    std::function<std::vector<Bytes>(std::mt19937&)> rows;
    std::size_t mostBytes;  // the piece's size at most; 0: only its room
  };
  const auto noise = [](std::size_t n, int low, std::mt19937& random) {
    Bytes row(n);
    for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(low + random() % (256 - low));
    return row;
  };
  const auto period = [](std::size_t n, std::size_t p, std::mt19937& random) {
    Bytes row;
    for (std::size_t x = 0; x < n; ++x)
      row.push_back(x < p ? static_cast<std::uint8_t>(random()) : row[x - p]);
    return row;
  };
  const Case cases[] = {
      {"rows of 1 to 13 bytes", 1,
       [&](std::mt19937& r) {
         std::vector<Bytes> rows;
         for (std::size_t n = 1; n <= 13; ++n) rows.push_back(period(n, 2, r));
         return rows;
       },
       0},
      {"noise of the 9-bit codes", 1,
       [&](std::mt19937& r) { return std::vector<Bytes>{noise(5000, 144, r)}; }, 0},
      {"one byte over and over: copies of 258 at distance 1", 1,
       [&](std::mt19937&) { return std::vector<Bytes>{Bytes(10000, 7)}; }, 200},
      {"copies at the lengths' edges", 1,
       [&](std::mt19937& r) {
         std::vector<Bytes> rows;
         for (std::size_t n : {11, 12, 19, 35, 67, 131, 227, 257, 258, 259, 520})
           rows.push_back(period(n + 13, 13, r));
         return rows;
       },
       0},
      {"grey stereogram rows", 1,
       [](std::mt19937& r) { return StereogramRows(20, 3000, 1, 128, r); }, 20 * 3000 / 8},
      {"RGB stereogram rows", 3, [](std::mt19937& r) { return StereogramRows(5, 2000, 3, 90, r); },
       5 * 6000 / 8},
      {"copies from the farthest deflate reaches and from beyond it", 3,
       [&](std::mt19937& r) {
         return std::vector<Bytes>{period(65535 * 3, 32768, r), period(65535 * 3, 40000, r)};
       },
       0},
      {"the same four bytes again beyond the farthest", 1,
       [&](std::mt19937&) {
         Bytes row = {1, 2, 3, 4};
         row.resize(40000);
         row.insert(row.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
         return std::vector<Bytes>{row};
       },
       0},
      {"copies moving out beyond the farthest", 1,
       [&](std::mt19937& r) {
         // Noise, zeros up to the farthest distance, then copies of the noise from the
         // farthest and then from a byte farther.
         Bytes row = noise(3000, 0, r);
         row.resize(32768);
         for (std::size_t x = row.size(); x < 32768 + 3000; ++x)
           row.push_back(row[x - (x < 32768 + 1000 ? 32768 : 32769)]);
         return std::vector<Bytes>{row};
       },
       0},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Bytes> rows = c.rows(random);
    const Bytes raw = testsupport::RawRows(rows);
    const Bytes piece = testsupport::DeflateRows(rows, c.step);
    EXPECT_LE(piece.size() + 8, RowDeflater::Capacity(raw.size()));
    if (c.mostBytes > 0) {
      EXPECT_LE(piece.size(), c.mostBytes);
    }
    bool ended = false;
    EXPECT_EQ(testsupport::InflatePieces(piece, raw.size(), ended), raw);
    EXPECT_TRUE(ended);
  }
}

// Pieces coded apart join into one stream, each ending on a byte boundary.
TEST(RowDeflateTest, PiecesJoinIntoOneStream) {
  std::mt19937 random(3);
  std::vector<Bytes> all;
  Bytes stream;
  for (int piece = 0; piece < 4; ++piece) {
    const std::vector<Bytes> rows = StereogramRows(piece + 1, 301 + piece, 1, 40, random);
    const Bytes coded = testsupport::DeflateRows(rows, 1);
    stream.insert(stream.end(), coded.begin(), coded.end());
    all.insert(all.end(), rows.begin(), rows.end());
  }
  const Bytes raw = testsupport::RawRows(all);
  bool ended = false;
  EXPECT_EQ(testsupport::InflatePieces(stream, raw.size(), ended), raw);
  EXPECT_TRUE(ended);
}

}  // namespace
