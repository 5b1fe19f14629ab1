// The made-up inputs against the file they stand in for: a row of random dots beside a
// row of a noise pattern decoded from its PCX file, and a row of raised text.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "core/random_dots.h"
#include "core/text_depth.h"

namespace {

using bench::World;
using platform::operator""_cp;

// Arguments: colours, width.
void BM_RandomDotsRow(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(1));
  const core::RandomDots dots(1, static_cast<int>(state.range(0)), width);
  std::vector<std::uint8_t> row(width);
  std::uint32_t y = 0;
  for (auto _ : state) {
    dots.Row(y++, row.data());
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_RandomDotsRow)->ArgsProduct({{2, 16, 256}, {128, 2000}});

// What a pattern file costs a row: one scanline of a square noise pattern (8 bits, the
// kind whose run-length code saves least), read through the engine's own decoder.
void BM_DecodePatternRow(benchmark::State& state) {
  auto w = std::make_unique<World>();
  engine::Engine& e = w->e;
  const int width = static_cast<int>(state.range(0));
  bench::WritePattern(w->dir / "MUSTER" / "NOISE.PCX", width);
  e.PatternFile.Assign("MUSTER\\NOISE.PCX"_cp);
  engine::ReadPcxHeader(e, false, e.PatternFile);
  int row = 0;
  for (auto _ : state) {
    if (row++ == width) {
      e.PatternFile.Seek(128);
      row = 1;
    }
    engine::DecodePcxLine(e, false, e.PatternFile);
    benchmark::DoNotOptimize(e.DecodedLine.data());
  }
  e.PatternFile.Close();
  state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_DecodePatternRow)->Arg(128)->Arg(2000);

// Arguments: width; the rows run through the text and the plane around it.
void BM_TextDepthRow(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const core::TextDepth text("ORBEL-3D", width, width * 3 / 4);
  std::vector<std::uint8_t> row(width);
  std::uint32_t y = 0;
  for (auto _ : state) {
    text.Row(y, row.data());
    y = y + 1 == text.Height() ? 0 : y + 1;
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_TextDepthRow)->Arg(640)->Arg(3000);

}  // namespace

BENCHMARK_MAIN();
