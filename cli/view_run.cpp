/*
 * Builds an anaglyph or a pair of views from a photo and its depth map. MakeViews opens both
 * inputs, checks their sizes, plans the output and opens it, then lets pipeline::RunInOrder drive
 * a ViewWork through Read, Build and Write. Read takes the rows from the two decoders into a slot,
 * Build turns a slot's rows into output rows on a worker, and Write passes the slot to the
 * encoder. The decoders only go forward, so batches have to be read in ascending order, while
 * Build touches only its slot and its worker's own builder and can run for several slots at once.
 */
#include "cli/view_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "cli/batch_rows.h"
#include "cli/run_files.h"
#include "pipeline/ordered_rows.h"
#include "platform/i18n.h"

namespace cli {

namespace {

using platform::TrUtf8;

class ViewWork final : public pipeline::BatchWork {
 public:
  ViewWork(Input& photo, Input& depth, const core::ViewPlan& plan, std::uint32_t height,
           unsigned threads, codecs::ImageEncoder& encoder)
      : photo_(photo),
        depth_(depth),
        plan_(plan),
        encoder_(encoder),
        coding_(encoder.Coding()),
        height_(height),
        inBytes_(std::size_t{plan.width} * 3),
        outBytes_(std::size_t{plan.OutputWidth()} * 3),
        batchRows_(RowsOfBatch(coding_, outBytes_)),
        depthRow_(depth.Width()),
        depthColumn_(plan.width),
        builders_(threads) {
    // The depth column of each photo column, nearest, where the sizes differ.
    for (std::uint32_t x = 0; x < plan.width; ++x)
      depthColumn_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * depth.Width() / plan.width);
    slots_.resize(pipeline::SlotsFor(threads));
    for (Slot& slot : slots_) {
      // Left uninitialised: Read fills the first count rows of a slot before Build looks at them,
      // and Build goes no further than count.
      slot.photo = std::make_unique_for_overwrite<std::uint8_t[]>(batchRows_ * inBytes_);
      slot.depth =
          std::make_unique_for_overwrite<std::uint16_t[]>(std::size_t{batchRows_} * plan.width);
    }
  }

  std::uint64_t Batches() const { return BatchCount(height_, batchRows_); }
  // Tells MakeViews which input to ask for its fault after a failed read; false then means the
  // photo.
  bool DepthFailed() const { return depthFailed_; }

  // Fills slot s with the batch's photo rows and a depth row for each. It relies on being called
  // batch after batch, as depthRead_ and depthRow_ carry over from one call to the next.
  bool Read(std::size_t s, std::uint64_t batch) override {
    Slot& slot = slots_[s];
    slot.first = static_cast<std::uint32_t>(batch * batchRows_);
    // The last batch may be short: with 100 rows in batches of 32, batch 3 starts at row 96 and
    // holds 4.
    slot.count = std::min(batchRows_, height_ - slot.first);
    for (std::uint32_t r = 0; r < slot.count; ++r) {
      if (!photo_.ReadRgbRow(slot.photo.get() + r * inBytes_)) return false;
      // The depth row of this photo row, nearest.
      const std::uint64_t wanted = std::uint64_t{slot.first + r} * depth_.Height() / height_;
      // Reads on until depthRow_ holds the wanted row, which may take no read or several. With 10
      // depth rows for 4 photo rows, rows 0, 2, 5 and 7 are wanted and those between are read and
      // dropped; with 2 for 4, the wanted rows are 0, 0, 1, 1 and every second photo row reuses
      // what is there, even across a batch boundary.
      while (depthRead_ <= wanted) {
        if (!depth_.decoder->ReadDepthRow(depthRow_.data())) {
          depthFailed_ = true;
          return false;
        }
        ++depthRead_;
      }
      std::uint16_t* out = slot.depth.get() + std::size_t{r} * plan_.width;
      // Copied into the slot, since depthRow_ is overwritten by later reads while this slot may
      // still be waiting for Build.
      for (std::uint32_t x = 0; x < plan_.width; ++x) out[x] = depthRow_[depthColumn_[x]];
    }
    return true;
  }

  // Each worker has its own builder, made on its first batch, so the row state and the scratch row
  // need no lock.
  void Build(std::size_t s, unsigned worker) override {
    Slot& slot = slots_[s];
    std::optional<Builder>& b = builders_[worker];
    if (!b) b.emplace(plan_, outBytes_);
    slot.output.Prepare(coding_, batchRows_, outBytes_);
    for (std::uint32_t r = 0; r < slot.count; ++r) {
      // Place decides where the row is built, given the worker's scratch row to work with; Built
      // must get the same pointer once the row is complete.
      std::uint8_t* out = slot.output.Place(r, b->out.data());
      b->row.Build(slot.photo.get() + r * inBytes_, slot.depth.get() + std::size_t{r} * plan_.width,
                   out);
      slot.output.Built(out);
    }
    slot.output.Close();
  }

