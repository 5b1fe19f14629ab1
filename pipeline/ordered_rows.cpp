#include "pipeline/ordered_rows.h"

#include <tbb/global_control.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>

namespace pipeline {

std::size_t SlotsFor(unsigned threads) {
  return threads <= 1 ? 1 : 2 * std::size_t{threads} + 2;
}

Outcome RunInOrder(BatchWork& work, std::uint64_t batches, unsigned threads) {
  threads = std::max(1u, threads);
  if (threads == 1) {
    // The stages one after the other: no scheduler to start for a single core.
    for (std::uint64_t batch = 0; batch < batches; ++batch) {
      if (!work.Read(0, batch)) return Outcome::kReadFailed;
      work.Build(0, 0);
      if (!work.Write(0)) return Outcome::kWriteFailed;
    }
    return Outcome::kDone;
  }
  const std::size_t slots = SlotsFor(threads);
  Outcome outcome = Outcome::kDone;
  bool writeFailed = false;  // only the serial stages touch these
  std::uint64_t next = 0;
  // Batch b + slots enters only once b has left the last stage: at most `slots` batches
  // are in flight, and they leave in order, so batch % slots is a free slot.
  const auto read = [&](tbb::flow_control& flow) -> std::size_t {
    if (next == batches || writeFailed) {
      flow.stop();
      return 0;
    }
    const std::size_t slot = next % slots;
    if (!work.Read(slot, next)) {
      outcome = Outcome::kReadFailed;
      flow.stop();
      return 0;
    }
    ++next;
    return slot;
  };
  const auto build = [&](std::size_t slot) {
    // Below the arena's concurrency, so each thread's scratch is its own.
    work.Build(slot, static_cast<unsigned>(tbb::this_task_arena::current_thread_index()));
    return slot;
  };
  const auto write = [&](std::size_t slot) {
    if (!writeFailed && !work.Write(slot)) writeFailed = true;
  };
  // The threads asked for, even beyond the cores (TBB's own limit would warn and take fewer).
  const tbb::global_control most(tbb::global_control::max_allowed_parallelism, threads);
  tbb::task_arena arena(static_cast<int>(threads));
  arena.execute([&] {
    tbb::parallel_pipeline(
        slots, tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order, read) &
                   tbb::make_filter<std::size_t, std::size_t>(tbb::filter_mode::parallel, build) &
                   tbb::make_filter<std::size_t, void>(tbb::filter_mode::serial_in_order, write));
  });
  return writeFailed ? Outcome::kWriteFailed : outcome;
}

}  // namespace pipeline
