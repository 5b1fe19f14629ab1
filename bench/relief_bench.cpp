// The relief method's rows on the 3000x3000 case (16-bit depth of soft hills, 128x128
// truecolour noise pattern, separations 96 to 128): a whole picture's rows on one core and
// on all, with the pattern and with random dots, and beside them netpbm's pamstereogram on
// the same map (as 8-bit PGM, -planes=96,128) timed as a whole command. The ratios come from
// runs taken by turns, so both meet the same load. Beside them rows of flat discs, whose
// edges cast shadows: the rows that take the ray test.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/relief.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 3000;
constexpr int kPatternSize = 128;
constexpr core::ReliefPlanes kPlanes{96, 128};

// The data the benchmarks share, held in memory for the rows and also written as two Netpbm files
// for the pamstereogram command. The depth member must stay declared before discs, whose size is
// taken from it during construction.
struct Inputs {
  Inputs()
      : depth(static_cast<std::size_t>(kSize) * kSize),
        discs(depth.size()),
        pattern(kPatternSize * kPatternSize * 3) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x);
        depth[i] = static_cast<std::uint16_t>(
            std::lround(32767.5 + 32767.5 * std::sin(x * 0.004) * std::cos(y * 0.003)));
        // Discs of 300 pixels across every 500, at three heights over a far ground.
        const int dx = x % 500 - 250, dy = y % 500 - 250;
        // Offsets are measured from the centre of a 500-pixel cell. At x = 750, y = 250 both are 0
        // and the cell sum is 1, so the disc there has depth 40000; the three heights are 20000,
        // 40000 and 60000.
        discs[i] = dx * dx + dy * dy < 150 * 150
                       ? static_cast<std::uint16_t>(20000 + 20000 * ((x / 500 + y / 500) % 3))
                       : 0;
      }
    // A fixed seed gives the same noise on each run, so timings stay comparable. The unsigned
    // arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    std::uint32_t seed = 12345;
    for (auto& v : pattern) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(seed >> 24);
    }
    // Odd factors make each channel pass through all 256 values once. Entry 7, for instance, is
    // 259, 637 and 371 cut to 8 bits: 3, 125 and 115.
    for (int i = 0; i < 256; ++i)
      palette.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 91),
                         static_cast<std::uint8_t>(i * 53)});
    picture.resize(static_cast<std::size_t>(kSize) * kSize * 3);
    std::string tmpl = (fs::temp_directory_path() / "orbel-relief-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string and not a
    // temporary or a constant.
    dir = mkdtemp(tmpl.data());
    std::ofstream pgm(dir / "depth.pgm", std::ios::binary);
    pgm << "P5\n" << kSize << " " << kSize << "\n255\n";
    // The high byte alone goes to the PGM, whose maximum is 255: 32768 becomes 128 and 65535
    // becomes 255.
    for (const std::uint16_t d : depth) pgm.put(static_cast<char>(d >> 8));
    std::ofstream ppm(dir / "pattern.ppm", std::ios::binary);
    ppm << "P6\n" << kPatternSize << " " << kPatternSize << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(pattern.data()),
              static_cast<std::streamsize>(pattern.size()));
  }
  ~Inputs() {
    // The overload taking an error code does not throw on a file-system error, which would be
    // fatal in a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<std::uint16_t> depth;
  std::vector<std::uint16_t> discs;
  std::vector<std::uint8_t> pattern;
  std::vector<core::Rgb> palette;
  // The output of the builds, three bytes a pixel. The benchmarks write over the same buffer, so
  // it holds only the latest rows.
  std::vector<std::uint8_t> picture;
  fs::path dir;
};

Inputs& TheInputs() {
  // Built on the first call and destroyed at normal program exit, which is when the temporary
  // directory goes.
  static Inputs inputs;
  return inputs;
}

// Both kinds get the same planes and width, so their timings differ by the source of the colours
// alone.
core::Relief Make(const Inputs& in, bool dots) {
  std::optional<core::Relief> r =
      dots ? core::Relief::WithDots(kPlanes, kSize, {7, 256, in.palette})
           : core::Relief::WithTexture(kPlanes, kSize, {in.pattern, kPatternSize, kPatternSize});
  return *r;
}

