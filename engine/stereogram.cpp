#include "engine/stereogram.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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

// Room for n elements, left as it is: a row's buffers are always written before they are
// read, and their pages are first touched by the thread that builds the row.
template <typename T>
class Buffer {
 public:
  explicit Buffer(std::size_t n) : data_(std::make_unique_for_overwrite<T[]>(n)), size_(n) {}
  T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_;
};

// What a row hands from the reader to the builder and on to the writer, sized once: the
// depth row, and the built row coded (where the encoder codes rows one by one) or whole.
template <typename Pixel>
struct RowBuffers {
  RowBuffers(const Plan<Pixel>& plan, const codecs::ImageEncoder& encoder)
      : depth(plan.width),
        line(encoder.CodedRowCapacity() > 0 ? 0 : std::size_t{plan.width} + plan.pw),
        coded(encoder.CodedRowCapacity()) {}
  Buffer<std::uint8_t> depth;
  Buffer<Pixel> line;
  Buffer<std::uint8_t> coded;
  std::size_t codedSize = 0;
};

// A builder's own working lines, which stay in its core's cache from row to row (the
// pattern row only where it is magnified into the line).
template <typename Pixel>
struct Scratch {
  Scratch(const Plan<Pixel>& plan, const codecs::ImageEncoder& encoder)
      : patternRow(plan.options.magnify > 1 ? std::size_t{plan.pattern.Width()} * sizeof(Pixel)
                                            : 0),
        line(encoder.CodedRowCapacity() > 0 ? std::size_t{plan.width} + plan.pw : 0),
        src(std::size_t{plan.width} + plan.pw) {}
  Buffer<std::uint8_t> patternRow;
  Buffer<Pixel> line;
  Buffer<std::uint16_t> src;
};

template <typename Pixel>
const std::uint8_t* Bytes(const Pixel* line) {
  return reinterpret_cast<const std::uint8_t*>(line);
}

// The row built and, where the encoder allows, coded.
template <typename Pixel>
void ComputeRow(const Plan<Pixel>& plan, const codecs::ImageEncoder& encoder, std::uint32_t y,
                RowBuffers<Pixel>& b, Scratch<Pixel>& s) {
  const std::uint8_t* grey = b.depth.data();
  const std::uint32_t n = plan.options.magnify;
  Pixel* out = b.coded.empty() ? b.line.data() : s.line.data();
  const std::uint32_t patternWidth = plan.pattern.Width();
  if (n == 1) {
    plan.pattern.Row(y, reinterpret_cast<std::uint8_t*>(out));
  } else {
    plan.pattern.Row(y / n, s.patternRow.data());
    Pixel p;
    for (std::uint32_t k = 0; k < patternWidth; ++k) {
      std::memcpy(&p, s.patternRow.data() + k * sizeof(Pixel), sizeof(Pixel));
      std::fill_n(out + k * n, n, p);
    }
  }
  std::iota(s.src.data(), s.src.data() + plan.pw, std::uint16_t{0});
  SynthesizeLine(plan.Tables(), static_cast<int>(plan.width), static_cast<int>(plan.pw), grey, out,
                 s.src.data());
  if (!b.coded.empty()) b.codedSize = encoder.CodeRow(Bytes(out), b.coded.data());
}

