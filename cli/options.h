// The command line's options, read by getopt_long's rules: --opt=value and --opt value,
// unambiguous abbreviations, "--" ending the options, -h and -V winning wherever they stand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "codecs/image.h"
#include "core/views.h"

namespace cli {

// The method and the resolution the relief is seen at (its separations are Options'
// separations).
struct ReliefOptions {
  bool classic = false;  // the menu program's method instead
  std::optional<double> dpi;
  std::optional<double> eyeCentimetres;
};

struct Options {
  std::string depth, pattern, output, text;
  bool randomDots = false, invert = false, guides = false, quiet = false;
  bool show = false;  // the picture on the monitor; the output is then optional
  std::uint32_t textWidth = 640, textHeight = 480;
  std::uint32_t patternWidth = 128, colours = 16, seed = 1, magnify = 1;
  long double depthFactor = 0.25L;
  // From --format, else from the output name's extension; standard output is PCX.
  codecs::OutputFormat format = codecs::OutputFormat::kPcx;
  std::string initDir;  // with Request::kInit; empty for the current folder
  std::string solve;    // with Request::kSolve: the stereogram read back
  core::ViewKind view = core::ViewKind::kAnaglyph;  // with Request::kView
  // --separations NEAR,FAR: 0 < near < far <= 65535, real numbers (the relief's too).
  std::optional<std::pair<double, double>> separations;
  bool fill = false, resize = false, verbose = false;
  ReliefOptions relief;
};

enum class Request { kGenerate, kSolve, kView, kInit, kHelp, kVersion, kBadUsage };

struct ParsedCommandLine {
  Request request = Request::kBadUsage;
  Options options;
  std::string problem;  // with kBadUsage: what is wrong, naming the option
};

// Reads argv (whose order getopt_long may change).
ParsedCommandLine ParseCommandLine(int argc, char** argv);

// The nearest option to a mistyped one, or empty when none is near.
std::string NearestOption(const std::string& given);

}  // namespace cli
