#include "engine/stereogram.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <span>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// read, and their pages are first touched by the thread that uses them.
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

// A builder's own rows, which stay in its core's cache from row to row: the depth row (for
// the thread that reads it), the pattern row only where it is magnified into the line,
// the line and its columns, and its coder of groups of up to `group` rows where the
// encoder codes rows apart from the writing.
template <typename Pixel>
struct Scratch {
  Scratch(const Plan<Pixel>& plan, const codecs::ImageEncoder& encoder, std::uint32_t group)
      : depth(plan.width),
        patternRow(plan.options.magnify > 1 ? std::size_t{plan.pattern.Width()} * sizeof(Pixel)
                                            : 0),
        line(std::size_t{plan.width} + plan.pw),
        src(std::size_t{plan.width} + plan.pw),
        coder(encoder.MakeCoder(group)) {}
  Buffer<std::uint8_t> depth;
  Buffer<std::uint8_t> patternRow;
  Buffer<Pixel> line;
  Buffer<std::uint16_t> src;
  std::unique_ptr<codecs::RowCoder> coder;
};

template <typename Pixel>
const std::uint8_t* Bytes(const Pixel* line) {
  return reinterpret_cast<const std::uint8_t*>(line);
}

// Row y built from the depth row: the line's stored pixels, as bytes. Where the builder
// codes rows, the row is added to its group.
template <typename Pixel>
const std::uint8_t* BuildRow(const Plan<Pixel>& plan, std::uint32_t y, const std::uint8_t* grey,
                             Scratch<Pixel>& s) {
  const std::uint32_t n = plan.options.magnify;
  Pixel* out = s.line.data();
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
  if (s.coder) s.coder->Add(Bytes(out));
  return Bytes(out);
}

// Copies bytes into memory that another core reads next, past the caches where the
// processor has streaming stores: a normal store to a line that core still holds waits
// for the line to come back first, and a run hands every row over twice. Whole lines go
// straight to memory, so `to` is line-aligned; the caller fences before it hands over.
void HandOver(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__x86_64__)
  std::size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    for (std::size_t q = 0; q < 64; q += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + q),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + q)));
    }
  }
  std::memcpy(to + k, from + k, n - k);
#else
  std::memcpy(to, from, n);
#endif
}

void FenceHandOvers() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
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
enum Stage : std::uint32_t { kRead = 1, kBuilt = 2 };
constexpr std::uint32_t StageOf(std::uint32_t turn, Stage stage) {
  return turn << 2 | stage;
}
constexpr std::uint32_t kGivenUp = ~std::uint32_t{0};

