// Reading a 3000x3000 stereogram back as a whole command: a random-dot picture of soft
// hills (separations 96 to 128) made by the program as PNG, solved to a 16-bit PNG on
// standard output (to /dev/null), with the range found and given, on all cores and on one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 3000;

// Runs the program with the arguments and environment additions, its output to
// /dev/null; false if it failed.
bool Run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), ORBEL3D_PATH);
  return bench::Run(args, env).code == 0;
}

struct Inputs {
  Inputs() {
    std::string tmpl = (fs::temp_directory_path() / "orbel-solve-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    std::ofstream pgm(dir / "hills.pgm", std::ios::binary);
    pgm << "P5\n" << kSize << " " << kSize << "\n255\n";
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        pgm.put(static_cast<char>(
            std::lround(127.5 + 127.5 * std::sin(x * 0.004) * std::cos(y * 0.003))));
    pgm.close();
    picture = (dir / "dots.png").string();
    made = Run({"--depth", (dir / "hills.pgm").string(), "--random-dots", "--colours", "256",
                "--output", picture});
  }
  ~Inputs() { fs::remove_all(dir); }
  fs::path dir;
  std::string picture;
  bool made = false;
};

Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

// range(0): 1 the range given, 0 found; range(1): 1 one core, 0 all.
void BM_Solve(benchmark::State& state) {
  Inputs& in = TheInputs();
  if (!in.made) {
    state.SkipWithError("no stereogram");
    return;
  }
  std::vector<std::string> args = {"--solve", in.picture, "--output", "-", "--format", "png"};
  if (state.range(0) == 1) args.insert(args.end(), {"--separations", "96,128"});
  const std::vector<std::string> env = state.range(1) == 1
                                           ? std::vector<std::string>{"ORBEL3D_THREADS=1"}
                                           : std::vector<std::string>{};
  state.SetLabel(std::string(state.range(0) == 1 ? "range given" : "range found") + ", " +
                 (state.range(1) == 1 ? "one core" : "all cores"));
  for (auto _ : state)
    if (!Run(args, env)) state.SkipWithError("the solve failed");
}

BENCHMARK(BM_Solve)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
