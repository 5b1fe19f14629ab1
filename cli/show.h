// --show: the monitor asked for its room before the run, the rows shrunk to fit it as they
// pass on to the output (or to none), and the picture shown after the run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/downscale.h"
#include "codecs/image.h"
#include "platform/terminal/picture_screen.h"

namespace cli {

// The rows on their way to `output` (none: nowhere), each handed in order to `shrink` as
// well, reduced across on the building threads where the output codes there too (or
// there is none). The output's own coding is kept, and so are its bytes.
class ShowingEncoder final : public codecs::ImageEncoder {
 public:
  ShowingEncoder(codecs::ImageEncoder* output, Downscaler& shrink);
  ~ShowingEncoder() override;
  bool WriteRow(const std::uint8_t* row) override;
  bool Finish() override;
  codecs::ParallelCoding* Coding() override;

 private:
  class TapCoding;
  codecs::ImageEncoder* output_;
  Downscaler& shrink_;
  std::unique_ptr<TapCoding> coding_;
};

class MonitorShow {
 public:
  // Asks the monitor for its room; false with the message where none can show a picture.
  bool Prepare(std::string& message);
  // What the run writes to: the output's encoder (null without an output) with the rows,
  // `storedWidth` pixels each, shrunk on the side.
  codecs::ImageEncoder& Tap(codecs::ImageEncoder* output, const codecs::OutputImage& image,
                            std::uint32_t storedWidth);
  // Tells the factor where the picture is shrunk, and shows it until it is closed; false
  // with the message.
  bool Show(std::string& message);

 private:
  platform::terminal::PictureScreen screen_;
  int width_ = 0, height_ = 0;
  std::uint32_t sourceWidth_ = 0, sourceHeight_ = 0;
  std::optional<Downscaler> shrink_;
  std::optional<ShowingEncoder> encoder_;
};

}  // namespace cli