// A chunk's stage. A wait spins for up to 200 µs before it sleeps: a hand-over mostly
// comes within microseconds, while waking a sleeping thread can take a good part of a
// millisecond (an idle core of a virtual machine). Spinning longer measured no faster on a
// quiet machine and only burns the cores a busy one lacks.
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
  bool Is(std::uint32_t value) const { return value_.load() == value; }
  // Spins until the stage is `want` or the time is over; whether it is.
  bool AwaitFor(std::uint32_t want, std::chrono::steady_clock::duration most) {
    return SpinFor([want](std::uint32_t v) { return v == want; }, most);
  }
  // Waits until the stage is `want`; false once given up.
  bool Await(std::uint32_t want) {
    const auto done = [want](std::uint32_t v) { return v == want || v == kGivenUp; };
    if (SpinFor(done, std::chrono::microseconds(200))) return value_.load() == want;
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    changed_.wait(lock, [&] { return done(value_.load()); });
    sleepers_.fetch_sub(1);
    return value_.load() == want;
  }

 private:
  template <typename Done>
  bool SpinFor(const Done& done, std::chrono::steady_clock::duration most) const {
    const auto until = std::chrono::steady_clock::now() + most;
    for (unsigned spin = 1;; ++spin) {
      if (done(value_.load())) return true;
      Pause();
      if (spin % 64 == 0 && std::chrono::steady_clock::now() > until) return done(value_.load());
    }
  }

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::atomic<std::uint32_t> value_{0};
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
    // Coded rows go out a group at a time: row by row where the encoder codes them so.
    const std::uint32_t group = std::max(1u, encoder.GroupRows());
    Scratch<Pixel> scratch(plan, encoder, group);
    std::uint32_t grouped = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      if (!depth.ReadRow(scratch.depth.data())) return StereogramResult::kDepthFailed;
      const std::uint8_t* row = BuildRow(plan, y, scratch.depth.data(), scratch);
      if (!scratch.coder) {
        if (!encoder.WriteRow(row)) return StereogramResult::kWriteFailed;
        progress(++done);
        continue;
      }
      if (++grouped < group && y + 1 < height) continue;
      if (!encoder.WriteCoded(scratch.coder->Close())) return StereogramResult::kWriteFailed;
      for (; grouped > 0; --grouped) progress(++done);
    }
    return StereogramResult::kDone;
  }

  // A ring of chunks of rows: this thread reads depth rows into free chunks and writes the
  // built chunks in order, the workers build and code the chunks in turn, and where this
  // thread has nothing to read or write it builds a chunk itself, so that the run never
  // waits for a worker to start (on a virtual machine an idle core can take milliseconds
  // to wake). The hand-overs go a chunk at a time, so a wait costs little per row. Every
  // row is built in its builder's own lines and handed over whole; the ring is one block
  // of whole cache lines.
  constexpr std::size_t kLine = 64;
  const auto lines = [](std::size_t bytes) { return (bytes + kLine - 1) / kLine * kLine; };
  // Where the encoder codes rows apart, a chunk's rows are coded as one group; otherwise
  // the chunk holds its lines one after the other.
  const bool coded = encoder.CodedCapacity(1) > 0;
  // Where the source allows, the reading only takes the rows and the builders decode them.
  const std::size_t takenCapacity = depth.TakenRowCapacity();
  const std::size_t depthStride = lines(std::max<std::size_t>(plan.width, takenCapacity));
  const std::size_t lineBytes = std::size_t{plan.stored} * sizeof(Pixel);
  const std::size_t lineStride = lines(lineBytes);
  const auto outBytes = [&](std::uint32_t rows) {
    return coded ? lines(encoder.CodedCapacity(rows)) : rows * lineStride;
  };
  // A worker costs its start and its share of the hand-overs: a short picture takes fewer
  // (3000 rows on six workers measured slower than on five). This thread takes a row in
  // about a fifth of the time a worker builds one, so more than six workers only wait, and
  // on a machine shared with others their waiting holds up the rest (15 cores, 30000 rows:
  // 13 workers took 1.5 to 12 times as long as 6). The ring has as many chunks as the most
  // workers the threads allow, however many work, and the same room where chunks are not
  // groups, so it does not grow with the height.
  constexpr std::uint32_t kRowsPerWorker = 512;
  constexpr unsigned kMostWorkers = 6;
  const unsigned mostWorkers = std::min(threads, kMostWorkers);
  const unsigned workers = std::clamp<unsigned>(height / kRowsPerWorker, 1, mostWorkers);
  const std::size_t ringSize = 2 * std::size_t{mostWorkers} + 2;
  constexpr std::size_t kRingBytes = 768 << 10;
  constexpr std::uint32_t kMostPerChunk = 32;
  // A chunk is a group where the encoder's groups hold several rows, so the bytes do not
  // depend on the number of threads.
  const std::uint32_t group = coded ? std::max(1u, encoder.GroupRows()) : 1;
  const std::uint32_t perChunk =
      group > 1 ? std::min(group, kMostPerChunk)
                : static_cast<std::uint32_t>(std::clamp<std::size_t>(
                      kRingBytes / ringSize / (depthStride + outBytes(1)), 1, kMostPerChunk));
  const std::uint32_t chunks = (height + perChunk - 1) / perChunk;
  struct Chunk {
    std::uint8_t* depth = nullptr;  // perChunk rows, depthStride apart
    std::uint8_t* out = nullptr;    // the coded group, or perChunk lines one after the other
    std::size_t outSize = 0;
    std::uint32_t first = 0, count = 0;
    StageCell stage;
  };
  const std::size_t chunkBytes = perChunk * depthStride + outBytes(perChunk);
  Buffer<std::uint8_t> arena(ringSize * chunkBytes + kLine);
  std::uint8_t* base =
      arena.data() + (kLine - reinterpret_cast<std::uintptr_t>(arena.data()) % kLine);
  const auto ring = std::make_unique<Chunk[]>(ringSize);
  for (std::size_t k = 0; k < ringSize; ++k) {
    ring[k].depth = base + k * chunkBytes;
    ring[k].out = ring[k].depth + perChunk * depthStride;
  }
  const auto turnOf = [&](std::uint32_t c) { return c / static_cast<std::uint32_t>(ringSize); };
  const auto chunkOf = [&](std::uint32_t c) -> Chunk& { return ring[c % ringSize]; };

  std::atomic<std::uint32_t> claimed{0};  // the chunks taken to be built

  // Row r of a chunk, its depth row finished first where the reading only took it.
  const auto buildRow = [&](const Chunk& chunk, std::uint32_t r, Scratch<Pixel>& scratch) {
    const std::uint8_t* grey = chunk.depth + r * depthStride;
    if (takenCapacity > 0) {
      depth.FinishRow(grey, scratch.depth.data());
      grey = scratch.depth.data();
    }
    return BuildRow(plan, chunk.first + r, grey, scratch);
  };
  const auto build = [&](std::uint32_t c, Scratch<Pixel>& scratch) {
    Chunk& chunk = chunkOf(c);
    for (std::uint32_t r = 0; r < chunk.count; ++r) {
      const std::uint8_t* line = buildRow(chunk, r, scratch);
      if (!coded) HandOver(chunk.out + r * lineStride, line, lineBytes);
    }
    if (coded) {
      const std::span<const std::uint8_t> group = scratch.coder->Close();
      HandOver(chunk.out, group.data(), group.size());
      chunk.outSize = group.size();
    }
    FenceHandOvers();
    chunk.stage.Set(StageOf(turnOf(c), kBuilt));
  };
  // Set once workers are held up again and again (a machine whose cores are busy with other
  // work): they take no more chunks, and this thread builds the rest on its own.
  std::atomic<bool> alone{false};
  const auto work = [&] {
    Scratch<Pixel> scratch(plan, encoder, perChunk);
    while (!alone.load()) {
      const std::uint32_t c = claimed.fetch_add(1);
      if (c >= chunks || !chunkOf(c).stage.Await(StageOf(turnOf(c), kRead))) return;
      build(c, scratch);
    }
  };

  std::vector<std::thread> team;
  // However the run ends, the threads stop before the ring goes.
  struct Joiner {
    std::vector<std::thread>& team;
    Chunk* ring;
    std::size_t size;
    ~Joiner() {
      // Every chunk given up wakes whoever waits on it.
      for (std::size_t k = 0; k < size; ++k) ring[k].stage.Set(kGivenUp);
      for (std::thread& t : team) t.join();
    }
  } joiner{team, ring.get(), ringSize};
  for (unsigned k = 0; k < workers; ++k) team.emplace_back(work);

  Scratch<Pixel> scratch(plan, encoder, perChunk);
  const Buffer<std::uint8_t> row(std::max<std::size_t>(plan.width, takenCapacity));
  // Chunks this thread built and wrote itself while their worker was held up (a virtual
  // core taken away for milliseconds): their slot is filled again only once that worker
  // is done with it too.
  std::vector<bool> rescued(ringSize, false);
  // How long a chunk may take before it counts as held up, until this thread has built one.
  std::chrono::steady_clock::duration patience = std::chrono::milliseconds(2);
  unsigned rescues = 0;
  // Rows written and counted: a line, or a chunk's coded group.
  const auto writeLine = [&](const std::uint8_t* line) {
    if (!encoder.WriteRow(line)) return false;
    progress(++done);
    return true;
  };
  const auto writeGroup = [&](std::span<const std::uint8_t> group, const Chunk& chunk) {
    if (!encoder.WriteCoded(group)) return false;
    for (std::uint32_t r = 0; r < chunk.count; ++r) progress(++done);
    return true;
  };
  // A chunk built by a worker.
  const auto writeBuilt = [&](const Chunk& chunk) {
    if (coded) return writeGroup({chunk.out, chunk.outSize}, chunk);
    for (std::uint32_t r = 0; r < chunk.count; ++r)
      if (!writeLine(chunk.out + r * lineStride)) return false;
    return true;
  };
  // A chunk built on this thread and written as it goes, without a hand-over.
  const auto writeHere = [&](const Chunk& chunk) {
    for (std::uint32_t r = 0; r < chunk.count; ++r) {
      const std::uint8_t* line = buildRow(chunk, r, scratch);
      if (!coded && !writeLine(line)) return false;
    }
    return !coded || writeGroup(scratch.coder->Close(), chunk);
  };
  std::uint32_t nextRead = 0, nextWrite = 0;
  while (nextWrite < chunks) {
    Chunk& next = chunkOf(nextWrite);
    const std::uint32_t built = StageOf(turnOf(nextWrite), kBuilt);
    if (next.stage.Is(built)) {
      if (!writeBuilt(next)) return StereogramResult::kWriteFailed;
      ++nextWrite;
      continue;
    }
    // A chunk is free once the one a round before it is written, and built.
    const std::size_t slot = nextRead % ringSize;
    if (rescued[slot] && chunkOf(nextRead).stage.Is(StageOf(turnOf(nextRead) - 1, kBuilt)))
      rescued[slot] = false;
    if (nextRead < chunks && nextRead < nextWrite + ringSize && !rescued[slot]) {
      Chunk& chunk = chunkOf(nextRead);
      chunk.first = nextRead * perChunk;
      chunk.count = std::min(perChunk, height - chunk.first);
      for (std::uint32_t r = 0; r < chunk.count; ++r) {
        const std::size_t bytes = takenCapacity > 0           ? depth.TakeRow(row.data())
                                  : depth.ReadRow(row.data()) ? plan.width
                                                              : 0;
        if (bytes == 0) return StereogramResult::kDepthFailed;
        HandOver(chunk.depth + r * depthStride, row.data(), bytes);
      }
      FenceHandOvers();
      chunk.stage.Set(StageOf(turnOf(nextRead), kRead));
      ++nextRead;
      continue;
    }
    // Nothing to read or write: a chunk read and not yet taken is built here, and written
    // at once where it is the next one.
    std::uint32_t c = claimed.load();
    if (c < nextRead && claimed.compare_exchange_strong(c, c + 1)) {
      const auto start = std::chrono::steady_clock::now();
      if (c == nextWrite) {
        if (!writeHere(next)) return StereogramResult::kWriteFailed;
        ++nextWrite;
      } else {
        build(c, scratch);
      }
      // A chunk not built within four times what one took here has a worker held up.
      patience = std::max<std::chrono::steady_clock::duration>(
          std::chrono::microseconds(300), 4 * (std::chrono::steady_clock::now() - start));
      continue;
    }
    if (nextRead == nextWrite) {
      // The next chunk waits for its slot: for the late worker of a rescued chunk.
      chunkOf(nextRead).stage.Await(StageOf(turnOf(nextRead) - 1, kBuilt));
      continue;
    }
    // Only the next chunk's building can change that; one not built long after it should
    // be has a worker that is held up, and is built here.
    if (next.stage.AwaitFor(built, patience)) continue;
    if (!writeHere(next)) return StereogramResult::kWriteFailed;
    rescued[nextWrite % ringSize] = true;
    ++nextWrite;
    // Each rescue cost a wait; a run with workers that keep being held up is quicker on
    // this thread alone (15 cores of a busy host: some 50 rescues a run took 50-85 ms, three
    // and then alone 45 ms, one thread 30 ms).
    constexpr unsigned kMostRescues = 3;
    if (++rescues == kMostRescues) alone.store(true);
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
  return c.R + c.G + c.B;
}

}  // namespace

bool DecodedPattern::Load(codecs::ImageDecoder& decoder, std::uint32_t rowsNeeded) {
  const codecs::PictureInfo& info = decoder.Info();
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
