// The command line's run: depth rows read in order, stereogram rows built and coded on all
// the cores given, and written in order to the encoder.
#pragma once

#include <cstdint>
#include <functional>

#include "codecs/image.h"
#include "core/relief.h"
#include "core/sources.h"
#include "core/stereogram.h"

namespace cli {

enum class StereogramResult { kDone, kDepthFailed, kWriteFailed };

// Writes OutputHeight rows of storedWidth pixels (at most the depth width) to the
// encoder, whose header is written. Progress is told the rows done as they are written.
// The far separation must be below 65536.
StereogramResult MakeStereogram(core::DepthSource& depth, const core::PatternSource& pattern,
                                const core::StereogramOptions& options, std::uint32_t storedWidth,
                                unsigned threads, codecs::ImageEncoder& encoder,
                                const std::function<void(std::uint64_t done)>& progress);

struct ReliefRunOptions {
  bool invert = false;  // depth 65535 - d
  bool guides = false;  // kGuideRows rows above the picture, marks one far separation apart
};

// What a relief run's rows did, over the whole picture.
struct ReliefFigures {
  core::ReliefRowStats rows;
  std::uint64_t distinctSeparations = 0;
};

// The same with the relief method: 16-bit depth rows, RGB rows out (the encoder's image is
// truecolour, relief.Width() wide). figures, if not null, gets what the rows did (counting
// the separations costs a little).
StereogramResult MakeRelief(core::DepthSource& depth, const core::Relief& relief,
                            const ReliefRunOptions& options, std::uint32_t storedWidth,
                            unsigned threads, codecs::ImageEncoder& encoder,
                            const std::function<void(std::uint64_t done)>& progress,
                            ReliefFigures* figures = nullptr);

}  // namespace cli
