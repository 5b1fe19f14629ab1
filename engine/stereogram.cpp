#include "engine/stereogram.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>

#include "engine/engine.h"
#include "engine/synthesis.h"

namespace engine {

namespace {

static_assert(sizeof(Rgb) == 3, "RGB rows are read and written as bytes");

// What stays the same for the whole run.
template <typename Pixel>
struct Plan {
  const PatternSource& pattern;
  StereogramOptions options;
  std::uint32_t width = 0, stored = 0, pw = 0;
  std::array<std::int32_t, 256> separation{};
  std::array<std::uint8_t, 256> lowLevel{}, levelSpan{};
  Pixel background{}, mark{};

  LineTables<std::int32_t> Tables() const {
    return {separation.data(), lowLevel.data(), levelSpan.data()};
  }
};

// One row's buffers, sized once.
template <typename Pixel>
struct RowBuffers {
  explicit RowBuffers(const Plan<Pixel>& plan)
      : depth(plan.width),
        patternRow(std::size_t{plan.pattern.Width()} * sizeof(Pixel)),
        line(std::size_t{plan.width} + plan.pw),
        src(std::size_t{plan.width} + plan.pw) {}
  std::vector<std::uint8_t> depth;
  std::vector<std::uint8_t> patternRow;
  std::vector<Pixel> line;
  std::vector<std::uint16_t> src;
};

template <typename Pixel>
void ComputeRow(const Plan<Pixel>& plan, std::uint32_t y, RowBuffers<Pixel>& b) {
  std::uint8_t* grey = b.depth.data();
  if (plan.options.invert) {
    for (std::uint32_t x = 0; x < plan.width; ++x)
      grey[x] = static_cast<std::uint8_t>(255 - grey[x]);
  }
  const std::uint32_t n = plan.options.magnify;
  plan.pattern.Row(y / n, b.patternRow.data());
  Pixel* out = b.line.data();
  const std::uint32_t patternWidth = plan.pattern.Width();
  if (n == 1) {
    std::memcpy(out, b.patternRow.data(), b.patternRow.size());
  } else {
    Pixel p;
    for (std::uint32_t k = 0; k < patternWidth; ++k) {
      std::memcpy(&p, b.patternRow.data() + k * sizeof(Pixel), sizeof(Pixel));
      std::fill_n(out + k * n, n, p);
    }
  }
  std::iota(b.src.begin(), b.src.begin() + plan.pw, std::uint16_t{0});
  SynthesizeLine(plan.Tables(), static_cast<int>(plan.width), static_cast<int>(plan.pw), grey, out,
                 b.src.data());
}

// Guide row r: the background, and in rows 8 to 15 two 8x8 marks one far separation
// apart, symmetric about the middle of the picture.
template <typename Pixel>
void GuideRow(const Plan<Pixel>& plan, std::uint32_t r, Pixel* out) {
  std::fill_n(out, plan.stored, plan.background);
  if (r < 8 || r >= 16) return;
  const std::int64_t left = (std::int64_t{plan.width} - plan.pw) / 2;
  for (const std::int64_t centre : {left, left + plan.pw}) {
    const std::int64_t from = std::max<std::int64_t>(centre - 4, 0);
    const std::int64_t to = std::min<std::int64_t>(centre + 4, plan.stored);
    for (std::int64_t x = from; x < to; ++x) out[x] = plan.mark;
  }
}

template <typename Pixel>
bool WriteLine(codecs::ImageEncoder& encoder, const Pixel* line) {
  return encoder.WriteRow(reinterpret_cast<const std::uint8_t*>(line));
}

// Workers that run one job over a batch of rows while the caller reads and writes.
class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned k = 0; k < count; ++k) threads_.emplace_back([this] { Serve(); });
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Starts job(0) ... job(count - 1) on the workers.
  void Start(std::size_t count, std::function<void(std::size_t)> job) {
    {
      const std::lock_guard lock(mutex_);
      job_ = std::move(job);
      count_ = count;
      next_ = 0;
      left_ = count;
      ++generation_;
    }
    wake_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  void Serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      while (next_ < count_) {
        const std::size_t k = next_++;
        lock.unlock();
        job_(k);
        lock.lock();
        if (--left_ == 0) done_.notify_one();
      }
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<void(std::size_t)> job_;
  std::size_t count_ = 0, next_ = 0, left_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

template <typename Pixel>
StereogramResult Run(Plan<Pixel>& plan, DepthSource& depth, codecs::ImageEncoder& encoder,
                     const std::function<void(std::uint64_t)>& progress) {
  std::uint64_t done = 0;
  const std::uint32_t height = depth.Height();
  if (plan.options.guides) {
    std::vector<Pixel> guide(plan.stored);
    for (std::uint32_t r = 0; r < kGuideRows; ++r) {
      GuideRow(plan, r, guide.data());
      if (!WriteLine(encoder, guide.data())) return StereogramResult::kWriteFailed;
      progress(++done);
    }
  }

  const unsigned threads = std::max(1u, plan.options.threads);
  if (threads == 1) {
    RowBuffers<Pixel> b(plan);
    for (std::uint32_t y = 0; y < height; ++y) {
      if (!depth.ReadRow(b.depth.data())) return StereogramResult::kDepthFailed;
      ComputeRow(plan, y, b);
      if (!WriteLine(encoder, b.line.data())) return StereogramResult::kWriteFailed;
      progress(++done);
    }
    return StereogramResult::kDone;
  }

  // Three batches in turn: while the workers build one, the rows before it are written
  // and the rows after it are read, each in order.
  const std::size_t perBatch = 4 * std::size_t{threads};
  struct Batch {
    std::vector<RowBuffers<Pixel>> rows;
    std::uint32_t first = 0;
    std::size_t count = 0;
  };
  std::array<Batch, 3> batches;
  for (Batch& batch : batches) {
    batch.rows.reserve(perBatch);
    for (std::size_t k = 0; k < perBatch; ++k) batch.rows.emplace_back(plan);
  }
  std::uint32_t nextRow = 0;
  const auto read = [&](Batch& batch) {
    batch.first = nextRow;
    batch.count = 0;
    while (batch.count < perBatch && nextRow < height) {
      if (!depth.ReadRow(batch.rows[batch.count].depth.data())) return false;
      ++batch.count;
      ++nextRow;
    }
    return true;
  };
  const auto write = [&](const Batch& batch) {
    for (std::size_t k = 0; k < batch.count; ++k) {
      if (!WriteLine(encoder, batch.rows[k].line.data())) return false;
      progress(++done);
    }
    return true;
  };

  Workers workers(threads);
  if (!read(batches[0])) return StereogramResult::kDepthFailed;
  for (std::size_t t = 0;; ++t) {
    Batch& current = batches[t % 3];
    if (current.count > 0) {
      workers.Start(current.count, [&plan, &current](std::size_t k) {
        ComputeRow(plan, current.first + static_cast<std::uint32_t>(k), current.rows[k]);
      });
    }
    const bool written = t == 0 || write(batches[(t + 2) % 3]);
    const bool readOk = written && read(batches[(t + 1) % 3]);
    if (current.count > 0) workers.Wait();
    if (!written) return StereogramResult::kWriteFailed;
    if (!readOk) return StereogramResult::kDepthFailed;
    if (current.count == 0) return StereogramResult::kDone;
  }
}

template <typename Pixel>
StereogramResult Make(DepthSource& depth, const PatternSource& pattern,
                      const StereogramOptions& options, std::uint32_t storedWidth,
                      codecs::ImageEncoder& encoder,
                      const std::function<void(std::uint64_t)>& progress, Pixel background,
                      Pixel mark) {
  Plan<Pixel> plan{pattern, options};
  plan.width = depth.Width();
  plan.stored = std::min(storedWidth, plan.width);
  plan.pw = static_cast<std::uint32_t>(FarSeparation(pattern, options));
  for (int v = 0; v < 256; ++v) {
    // A separation of 0 would leave columns unwritten.
    plan.separation[static_cast<std::size_t>(v)] = std::max<std::int32_t>(
        1, Separation(static_cast<std::int32_t>(plan.pw), v, options.depthFactor));
  }
  BuildSeparationRanges(plan.separation.data(), plan.lowLevel.data(), plan.levelSpan.data());
  plan.background = background;
  plan.mark = mark;
  return Run(plan, depth, encoder, progress);
}

int Luminance(const codecs::Rgb8& c) {
  return c.r + c.g + c.b;
}

}  // namespace

bool DecodedPattern::Load(codecs::ImageDecoder& decoder, std::uint32_t rowsNeeded) {
  const codecs::ImageInfo& info = decoder.Info();
  width_ = info.width;
  height_ = info.height;
  rows_ = std::min(height_, rowsNeeded);
  kind_ = info.kind;
  palette_ = info.palette;
  rowBytes_ = std::size_t{width_} * (kind_ == codecs::PixelKind::kRgb ? 3 : 1);
  pixels_.assign(rowBytes_ * rows_, 0);
  for (std::uint32_t k = 0; k < rows_; ++k) {
    if (!decoder.ReadRow(pixels_.data() + rowBytes_ * k)) return false;
  }
  return true;
}

void DecodedPattern::Row(std::uint32_t k, std::uint8_t* out) const {
  const std::size_t row = k % height_;
  std::memcpy(out, pixels_.data() + rowBytes_ * row, rowBytes_);
}

std::uint8_t DarkestEntry(const codecs::Palette& palette) {
  return static_cast<std::uint8_t>(
      std::min_element(palette.begin(), palette.end(),
                       [](const auto& a, const auto& b) { return Luminance(a) < Luminance(b); }) -
      palette.begin());
}

std::uint8_t BrightestEntry(const codecs::Palette& palette) {
  // The first of equals: max_element gives the first largest.
  return static_cast<std::uint8_t>(
      std::max_element(palette.begin(), palette.end(),
                       [](const auto& a, const auto& b) { return Luminance(a) < Luminance(b); }) -
      palette.begin());
}

StereogramResult MakeStereogram(DepthSource& depth, const PatternSource& pattern,
                                const StereogramOptions& options, std::uint32_t storedWidth,
                                codecs::ImageEncoder& encoder,
                                const std::function<void(std::uint64_t)>& progress) {
  if (pattern.Kind() == codecs::PixelKind::kRgb) {
    return Make<Rgb>(depth, pattern, options, storedWidth, encoder, progress, Rgb{0, 0, 0},
                     Rgb{255, 255, 255});
  }
  return Make<std::uint8_t>(depth, pattern, options, storedWidth, encoder, progress,
                            DarkestEntry(pattern.Colours()), BrightestEntry(pattern.Colours()));
}

}  // namespace engine
