// The command line's stereo views: a photo and its depth map read row by row in step, the
// eyes' views built on all the cores given, and the anaglyph or the pair written in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codecs/image.h"
#include "core/views.h"

namespace cli {

struct ViewRequest {
  std::string depth, photo, output;  // "-": standard input (one of the two), standard output
  codecs::OutputFormat format = codecs::OutputFormat::kPng;
  core::ViewKind kind = core::ViewKind::kAnaglyph;
  // The near plane's shift between the eyes in pixels; nullopt: from the depth factor.
  std::optional<double> nearDisparity;
  long double depthFactor = 0.25L;
  bool resize = false;  // the depth map scaled to the photo's size
};

// The near plane's disparity for a depth factor: as far as a stereogram's near plane
// moves, with the far separation an eighth of the width.
inline double DisparityOfFactor(long double depthFactor, std::uint32_t width) {
  return static_cast<double>(depthFactor) * width / 8.0;
}

// The exit code: 0 done, 1 an input refused or the output failed (said on stderr).
int MakeViews(const ViewRequest& request, unsigned threads);

}  // namespace cli
