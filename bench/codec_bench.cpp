// The codecs' hot paths, each beside its floor (bytes per second):
// - the PCX run-length coder on stereogram rows, beside memcpy of the same bytes;
// - PCX and PNG reading of a 3000x3000 depth image and a pattern, beside memcpy of the
//   decoded bytes plus a read of the file's bytes; bench_cli's PNG depth image also through
//   libpng alone and libspng alone, the decoders our own image-data reader was chosen against;
// - PNG writing at several zlib levels and filters, on one thread and in parallel.
// Run: build/release/bench/bench_codecs --benchmark_repetitions=5
//        --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <png.h>
#ifdef ORBEL_HAVE_SPNG
#include <spng.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/image.h"
#include "codecs/internal.h"
#include "codecs/pcx.h"
#include "depth16_png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// --- inputs ---

enum RowKind { kRandom256, kRandom16, kLongRuns, kSlopes };

// A stereogram as the engine builds it: a pattern row of width 128, repeated with the
// shift of a raised disc. kRandom256 and kRandom16 are noise patterns of 256 and 16
// colours; kLongRuns a pattern of flat stretches of 8 to 63 pixels. kSlopes is the
// 256-colour noise over soft hills: where the separation grows a pixel is repeated, which
// gives the short runs at unforeseeable places of most real pictures.
Bytes Stereogram(std::uint32_t width, std::uint32_t height, RowKind kind) {
  std::mt19937 random(3);
  constexpr std::uint32_t kPeriod = 128;
  Bytes tile(kPeriod * 128);
  for (std::size_t at = 0; at < tile.size();) {
    const std::size_t run = kind == kLongRuns ? 8 + random() % 56 : 1;
    const auto v = static_cast<std::uint8_t>(random() % (kind == kRandom16 ? 16 : 256));
    for (std::size_t k = 0; k < run && at < tile.size(); ++k) tile[at++] = v;
  }
  Bytes out(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const std::uint32_t shift =
          kind == kSlopes ? static_cast<std::uint32_t>(20 + 20 * std::sin(x * 0.02 + y * 0.01))
          : dx * dx + dy * dy < (height / 3.0) * (height / 3.0) ? 20
                                                                : 0;
      row[x] = x < kPeriod ? tile[(y % 128) * kPeriod + x] : row[x - kPeriod + shift];
    }
  }
  return out;
}

const char* KindName(std::int64_t kind) {
  switch (kind) {
    case kRandom256:
      return "random256";
    case kRandom16:
      return "random16";
    case kSlopes:
      return "slopes";
    default:
      return "long_runs";
  }
}

// --- PCX run-length coding ---

constexpr std::uint32_t kRows = 64;

template <class Code>
void EncodeRows(benchmark::State& state, Code code) {
  const auto width = static_cast<std::uint32_t>(state.range(1));
  const Bytes picture = Stereogram(width, kRows, static_cast<RowKind>(state.range(0)));
  Bytes out(codecs::pcx::EncodedCapacity(width));
  std::size_t y = 0, coded = 0;
  for (auto _ : state) {
    const std::size_t n = code(picture.data() + (y++ % kRows) * width, width, out.data());
    benchmark::DoNotOptimize(n);
    coded += n;
    benchmark::ClobberMemory();
  }
  state.SetLabel(KindName(state.range(0)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * width));
  state.counters["coded_ratio"] =
      static_cast<double>(coded) / static_cast<double>(state.iterations() * width);
}

void BM_PcxEncodeRow(benchmark::State& state) {
  EncodeRows(state, codecs::pcx::EncodeRow);
}
// The floor: the row's bytes copied.
void BM_PcxEncodeFloorMemcpy(benchmark::State& state) {
  EncodeRows(state, [](const std::uint8_t* row, std::size_t count, std::uint8_t* out) {
    std::memcpy(out, row, count);
    return count;
  });
}
#define ROW_ARGS ArgsProduct({{kRandom256, kRandom16, kLongRuns, kSlopes}, {3000, 65535}})
BENCHMARK(BM_PcxEncodeRow)->ROW_ARGS;
BENCHMARK(BM_PcxEncodeFloorMemcpy)->ROW_ARGS;

// --- reading ---

