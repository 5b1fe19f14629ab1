/*
 * Makes stereogram rows from depth rows by one of two methods, core::RowPlan or core::Relief, and
 * writes them in order to an encoder. StereogramWork is what the pipeline drives: Read fills a
 * slot with depth, Build turns it into rows with the worker's own builder, and Write passes them
 * to the encoder and reports progress. ClassicRows and ReliefRows give both methods the same
 * shape, so that Run serves either. Run writes the guide rows itself before the pipeline starts,
 * and MakeRelief gathers the builders' figures once it has ended.
 */
#include "cli/stereogram_run.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "cli/batch_rows.h"
#include "pipeline/ordered_rows.h"

namespace cli {

namespace {

// Method supplies Depth, Width, RowBytes, Read and a Builder made from the Method, whose Build
// returns a row's bytes. The depth source, the method, the encoder and the progress function are
// held by reference and must outlive the work.
template <class Method>
class StereogramWork final : public pipeline::BatchWork {
 public:
  using Depth = typename Method::Depth;
  using Builder = typename Method::Builder;

  StereogramWork(core::DepthSource& depth, const Method& plan, unsigned threads,
                 codecs::ImageEncoder& encoder, std::uint64_t done,
                 const std::function<void(std::uint64_t)>& progress)
      : depth_(depth),
        plan_(plan),
        encoder_(encoder),
        coding_(encoder.Coding()),
        progress_(progress),
        done_(done),
        height_(depth.Height()),
        batchRows_(RowsOfBatch(coding_, plan.RowBytes())),
        builders_(threads) {
    slots_.resize(pipeline::SlotsFor(threads));
    // Left as they are: a slot's rows are written before they are read, and its pages are
    // first touched by the thread that fills them, not all at once before the run.
    for (Slot& slot : slots_)
      slot.depth = std::make_unique_for_overwrite<Depth[]>(std::size_t{batchRows_} * plan.Width());
  }

  std::uint64_t Batches() const { return BatchCount(height_, batchRows_); }

  // The source is read on from where it stands, with no row number, so batches must be read one at
  // a time and in rising order.
  bool Read(std::size_t s, std::uint64_t batch) override {
    Slot& slot = slots_[s];
    slot.first = static_cast<std::uint32_t>(batch * batchRows_);
    // The last batch may be shorter: with 100 rows in batches of 16, batch 6 starts at row 96 and
    // has min(16, 4) = 4 rows.
    slot.count = std::min(batchRows_, height_ - slot.first);
    for (std::uint32_t r = 0; r < slot.count; ++r)
      if (!plan_.Read(depth_, slot.depth.get() + std::size_t{r} * plan_.Width())) return false;
    return true;
  }

  // Runs on several threads at once without a lock. It changes only its slot and the builder of
  // its worker, so no two calls at the same time may share either.
  void Build(std::size_t s, unsigned worker) override {
    Slot& slot = slots_[s];
    std::optional<Builder>& rows = builders_[worker];
    // Made at the worker's first batch and kept, so its buffers serve the later ones too.
    if (!rows) rows.emplace(plan_);
    slot.output.Prepare(coding_, batchRows_, plan_.RowBytes());
    for (std::uint32_t r = 0; r < slot.count; ++r)
      slot.output.Add(
          r, rows->Build(slot.first + r, slot.depth.get() + std::size_t{r} * plan_.Width()).data());
    slot.output.Close();
  }

  bool Write(std::size_t s) override {
    const Slot& slot = slots_[s];
    // The count goes on from the guide rows already written, so progress does not start again at
    // the picture's first row.
    return slot.output.Write(encoder_, slot.count, [this] { progress_(++done_); });
  }

  // The builders that built anything.
  template <class Visit>
  void ForEachBuilder(Visit visit) const {
    // To be called after the run only, as the threads change their builders without a lock. A
    // worker that got no batch has left its entry empty.
    for (const std::optional<Builder>& b : builders_)
      if (b) visit(*b);
  }

 private:
  struct Slot {
    std::unique_ptr<Depth[]> depth;  // the batch's depth rows
    BatchRows output;                // its rows
    std::uint32_t first = 0, count = 0;
  };

