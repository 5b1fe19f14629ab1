// The whole program in command-line mode on the 3000x3000 case (8-bit depth image, 128x128
// noise pattern), figures side by side: ours (--classic) to PCX and to PNG on 1, 2, 4 and
// all cores, with random dots in place of the pattern file,
// netpbm's pamstereogram on the same depth map and pattern, and the floor (a process that
// only reads the same inputs and writes the same output bytes). Then the peak memory of a
// 300-row and a 30000-row PNG run, and the menu program's engine alone. Last the default
// method, the relief, from a 16-bit PNG depth image and a truecolour pattern to PNG, against
// pamstereogram on the same map as 8-bit PGM, and its peak memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "codecs/image.h"
#include "codecs/internal.h"
#include "depth16_png.h"
#include "spawn.h"

namespace {

namespace fs = std::filesystem;

using bench::Run;
using bench::Spawned;

// Rewrites a picture in another format through the codecs (indexed, as read). PNG files
// are written as libpng writes a palette picture by default (zlib's level 6, no filter),
// as other programs leave them, not as ours are tuned for stereograms.
void Convert(const fs::path& from, const fs::path& to, codecs::OutputFormat format) {
  std::ifstream in(from, std::ios::binary);
  platform::MemorySource source(std::string(std::istreambuf_iterator<char>(in), {}));
  std::string problem;
  auto decoder = codecs::OpenImage(source, codecs::Use::kPattern, problem);
  platform::MemorySink sink;
  codecs::OutputImage image{decoder->Info().width, decoder->Info().height, decoder->Info().kind,
                            decoder->Info().palette};
  auto encoder = format == codecs::OutputFormat::kPng
                     ? codecs::detail::CreatePngWith(sink, image, 6, PNG_FILTER_NONE)
                     : codecs::CreateEncoder(format, sink, image);
  std::vector<std::uint8_t> row(image.width * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    decoder->ReadRow(row.data());
    encoder->WriteRow(row.data());
  }
  encoder->Finish();
  std::ofstream(to, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.bytes.data()),
             static_cast<std::streamsize>(sink.bytes.size()));
}

