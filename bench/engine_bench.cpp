/*
 * Times the engine's row steps one at a time, then whole file runs. Each row benchmark makes a
 * World of its own, sets the engine's widths and line buffers by hand, and loops over one engine
 * call. The file-run benchmarks share one set of inputs, built on first use, and differ only in
 * the synthesis flag. Items are counted in pixels, so rates at different widths can be compared.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"

namespace {

using bench::World;
using platform::operator""_cp;

constexpr int kPatternWidth = 128;

void FillDepthRow(engine::Engine& e, int width) {
  for (int x = 0; x < width; ++x)
    e.DepthLine[static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(x * 0.02));
}

void LayPattern(engine::Engine& e) {
  for (int i = 0; i < kPatternWidth; ++i) {
    // The product is cut to 8 bits, so i = 7 gives 259 - 256 = 3. As 37 is odd, the 128 values all
    // differ.
    e.OutputLine[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
    e.SourceColumnLine[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
  }
}

void BM_SynthesizeRow(benchmark::State& state) {
  auto w = std::make_unique<World>();
  engine::Engine& e = w->e;
  const int width = static_cast<int>(state.range(0));
  e.DepthInfo.Width = static_cast<std::int16_t>(width);
  e.PatternInfo.Width = kPatternWidth;
  FillDepthRow(e, width);
  for (auto _ : state) {
    // Laid anew before each call, so that each synthesis starts from the same first 128 entries.
    // The loop times this too, so its cost is part of the result.
    LayPattern(e);
    engine::SynthesizeRow(e);
    benchmark::DoNotOptimize(e.OutputLine.data());
  }
  state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_SynthesizeRow)->Arg(640)->Arg(3000);

void BM_DecodePcxLine(benchmark::State& state) {
  auto w = std::make_unique<World>();
  engine::Engine& e = w->e;
  const int width = static_cast<int>(state.range(0));
  constexpr int kRows = 400;
  bench::WriteDepthImage(w->dir / "TIEFE" / "T.PCX", width, kRows);
  e.DepthFile.Assign("TIEFE\\T.PCX"_cp);
  engine::ReadPcxHeader(e, true, e.DepthFile);
  int row = 0;
  for (auto _ : state) {
    if (row++ == kRows) {
      e.DepthFile.Seek(128);
      row = 1;
    }
    engine::DecodePcxLine(e, true, e.DepthFile);
    benchmark::DoNotOptimize(e.DecodedLine.data());
  }
  e.DepthFile.Close();
  state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_DecodePcxLine)->Arg(640)->Arg(3000);

void BM_WritePcxRow(benchmark::State& state) {
  auto w = std::make_unique<World>();
  engine::Engine& e = w->e;
  const int width = static_cast<int>(state.range(0));
  constexpr int kRows = 2000;
  e.DepthInfo.Width = static_cast<std::int16_t>(width);
  e.DepthInfo.Height = kRows;
  e.PatternInfo.Width = kPatternWidth;
  FillDepthRow(e, width);
  LayPattern(e);
  engine::SynthesizeRow(e);
  engine::WritePcxHeader(e);
  int row = 0;
  for (auto _ : state) {
    // The header announces kRows rows, so after row 1999 the file is closed off and a new one
    // begun. The timer is paused meanwhile, which keeps the trailer and header out of the row's
    // time.
    if (row == kRows) {
      state.PauseTiming();
      engine::WritePcxTrailer(e);
      e.DepthInfo.Width = static_cast<std::int16_t>(width);
      engine::WritePcxHeader(e);
      row = 0;
      state.ResumeTiming();
    }
    e.CurrentRow = static_cast<std::uint16_t>(row++);
    benchmark::DoNotOptimize(engine::WritePcxRow(e));
  }
  engine::WritePcxTrailer(e);
  state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_WritePcxRow)->Arg(640)->Arg(3000);

// The 3000x3000 depth image is written once for both whole-run benchmarks.
struct RunInputs {
  RunInputs() {
    bench::WriteDepthImage(world.dir / "TIEFE" / "BIG.PCX", 3000, 3000);
    bench::WritePattern(world.dir / "MUSTER" / "NOISE.PCX", 128);
    // Sampling reads both images by name, so it has to follow the two writes above.
    floorRows =
        bench::SampleRows(world.e, "TIEFE\\BIG.PCX"_cp, "MUSTER\\NOISE.PCX"_cp, bench::kFloorRows);
  }
  World world;
  bench::RowSamples floorRows;
};

RunInputs& Inputs() {
  static RunInputs inputs;
  return inputs;
}

void FileRunBenchmark(benchmark::State& state, bool synthesis) {
  // The first call to Inputs() writes the images and samples the rows; making it here, ahead of
  // the loop, keeps that work out of the timing.
  engine::Engine& e = Inputs().world.e;
  for (auto _ : state) {
    const int r = bench::FileRun(e, "TIEFE\\BIG.PCX"_cp, "MUSTER\\NOISE.PCX"_cp, synthesis,
                                 &Inputs().floorRows);
    if (r != 0) state.SkipWithError("the file run failed");
  }
  state.SetItemsProcessed(state.iterations() * 3000 * 3000);
  // This counter kind multiplies by the iterations and divides by the elapsed time, so the value
  // given is the pixels of a single run.
  state.counters["pixels_per_second"] =
      benchmark::Counter(3000.0 * 3000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FileRun(benchmark::State& state) {
  FileRunBenchmark(state, true);
}
void BM_FileRunFloor(benchmark::State& state) {
  FileRunBenchmark(state, false);
}
BENCHMARK(BM_FileRun)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FileRunFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
