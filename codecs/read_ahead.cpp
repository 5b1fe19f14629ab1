// Rows decoded on a thread of their own, ahead of the reader: a ring that the thread fills
// and ReadRow empties. Whoever holds `making_` decodes the next rows, so a reader that finds
// the ring empty decodes for itself while the thread has not started or is held up (on a
// virtual machine an idle core can take milliseconds to run a new thread).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "codecs/image.h"

namespace codecs {

namespace {

constexpr std::size_t kRingBytes = 128u << 10;
constexpr std::size_t kLine = 64;
constexpr std::uint32_t kNone = ~std::uint32_t{0};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A row's cache lines, dropped from this core's caches (where the processor can do so
// without waiting). The reader drops the lines it has copied out of the ring: a line it
// still held made the thread's next write to it wait until this core gave it up. 3000-byte
// rows in a run on all cores: 4000 to 5000 cycles a row for the thread, about 900 so.
bool CanDropLines() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b >> 23 & 1) != 0;  // CLFLUSHOPT
#else
  return false;
#endif
}

#if defined(__x86_64__)
__attribute__((target("clflushopt"))) void DropLines(const std::uint8_t* p, std::size_t n) {
  for (std::size_t k = 0; k < n; k += kLine) _mm_clflushopt(const_cast<std::uint8_t*>(p + k));
}
#else
void DropLines(const std::uint8_t*, std::size_t) {}
#endif

class AheadDecoder final : public ImageDecoder {
 public:
  explicit AheadDecoder(std::unique_ptr<ImageDecoder> inner)
      : inner_(std::move(inner)),
        rowBytes_(std::size_t{inner_->Info().width} *
                  (inner_->Info().kind == PixelKind::kRgb ? 3 : 1)),
        slotBytes_((rowBytes_ + kLine - 1) / kLine * kLine),
        slots_(static_cast<std::uint32_t>(
            std::clamp<std::size_t>(kRingBytes / slotBytes_, 2, inner_->Info().height))),
        lines_(std::make_unique_for_overwrite<Line[]>(slots_ * slotBytes_ / kLine)),
        dropLines_(CanDropLines()) {
    info_ = inner_->Info();
    thread_ = std::thread([this] { Run(); });
  }
  ~AheadDecoder() override {
    stop_.store(true);
    taken_.fetch_add(1);  // wakes a thread that waits for room; it then sees the stop
    taken_.notify_all();
    thread_.join();
  }

  bool ReadRow(std::uint8_t* row) override {
    const std::uint32_t y = taken_.load(std::memory_order_relaxed);
    if (y >= info_.height) {
      // Past the last row the decoder says so in its own words; the thread is done.
      const std::lock_guard lock(making_);
      const bool ok = inner_->ReadRow(row);
      problem_ = inner_->Problem();
      return ok;
    }
    Await(y);
    if (y == failedAt_.load(std::memory_order_relaxed)) {
      problem_ = inner_->Problem();
      return false;
    }
    std::memcpy(row, Slot(y), rowBytes_);
    if (dropLines_) DropLines(Slot(y), rowBytes_);
    taken_.store(y + 1, std::memory_order_release);
    taken_.notify_one();
    return true;
  }

 private:
  // Each slot on lines of its own, so that dropping one's lines leaves the others be.
  std::uint8_t* Slot(std::uint32_t y) {
    return reinterpret_cast<std::uint8_t*>(lines_.get()) + (y % slots_) * slotBytes_;
  }

  // Until row y is made. The decoder's state (its window, its buffers) goes to the cache
  // of whoever decodes, so this thread makes rows itself only while the thread has not
  // started or has made none for a while (a core the host has taken away), and then goes
  // on making them until the thread makes one again. Where the thread holds the decoder
  // and makes no row for longer, this one sleeps until the row comes.
  void Await(std::uint32_t y) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point since{};
    for (unsigned spin = 0;; ++spin) {
      const std::uint32_t made = made_.load(std::memory_order_acquire);
      if (made > y) return;
      const bool started = started_.load(std::memory_order_relaxed);
      if (started && !stealing_ && spin % 64 != 63) {
        Pause();
        continue;
      }
      const Clock::time_point now = Clock::now();
      if (since == Clock::time_point{}) since = now;
      const std::uint32_t byThread = byThread_.load(std::memory_order_relaxed);
      if (byThread != threadSeen_) {
        threadSeen_ = byThread;
        stealing_ = false;
        since = now;
      }
      if (!started || stealing_ || now - since > std::chrono::microseconds(200)) {
        stealing_ = started;
        if (making_.try_lock()) {
          Make(1);
          making_.unlock();
          continue;
        }
      }
      if (now - since > std::chrono::milliseconds(2)) made_.wait(made, std::memory_order_acquire);
      Pause();
    }
  }

  // Up to `most` rows while the ring has room; the caller holds making_. How many it made.
  unsigned Make(unsigned most) {
    unsigned count = 0;
    for (; count < most; ++count) {
      const std::uint32_t y = made_.load(std::memory_order_relaxed);
      if (y >= info_.height || failedAt_.load(std::memory_order_relaxed) != kNone ||
          y - taken_.load(std::memory_order_acquire) >= slots_)
        break;
      if (!inner_->ReadRow(Slot(y))) failedAt_.store(y, std::memory_order_relaxed);
      made_.store(y + 1, std::memory_order_release);
      made_.notify_one();
    }
    return count;
  }

  void Run() {
    started_.store(true, std::memory_order_relaxed);
    while (!stop_.load()) {
      {
        const std::lock_guard lock(making_);
        byThread_.fetch_add(Make(16), std::memory_order_relaxed);
      }
      const std::uint32_t made = made_.load(std::memory_order_relaxed);
      if (made >= info_.height || failedAt_.load() != kNone) return;
      // A stop after this load shows here: the destructor sets it before it moves taken_.
      const std::uint32_t taken = taken_.load();
      if (stop_.load()) return;
      if (made - taken >= slots_) taken_.wait(taken);
    }
  }

  std::unique_ptr<ImageDecoder> inner_;
  std::size_t rowBytes_;
  std::size_t slotBytes_;  // whole cache lines
  std::uint32_t slots_;
  struct alignas(kLine) Line {
    std::array<std::uint8_t, kLine> bytes;
  };
  std::unique_ptr<Line[]> lines_;  // the slots; first touched by the thread that fills them
  bool dropLines_;
  // Apart, each on a line of its own: the thread writes made_, the reader taken_.
  alignas(kLine) std::atomic<std::uint32_t> made_{0};
  alignas(kLine) std::atomic<std::uint32_t> taken_{0};
  std::atomic<bool> started_{false};
  std::atomic<std::uint32_t> byThread_{0};  // rows the thread made, so its progress shows
  // The reader's own: the thread's rows when it last looked, and whether it makes rows
  // itself while the thread is held up.
  std::uint32_t threadSeen_ = 0;
  bool stealing_ = false;
  std::atomic<std::uint32_t> failedAt_{kNone};  // set under making_ before made_ passes it
  std::atomic<bool> stop_{false};
  alignas(kLine) std::mutex making_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ImageDecoder> ReadAhead(std::unique_ptr<ImageDecoder> decoder) {
  if (!decoder || decoder->TakenRowCapacity() > 0) return decoder;
  return std::make_unique<AheadDecoder>(std::move(decoder));
}

}  // namespace codecs
