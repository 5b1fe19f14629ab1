// The ordered pipeline: batches written in order, each once, a slot never shared by two
// batches in flight, a worker's index its own, and a fault ending the run where it came.
#include "pipeline/ordered_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// Leaves a trace in each slot to show what happened to its batch: Read stores batch * 7, Build
// adds 1, and Write expects the sum. Batch 3 goes from 21 to 22; 21 at Write means it was not
// built, 23 that it was built twice. slots_, read and written are plain, not atomic, so the
// pipeline itself must order the calls that touch them.
class Recorder final : public pipeline::BatchWork {
 public:
  Recorder(unsigned threads, std::uint64_t readFailsAt, std::uint64_t writeFailsAt)
      : slots_(pipeline::SlotsFor(threads)),
        inSlot_(slots_.size()),
        busy_(threads),
        threads_(threads),
        readFailsAt_(readFailsAt),
        writeFailsAt_(writeFailsAt) {
    // Atomics cannot be copied, so the vector is sized first and filled here. Zero would not do as
    // the free mark, because it is a real batch number.
    for (auto& batch : inSlot_) batch = kFree;
  }

  bool Read(std::size_t slot, std::uint64_t batch) override {
    EXPECT_LT(slot, slots_.size());
    EXPECT_EQ(batch, read);
    // Returns before the slot or the counter is touched, so read counts successful reads only.
    if (batch == readFailsAt_) return false;
    EXPECT_EQ(inSlot_[slot].load(), kFree) << "slot " << slot << " still holds a batch";
    inSlot_[slot] = batch;
    slots_[slot] = batch * 7;
    ++read;
    return true;
  }
  void Build(std::size_t slot, unsigned worker) override {
    EXPECT_LT(worker, threads_);
    // EXPECT_LT reports but does not stop; this return keeps busy_ from being indexed out of
    // range.
    if (worker >= threads_) return;
    // exchange returns the previous value, so true means another Build with this worker index has
    // not finished.
    EXPECT_FALSE(busy_[worker].exchange(true)) << "worker " << worker << " builds twice at once";
    // Some batches take long, so later ones overtake them.
    thread_local std::mt19937 random(worker);
    if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    slots_[slot] += 1;
    busy_[worker] = false;
  }
  bool Write(std::size_t slot) override {
    const std::uint64_t batch = inSlot_[slot].load();
    EXPECT_EQ(batch, written.size()) << "out of order";
    EXPECT_EQ(slots_[slot], batch * 7 + 1) << "not built, or built twice";
    // Freed before the method returns, since the slot may be handed to the next Read from then on.
    inSlot_[slot] = kFree;
    if (batch == writeFailsAt_) return false;
    written.push_back(batch);
    return true;
  }

  std::uint64_t read = 0;
  std::vector<std::uint64_t> written;

 private:
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};
  std::vector<std::uint64_t> slots_;
  std::vector<std::atomic<std::uint64_t>> inSlot_;
  std::vector<std::atomic<bool>> busy_;
  unsigned threads_;
  std::uint64_t readFailsAt_, writeFailsAt_;
};

constexpr std::uint64_t kNever = ~std::uint64_t{0};

TEST(OrderedRowsTest, EveryBatchOnceAndInOrder) {
  for (const unsigned threads : {1u, 2u, 5u, 16u}) {
    for (const std::uint64_t batches : {0ull, 1ull, 3ull, 500ull}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << batches << " batches");
      Recorder work(threads, kNever, kNever);
      EXPECT_EQ(pipeline::RunInOrder(work, batches, threads), pipeline::Outcome::kDone);
      EXPECT_EQ(work.read, batches);
      ASSERT_EQ(work.written.size(), batches);
    }
  }
}

// Batches count from 0, so a fault at batch 100 leaves exactly the 100 batches 0 to 99 complete.
TEST(OrderedRowsTest, AFaultEndsTheRunWhereItCame) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    Recorder reading(threads, 100, kNever);
    EXPECT_EQ(pipeline::RunInOrder(reading, 1000, threads), pipeline::Outcome::kReadFailed);
    EXPECT_EQ(reading.read, 100u);
    EXPECT_EQ(reading.written.size(), 100u);  // the batches read before it

    Recorder writing(threads, kNever, 100);
    EXPECT_EQ(pipeline::RunInOrder(writing, 1000, threads), pipeline::Outcome::kWriteFailed);
    EXPECT_EQ(writing.written.size(), 100u);
    // Reading stops soon after: at most the batches in flight more.
    EXPECT_LE(writing.read, 101u + pipeline::SlotsFor(threads));
  }
}

}  // namespace
