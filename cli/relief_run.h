// The command line's relief pictures: the options of the method and its geometry, the
// relief made from the pattern, its warnings and its report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "cli/stereogram_run.h"
#include "core/random_dots.h"
#include "core/relief.h"
#include "core/sources.h"

namespace cli {

// A real number with a point (or a comma), above 0 and at most high.
std::optional<double> ParsePositive(std::string_view text, double high);
// Why the relief options do not fit together with the rest, or empty.
std::string CheckReliefOptions(const Options& options, bool depthFactorGiven);

// The separations given, else FAR = the pattern width after magnification and NEAR = (1 -
// depth factor) * FAR.
core::ReliefPlanes PlanesFor(const Options& options, std::uint64_t patternFar,
                             long double depthFactor);

// The whole separations of the classic method (its nearest at grey 255), to report.
core::ReliefPlanes ClassicPlanes(std::uint64_t patternFar, long double depthFactor);

// The pattern's first `rows` rows (all it has) as a texture, or random dots.
std::optional<core::Relief> ReliefOfPattern(core::ReliefPlanes planes, std::uint32_t width,
                                            const core::PatternSource& pattern, std::uint32_t rows);
std::optional<core::Relief> ReliefOfDots(core::ReliefPlanes planes, std::uint32_t width,
                                         const core::RandomDots& dots, std::uint32_t seed);

// The warnings about the geometry, on standard error.
void WarnAboutPlanes(const ReliefOptions& options, core::ReliefPlanes planes);
// --verbose, on standard error: the method, the separations, what the rows did (null for a
// classic run) and the time.
void ReportRun(core::ReliefPlanes planes, const ReliefFigures* figures, double seconds);

// A number as the messages show it: up to three decimals, a point, no trailing zeros.
std::string Decimal(double value);

}  // namespace cli
