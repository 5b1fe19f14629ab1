// The command line's PNG files by method: the relief's resampled rows filtered where a
// filter pays, the classic method's rows as they are, and both read back whole by zlib.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../support/png_image_data.h"
#include "../support/temp_dir.h"
#include "shell_line.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using e2e::kBin;
using e2e::kDepth;

Bytes Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The filter byte of every row of a PNG file whose rows hold `rowBytes` bytes; empty where
// the chunks or the stream do not add up.
std::vector<int> Filters(const Bytes& file, std::size_t rowBytes) {
  const Bytes raw = testsupport::PngImageData(file);
  if (raw.empty() || raw.size() % (rowBytes + 1) != 0) return {};
  const std::size_t size = raw.size();
  std::vector<int> filters;
  for (std::size_t at = 0; at < size; at += rowBytes + 1) filters.push_back(raw[at]);
  return filters;
}

std::uint32_t Width(const Bytes& png) {
  return png.size() < 24 ? 0
                         : std::uint32_t{png[16]} << 24 | png[17] << 16 | png[18] << 8 | png[19];
}

TEST(ReliefPng, ResampledRowsAreFilteredWhereItPaysClassicRowsAsTheyAre) {
  testsupport::TempDir dir;
  // A smooth pattern: the relief's rows, resampled from it, change little from pixel to pixel.
  {
    std::ofstream pattern("smooth.ppm", std::ios::binary);
    pattern << "P6\n64 64\n255\n";
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) pattern << char(4 * x) << char(4 * y) << char(2 * (x + y));
  }
  const std::string program = kBin + "/orbel3d --depth " + kDepth + " --pattern smooth.ppm ";
  ASSERT_EQ(std::system((program + "-o relief.png 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((program + "--classic -o classic.png 2>/dev/null").c_str()), 0);

  const Bytes relief = Slurp("relief.png"), classic = Slurp("classic.png");
  const std::vector<int> reliefFilters = Filters(relief, 3 * std::size_t{Width(relief)});
  const std::vector<int> classicFilters = Filters(classic, 3 * std::size_t{Width(classic)});
  ASSERT_GT(reliefFilters.size(), 100u);
  ASSERT_EQ(classicFilters.size(), reliefFilters.size());
  const std::set<int> used(reliefFilters.begin(), reliefFilters.end());
  EXPECT_GT(used.size(), 1u) << "the relief's rows all unfiltered";
  EXPECT_EQ(std::set<int>(classicFilters.begin(), classicFilters.end()), std::set<int>{0});
}

}  // namespace
