#include "cli/show.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>

#include "platform/i18n.h"

namespace cli {

namespace {

// The texts of --show; %1, %2, %3 take the sizes and the factor.
std::string Fill(const char* format, std::initializer_list<std::string> values) {
  std::string out = format;
  char mark = '1';
  for (const std::string& value : values) {
    const std::size_t at = out.find(std::string("%") + mark++);
    if (at != std::string::npos) out.replace(at, 2, value);
  }
  return out;
}
std::string NoMonitor(const std::string& reason) {
  return platform::TrUtf8("--show: kein Monitor für das Bild (%s)", reason);
}
std::string Size(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}
std::string ShrunkNotice(std::uint32_t width, std::uint32_t height, const Downscaler& s) {
  return "orbel3d: " +
         Fill(platform::TrUtf8("das Bild (%1) wird verkleinert 1:%2 gezeigt (%3)"),
              {Size(width, height), std::to_string(s.Factor()), Size(s.Width(), s.Height())}) +
         "\n";
}
std::string Caption(std::uint32_t width, std::uint32_t height, const Downscaler& s) {
  if (s.Factor() == 1)
    return Fill(platform::TrUtf8("ORBEL-3D  %1  -  Esc oder q schließt"), {Size(width, height)});
  return Fill(platform::TrUtf8("ORBEL-3D  %1, verkleinert 1:%2  -  Esc oder q schließt"),
              {Size(width, height), std::to_string(s.Factor())});
}
constexpr const char* kNotShown = platform::TrNoop("das Bild ist nicht entstanden");

// A group's bytes: the number of its rows, the rows themselves, then the output's coding.
constexpr std::size_t kHeader = sizeof(std::uint32_t);

class TapCoder final : public codecs::RowCoder {
 public:
  TapCoder(std::unique_ptr<codecs::RowCoder> inner, std::size_t rowBytes, std::uint32_t rows,
           std::size_t coded)
      : inner_(std::move(inner)), rowBytes_(rowBytes) {
    bytes_.reserve(kHeader + rows * rowBytes + coded);
    bytes_.resize(kHeader);
  }
  void Add(const std::uint8_t* row) override {
    if (closed_) bytes_.resize(kHeader);
    closed_ = false;
    bytes_.insert(bytes_.end(), row, row + rowBytes_);
    inner_->Add(row);
  }
  std::span<const std::uint8_t> Close() override {
    const std::uint32_t rows = static_cast<std::uint32_t>((bytes_.size() - kHeader) / rowBytes_);
    std::memcpy(bytes_.data(), &rows, kHeader);
    const std::span<const std::uint8_t> coded = inner_->Close();
    bytes_.insert(bytes_.end(), coded.begin(), coded.end());
    closed_ = true;
    return bytes_;
  }

 private:
  std::unique_ptr<codecs::RowCoder> inner_;
  std::size_t rowBytes_;
  std::vector<std::uint8_t> bytes_;
  bool closed_ = false;
};

}  // namespace

class ShowingEncoder::TapCoding final : public codecs::ParallelCoding {
 public:
  TapCoding(codecs::ParallelCoding& inner, Downscaler& shrink, std::size_t rowBytes)
      : inner_(inner), shrink_(shrink), rowBytes_(rowBytes) {}
  std::uint32_t GroupRows() const override { return inner_.GroupRows(); }
  std::size_t CodedCapacity(std::uint32_t rows) const override {
    return kHeader + rows * rowBytes_ + inner_.CodedCapacity(rows);
  }
  std::unique_ptr<codecs::RowCoder> MakeCoder(std::uint32_t rows) const override {
    return std::make_unique<TapCoder>(inner_.MakeCoder(rows), rowBytes_, rows,
                                      inner_.CodedCapacity(rows));
  }
  bool WriteCoded(std::span<const std::uint8_t> group) override {
    std::uint32_t rows = 0;
    std::memcpy(&rows, group.data(), kHeader);
    for (std::uint32_t r = 0; r < rows; ++r) shrink_.AddRow(group.data() + kHeader + r * rowBytes_);
    return inner_.WriteCoded(group.subspan(kHeader + rows * rowBytes_));
  }

 private:
  codecs::ParallelCoding& inner_;
  Downscaler& shrink_;
  std::size_t rowBytes_;
};

ShowingEncoder::ShowingEncoder(codecs::ImageEncoder* output, Downscaler& shrink,
                               std::size_t rowBytes)
    : output_(output), shrink_(shrink) {
  if (output_ != nullptr && output_->Coding() != nullptr)
    coding_ = std::make_unique<TapCoding>(*output_->Coding(), shrink_, rowBytes);
}

ShowingEncoder::~ShowingEncoder() = default;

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
  shrink_.emplace(storedWidth, image.height, image.kind, image.palette,
                  static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
  const std::size_t bytes =
      std::size_t{storedWidth} * (image.kind == codecs::PixelKind::kRgb ? 3 : 1);
  encoder_.emplace(output, *shrink_, bytes);
  return *encoder_;
}

bool MonitorShow::Show(std::string& message) {
  if (!shrink_) {
    message = NoMonitor(platform::TrUtf8(kNotShown));
    return false;
  }
  if (shrink_->Factor() > 1) {
    std::fputs(ShrunkNotice(sourceWidth_, sourceHeight_, *shrink_).c_str(), stderr);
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