  core::DepthSource& depth_;
  const Method& plan_;
  codecs::ImageEncoder& encoder_;
  codecs::ParallelCoding* coding_;
  const std::function<void(std::uint64_t)>& progress_;
  std::uint64_t done_;
  std::uint32_t height_;
  // Worked out from coding_, which must therefore stay declared before it: members are initialised
  // in the order of their declaration.
  std::uint32_t batchRows_;
  std::vector<Slot> slots_;
  std::vector<std::optional<Builder>> builders_;  // one a thread, made where it builds
};

// The menu program's method: 8-bit depth through the row plan.
class ClassicRows {
 public:
  using Depth = std::uint8_t;
  explicit ClassicRows(const core::RowPlan& plan) : plan_(plan) {}
  std::uint32_t Width() const { return plan_.Width(); }
  std::size_t RowBytes() const { return plan_.RowBytes(); }
  bool Read(core::DepthSource& depth, Depth* row) const { return depth.ReadRow(row); }

  class Builder {
   public:
    explicit Builder(const ClassicRows& rows) : rows_(rows.plan_) {}
    std::span<const std::uint8_t> Build(std::uint32_t y, const Depth* depth) {
      return rows_.Build(y, depth);
    }

   private:
    core::RowBuilder rows_;
  };

 private:
  const core::RowPlan& plan_;
};

// The relief method: 16-bit depth, truecolour rows.
class ReliefRows {
 public:
  using Depth = std::uint16_t;
  ReliefRows(const core::Relief& relief, bool invert, std::uint32_t stored, bool tally)
      : relief_(relief), invert_(invert), stored_(stored), tally_(tally) {}
  std::uint32_t Width() const { return static_cast<std::uint32_t>(relief_.Width()); }
  // The bytes handed on, not those built: rows are made at the relief's full width and cut to
  // stored_ pixels. A width of 1000 with 998 stored gives 2994 bytes of the 3000 in rgb_.
  std::size_t RowBytes() const { return std::size_t{stored_} * 3; }
  bool Read(core::DepthSource& depth, Depth* row) const { return depth.ReadRow16(row); }

  class Builder {
   public:
    explicit Builder(const ReliefRows& rows)
        : relief_(rows.relief_),
          bytes_(rows.RowBytes()),
          scratch_(rows.relief_),
          rgb_(std::size_t{rows.Width()} * 3) {
      if (rows.tally_) tally_.emplace(rows.relief_.Planes());
      // Left empty without --invert, which is how Build knows to use the depth as it was read.
      if (rows.invert_) inverted_.resize(rows.Width());
    }
    std::span<const std::uint8_t> Build(std::uint32_t y, const Depth* depth) {
      // Inverted here, on the building threads, not by the one that reads.
      if (!inverted_.empty()) {
        // 0 becomes 65535 and 1000 becomes 64535. The result goes to the builder's own row, since
        // the slot's depth is const here.
        for (std::size_t x = 0; x < inverted_.size(); ++x)
          inverted_[x] = static_cast<Depth>(65535 - depth[x]);
        depth = inverted_.data();
      }
      // The spans and the scratch are this relief's own, so the row is built.
      static_cast<void>(relief_.BuildRow(y, {depth, rgb_.size() / 3}, rgb_, scratch_, stats_,
                                         tally_ ? &*tally_ : nullptr));
      // Points into rgb_, which the next call overwrites, so the caller must be done with a row
      // before it asks for another.
      return {rgb_.data(), bytes_};
    }
    const core::ReliefRowStats& Stats() const { return stats_; }
    const std::optional<core::SeparationTally>& Tally() const { return tally_; }

   private:
    const core::Relief& relief_;
    std::size_t bytes_;
    core::ReliefScratch scratch_;
    std::vector<std::uint8_t> rgb_;
    std::vector<Depth> inverted_;  // the row's depth, near and far swapped, with --invert
    core::ReliefRowStats stats_;
    std::optional<core::SeparationTally> tally_;
  };

