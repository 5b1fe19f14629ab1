// The command line's run: depth rows read in order, stereogram rows built and coded on all
// the cores given, and written in order to the encoder.
#pragma once

#include <cstdint>
#include <functional>

#include "codecs/image.h"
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

}  // namespace cli
