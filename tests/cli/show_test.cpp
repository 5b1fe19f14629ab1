// The rows on their way to the monitor: with the output's own coding on many threads, the
// file's bytes are those of a run without --show, and the picture for the monitor is the
// written picture shrunk; without an output the same picture comes.
#include "cli/show.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cli/stereogram_run.h"
#include "core/random_dots.h"
#include "platform/byte_stream.h"

namespace {

using codecs::OutputFormat;
using codecs::PixelKind;

// Noise from a fixed seed: two sources of the same size deliver the same rows. Reading advances
// the generator, so each run needs a source of its own.
class NoiseDepth final : public core::DepthSource {
 public:
  NoiseDepth(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
  std::uint32_t Width() const override { return width_; }
  std::uint32_t Height() const override { return height_; }
  bool ReadRow(std::uint8_t* grey) override {
    for (std::uint32_t x = 0; x < width_; ++x) grey[x] = static_cast<std::uint8_t>(random_() >> 5);
    return true;
  }

 private:
  std::uint32_t width_, height_;
  std::mt19937 random_{5};
};

// A pattern computed from x and k alone, without stored rows. The casts wrap the sums at 256, so
// any k is valid, and Row changes nothing in the object.
class PhotoPattern final : public core::PatternSource {
 public:
  std::uint32_t Width() const override { return 61; }
  PixelKind Kind() const override { return PixelKind::kRgb; }
  const codecs::Palette& Colours() const override { return palette_; }
  void Row(std::uint32_t k, std::uint8_t* out) const override {
    for (std::uint32_t x = 0; x < Width(); ++x) {
      out[3 * x] = static_cast<std::uint8_t>(x * 4 + k);
      out[3 * x + 1] = static_cast<std::uint8_t>(k * 9);
      out[3 * x + 2] = static_cast<std::uint8_t>(x ^ k);
    }
  }

 private:
  codecs::Palette palette_{};
};

struct Case {
  OutputFormat format;
  bool photo;  // an RGB pattern, else random dots with a palette
};

class Tapped : public ::testing::TestWithParam<Case> {};

// Makes the same picture three times: straight into an encoder, through the tap, and through a tap
// without an encoder. The first gives the bytes to compare with, and its file, decoded again, the
// expected small picture.
TEST_P(Tapped, TheFileIsTheSameAndTheMonitorGetsItShrunk) {
  const core::RandomDots dots(3, 256, 90);
  const PhotoPattern photo;
  // Both arms of the conditional need a common type, which two unrelated pattern classes lack;
  // hence the cast to the base.
  const core::PatternSource& pattern =
      GetParam().photo ? static_cast<const core::PatternSource&>(photo) : dots;
  core::StereogramOptions options;
  options.guides = true;
  codecs::OutputImage image;
  image.width = 333;
  // The guide rows stand above the picture, so the image is taller than the 301 rows the depth
  // source delivers.
  image.height = 301 + core::kGuideRows;
  image.kind = pattern.Kind();
  image.palette = pattern.Colours();
  // The width the format stores can differ from the picture's, so the run and each shrinker are
  // given the stored one.
  const std::uint32_t stored = codecs::StoredWidth(GetParam().format, image.width);

  // The depth source is built anew in each call; a shared one would be further along in its noise
  // and give another picture.
  const auto run = [&](codecs::ImageEncoder& encoder) {
    NoiseDepth depth(image.width, 301);
    return cli::MakeStereogram(depth, pattern, options, stored, 4, encoder, [](std::uint64_t) {});
  };
  platform::MemorySink plain;
  {
    const auto encoder = codecs::CreateEncoder(GetParam().format, plain, image);
    ASSERT_EQ(run(*encoder), cli::StereogramResult::kDone);
    ASSERT_TRUE(encoder->Finish());
  }
  platform::MemorySink shown;
  cli::Downscaler shrink(stored, image.height, image.kind, image.palette, 100, 100);
  // A factor of 3 would still need 333 / 3 = 111 columns where 100 are allowed; 4 needs 84.
  ASSERT_EQ(shrink.Factor(), 4u);
  {
    const auto encoder = codecs::CreateEncoder(GetParam().format, shown, image);
    cli::ShowingEncoder tap(encoder.get(), shrink);
    // The tap must offer coding exactly when the encoder behind it does, or the run would take
    // another path than the plain one.
    EXPECT_EQ(tap.Coding() != nullptr, encoder->Coding() != nullptr);
    ASSERT_EQ(run(tap), cli::StereogramResult::kDone);
    ASSERT_TRUE(tap.Finish());
  }
  EXPECT_EQ(shown.bytes, plain.bytes);

  // The written picture, read back and shrunk row by row, is what the monitor got.
  platform::MemorySource source(plain.bytes);
  std::string problem;
  const auto decoder = codecs::OpenImage(source, codecs::Use::kPattern, problem);
  ASSERT_NE(decoder, nullptr) << problem;
  ASSERT_EQ(decoder->Info().width, stored);
  // Kind and palette come from the decoded file, since the rows added below are in its form, not
  // necessarily in that of the image handed to the encoder.
  cli::Downscaler expected(stored, image.height, decoder->Info().kind, decoder->Info().palette, 100,
                           100);
  // Three bytes a pixel hold a row of either kind.
  std::vector<std::uint8_t> row(std::size_t{stored} * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    ASSERT_TRUE(decoder->ReadRow(row.data()));
    expected.AddRow(row.data());
  }
  EXPECT_EQ(shrink.Rgb(), expected.Rgb());

  // Without an output, nothing is written and the monitor gets the same picture.
  cli::Downscaler alone(stored, image.height, image.kind, image.palette, 100, 100);
  // The null encoder stands for a run without an output; the rows still have to reach the
  // shrinker.
  cli::ShowingEncoder nowhere(nullptr, alone);
  ASSERT_EQ(run(nowhere), cli::StereogramResult::kDone);
  ASSERT_TRUE(nowhere.Finish());
  EXPECT_EQ(alone.Rgb(), expected.Rgb());
}

INSTANTIATE_TEST_SUITE_P(Show, Tapped,
                         ::testing::Values(Case{OutputFormat::kPng, false},
                                           Case{OutputFormat::kPng, true},
                                           Case{OutputFormat::kPcx, false},
                                           Case{OutputFormat::kPpm, true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
