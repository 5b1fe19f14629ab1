#include "cli/solve_run.h"

#include <algorithm>
#include <cmath>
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

// The rows surveyed for the separations: windows spread over the picture from a file, over
// its first rows from a pipe.
constexpr std::uint32_t kSurveyWindows = 16;
constexpr std::uint32_t kPipeSurveyRows = 96;

// The picture's rows as RGB, whatever it stores, with its first rows kept where they were
// read ahead.
class PictureRows {
 public:
  // Empty when the header is read, else the message.
  std::string Open(const std::string& path) {
    std::string why = input_.Open(path, codecs::Use::kPattern);
    if (why.empty()) Reset();
    return why;
  }
  // From the top again, where the file allows it: false, with the message where the header
  // is refused.
  bool Rewind(std::string& why) {
    if (!input_.file.Seek(0)) return false;
    why = input_.Start(codecs::Use::kPattern);
    if (!why.empty()) return false;
    Reset();
    return true;
  }
  bool Seekable() { return input_.file.Size() >= 0; }
  std::uint32_t Width() const { return input_.Width(); }
  std::uint32_t Height() const { return input_.Height(); }
  std::string Fault() const { return input_.Fault(); }

  // Keeps the next `rows` rows, to be given again by Next.
  bool ReadAhead(std::uint32_t rows) {
    const std::size_t bytes = std::size_t{Width()} * 3;
    kept_.resize(std::size_t{rows} * bytes);
    for (std::uint32_t r = 0; r < rows; ++r)
      if (!input_.ReadRgbRow(kept_.data() + std::size_t{r} * bytes)) return false;
    keptRows_ = rows;
    return true;
  }
  const std::uint8_t* Kept(std::uint32_t r) const {
    return kept_.data() + std::size_t{r} * Width() * 3;
  }

  bool Next(std::uint8_t* rgb) {
    if (given_ < keptRows_) {
      std::memcpy(rgb, Kept(given_++), std::size_t{Width()} * 3);
      return true;
    }
    return input_.ReadRgbRow(rgb);
  }

 private:
  void Reset() {
    kept_.clear();
    keptRows_ = given_ = 0;
  }

  Input input_;
  std::vector<std::uint8_t> kept_;
  std::uint32_t keptRows_ = 0, given_ = 0;
};

// Windows of three rows at kSurveyWindows places spread over the picture, each centred on
// its row: the rows read in turn, the last three kept.
bool SurveyWhole(PictureRows& rows, core::SeparationSurvey& survey) {
  const std::uint32_t height = rows.Height();
  const std::size_t bytes = std::size_t{rows.Width()} * 3;
  std::vector<std::uint8_t> ring(3 * bytes);
  const auto at = [&](std::uint32_t y) { return ring.data() + (y % 3) * bytes; };
  std::uint32_t next = 0;
  for (std::uint32_t k = 0; k < kSurveyWindows; ++k) {
    const std::uint32_t centre =
        1 + static_cast<std::uint32_t>(std::uint64_t{height - 3} * k / (kSurveyWindows - 1));
    for (; next <= centre + 1; ++next)
      if (!rows.Next(at(next))) return false;
    const std::uint8_t* window[] = {at(centre - 1), at(centre), at(centre + 1)};
    survey.AddWindow(window);
  }
  return true;
}

void SurveyKept(const PictureRows& rows, std::uint32_t kept, core::SeparationSurvey& survey) {
  const std::uint32_t windows = std::min(kSurveyWindows, kept - 2);
  for (std::uint32_t k = 0; k < windows; ++k) {
    const std::uint32_t centre =
        1 + static_cast<std::uint32_t>(std::uint64_t{kept - 3} * k / std::max(1u, windows - 1));
    const std::uint8_t* window[] = {rows.Kept(centre - 1), rows.Kept(centre),
                                    rows.Kept(centre + 1)};
    survey.AddWindow(window);
  }
}

