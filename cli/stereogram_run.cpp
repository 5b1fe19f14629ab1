#include "cli/stereogram_run.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "pipeline/ordered_rows.h"

namespace cli {

namespace {

// Batches of about this many bytes of rows: a hand-over between the stages costs
// microseconds, a row far less.
constexpr std::size_t kBatchBytes = 64 << 10;
constexpr std::uint32_t kMostBatchRows = 32;

class StereogramWork final : public pipeline::BatchWork {
 public:
  StereogramWork(core::DepthSource& depth, const core::RowPlan& plan, unsigned threads,
                 codecs::ImageEncoder& encoder, std::uint64_t done,
                 const std::function<void(std::uint64_t)>& progress)
      : depth_(depth),
        plan_(plan),
        encoder_(encoder),
        coding_(encoder.Coding()),
        progress_(progress),
        done_(done),
        height_(depth.Height()),
        builders_(threads) {
    // Where the encoder's groups hold several rows, a batch is a group, so the bytes do
    // not depend on the number of threads.
    const std::uint32_t group = coding_ != nullptr ? std::max(1u, coding_->GroupRows()) : 1;
    batchRows_ =
        group > 1
            ? group
            : static_cast<std::uint32_t>(std::clamp<std::size_t>(
                  kBatchBytes / std::max<std::size_t>(1, plan.RowBytes()), 1, kMostBatchRows));
    slots_.resize(pipeline::SlotsFor(threads));
    // Left as they are: a slot's rows are written before they are read, and its pages are
    // first touched by the thread that fills them, not all at once before the run. A coded
    // batch stays in its slot's coder, made where the slot is first built.
    for (Slot& slot : slots_) {
      slot.depth =
          std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{batchRows_} * plan.Width());
      if (coding_ == nullptr)
        slot.rows = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{batchRows_} *
                                                                   plan.RowBytes());
    }
  }

  std::uint64_t Batches() const { return (std::uint64_t{height_} + batchRows_ - 1) / batchRows_; }

  bool Read(std::size_t s, std::uint64_t batch) override {
    Slot& slot = slots_[s];
    slot.first = static_cast<std::uint32_t>(batch * batchRows_);
    slot.count = std::min(batchRows_, height_ - slot.first);
    for (std::uint32_t r = 0; r < slot.count; ++r)
      if (!depth_.ReadRow(slot.depth.get() + std::size_t{r} * plan_.Width())) return false;
    return true;
  }

  void Build(std::size_t s, unsigned worker) override {
    Slot& slot = slots_[s];
    std::optional<core::RowBuilder>& rows = builders_[worker];
    if (!rows) rows.emplace(plan_);
    if (coding_ != nullptr && !slot.coder) slot.coder = coding_->MakeCoder(batchRows_);
    for (std::uint32_t r = 0; r < slot.count; ++r) {
      const std::span<const std::uint8_t> row =
          rows->Build(slot.first + r, slot.depth.get() + std::size_t{r} * plan_.Width());
      if (slot.coder)
        slot.coder->Add(row.data());
      else
        std::memcpy(slot.rows.get() + std::size_t{r} * row.size(), row.data(), row.size());
    }
    if (slot.coder) slot.coded = slot.coder->Close();
  }

  bool Write(std::size_t s) override {
    const Slot& slot = slots_[s];
    if (coding_ == nullptr) {
      for (std::uint32_t r = 0; r < slot.count; ++r) {
        if (!encoder_.WriteRow(slot.rows.get() + std::size_t{r} * plan_.RowBytes())) return false;
        progress_(++done_);
      }
      return true;
    }
    if (!coding_->WriteCoded(slot.coded)) return false;
    for (std::uint32_t r = 0; r < slot.count; ++r) progress_(++done_);
    return true;
  }

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> depth;    // the batch's depth rows
    std::unique_ptr<std::uint8_t[]> rows;     // its rows one after the other, or
    std::unique_ptr<codecs::RowCoder> coder;  // its coding, and
    std::span<const std::uint8_t> coded;      // the coded group, kept by the coder
    std::uint32_t first = 0, count = 0;
  };

  core::DepthSource& depth_;
  const core::RowPlan& plan_;
  codecs::ImageEncoder& encoder_;
  codecs::ParallelCoding* coding_;
  const std::function<void(std::uint64_t)>& progress_;
  std::uint64_t done_;
  std::uint32_t height_;
  std::uint32_t batchRows_ = 1;
  std::vector<Slot> slots_;
  std::vector<std::optional<core::RowBuilder>> builders_;  // one a thread, made where it builds
};

}  // namespace

StereogramResult MakeStereogram(core::DepthSource& depth, const core::PatternSource& pattern,
                                const core::StereogramOptions& options, std::uint32_t storedWidth,
                                unsigned threads, codecs::ImageEncoder& encoder,
                                const std::function<void(std::uint64_t)>& progress) {
  const core::RowPlan plan(pattern, options, depth.Width(), storedWidth);
  std::uint64_t done = 0;
  if (options.guides) {
    std::vector<std::uint8_t> guide(plan.RowBytes());
    for (std::uint32_t r = 0; r < core::kGuideRows; ++r) {
      plan.GuideRow(r, guide.data());
      if (!encoder.WriteRow(guide.data())) return StereogramResult::kWriteFailed;
      progress(++done);
    }
  }
  threads = std::max(1u, threads);
  StereogramWork work(depth, plan, threads, encoder, done, progress);
  switch (pipeline::RunInOrder(work, work.Batches(), threads)) {
    case pipeline::Outcome::kDone:
      return StereogramResult::kDone;
    case pipeline::Outcome::kReadFailed:
      return StereogramResult::kDepthFailed;
    case pipeline::Outcome::kWriteFailed:
      break;
  }
  return StereogramResult::kWriteFailed;
}

}  // namespace cli
