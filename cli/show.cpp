/*
 * Shows the picture on the monitor after its rows have gone to the output, or to none. Tap puts a
 * ShowingEncoder in front of the output's encoder, and the rows that pass it also reach a
 * Downscaler. Where groups are coded, a TapCoder packs the reduced rows in front of the coded
 * bytes, and TapCoding::WriteCoded takes the two apart again. Prepare comes before Tap, which
 * needs the monitor's room, and Show comes after the last row.
 */
#include "cli/show.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "cli/run_files.h"
#include "platform/i18n.h"

namespace cli {

namespace {

std::string NoMonitor(const std::string& reason) {
  return platform::TrUtf8("--show: kein Monitor für das Bild (%s)", reason);
}
std::string ShrunkNotice(std::uint32_t width, std::uint32_t height, const Downscaler& s) {
  return platform::TrUtf8(
      "das Bild (%s) wird verkleinert 1:%s gezeigt (%s)",
      {Size(width, height), std::to_string(s.Factor()), Size(s.Width(), s.Height())});
}
std::string Caption(std::uint32_t width, std::uint32_t height, const Downscaler& s) {
  if (s.Factor() == 1)
    return platform::TrUtf8("ORBEL-3D  %s  -  Esc oder q schließt", Size(width, height));
  return platform::TrUtf8("ORBEL-3D  %s, verkleinert 1:%s  -  Esc oder q schließt",
                          {Size(width, height), std::to_string(s.Factor())});
}
constexpr const char* kNotShown = platform::TrNoop("das Bild ist nicht entstanden");

// A group as the coder hands it on, in words of 32 bits: the number of its rows, each
// row's sums across, then the output's coding. The sums are made on the building
// threads; only adding them up is left to the writing.
class TapCoder final : public codecs::RowCoder {
 public:
  TapCoder(std::unique_ptr<codecs::RowCoder> inner, const Downscaler& shrink, std::uint32_t rows,
           std::size_t coded)
      : inner_(std::move(inner)), shrink_(shrink), rowWords_(std::size_t{shrink.Width()} * 3) {
    // Room for a whole group, the coding rounded up to full words, so that filling it need not
    // move the buffer. A shrunk width of 100 and 16 rows give 1 + 16 * 300 = 4801 words, and 10
    // coded bytes take 3 more.
    words_.reserve(1 + rows * rowWords_ + (coded + 3) / 4);
    words_.assign(1, 0);
  }
  void Add(const std::uint8_t* row) override {
    // The span given by Close points into words_, so the old group stays until the first row of
    // the next one, which starts again with a row count of 0.
    if (closed_) words_.assign(1, 0);
    closed_ = false;
    // Kept as an offset, since the resize may move the buffer; the address is taken only
    // afterwards.
    const std::size_t at = words_.size();
    words_.resize(at + rowWords_);
    shrink_.ReduceRow(row, words_.data() + at);
    ++words_[0];
    if (inner_) inner_->Add(row);
  }
  std::span<const std::uint8_t> Close() override {
    // The inner coding is closed first because its length decides how far words_ grows. It starts
    // at the old end, and the padding of the last word is left out of the span returned: 10 coded
    // bytes add 3 words but count as 10.
    const std::span<const std::uint8_t> coded =
        inner_ ? inner_->Close() : std::span<const std::uint8_t>();
    const std::size_t bytes = words_.size() * 4;
    words_.resize(words_.size() + (coded.size() + 3) / 4);
    if (!coded.empty())
      std::memcpy(reinterpret_cast<std::uint8_t*>(words_.data()) + bytes, coded.data(),
                  coded.size());
    closed_ = true;
    return {reinterpret_cast<const std::uint8_t*>(words_.data()), bytes + coded.size()};
  }

