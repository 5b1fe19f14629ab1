#include "pipeline/ordered_rows.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace pipeline {

std::size_t SlotsFor(unsigned threads) {
  return threads <= 1 ? 1 : 2 * std::size_t{threads} + 2;
}

namespace {

// The calling thread reads and writes, so the decoder's and the encoder's state stay on
// one core; the builds are tasks for the others, and the calling thread builds the next
// batch to write itself where no one has taken it yet.
class InOrder {
 public:
  InOrder(BatchWork& work, std::uint64_t batches, unsigned threads)
      : work_(work),
        batches_(batches),
        built_(SlotsFor(threads), kNone),
        waiting_(std::make_unique<std::atomic<std::uint64_t>[]>(built_.size())) {
    for (std::size_t k = 0; k < built_.size(); ++k) waiting_[k] = kNone;
  }

  Outcome Run(tbb::task_group& builders) {
    const std::size_t slots = built_.size();
    std::uint64_t read = 0, written = 0;
    Outcome outcome = Outcome::kDone;
    // After a fault in the reading, the batches read before it are still written.
    while (written < read || (outcome == Outcome::kDone && read < batches_)) {
      // Read while a slot is free (its batch a round before is written), writing what is
      // built on the way; else wait for the next batch to write.
      if (outcome == Outcome::kDone && read < batches_ && read < written + slots) {
        const std::size_t slot = read % slots;
        if (!work_.Read(slot, read)) {
          outcome = Outcome::kReadFailed;
          continue;
        }
        const std::uint64_t batch = read++;
        waiting_[slot] = batch;
        builders.run([this, slot, batch] { Build(slot, batch); });
        if (!WriteBuilt(written, false)) return Stop(builders, Outcome::kWriteFailed);
        continue;
      }
      if (!WriteBuilt(written, true)) return Stop(builders, Outcome::kWriteFailed);
    }
    builders.wait();
    return outcome;
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  // Writes the batches that are built, in order: at least the next one where `wait`, else
  // only those already built. False on a failure.
  bool WriteBuilt(std::uint64_t& written, bool wait) {
    const std::size_t slots = built_.size();
    for (;; wait = false) {
      const std::size_t slot = written % slots;
      // The next batch to write, not yet taken by a builder, is built here rather than
      // waited for (as when the builders have not started yet).
      if (wait) Build(slot, written);
      {
        std::unique_lock lock(mutex_);
        if (wait) changed_.wait(lock, [&] { return built_[slot] == written; });
        if (built_[slot] != written) return true;
      }
      if (!work_.Write(slot)) return false;
      ++written;
    }
  }

  // Builds batch `batch` in `slot` unless someone has taken it already (a task can come
  // late, when its batch was built here and the slot holds a later one).
  void Build(std::size_t slot, std::uint64_t batch) {
    if (!waiting_[slot].compare_exchange_strong(batch, kNone)) return;
    work_.Build(slot, static_cast<unsigned>(tbb::this_task_arena::current_thread_index()));
    const std::lock_guard lock(mutex_);
    built_[slot] = batch;
    changed_.notify_one();
  }

  static Outcome Stop(tbb::task_group& builders, Outcome outcome) {
    builders.wait();
    return outcome;
  }

  BatchWork& work_;
  std::uint64_t batches_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint64_t> built_;  // the batch each slot holds built, or kNone
  // The batch each slot holds read and not yet taken to be built, or kNone.
  std::unique_ptr<std::atomic<std::uint64_t>[]> waiting_;
};

}  // namespace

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
  // The threads asked for, even beyond the cores (TBB's own limit would warn and take fewer).
  const tbb::global_control most(tbb::global_control::max_allowed_parallelism, threads);
  tbb::task_arena arena(static_cast<int>(threads));
  Outcome outcome = Outcome::kDone;
  arena.execute([&] {
    tbb::task_group builders;
    InOrder run(work, batches, threads);
    outcome = run.Run(builders);
  });
  return outcome;
}

}  // namespace pipeline