class SolveWork final : public pipeline::BatchWork {
 public:
  SolveWork(PictureRows& rows, const core::Solver* solver, const codecs::OutputImage& image,
            bool fill, unsigned threads, codecs::ImageEncoder& encoder)
      : rows_(rows),
        solver_(solver),
        encoder_(encoder),
        coding_(encoder.Coding()),
        fill_(fill),
        grey16_(image.grey16Alpha),
        width_(image.width),
        height_(image.height),
        half_(solver != nullptr ? solver->WindowRows() / 2 : 0),
        inBytes_(std::size_t{image.width} * 3),
        outBytes_(std::size_t{image.width} * (image.grey16Alpha ? 4 : 1)),
        batchRows_(RowsOfBatch(coding_, inBytes_)),
        builders_(threads) {
    slots_.resize(pipeline::SlotsFor(threads));
    for (Slot& slot : slots_) {
      slot.input = std::make_unique_for_overwrite<std::uint8_t[]>(
          (std::size_t{batchRows_} + 2 * half_) * inBytes_);
    }
    ring_.resize((2 * half_ + 1) * inBytes_);
  }

  std::uint64_t Batches() const { return BatchCount(height_, batchRows_); }
  const core::SolveRowStats& Stats() const { return stats_; }

  // The batch's rows and `half_` more on either side, the picture's first and last rows
  // repeated beyond its edges; the rows shared with the batch before are kept in a ring.
  bool Read(std::size_t s, std::uint64_t batch) override {
    Slot& slot = slots_[s];
    slot.first = static_cast<std::uint32_t>(batch * batchRows_);
    slot.count = std::min(batchRows_, height_ - slot.first);
    const std::uint32_t span = slot.count + 2 * half_;
    for (std::uint32_t r = 0; r < span; ++r) {
      const std::int64_t wanted = std::int64_t{slot.first} + r - half_;
      const std::uint32_t y =
          static_cast<std::uint32_t>(std::clamp<std::int64_t>(wanted, 0, height_ - 1));
      while (decoded_ <= y) {
        if (!rows_.Next(Ring(decoded_))) return false;
        ++decoded_;
      }
      std::memcpy(slot.input.get() + std::size_t{r} * inBytes_, Ring(y), inBytes_);
    }
    return true;
  }

  void Build(std::size_t s, unsigned worker) override {
    Slot& slot = slots_[s];
    std::optional<Builder>& b = builders_[worker];
    if (!b) b.emplace(solver_, width_, outBytes_, 2 * half_ + 1);
    slot.output.Prepare(coding_, batchRows_, outBytes_);
    slot.stats = {};
    for (std::uint32_t r = 0; r < slot.count; ++r) {
      for (std::uint32_t k = 0; k < b->window.size(); ++k)
        b->window[k] = slot.input.get() + std::size_t{r + k} * inBytes_;
      if (solver_ != nullptr) {
        solver_->SolveRow(b->window, *b->scratch, b->separation, slot.stats);
      } else {
        std::fill(b->separation.begin(), b->separation.end(), std::nanf(""));
        slot.stats.pixels += width_;
      }
      if (fill_) core::FillUnknown(b->separation);
      std::uint8_t* out = slot.output.Place(r, b->row.data());
      DepthRow(b->separation, out);
      slot.output.Built(out);
    }
    slot.output.Close();
  }

  bool Write(std::size_t s) override {
    const Slot& slot = slots_[s];
    stats_ += slot.stats;
    return slot.output.Write(encoder_, slot.count);
  }

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> input;  // the batch's rows with the windows' margins
    BatchRows output;                       // its depth rows
    std::uint32_t first = 0, count = 0;
    core::SolveRowStats stats;
  };
  // A thread's rows.
  struct Builder {
    Builder(const core::Solver* solver, std::uint32_t width, std::size_t outBytes,
            std::uint32_t windowRows)
        : separation(width), row(outBytes), window(windowRows) {
      if (solver != nullptr) scratch.emplace(*solver);
    }
    std::optional<core::SolveScratch> scratch;
    std::vector<float> separation;
    std::vector<std::uint8_t> row;
    std::vector<const std::uint8_t*> window;  // the rows of a row's window
  };

  std::uint8_t* Ring(std::uint32_t y) {
    return ring_.data() + std::size_t{y % (2 * half_ + 1)} * inBytes_;
  }

  // 16 bits big-endian and alpha (unknown: transparent black), or 8-bit grey indices
  // (unknown: black).
  void DepthRow(const std::vector<float>& separation, std::uint8_t* out) const {
    for (std::uint32_t x = 0; x < width_; ++x) {
      const float sep = separation[x];
      const bool known = !std::isnan(sep);
      const std::uint16_t depth = known && solver_ != nullptr ? solver_->Depth(sep) : 0;
      if (grey16_) {
        out[4 * x] = static_cast<std::uint8_t>(depth >> 8);
        out[4 * x + 1] = static_cast<std::uint8_t>(depth);
        out[4 * x + 2] = out[4 * x + 3] = known ? 0xFF : 0;
      } else {
        out[x] = static_cast<std::uint8_t>((depth * 255u + 32767u) / 65535u);
      }
    }
  }

  PictureRows& rows_;
  const core::Solver* solver_;
  codecs::ImageEncoder& encoder_;
  codecs::ParallelCoding* coding_;
  bool fill_, grey16_;
  std::uint32_t width_, height_, half_;
  std::size_t inBytes_, outBytes_;
  std::uint32_t batchRows_;
  std::uint32_t decoded_ = 0;  // rows read from the picture
  std::vector<std::uint8_t> ring_;
  std::vector<Slot> slots_;
  std::vector<std::optional<Builder>> builders_;
  core::SolveRowStats stats_;
};

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

}  // namespace

