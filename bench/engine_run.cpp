// One whole file run of a generated depth image: prints the peak resident memory and the
// allocations made while the rows were produced.
//   engine_run WIDTH HEIGHT [floor]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench_support.h"

using platform::operator""_cp;

namespace {
std::atomic<long> allocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts every allocation of the process; the row loop must add none.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: engine_run WIDTH HEIGHT [floor]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const bool synthesis = argc < 4;
  auto world = std::make_unique<bench::World>();
  bench::WriteDepthImage(world->dir / "TIEFE" / "BIG.PCX", width, height);
  bench::WritePattern(world->dir / "MUSTER" / "NOISE.PCX", 128);

  // The floor's rows are taken before the measurement.
  bench::RowSamples floorRows;
  if (!synthesis)
    floorRows =
        bench::SampleRows(world->e, "TIEFE\\BIG.PCX"_cp, "MUSTER\\NOISE.PCX"_cp, bench::kFloorRows);

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const long allocationsBefore = allocations.load();
  const auto start = std::chrono::steady_clock::now();
  const int r =
      bench::FileRun(world->e, "TIEFE\\BIG.PCX"_cp, "MUSTER\\NOISE.PCX"_cp, synthesis, &floorRows);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long allocationsDuring = allocations.load() - allocationsBefore;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::printf(
      "%dx%d %s: result %d, %.3f s, %.1f Mpixel/s, peak RSS %ld KiB, "
      "allocations during the run %ld\n",
      width, height, synthesis ? "run" : "floor", r, seconds,
      width * static_cast<double>(height) / seconds / 1e6, after.ru_maxrss, allocationsDuring);
  return r == 0 ? 0 : 1;
}