int AllCores() {
  // hardware_concurrency may return 0 when the count is unknown; the maximum turns that into one
  // thread.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Every row of the picture on `threads` threads, each with a scratch of its own; the
// threads and their scratches are made once, before anything is timed.
class Builder {
 public:
  // Keeps a reference to the relief, which must therefore outlive the builder. A thread's scratch
  // is constructed from it at that thread's first local() call, so callers run one untimed Build
  // first.
  Builder(const core::Relief& relief, int threads)
      : relief_(relief), arena_(threads), scratch_(relief) {
    arena_.initialize();
  }
  core::ReliefRowStats Build(Inputs& in, bool discs = false) {
    const std::vector<std::uint16_t>& depth = discs ? in.discs : in.depth;
    // Counts are kept per thread and per call, so the row loop needs no lock and nothing carries
    // over from an earlier Build.
    tbb::enumerable_thread_specific<core::ReliefRowStats> stats;
    arena_.execute([&] {
      // Running inside the arena limits the loop to the arena's thread count. Rows are handed out
      // in ranges, with a grain of 8, to keep the scheduling cost per row low.
      tbb::parallel_for(
          tbb::blocked_range<int>(0, kSize, 8), [&](const tbb::blocked_range<int>& rows) {
            core::ReliefScratch& s = scratch_.local();
            core::ReliefRowStats& st = stats.local();
            for (int y = rows.begin(); y != rows.end(); ++y) {
              const auto row = static_cast<std::size_t>(y);
              // Rows write to separate slices, which is what lets them run in parallel on one
              // picture. Row 2 reads depths 6000 to 8999 and writes bytes 18000 to 26999.
              relief_.BuildRow(static_cast<std::uint32_t>(y),
                               std::span(depth).subspan(row * kSize, kSize),
                               std::span(in.picture).subspan(row * kSize * 3, kSize * 3), s, st);
            }
          });
    });
    // execute returns only when the loop has finished, so the per-thread counts are complete when
    // they are summed.
    core::ReliefRowStats total;
    for (const auto& st : stats) total += st;
    return total;
  }

 private:
  const core::Relief& relief_;
  tbb::task_arena arena_;
  tbb::enumerable_thread_specific<core::ReliefScratch> scratch_;
};

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Takes the vector by value because it sorts, leaving the caller's order alone. With 21 samples it
// returns element 10, the true middle; with an even number, the upper of the two middle ones; with
// none, 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// On a shared machine the quickest run is the one least disturbed.
double Least(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// The whole pamstereogram command, its picture to /dev/null; -1 if it did not run.
double PamstereogramMs(const Inputs& in) {
  std::vector<std::string> args = {"pamstereogram", "-patfile", (in.dir / "pattern.ppm").string(),
                                   "-planes=96,128", (in.dir / "depth.pgm").string()};
  const auto start = std::chrono::steady_clock::now();
  // The time includes starting the process, reading both files and writing the picture. Any exit
  // code other than 0 makes the result -1.
  const bool ran = bench::Run(args).code == 0;
  const double ms = Ms(start);
  return ran ? ms : -1;
}

// range(0): 0 pattern, 1 dots; range(1): threads (0: all cores).
void BM_ReliefPicture(benchmark::State& state) {
  Inputs& in = TheInputs();
  const bool dots = state.range(0) == 1;
  const int threads = state.range(1) == 0 ? AllCores() : static_cast<int>(state.range(1));
  const core::Relief relief = Make(in, dots);
  state.SetLabel(std::string(dots ? "dots" : "pattern") + ", " + std::to_string(threads) +
                 " threads");
  Builder builder(relief, threads);
  // An untimed first pass, so that scratch construction and first touches of memory fall mostly
  // outside the loop.
  core::ReliefRowStats stats = builder.Build(in);
  for (auto _ : state) {
    stats = builder.Build(in);
    benchmark::DoNotOptimize(in.picture.data());
  }
  // The value is the 9 Mpixel of one picture; the library multiplies by iterations and divides by
  // time, so 10 pictures in 2 s show as 45.
  state.counters["Mpixel/s"] = benchmark::Counter(double(kSize) * kSize / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["free_pixels"] = static_cast<double>(stats.freePixels);
  state.counters["hidden_removed"] = static_cast<double>(stats.hiddenRemoved);
}
// The product gives four runs: pattern and dots, each on one thread and on all cores. Wall time is
// used because the main thread's CPU time would leave out the work of the other threads.
BENCHMARK(BM_ReliefPicture)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Rows of discs, on one core. range(0): 0 pattern, 1 dots.
void BM_ReliefDiscs(benchmark::State& state) {
  Inputs& in = TheInputs();
  const bool dots = state.range(0) == 1;
  const core::Relief relief = Make(in, dots);
  state.SetLabel(dots ? "dots" : "pattern");
  Builder builder(relief, 1);
  // Passing true selects the disc map; as above, the first pass is untimed.
  core::ReliefRowStats stats = builder.Build(in, true);
  for (auto _ : state) {
    stats = builder.Build(in, true);
    benchmark::DoNotOptimize(in.picture.data());
  }
  state.counters["Mpixel/s"] = benchmark::Counter(double(kSize) * kSize / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["free_pixels"] = static_cast<double>(stats.freePixels);
  state.counters["hidden_removed"] = static_cast<double>(stats.hiddenRemoved);
}
BENCHMARK(BM_ReliefDiscs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tally of separations, as --verbose keeps it, on one core.
void BM_ReliefRowWithTally(benchmark::State& state) {
  Inputs& in = TheInputs();
  const core::Relief relief = Make(in, false);
  core::ReliefScratch scratch(relief);
  core::SeparationTally tally(kPlanes);
  core::ReliefRowStats stats;
  int y = 0;
  for (auto _ : state) {
    const auto row = static_cast<std::size_t>(y);
    relief.BuildRow(static_cast<std::uint32_t>(y), std::span(in.depth).subspan(row * kSize, kSize),
                    std::span(in.picture).subspan(row * kSize * 3, kSize * 3), scratch, stats,
                    &tally);
    // Wraps from row 2999 to 0, so the iteration count may exceed the picture's height. With fewer
    // than 3000 iterations the tally covers just the rows reached.
    y = (y + 1) % kSize;
  }
  state.SetItemsProcessed(state.iterations() * kSize);
  state.counters["distinct_separations"] = static_cast<double>(tally.Distinct());
}
BENCHMARK(BM_ReliefRowWithTally);

void BM_TimesFasterThanPamstereogram(benchmark::State& state) {
  Inputs& in = TheInputs();
  // A trial run before the builders are made: if the command cannot run, the benchmark is skipped
  // with a message and no ratio is computed.
  if (PamstereogramMs(in) < 0) {
    state.SkipWithError("pamstereogram missing or failed (Debian package netpbm)");
    return;
  }
  const core::Relief relief = Make(in, state.range(0) == 1);
  state.SetLabel(std::string(state.range(0) == 1 ? "dots" : "pattern") +
                 ", rows alone against the whole pamstereogram -patfile command");
  // Both builders refer to the same relief and write to the same picture, so they have to run one
  // after the other.
  Builder single(relief, 1), every(relief, AllCores());
  single.Build(in);
  every.Build(in);
  std::vector<double> theirs, one, all;
  for (auto _ : state) {
    // One sample of each kind per iteration, so a slow spell on the machine falls on all three.
    // The benchmark's own reported time is their sum; the separate figures are in the counters.
    theirs.push_back(PamstereogramMs(in));
    auto start = std::chrono::steady_clock::now();
    single.Build(in);
    one.push_back(Ms(start));
    start = std::chrono::steady_clock::now();
    every.Build(in);
    all.push_back(Ms(start));
  }
  state.counters["pamstereogram_ms"] = Median(theirs);
  state.counters["one_core_ms"] = Median(one);
  state.counters["all_cores_ms"] = Median(all);
  state.counters["cores"] = AllCores();
  // A ratio of medians, not a median of ratios: 900 ms against 300 ms gives 3, and above 1 means
  // the rows are quicker.
  state.counters["x_one_core"] = Median(theirs) / Median(one);
  state.counters["x_all_cores"] = Median(theirs) / Median(all);
  state.counters["least_pamstereogram_ms"] = Least(theirs);
  state.counters["least_one_core_ms"] = Least(one);
  state.counters["least_all_cores_ms"] = Least(all);
  state.counters["x_one_core_least"] = Least(theirs) / Least(one);
  state.counters["x_all_cores_least"] = Least(theirs) / Least(all);
}
// The fixed count bounds the run, since each iteration starts a whole outside command, and being
// odd it gives the median a single middle sample.
BENCHMARK(BM_TimesFasterThanPamstereogram)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
