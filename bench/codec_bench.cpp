// The codecs' hot paths: the PCX run-length coder beside the menu program's byte loop, and
// PNG output at several zlib levels and filters (bytes written as a counter).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codecs/image.h"
#include "codecs/internal.h"
#include "codecs/pcx.h"

namespace {

// A stereogram-like picture: a textured tile repeated with shifts from a raised disc.
std::vector<std::uint8_t> Stereogram(std::uint32_t width, std::uint32_t height, int colours) {
  std::mt19937 random(3);
  constexpr int kPeriod = 120;
  std::vector<std::uint8_t> tile(kPeriod * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < kPeriod; ++x)
      tile[static_cast<std::size_t>(y * kPeriod + x)] = static_cast<std::uint8_t>(
          ((x / 6 + y / 5) * 5 + static_cast<int>(random() % 3)) % colours);
  std::vector<std::uint8_t> out(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const int shift = dx * dx + dy * dy < (height / 3.0) * (height / 3.0) ? 20 : 0;
      row[x] = x < kPeriod ? tile[(y % 128) * kPeriod + x] : row[x - kPeriod + shift];
    }
  }
  return out;
}

void MenuLoop(const std::uint8_t* line, int width, std::uint8_t* out, std::size_t& n) {
  int p = 0;
  n = 0;
  while (p < width) {
    const std::uint8_t v = line[p];
    int k = 1;
    while (k < 63 && p + k < width && line[p + k] == v) ++k;
    if (k > 1 || v >= 192) out[n++] = static_cast<std::uint8_t>(192 + k);
    out[n++] = v;
    p += k;
  }
}

void BM_PcxRowMenuLoop(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto picture = Stereogram(width, 64, 256);
  std::vector<std::uint8_t> out(2 * width);
  std::size_t y = 0, n = 0;
  for (auto _ : state) {
    MenuLoop(picture.data() + (y++ % 64) * width, static_cast<int>(width), out.data(), n);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * width));
}
BENCHMARK(BM_PcxRowMenuLoop)->Arg(3000)->Arg(65535);

void BM_PcxRowEncodeRow(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto picture = Stereogram(width, 64, 256);
  std::vector<std::uint8_t> out(codecs::pcx::EncodedCapacity(width));
  std::size_t y = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        codecs::pcx::EncodeRow(picture.data() + (y++ % 64) * width, width, out.data()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * width));
}
BENCHMARK(BM_PcxRowEncodeRow)->Arg(3000)->Arg(65535);

class CountingSink final : public platform::ByteSink {
 public:
  bool Write(const std::uint8_t*, std::size_t count) override {
    bytes += count;
    return true;
  }
  std::size_t bytes = 0;
};

// Args: zlib level, libpng filter flags, 1 for RGB.
void BM_PngWrite(benchmark::State& state) {
  constexpr std::uint32_t kW = 2000, kH = 1000;
  const bool rgb = state.range(2) != 0;
  const auto picture = Stereogram(kW, kH, 256);
  codecs::OutputImage image;
  image.width = kW;
  image.height = kH;
  image.kind = rgb ? codecs::PixelKind::kRgb : codecs::PixelKind::kIndexed;
  for (std::size_t k = 0; k < 256; ++k)
    image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * 3),
                        static_cast<std::uint8_t>(255 - k)};
  std::vector<std::uint8_t> rgbRow(3 * kW);
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    auto encoder = codecs::detail::CreatePngWith(sink, image, static_cast<int>(state.range(0)),
                                                 static_cast<int>(state.range(1)));
    for (std::uint32_t y = 0; y < kH; ++y) {
      const std::uint8_t* row = picture.data() + std::size_t{y} * kW;
      if (rgb) {
        for (std::uint32_t x = 0; x < kW; ++x) {
          const codecs::Rgb8 c = image.palette[row[x]];
          rgbRow[3 * x] = c.r;
          rgbRow[3 * x + 1] = c.g;
          rgbRow[3 * x + 2] = c.b;
        }
        row = rgbRow.data();
      }
      encoder->WriteRow(row);
    }
    encoder->Finish();
    bytes = sink.bytes;
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kW * kH));
}
BENCHMARK(BM_PngWrite)
    ->ArgsProduct({{1, 3, 6, 9},
                   {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH, PNG_ALL_FILTERS},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