int SolveStereogram(const SolveRequest& request, unsigned threads) {
  PictureRows rows;
  std::string why = rows.Open(request.input);
  if (!why.empty()) {
    Error(why);
    return kFailed;
  }
  const std::uint32_t width = rows.Width(), height = rows.Height();

  // The separations: given, or surveyed from the whole picture (a file, read once more
  // afterwards) or from its first rows (a pipe, which are kept for the solving).
  std::optional<core::SolveRange> range = request.separations;
  if (!range && height >= 3) {
    core::SeparationSurvey survey(width);
    if (rows.Seekable()) {
      if (!SurveyWhole(rows, survey)) {
        Error(rows.Fault());
        return kFailed;
      }
      if (!rows.Rewind(why)) {
        Error(why.empty() ? rows.Fault() : why);
        return kFailed;
      }
    } else {
      const std::uint32_t kept = std::min(height, kPipeSurveyRows);
      if (!rows.ReadAhead(kept)) {
        Error(rows.Fault());
        return kFailed;
      }
      SurveyKept(rows, kept, survey);
    }
    range = survey.Range();
  }
  std::optional<core::Solver> solver;
  if (range) solver = core::Solver::Make(width, *range);
  if (request.separations && !solver) {
    Error(TrUtf8("--separations: %s,%s passt nicht zu einem Bild von %s Pixeln Breite",
                 {Number(range->nearest), Number(range->farthest), std::to_string(width)}));
    return kFailed;
  }

  codecs::OutputImage image;
  image.width = width;
  image.height = height;
  image.pcxLayout = codecs::PcxLayout::kWhole;  // every column, as the command line writes
  // Measured depths, not copies: the filtered groups code them.
  image.rowsRepeatExactly = false;
  image.grey16Alpha = request.format == codecs::OutputFormat::kPng;
  for (std::size_t k = 0; k < image.palette.size(); ++k)
    image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k),
                        static_cast<std::uint8_t>(k)};
  Output output;
  if (const std::string made = output.Open(request.output, request.format, image); !made.empty()) {
    Error(made);
    return kFailed;
  }
  codecs::ImageEncoder& encoder = *output.Encoder();
  threads = std::max(1u, threads);
  SolveWork work(rows, solver ? &*solver : nullptr, image, request.fill, threads, encoder);
  const pipeline::Outcome outcome = pipeline::RunInOrder(work, work.Batches(), threads);
  if (outcome == pipeline::Outcome::kReadFailed) return output.Fail(rows.Fault());
  if (!output.Finish(outcome == pipeline::Outcome::kDone, encoder)) return kFailed;
  if (request.verbose) {
    const core::SolveRowStats& stats = work.Stats();
    const double share = 100.0 * static_cast<double>(stats.matched) /
                         static_cast<double>(std::max<std::uint64_t>(1, stats.pixels));
    // The per cent sign goes with the number: the texts hold no "%" but their "%s".
    if (solver)
      Error(TrUtf8(
          "Abstände %s bis %s Pixel (%s), %s der Pixel erkannt",
          {Number(solver->Range().nearest), Number(solver->Range().farthest),
           request.separations ? TrUtf8("angegeben") : TrUtf8("gefunden"), Number(share) + " %"}));
    else
      Error(TrUtf8("keine Wiederholung gefunden, %s der Pixel erkannt", "0 %"));
  }
  return kDone;
}

}  // namespace cli