// The grey depth image as a PGM for pamstereogram.
void WritePgm(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  platform::MemorySource source(std::string(std::istreambuf_iterator<char>(in), {}));
  std::string problem;
  auto decoder = codecs::OpenImage(source, codecs::Use::kDepth, problem);
  const codecs::PictureInfo& info = decoder->Info();
  std::ofstream out(to, std::ios::binary);
  out << "P5\n" << info.width << " " << info.height << "\n255\n";
  std::vector<std::uint8_t> row(info.width);
  for (std::uint32_t y = 0; y < info.height; ++y) {
    decoder->ReadRow(row.data());
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
}

struct Inputs {
  Inputs() {
    const fs::path d = world.dir;
    bench::WriteDepthImage(d / "depth.pcx", 3000, 3000);
    bench::WritePattern(d / "pattern.pcx", 128);
    Convert(d / "depth.pcx", d / "depth.png", codecs::OutputFormat::kPng);
    Convert(d / "pattern.pcx", d / "pattern.png", codecs::OutputFormat::kPng);
    Convert(d / "pattern.pcx", d / "pattern.ppm", codecs::OutputFormat::kPpm);
    WritePgm(d / "depth.pcx", d / "depth.pgm");
    for (const int rows : {300, 30000}) {
      const std::string name = "tall" + std::to_string(rows);
      bench::WriteDepthImage(d / (name + ".pcx"), 3000, rows);
      Convert(d / (name + ".pcx"), d / (name + ".png"), codecs::OutputFormat::kPng);
    }
    // The floor's output: the bytes our own run writes.
    for (const char* kind : {"pcx", "png"}) {
      Run({ORBEL3D_PATH, "--classic", "--depth", P(std::string("depth.") + kind), "--pattern",
           P(std::string("pattern.") + kind), "--output", P(std::string("expected.") + kind)});
    }
  }
  std::string P(const std::string& name) const { return (world.dir / name).string(); }
  bench::World world;
};

Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

void Pixels(benchmark::State& state) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(3000.0 * 3000.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

unsigned AllCores() {
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> Ours(const Inputs& in, const std::string& kind) {
  return {ORBEL3D_PATH, "--classic",
          "--depth",    in.P("depth." + kind),
          "--pattern",  in.P("pattern." + kind),
          "--output",   "-",
          "--format",   kind};
}

// pamstereogram on the same depth map and pattern, and whether it is there to run.
std::vector<std::string> Theirs(const Inputs& in) {
  return {"pamstereogram", "-patfile", in.P("pattern.ppm"), in.P("depth.pgm")};
}

bool PamstereogramMissing(benchmark::State& state) {
  if (Run({"sh", "-c", "command -v pamstereogram"}).code == 0) return false;
  state.SkipWithError("pamstereogram missing (Debian package netpbm)");
  return true;
}

// range(0): 0 PCX, 1 PNG; range(1): threads (0: all cores). The picture goes to standard
// output and on to /dev/null, as pamstereogram's does: writing 11 MB into a file costs this
// file system some 40 ms whatever writes it, which BM_OursReplacingAFile and BM_Floor/2
// show apart.
void BM_Ours(benchmark::State& state) {
  const Inputs& in = TheInputs();
  const std::string kind = state.range(0) == 0 ? "pcx" : "png";
  const unsigned threads = state.range(1) == 0 ? AllCores() : static_cast<unsigned>(state.range(1));
  state.SetLabel(kind + " in and out, " + std::to_string(threads) + " threads");
  for (auto _ : state) {
    const Spawned r = Run(Ours(in, kind), {"ORBEL3D_THREADS=" + std::to_string(threads)});
    if (r.code != 0) state.SkipWithError("orbel3d failed");
  }
  Pixels(state);
}
BENCHMARK(BM_Ours)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// As a user writes a file: a new file that takes the place of the one there, complete.
void BM_OursReplacingAFile(benchmark::State& state) {
  const Inputs& in = TheInputs();
  state.SetLabel("pcx, the output file replaced, default threads");
  for (auto _ : state) {
    const Spawned r = Run({ORBEL3D_PATH, "--classic", "--depth", in.P("depth.pcx"), "--pattern",
                           in.P("pattern.pcx"), "--output", in.P("replaced.pcx")});
    if (r.code != 0) state.SkipWithError("orbel3d failed");
  }
  Pixels(state);
}
BENCHMARK(BM_OursReplacingAFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Random dots in place of the pattern file, PCX in and out, one thread and the default.
void BM_OursRandomDots(benchmark::State& state) {
  const Inputs& in = TheInputs();
  const std::string threads = state.range(0) == 1 ? "1" : std::to_string(AllCores());
  state.SetLabel("pcx, --random-dots --pattern-width 128, " + threads + " threads");
  for (auto _ : state) {
    const Spawned r =
        Run({ORBEL3D_PATH, "--classic", "--depth", in.P("depth.pcx"), "--random-dots",
             "--pattern-width", "128", "--colours", "256", "--output", in.P("dots.pcx")},
            {"ORBEL3D_THREADS=" + threads});
    if (r.code != 0) state.SkipWithError("orbel3d failed");
  }
  Pixels(state);
}
BENCHMARK(BM_OursRandomDots)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

void BM_Pamstereogram(benchmark::State& state) {
  const Inputs& in = TheInputs();
  if (PamstereogramMissing(state)) return;
  state.SetLabel("-patfile, 1 thread, PGM in, PAM out");
  for (auto _ : state) {
    const Spawned r = Run(Theirs(in));
    if (r.code != 0) state.SkipWithError("pamstereogram failed");
  }
  Pixels(state);
}
BENCHMARK(BM_Pamstereogram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The figures as ratios: two commands run by turns, each run timed, and the medians
// compared, so that both meet the same load of a shared machine and an odd slow run
// weighs nothing.
double MedianMs(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

double TimedMs(const std::vector<std::string>& args, const std::vector<std::string>& env,
               benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  if (Run(args, env).code != 0) state.SkipWithError((args[0] + " failed").c_str());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// As a user runs it, no variable set: range(0) 1 pins the process to one core (taskset -c 1),
// 0 leaves it all of them.
std::vector<std::string> AsRun(benchmark::State& state, std::vector<std::string> args) {
  if (state.range(0) == 1) args.insert(args.begin(), {"taskset", "-c", "1"});
  return args;
}
std::string CoresOf(benchmark::State& state) {
  return state.range(0) == 1 ? "taskset -c 1" : std::to_string(AllCores()) + " cores";
}

struct Command {
  std::string name;  // the counter of its median, "<name>_ms"
  std::vector<std::string> args;
};

// Two commands by turns, so that both meet the same load: their medians and the ratio of
// the first's to the second's.
void ByTurns(benchmark::State& state, const Command& a, const Command& b, const char* ratio) {
  std::vector<double> aMs, bMs;
  for (auto _ : state) {
    aMs.push_back(TimedMs(a.args, {}, state));
    bMs.push_back(TimedMs(b.args, {}, state));
  }
  state.counters[a.name + "_ms"] = MedianMs(aMs);
  state.counters[b.name + "_ms"] = MedianMs(bMs);
  state.counters[ratio] = MedianMs(aMs) / MedianMs(bMs);
}

void BM_TimesFasterThanPamstereogram(benchmark::State& state) {
  const Inputs& in = TheInputs();
  if (PamstereogramMissing(state)) return;
  state.SetLabel("pcx in and out, " + CoresOf(state) + ", against pamstereogram -patfile");
  ByTurns(state, {"pamstereogram", Theirs(in)}, {"ours", AsRun(state, Ours(in, "pcx"))},
          "times_faster");
}
BENCHMARK(BM_TimesFasterThanPamstereogram)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

void BM_PngAgainstPcx(benchmark::State& state) {
  const Inputs& in = TheInputs();
  state.SetLabel("png in and out against pcx in and out, " + CoresOf(state));
  ByTurns(state, {"png", AsRun(state, Ours(in, "png"))}, {"pcx", AsRun(state, Ours(in, "pcx"))},
          "png_over_pcx");
}
BENCHMARK(BM_PngAgainstPcx)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(21);

// The same bytes in and out and nothing in between: to standard output as above (arg 0
// PCX, 1 PNG), and (arg 2) as a PCX file that replaces the one there.
void BM_Floor(benchmark::State& state) {
  const Inputs& in = TheInputs();
  const std::string kind = state.range(0) == 1 ? "png" : "pcx";
  const bool replacing = state.range(0) == 2;
  state.SetLabel(kind + ": reads the inputs, writes the output's bytes" +
                 std::string(replacing ? ", replacing a file" : ""));
  for (auto _ : state) {
    const Spawned r = Run({ORBEL_FLOOR_PATH, in.P("depth." + kind), in.P("pattern." + kind),
                           in.P("expected." + kind), replacing ? in.P("floor." + kind) : "-"},
                          {});
    if (r.code != 0) state.SkipWithError("the floor failed");
  }
  Pixels(state);
}
BENCHMARK(BM_Floor)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Peak memory is flat in the height: 300 and 30000 rows of 3000 columns, PNG in and out.
void BM_PeakMemory(benchmark::State& state) {
  const Inputs& in = TheInputs();
  const std::string name = "tall" + std::to_string(state.range(0));
  const std::string report = in.P(name + ".peak");
  for (auto _ : state) {
    const Spawned r =
        Run({ORBEL_FLOOR_PATH, "--peak", ORBEL3D_PATH, "--classic", "--depth", in.P(name + ".png"),
             "--pattern", in.P("pattern.png"), "--output", in.P(name + "-out.png")},
            {}, report);
    if (r.code != 0) state.SkipWithError("orbel3d failed");
  }
  std::ifstream(report) >> state.counters["peak_KiB"];
}
BENCHMARK(BM_PeakMemory)->Arg(300)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EngineFileRun(benchmark::State& state) {
  using platform::operator""_cp;
  Inputs& in = TheInputs();
  fs::copy_file(in.world.dir / "depth.pcx", in.world.dir / "TIEFE" / "BIG.PCX",
                fs::copy_options::overwrite_existing);
  fs::copy_file(in.world.dir / "pattern.pcx", in.world.dir / "MUSTER" / "NOISE.PCX",
                fs::copy_options::overwrite_existing);
  engine::Engine& e = in.world.e;
  state.SetLabel("the menu program's file run, in process");
  for (auto _ : state) {
    if (bench::FileRun(e, "TIEFE\\BIG.PCX"_cp, "MUSTER\\NOISE.PCX"_cp, true) != 0)
      state.SkipWithError("the file run failed");
  }
  Pixels(state);
}
BENCHMARK(BM_EngineFileRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// ---- The relief ----

void WriteDepth16(const fs::path& path, int width, int height) {
  const std::vector<std::uint8_t> png = bench::Depth16Png(width, height);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

struct ReliefInputs {
  ReliefInputs() {
    const fs::path d = world.dir;
    WriteDepth16(d / "depth16.png", 3000, 3000);
    for (const int rows : {300, 30000})
      WriteDepth16(d / ("tall16-" + std::to_string(rows) + ".png"), 3000, rows);
    // The same map for pamstereogram as 8-bit PGM, and for ours as 16-bit PGM, which is read
    // without PNG's serial inflating and unfiltering.
    std::string problem;
    std::ifstream in(d / "depth16.png", std::ios::binary);
    const std::string png(std::istreambuf_iterator<char>(in), {});
    platform::MemorySource source(png), source16(png);
    auto decoder = codecs::OpenImage(source, codecs::Use::kDepth, problem);
    auto decoder16 = codecs::OpenImage(source16, codecs::Use::kDepth, problem);
    std::ofstream pgm(d / "depth8.pgm", std::ios::binary),
        pgm16(d / "depth16.pgm", std::ios::binary);
    pgm << "P5\n3000 3000\n255\n";
    pgm16 << "P5\n3000 3000\n65535\n";
    std::vector<std::uint8_t> row(3000), row16(6000);
    std::vector<std::uint16_t> depth(3000);
    for (int y = 0; y < 3000; ++y) {
      decoder->ReadRow(row.data());
      decoder16->ReadDepthRow(depth.data());
      for (int x = 0; x < 3000; ++x) {
        row16[2 * x] = static_cast<std::uint8_t>(depth[x] >> 8);
        row16[2 * x + 1] = static_cast<std::uint8_t>(depth[x]);
      }
      pgm.write(reinterpret_cast<const char*>(row.data()),
                static_cast<std::streamsize>(row.size()));
      pgm16.write(reinterpret_cast<const char*>(row16.data()),
                  static_cast<std::streamsize>(row16.size()));
    }
    // A 128x128 truecolour noise pattern, as PNG for ours and PPM for pamstereogram.
    std::vector<std::uint8_t> rgb(128 * 128 * 3);
    std::uint32_t seed = 12345;
    for (auto& v : rgb) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(seed >> 24);
    }
    for (const auto& [name, format] : {std::pair{"rgb.png", codecs::OutputFormat::kPng},
                                       std::pair{"rgb.ppm", codecs::OutputFormat::kPpm}}) {
      platform::MemorySink sink;
      auto encoder = codecs::CreateEncoder(format, sink, {128, 128, codecs::PixelKind::kRgb, {}});
      for (int y = 0; y < 128; ++y) encoder->WriteRow(rgb.data() + y * 128 * 3);
      encoder->Finish();
      std::ofstream(d / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(sink.bytes.data()),
                 static_cast<std::streamsize>(sink.bytes.size()));
    }
  }
  std::string P(const std::string& name) const { return (world.dir / name).string(); }
  bench::World world;
};

const ReliefInputs& TheReliefInputs() {
  static const ReliefInputs inputs;
  return inputs;
}

std::vector<std::string> OurRelief(const ReliefInputs& in, const std::string& depth) {
  return {ORBEL3D_PATH, "--depth", in.P(depth), "--pattern", in.P("rgb.png"),
          "--output",   "-",       "--format",  "png"};
}

// The relief on all cores (0) or pinned to one (1), by turns with pamstereogram -patfile;
// the depth map as 16-bit PNG (0) or 16-bit PGM (1).
void BM_ReliefTimesFasterThanPamstereogram(benchmark::State& state) {
  const ReliefInputs& in = TheReliefInputs();
  if (PamstereogramMissing(state)) return;
  const std::string depth = state.range(1) == 0 ? "png" : "pgm";
  state.SetLabel("relief, 16-bit " + depth + " depth, rgb png pattern, png out, " + CoresOf(state) +
                 ", against pamstereogram -patfile (8-bit pgm, ppm)");
  ByTurns(state,
          {"pamstereogram", {"pamstereogram", "-patfile", in.P("rgb.ppm"), in.P("depth8.pgm")}},
          {"ours", AsRun(state, OurRelief(in, "depth16." + depth))}, "times_faster");
}
BENCHMARK(BM_ReliefTimesFasterThanPamstereogram)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

// The relief against the classic method on the same 8-bit inputs, both to PNG.
void BM_ReliefAgainstClassic(benchmark::State& state) {
  const Inputs& in = TheInputs();
  state.SetLabel("png in and out, relief against --classic, " + CoresOf(state));
  std::vector<std::string> classic = Ours(in, "png"), relief = classic;
  relief.erase(std::find(relief.begin(), relief.end(), "--classic"));
  ByTurns(state, {"relief", AsRun(state, relief)}, {"classic", AsRun(state, classic)},
          "relief_over_classic");
}
BENCHMARK(BM_ReliefAgainstClassic)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(11);

// The relief's peak memory on all cores: 300 rows against 30000.
void BM_ReliefPeakMemory(benchmark::State& state) {
  const ReliefInputs& in = TheReliefInputs();
  const std::string name = "tall16-" + std::to_string(state.range(0));
  const std::string report = in.P(name + ".peak");
  for (auto _ : state) {
    const std::vector<std::string> args = {
        ORBEL_FLOOR_PATH,       "--peak",    ORBEL3D_PATH,    "--depth",
        in.P(name + ".png"),    "--pattern", in.P("rgb.png"), "--output",
        in.P(name + "-out.png")};
    const Spawned r = Run(args, {}, report);
    if (r.code != 0) state.SkipWithError("orbel3d failed");
  }
  std::ifstream(report) >> state.counters["peak_KiB"];
}
BENCHMARK(BM_ReliefPeakMemory)->Arg(300)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