 private:
  const core::Relief& relief_;
  bool invert_;
  std::uint32_t stored_;
  bool tally_;
};

// Guide rows first (their bytes from guide), then the picture's rows through the pipeline.
template <class Method, class Guide>
StereogramResult Run(core::DepthSource& depth, const Method& method, bool guides, Guide guide,
                     unsigned threads, codecs::ImageEncoder& encoder,
                     const std::function<void(std::uint64_t)>& progress,
                     std::optional<StereogramWork<Method>>& work) {
  std::uint64_t done = 0;
  if (guides) {
    std::vector<std::uint8_t> row(method.RowBytes());
    for (std::uint32_t r = 0; r < core::kGuideRows; ++r) {
      guide(r, row.data());
      if (!encoder.WriteRow(row.data())) return StereogramResult::kWriteFailed;
      progress(++done);
    }
  }
  // At least one, and the same number for the work and the pipeline, so that there is a builder
  // for each worker.
  threads = std::max(1u, threads);
  // Made in the caller's optional so that the builders can still be read after Run returns. It
  // stays empty when a guide row could not be written.
  work.emplace(depth, method, threads, encoder, done, progress);
  switch (pipeline::RunInOrder(*work, work->Batches(), threads)) {
    case pipeline::Outcome::kDone:
      return StereogramResult::kDone;
    case pipeline::Outcome::kReadFailed:
      return StereogramResult::kDepthFailed;
    case pipeline::Outcome::kWriteFailed:
      break;
  }
  return StereogramResult::kWriteFailed;
}

}  // namespace

StereogramResult MakeStereogram(core::DepthSource& depth, const core::PatternSource& pattern,
                                const core::StereogramOptions& options, std::uint32_t storedWidth,
                                unsigned threads, codecs::ImageEncoder& encoder,
                                const std::function<void(std::uint64_t)>& progress) {
  const core::RowPlan plan(pattern, options, depth.Width(), storedWidth);
  const ClassicRows rows(plan);
  // Declared last because it refers to rows, which refers to plan; they are destroyed in the
  // reverse order.
  std::optional<StereogramWork<ClassicRows>> work;
  return Run(
      depth, rows, options.guides,
      [&plan](std::uint32_t r, std::uint8_t* out) { plan.GuideRow(r, out); }, threads, encoder,
      progress, work);
}

StereogramResult MakeRelief(core::DepthSource& depth, const core::Relief& relief,
                            const ReliefRunOptions& options, std::uint32_t storedWidth,
                            unsigned threads, codecs::ImageEncoder& encoder,
                            const std::function<void(std::uint64_t)>& progress,
                            ReliefFigures* figures) {
  const std::uint32_t width = static_cast<std::uint32_t>(relief.Width());
  // No more pixels than a built row holds: 1008 asked of a relief 1000 wide gives 1000.
  const std::uint32_t stored = std::min(storedWidth, width);
  const ReliefRows rows(relief, options.invert, stored, figures != nullptr);
  // The guide rows take a whole number of pixels, so the far separation is rounded to the nearest:
  // 120.4 gives 120 and 120.5 gives 121.
  const auto separation = static_cast<std::uint32_t>(std::lround(relief.Planes().farSeparation));
  std::optional<StereogramWork<ReliefRows>> work;
  const StereogramResult result = Run(
      depth, rows, options.guides,
      [&](std::uint32_t r, std::uint8_t* out) {
        core::RgbGuideRow(r, width, stored, separation, out);
      },
      threads, encoder, progress, work);
  // Filled in after a failed run as well, with what was built until then. If a guide row failed
  // there is no work, and figures stays as it came.
  if (figures != nullptr && work) {
    core::SeparationTally tally(relief.Planes());
    // Separate counts cannot be added up, as two threads may have met the same separation: 5 and 6
    // with 4 in common make 7. So the tallies are merged first and counted once. The row figures
    // are added to what figures->rows already holds.
    work->ForEachBuilder([&](const ReliefRows::Builder& b) {
      figures->rows += b.Stats();
      if (b.Tally()) tally.Merge(*b.Tally());
    });
    figures->distinctSeparations = tally.Distinct();
  }
  return result;
}

}  // namespace cli