  bool Write(std::size_t s) override {
    const Slot& slot = slots_[s];
    // Passes the slot's own count, so a short last batch writes no stale rows.
    return slot.output.Write(encoder_, slot.count);
  }

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> photo;
    std::unique_ptr<std::uint16_t[]> depth;
    BatchRows output;
    std::uint32_t first = 0, count = 0;
  };
  struct Builder {
    Builder(const core::ViewPlan& plan, std::size_t outBytes) : row(plan), out(outBytes) {}
    core::ViewRow row;
    std::vector<std::uint8_t> out;
  };

  Input& photo_;
  Input& depth_;
  core::ViewPlan plan_;
  codecs::ImageEncoder& encoder_;
  // Members are initialised in the order declared here: batchRows_ is computed from coding_ and
  // outBytes_, so both must stay above it.
  codecs::ParallelCoding* coding_;
  std::uint32_t height_;
  std::size_t inBytes_, outBytes_;
  std::uint32_t batchRows_;
  // Depth rows taken from the decoder so far; depthRow_ holds row depthRead_ - 1 once this is
  // above 0.
  std::uint64_t depthRead_ = 0;
  bool depthFailed_ = false;
  std::vector<std::uint16_t> depthRow_;  // at full depth precision
  // Maps photo column to depth column, so Read needs no division per pixel. For a photo 400 wide
  // and a depth map 100 wide, column 399 takes 399 * 100 / 400 = 99; the result stays below the
  // depth width.
  std::vector<std::uint32_t> depthColumn_;
  std::vector<Slot> slots_;
  std::vector<std::optional<Builder>> builders_;
};

}  // namespace

// Everything that can be refused from the inputs' headers is refused before the output is opened.
int MakeViews(const ViewRequest& request, unsigned threads) {
  // The photo first, then the depth map, as a stereogram's pattern and depth.
  Input photo, depth;
  if (const std::string why = photo.Open(request.photo, codecs::Use::kPattern); !why.empty()) {
    Error(why);
    return kFailed;
  }
  if (const std::string why = depth.Open(request.depth, codecs::Use::kDepth); !why.empty()) {
    Error(why);
    return kFailed;
  }
  const std::uint32_t width = photo.Width(), height = photo.Height();
  if (!request.resize && (depth.Width() != width || depth.Height() != height)) {
    Error(
        TrUtf8("Das Tiefenbild %s ist %s Pixel groß, das Foto %s %s; --resize passt das "
               "Tiefenbild dem Foto an",
               {depth.name, Size(depth.Width(), depth.Height()), photo.name, Size(width, height)}));
    return kFailed;
  }
  // A disparity given in the request wins over the depth factor. Otherwise a factor of 0.25 on a
  // photo 800 wide gives 0.25 * 800 / 8 = 25 pixels.
  const core::ViewPlan plan{
      request.kind, width,
      request.nearDisparity.value_or(DisparityOfFactor(request.depthFactor, width))};
  // The plan's output can be wider than the photo, so the photo having passed its own width check
  // is not enough.
  if (plan.OutputWidth() > codecs::kMaxWidth) {
    Error(TrUtf8("Das Bild wäre %s Pixel breit; höchstens 65535 gehen",
                 std::to_string(plan.OutputWidth())));
    return kFailed;
  }
  codecs::OutputImage image;
  image.width = plan.OutputWidth();
  image.height = height;
  image.pcxLayout = codecs::PcxLayout::kWhole;  // every column, as the command line writes
  // Shifted photo pixels, not a stereogram's copies: the filtered groups code them.
  image.rowsRepeatExactly = false;
  image.kind = codecs::PixelKind::kRgb;
  Output output;
  if (const std::string why = output.Open(request.output, request.format, image); !why.empty()) {
    Error(why);
    return kFailed;
  }
  codecs::ImageEncoder& encoder = *output.Encoder();
  // With 0 threads ViewWork would have no builder for any worker.
  threads = std::max(1u, threads);
  ViewWork work(photo, depth, plan, height, threads, encoder);
  const pipeline::Outcome outcome = pipeline::RunInOrder(work, work.Batches(), threads);
  if (outcome == pipeline::Outcome::kReadFailed)
    return output.Fail(work.DepthFailed() ? depth.Fault() : photo.Fault());
  // Finish is told whether all rows were written, and its own success decides the exit code.
  return output.Finish(outcome == pipeline::Outcome::kDone, encoder) ? kDone : kFailed;
}

}  // namespace cli
