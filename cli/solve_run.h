// The command line's reading of a stereogram back into a depth map: the picture's rows read
// in order (twice from a file where the separations are to be found, once from a pipe),
// solved on all the cores given, and the depth rows written in order.
#pragma once

#include <optional>
#include <string>

#include "codecs/image.h"
#include "core/solve.h"

namespace cli {

struct SolveRequest {
  std::string input, output;  // "-": standard input, standard output
  codecs::OutputFormat format = codecs::OutputFormat::kPng;
  std::optional<core::SolveRange> separations;  // nullopt: found from the picture
  bool fill = false;                            // unknown pixels take the nearest known
  bool verbose = false;                         // the range and the share matched on stderr
};

// The exit code: 0 done, 1 the input refused or the output failed (said on stderr).
int SolveStereogram(const SolveRequest& request, unsigned threads);

}  // namespace cli