class CountingSink final : public platform::ByteSink {
 public:
  bool Write(const std::uint8_t*, std::size_t count) override {
    bytes += count;
    return true;
  }
  std::size_t bytes = 0;
};

class VectorSink final : public platform::ByteSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t count) override {
    bytes.insert(bytes.end(), data, data + count);
    return true;
  }
  Bytes bytes;
};

// A depth image of soft hills (grey levels).
Bytes Hills(std::uint32_t width, std::uint32_t height) {
  Bytes out(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      out[std::size_t{y} * width + x] =
          static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(x * 0.004) * std::cos(y * 0.003));
  return out;
}

codecs::Palette GreyRamp() {
  codecs::Palette p{};
  for (std::size_t k = 0; k < 256; ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    p[k] = {v, v, v};
  }
  return p;
}

// The picture written by our own encoder; png: level and filter of the library default.
Bytes EncodeFile(codecs::OutputFormat format, std::uint32_t width, std::uint32_t height,
                 const Bytes& pixels, const codecs::Palette& palette) {
  VectorSink sink;
  codecs::OutputImage image;
  image.width = width;
  image.height = height;
  image.palette = palette;
  auto encoder = codecs::CreateEncoder(format, sink, image);
  const std::uint32_t stored = codecs::StoredWidth(format, width);
  for (std::uint32_t y = 0; y < height; ++y)
    encoder->WriteRow(pixels.data() + std::size_t{y} * width);
  encoder->Finish();
  (void)stored;
  return std::move(sink.bytes);
}