 private:
  std::unique_ptr<codecs::RowCoder> inner_;
  // Shared by the coders of the building threads, so it is const here; AddReduced is left to
  // WriteCoded.
  const Downscaler& shrink_;
  std::size_t rowWords_;
  std::vector<std::uint32_t> words_;
  bool closed_ = false;
};

}  // namespace

class ShowingEncoder::TapCoding final : public codecs::ParallelCoding {
 public:
  TapCoding(codecs::ParallelCoding* inner, Downscaler& shrink)
      : inner_(inner), shrink_(shrink), rowWords_(std::size_t{shrink.Width()} * 3) {}
  // Without an output any grouping will do.
  std::uint32_t GroupRows() const override { return inner_ ? inner_->GroupRows() : 1; }
  // In bytes, the layout a TapCoder makes: the count, the sums, then the inner coding. It has to
  // change together with Close and WriteCoded.
  std::size_t CodedCapacity(std::uint32_t rows) const override {
    return 4 * (1 + rows * rowWords_) + (inner_ ? inner_->CodedCapacity(rows) : 0);
  }
  std::unique_ptr<codecs::RowCoder> MakeCoder(std::uint32_t rows) const override {
    return std::make_unique<TapCoder>(inner_ ? inner_->MakeCoder(rows) : nullptr, shrink_, rows,
                                      inner_ ? inner_->CodedCapacity(rows) : 0);
  }
  // AddReduced is given no row number, so the groups must come in the picture's order. With 16
  // rows of 300 words the output's own bytes start at 4 * 4801 = 19204, and they are passed on
  // unchanged.
  bool WriteCoded(std::span<const std::uint8_t> group) override {
    // The words a TapCoder made.
    const auto* words = reinterpret_cast<const std::uint32_t*>(group.data());
    const std::uint32_t rows = words[0];
    for (std::uint32_t r = 0; r < rows; ++r) shrink_.AddReduced(words + 1 + r * rowWords_);
    return inner_ == nullptr || inner_->WriteCoded(group.subspan(4 * (1 + rows * rowWords_)));
  }

 private:
  codecs::ParallelCoding* inner_;
  Downscaler& shrink_;
  std::size_t rowWords_;
};

ShowingEncoder::ShowingEncoder(codecs::ImageEncoder* output, Downscaler& shrink)
    : output_(output), shrink_(shrink) {
  // An output whose rows go through WriteRow only keeps them there.
  if (output_ == nullptr || output_->Coding() != nullptr)
    coding_ = std::make_unique<TapCoding>(output_ ? output_->Coding() : nullptr, shrink_);
}

ShowingEncoder::~ShowingEncoder() = default;

// Null only for an output that has no coding itself; its rows then come through WriteRow. A row
// must take one of the two ways, or the Downscaler would count it twice.
codecs::ParallelCoding* ShowingEncoder::Coding() {
  return coding_.get();
}

bool ShowingEncoder::WriteRow(const std::uint8_t* row) {
  shrink_.AddRow(row);
  return output_ == nullptr || output_->WriteRow(row);
}

bool ShowingEncoder::Finish() {
  return output_ == nullptr || output_->Finish();
}

bool MonitorShow::Prepare(std::string& message) {
  std::string reason;
  if (screen_.Prepare(width_, height_, reason)) return true;
  message = NoMonitor(reason);
  return false;
}

codecs::ImageEncoder& MonitorShow::Tap(codecs::ImageEncoder* output,
                                       const codecs::OutputImage& image,
                                       std::uint32_t storedWidth) {
  sourceWidth_ = storedWidth;
  sourceHeight_ = image.height;
  // Made before the encoder, which keeps a reference to it. Both belong to this object, so the
  // encoder returned must not be used after it is gone.
  shrink_.emplace(storedWidth, image.height, image.kind, image.palette,
                  static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
  encoder_.emplace(output, *shrink_);
  return *encoder_;
}

bool MonitorShow::Show(std::string& message) {
  // Without a Downscaler Tap was never reached, and there are no rows to show.
  if (!shrink_) {
    message = NoMonitor(platform::TrUtf8(kNotShown));
    return false;
  }
  if (shrink_->Factor() > 1) {
    Error(ShrunkNotice(sourceWidth_, sourceHeight_, *shrink_));
    std::fflush(stderr);
  }
  std::string reason;
  if (screen_.Show(shrink_->Rgb().data(), static_cast<int>(shrink_->Width()),
                   static_cast<int>(shrink_->Height()),
                   Caption(sourceWidth_, sourceHeight_, *shrink_), reason))
    return true;
  message = NoMonitor(reason);
  return false;
}

}  // namespace cli