template <typename Pixel>
bool WriteRow(codecs::ImageEncoder& encoder, const RowBuffers<Pixel>& b) {
  if (!b.coded.empty()) return encoder.WriteCoded(b.coded.data(), b.codedSize);
  return encoder.WriteRow(Bytes(b.line.data()));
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

// A chunk of the ring holds the rows from `first` on. Its stage says how far they are;
// the stage carries the chunk's turn, so nobody takes a chunk from an earlier round.
enum Stage : std::uint32_t { kFree = 0, kRead = 1, kBuilt = 2, kEnd = 3 };
constexpr std::uint32_t StageOf(std::uint32_t turn, Stage stage) {
  return turn << 2 | stage;
}
constexpr std::uint32_t kGivenUp = ~std::uint32_t{0};

// A chunk's stage. A wait spins for a while before it sleeps: a hand-over comes within
// microseconds, while waking a sleeping thread can take a good part of a millisecond
// (an idle core of a virtual machine), which would dwarf the work of a chunk.
class StageCell {
 public:
  // Once given up, a chunk stays so.
  void Set(std::uint32_t value) {
    std::uint32_t now = value_.load();
    while (now != kGivenUp && !value_.compare_exchange_weak(now, value)) {
    }
    if (sleepers_.load() > 0) {
      const std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
  }
  // Waits until the stage is one of the two; returns the one it is. kGivenUp ends any wait.
  std::uint32_t AwaitEither(std::uint32_t a, std::uint32_t b) {
    const auto done = [&](std::uint32_t v) { return v == a || v == b || v == kGivenUp; };
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (unsigned spin = 1;; ++spin) {
      const std::uint32_t v = value_.load();
      if (done(v)) return v;
      Pause();
      if (spin % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    changed_.wait(lock, [&] { return done(value_.load()); });
    sleepers_.fetch_sub(1);
    return value_.load();
  }
  bool Await(std::uint32_t want) { return AwaitEither(want, want) == want; }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::atomic<std::uint32_t> value_{kFree};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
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
      if (!encoder.WriteRow(Bytes(guide.data()))) return StereogramResult::kWriteFailed;
      progress(++done);
    }
  }

  const unsigned threads = std::max(1u, plan.options.threads);
  if (threads == 1) {
    RowBuffers<Pixel> b(plan, encoder);
    Scratch<Pixel> scratch(plan, encoder);
    for (std::uint32_t y = 0; y < height; ++y) {
      if (!depth.ReadRow(b.depth.data())) return StereogramResult::kDepthFailed;
      ComputeRow(plan, encoder, y, b, scratch);
      if (!WriteRow(encoder, b)) return StereogramResult::kWriteFailed;
      progress(++done);
    }
    return StereogramResult::kDone;
  }

  // A ring of chunks of rows: a reader thread decodes depth rows into free chunks, the
  // workers build and code the chunks in turn, and this thread writes them in order. The
  // hand-overs go a chunk at a time, so a wait costs little per row.
  struct Chunk {
    std::vector<RowBuffers<Pixel>> rows;
    std::uint32_t first = 0, count = 0;
    StageCell stage;
  };
  const std::size_t rowBytes =
      plan.width + (encoder.CodedRowCapacity() > 0
                        ? encoder.CodedRowCapacity()
                        : (std::size_t{plan.width} + plan.pw) * sizeof(Pixel));
  const std::uint32_t perChunk =
      static_cast<std::uint32_t>(std::clamp<std::size_t>((256 << 10) / rowBytes, 1, 16));
  const std::uint32_t chunks = (height + perChunk - 1) / perChunk;
  const std::size_t ringSize = 2 * std::size_t{threads} + 2;
  std::vector<std::unique_ptr<Chunk>> ring;
  for (std::size_t k = 0; k < ringSize; ++k) {
    ring.push_back(std::make_unique<Chunk>());
    for (std::uint32_t r = 0; r < perChunk; ++r) ring.back()->rows.emplace_back(plan, encoder);
  }
  const auto turnOf = [&](std::uint32_t c) { return c / static_cast<std::uint32_t>(ringSize); };
  const auto chunkOf = [&](std::uint32_t c) -> Chunk& { return *ring[c % ringSize]; };

  std::atomic<std::uint32_t> claimed{0};
  bool depthFailed = false;  // the reader's, seen by this thread after a kEnd

  const auto read = [&] {
    for (std::uint32_t c = 0; c < chunks; ++c) {
      Chunk& chunk = chunkOf(c);
      // Free once the chunk one round before is written (or at the start).
      if (!chunk.stage.Await(c < ringSize ? kFree : StageOf(turnOf(c) - 1, kFree))) return;
      chunk.first = c * perChunk;
      chunk.count = std::min(perChunk, height - chunk.first);
      for (std::uint32_t r = 0; r < chunk.count; ++r) {
        if (!depth.ReadRow(chunk.rows[r].depth.data())) {
          depthFailed = true;
          chunk.stage.Set(StageOf(turnOf(c), kEnd));
          return;
        }
      }
      chunk.stage.Set(StageOf(turnOf(c), kRead));
    }
  };
  const auto work = [&] {
    Scratch<Pixel> scratch(plan, encoder);
    for (std::uint32_t c = claimed.fetch_add(1); c < chunks; c = claimed.fetch_add(1)) {
      Chunk& chunk = chunkOf(c);
      if (!chunk.stage.Await(StageOf(turnOf(c), kRead))) return;
      for (std::uint32_t r = 0; r < chunk.count; ++r)
        ComputeRow(plan, encoder, chunk.first + r, chunk.rows[r], scratch);
      chunk.stage.Set(StageOf(turnOf(c), kBuilt));
    }
  };

  std::vector<std::thread> team;
  // However the run ends, the threads stop before the ring goes.
  struct Joiner {
    std::vector<std::thread>& team;
    std::vector<std::unique_ptr<Chunk>>& ring;
    ~Joiner() {
      // Every chunk given up wakes whoever waits on it.
      for (auto& chunk : ring) chunk->stage.Set(kGivenUp);
      for (std::thread& t : team) t.join();
    }
  } joiner{team, ring};
  team.emplace_back(read);
  for (unsigned k = 0; k < threads; ++k) team.emplace_back(work);

  for (std::uint32_t c = 0; c < chunks; ++c) {
    Chunk& chunk = chunkOf(c);
    const std::uint32_t built = StageOf(turnOf(c), kBuilt);
    if (chunk.stage.AwaitEither(built, StageOf(turnOf(c), kEnd)) != built)
      return depthFailed ? StereogramResult::kDepthFailed : StereogramResult::kDone;
    for (std::uint32_t r = 0; r < chunk.count; ++r) {
      if (!WriteRow(encoder, chunk.rows[r])) return StereogramResult::kWriteFailed;
      progress(++done);
    }
    chunk.stage.Set(StageOf(turnOf(c), kFree));
  }
  return StereogramResult::kDone;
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
  // Inverted depth is the table read backwards, so no row is turned round. A separation
  // of 0 would leave columns unwritten.
  for (int v = 0; v < 256; ++v) {
    const int level = options.invert ? 255 - v : v;
    plan.separation[static_cast<std::size_t>(v)] = std::max<std::int32_t>(
        1, Separation(static_cast<std::int32_t>(plan.pw), level, options.depthFactor));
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
  const std::uint32_t rows = std::min(height_, rowsNeeded);
  kind_ = info.kind;
  palette_ = info.palette;
  rowBytes_ = std::size_t{width_} * (kind_ == codecs::PixelKind::kRgb ? 3 : 1);
  pixels_.assign(rowBytes_ * rows, 0);
  for (std::uint32_t k = 0; k < rows; ++k) {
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
