// Rows through three stages, like an ordered sink: batches are read one at a time in
// order, built (and coded) on any thread, several at once, and written one at a time in
// order. Each batch in flight has a slot of its own, where its rows live from the reading
// to the writing; no two batches in flight share a slot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pipeline {

class BatchWork {
 public:
  virtual ~BatchWork() = default;
  // Reads batch `batch` into `slot`; false on a fault, which ends the run.
  virtual bool Read(std::size_t slot, std::uint64_t batch) = 0;
  // Builds the batch in `slot`; `worker` (below the run's threads) is the building
  // thread's own index, for its scratch.
  virtual void Build(std::size_t slot, unsigned worker) = 0;
  // Writes the batch in `slot`; false on a failure, which ends the run.
  virtual bool Write(std::size_t slot) = 0;
};

enum class Outcome { kDone, kReadFailed, kWriteFailed };

// The slots a run over `threads` threads uses: enough to keep every thread busy.
std::size_t SlotsFor(unsigned threads);

// Runs `batches` batches on `threads` threads (1: one stage after the other on the calling
// thread), with SlotsFor(threads) slots.
Outcome RunInOrder(BatchWork& work, std::uint64_t batches, unsigned threads);

}  // namespace pipeline