// A grey PNG (colour type 0) written by libpng with its defaults, as other programs write
// depth maps.
Bytes GreyPng(std::uint32_t width, std::uint32_t height, const Bytes& pixels) {
  VectorSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &sink,
      [](png_structp p, png_bytep data, size_t count) {
        static_cast<VectorSink*>(png_get_io_ptr(p))->Write(data, count);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, pixels.data() + std::size_t{y} * width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(sink.bytes);
}

// bench_cli's depth image: the hills as a palette of greys, at zlib's level 6 without
// filters, as bench_cli converts its PCX file.
Bytes CliDepthPng(const Bytes& hills) {
  VectorSink sink;
  codecs::OutputImage image;
  image.width = image.height = 3000;
  image.palette = GreyRamp();
  auto encoder = codecs::detail::CreatePngWith(sink, image, 6, PNG_FILTER_NONE);
  for (std::uint32_t y = 0; y < image.height; ++y)
    encoder->WriteRow(hills.data() + std::size_t{y} * image.width);
  encoder->Finish();
  return std::move(sink.bytes);
}

struct Inputs {
  static constexpr std::uint32_t kSize = 3000, kPattern = 128;
  Inputs()
      : hills(Hills(kSize, kSize)),
        noise(Stereogram(kPattern, kPattern, kRandom256)),
        hillsPcx(EncodeFile(codecs::OutputFormat::kPcx, kSize, kSize, hills, GreyRamp())),
        noisePcx(EncodeFile(codecs::OutputFormat::kPcx, kPattern, kPattern, noise, GreyRamp())),
        hillsPng(GreyPng(kSize, kSize, hills)),
        stereo(Stereogram(kSize, kSize, kRandom256)),
        stereoPcx(EncodeFile(codecs::OutputFormat::kPcx, kSize, kSize, stereo, GreyRamp())),
        cliPng(CliDepthPng(hills)),
        relief16Png(bench::Depth16Png(kSize, kSize)) {}
  Bytes hills, noise, hillsPcx, noisePcx, hillsPng, stereo, stereoPcx, cliPng, relief16Png;
};

const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

enum FileKind { kHillsPcx, kHillsPng, kStereoPcx, kNoisePcx, kCliPng, kRelief16Png };

const Bytes& FileOf(std::int64_t kind) {
  const Inputs& in = TheInputs();
  switch (kind) {
    case kHillsPcx:
      return in.hillsPcx;
    case kHillsPng:
      return in.hillsPng;
    case kStereoPcx:
      return in.stereoPcx;
    case kCliPng:
      return in.cliPng;
    case kRelief16Png:
      return in.relief16Png;
    default:
      return in.noisePcx;
  }
}

const char* FileName(std::int64_t kind) {
  switch (kind) {
    case kHillsPcx:
      return "hills.pcx 3000x3000 depth";
    case kHillsPng:
      return "hills.png 3000x3000 grey depth";
    case kStereoPcx:
      return "stereogram.pcx 3000x3000 pattern";
    case kCliPng:
      return "depth.png 3000x3000 of bench_cli";
    case kRelief16Png:
      return "depth16.png 3000x3000 16-bit of the relief's bench_cli, read as 16-bit depth";
    default:
      return "noise.pcx 128x128 pattern";
  }
}

// Args: file kind. Bytes processed: the decoded bytes.
void BM_Decode(benchmark::State& state) {
  const Bytes& file = FileOf(state.range(0));
  const codecs::Use use = state.range(0) == kHillsPcx || state.range(0) == kHillsPng ||
                                  state.range(0) == kCliPng || state.range(0) == kRelief16Png
                              ? codecs::Use::kDepth
                              : codecs::Use::kPattern;
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    platform::MemorySource source(file);
    std::string problem;
    auto decoder = codecs::OpenImage(source, use, problem);
    if (!decoder) {
      state.SkipWithError(problem.c_str());
      return;
    }
    const codecs::PictureInfo& info = decoder->Info();
    Bytes row(info.width);
    std::vector<std::uint16_t> row16(info.width);
    const bool wide = state.range(0) == kRelief16Png;
    for (std::uint32_t y = 0; y < info.height; ++y) {
      if (!(wide ? decoder->ReadDepthRow(row16.data()) : decoder->ReadRow(row.data()))) {
        state.SkipWithError(decoder->Problem().c_str());
        return;
      }
    }
    benchmark::DoNotOptimize(row.data());
    benchmark::DoNotOptimize(row16.data());
    pixels = std::uint64_t{info.width} * info.height;
  }
  state.SetLabel(FileName(state.range(0)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Decode)
    ->Arg(kHillsPcx)
    ->Arg(kStereoPcx)
    ->Arg(kNoisePcx)
    ->Arg(kHillsPng)
    ->Arg(kCliPng)
    ->Arg(kRelief16Png)
    ->Unit(benchmark::kMillisecond);

// The libraries alone on bench_cli's depth image, their raw rows and no more: libpng row by
// row (arg 1: its CRC checks off), and libspng row by row.
void BM_DecodeLibpng(benchmark::State& state) {
  const Bytes& file = TheInputs().cliPng;
  struct Reader {
    const Bytes* file;
    std::size_t at;
  };
  for (auto _ : state) {
    Reader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, size_t count) {
      auto* r = static_cast<Reader*>(png_get_io_ptr(p));
      std::memcpy(data, r->file->data() + r->at, count);
      r->at += count;
    });
    if (state.range(0) == 1) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    png_read_update_info(png, info);
    Bytes row(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
      png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    benchmark::DoNotOptimize(row.data());
    png_destroy_read_struct(&png, &info, nullptr);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3000 * 3000));
}
BENCHMARK(BM_DecodeLibpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef ORBEL_HAVE_SPNG
void BM_DecodeLibspng(benchmark::State& state) {
  const Bytes& file = TheInputs().cliPng;
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
    Bytes row(3000);
    int result = 0;
    do {
      result = spng_decode_row(ctx, row.data(), row.size());
    } while (result == 0);
    if (result != SPNG_EOI) state.SkipWithError(spng_strerror(result));
    benchmark::DoNotOptimize(row.data());
    spng_ctx_free(ctx);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3000 * 3000));
}
BENCHMARK(BM_DecodeLibspng)->Unit(benchmark::kMillisecond);
#endif

