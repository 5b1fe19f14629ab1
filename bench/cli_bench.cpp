// The whole program in command-line mode on the 3000x3000 case (8-bit depth image,
// 128x128 noise pattern), set beside the same file run of the engine alone.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

struct Inputs {
  Inputs() {
    bench::WriteDepthImage(world.dir / "TIEFE" / "BIG.PCX", 3000, 3000);
    bench::WritePattern(world.dir / "MUSTER" / "NOISE.PCX", 128);
  }
  bench::World world;
};

Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

// Exit code of orbel3d with these arguments, -1 when it did not end normally.
int RunProgram(std::vector<std::string> args) {
  std::string program = ORBEL3D_PATH;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * 3000 * 3000);
  state.counters["pixels_per_second"] =
      benchmark::Counter(3000.0 * 3000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CommandLine(benchmark::State& state) {
  const std::string dir = TheInputs().world.dir.string();
  for (auto _ : state) {
    const int code = RunProgram({"--depth", dir + "/TIEFE/BIG.PCX", "--pattern",
                                 dir + "/MUSTER/NOISE.PCX", "--output", dir + "/ORBEL/CLI.PCX"});
    if (code != 0) state.SkipWithError("orbel3d failed");
  }
  Report(state);
}
BENCHMARK(BM_CommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_EngineFileRun(benchmark::State& state) {
  using platform::operator""_cp;
  engine::Engine& e = TheInputs().world.e;
  for (auto _ : state) {
    if (bench::FileRun(e, "TIEFE\\BIG.PCX"_cp, "MUSTER\\NOISE.PCX"_cp, true) != 0)
      state.SkipWithError("the file run failed");
  }
  Report(state);
}
BENCHMARK(BM_EngineFileRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