// The floor of reading: the file's bytes taken through a 64 KiB buffer, the decoded rows
// copied out.
void BM_DecodeFloor(benchmark::State& state) {
  const Bytes& file = FileOf(state.range(0));
  const Inputs& in = TheInputs();
  const bool small = state.range(0) == kNoisePcx;
  const Bytes& pixels = state.range(0) == kStereoPcx ? in.stereo : small ? in.noise : in.hills;
  const std::uint32_t width = small ? Inputs::kPattern : Inputs::kSize;
  const std::size_t height = pixels.size() / width;
  Bytes buffer(65536), row(width);
  for (auto _ : state) {
    for (std::size_t at = 0; at < file.size(); at += buffer.size()) {
      std::memcpy(buffer.data(), file.data() + at, std::min(buffer.size(), file.size() - at));
      benchmark::ClobberMemory();
    }
    for (std::size_t y = 0; y < height; ++y) {
      std::memcpy(row.data(), pixels.data() + y * width, width);
      benchmark::ClobberMemory();
    }
  }
  state.SetLabel(FileName(state.range(0)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_DecodeFloor)
    ->Arg(kHillsPcx)
    ->Arg(kStereoPcx)
    ->Arg(kNoisePcx)
    ->Arg(kHillsPng)
    ->Unit(benchmark::kMillisecond);

// --- writing ---

codecs::OutputImage OutputOf(std::uint32_t width, std::uint32_t height, bool rgb) {
  codecs::OutputImage image;
  image.width = width;
  image.height = height;
  image.kind = rgb ? codecs::PixelKind::kRgb : codecs::PixelKind::kIndexed;
  for (std::size_t k = 0; k < 256; ++k)
    image.palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * 3),
                        static_cast<std::uint8_t>(255 - k)};
  return image;
}

// A 3000x3000 stereogram of a 256-colour noise pattern, its rows as indices or RGB, through
// an encoder made by `create`; items: pixels.
template <typename Create>
void PngWrite(benchmark::State& state, bool rgb, const Create& create) {
  constexpr std::uint32_t kW = 3000, kH = 3000;
  const Bytes& picture = TheInputs().stereo;
  const codecs::OutputImage image = OutputOf(kW, kH, rgb);
  std::vector<std::uint8_t> rgbRow(3 * kW);
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    auto encoder = create(sink, image);
    for (std::uint32_t y = 0; y < kH; ++y) {
      const std::uint8_t* row = picture.data() + std::size_t{y} * kW;
      if (rgb) {
        for (std::uint32_t x = 0; x < kW; ++x) {
          const codecs::Rgb8 c = image.palette[row[x]];
          rgbRow[3 * x] = c.R;
          rgbRow[3 * x + 1] = c.G;
          rgbRow[3 * x + 2] = c.B;
        }
        row = rgbRow.data();
      }
      encoder->WriteRow(row);
    }
    encoder->Finish();
    bytes = sink.bytes;
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kW * kH));
}

// Through libpng. Args: zlib level, libpng filter flags, 1 for RGB.
void BM_PngWrite(benchmark::State& state) {
  PngWrite(state, state.range(2) != 0,
           [&](platform::ByteSink& sink, const codecs::OutputImage& image) {
             return codecs::detail::CreatePngWith(sink, image, static_cast<int>(state.range(0)),
                                                  static_cast<int>(state.range(1)));
           });
}
BENCHMARK(BM_PngWrite)
    ->ArgsProduct({{1, 3, 6}, {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Our own writer, in groups of rows on one thread (the command line spreads the groups
// over its builders). Arg: 1 for RGB.
void BM_PngWriteGrouped(benchmark::State& state) {
  PngWrite(state, state.range(0) != 0,
           [](platform::ByteSink& sink, const codecs::OutputImage& image) {
             return codecs::detail::CreatePng(sink, image);
           });
}
BENCHMARK(BM_PngWriteGrouped)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stereogram written whole in a format, rows coded on this thread.
void WriteStereogram(benchmark::State& state, codecs::OutputFormat format) {
  constexpr std::uint32_t kW = 3000, kH = 3000;
  const Bytes& picture = TheInputs().stereo;
  const codecs::OutputImage image = OutputOf(kW, kH, false);
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    auto encoder = codecs::CreateEncoder(format, sink, image);
    for (std::uint32_t y = 0; y < kH; ++y) encoder->WriteRow(picture.data() + std::size_t{y} * kW);
    encoder->Finish();
    bytes = sink.bytes;
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kW * kH));
}

// The same picture as PCX, for PNG beside PCX.
void BM_PcxWrite(benchmark::State& state) {
  WriteStereogram(state, codecs::OutputFormat::kPcx);
}
BENCHMARK(BM_PcxWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// And as JPEG: the indices through the palette, quality 95, every colour sample kept.
void BM_JpegWrite(benchmark::State& state) {
  WriteStereogram(state, codecs::OutputFormat::kJpeg);
}
BENCHMARK(BM_JpegWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
