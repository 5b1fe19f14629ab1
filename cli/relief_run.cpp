/*
 * Connects the options to the relief method: it checks the geometry options, works out the near
 * and far separations, builds the relief from a pattern or from random dots, and writes warnings
 * and figures through Error. ParseCommandLine uses ParsePositive and CheckReliefOptions while
 * reading the command line; the other functions work with planes, which come from PlanesFor or
 * ClassicPlanes. Warnings only inform and stop nothing.
 */
#include "cli/relief_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "cli/relief_messages.h"
#include "cli/run_files.h"
#include "core/line_synthesis.h"

namespace cli {

namespace {

// Digits with at most one point between or around them; nothing else.
std::optional<double> ParseReal(std::string_view text) {
  // from_chars would also accept a minus sign, an exponent, "inf" or "nan", so the characters are
  // checked first.
  const bool digitsAndPoint =
      !text.empty() && text.size() <= 32 &&
      std::all_of(text.begin(), text.end(),
                  [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
      std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
  if (!digitsAndPoint) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

// Takes a decimal comma as well: "6,3" gives 6.3, while "1,000.5" ends up with two points and is
// refused. Zero is refused, high itself is allowed.
std::optional<double> ParsePositive(std::string_view text, double high) {
  std::string plain(text);
  std::replace(plain.begin(), plain.end(), ',', '.');
  const std::optional<double> value = ParseReal(plain);
  if (!value || !(*value > 0) || *value > high) return std::nullopt;
  return value;
}

// Returns the first conflict, or an empty text when there is none.
std::string CheckReliefOptions(const Options& options, bool depthFactorGiven) {
  const ReliefOptions& o = options.relief;
  if (o.classic && (options.separations || o.dpi || o.eyeCentimetres))
    return platform::TrUtf8(text::kNotWithClassic);
  if (options.separations && depthFactorGiven) return platform::TrUtf8(text::kSeparationsAndFactor);
  if (o.eyeCentimetres && !o.dpi) return platform::TrUtf8(text::kEyeWithoutDpi);
  return {};
}

// Given separations are used as they are. Otherwise the far one is patternFar and the factor sets
// the near one: 128 with 0.25 gives 0.75 * 128 = 96.
core::ReliefPlanes PlanesFor(const Options& o, std::uint64_t patternFar, long double depthFactor) {
  if (o.separations) return {o.separations->first, o.separations->second};
  const auto far = static_cast<double>(patternFar);
  return {static_cast<double>((1.0L - depthFactor) * far), far};
}

core::ReliefPlanes ClassicPlanes(std::uint64_t patternFar, long double depthFactor) {
  const auto far = static_cast<std::int32_t>(patternFar);
  // The near separation is kept at 1 pixel or more.
  return {static_cast<double>(std::max(1, core::Separation(far, 255, depthFactor))),
          static_cast<double>(far)};
}

// Reads rows 0 to rows - 1 of the pattern into one block of three bytes a pixel, so that the
// relief gets RGB whichever kind the pattern is.
std::optional<core::Relief> ReliefOfPattern(core::ReliefPlanes planes, std::uint32_t width,
                                            const core::PatternSource& pattern,
                                            std::uint32_t rows) {
  const std::uint32_t pw = pattern.Width();
  const bool rgb = pattern.Kind() == codecs::PixelKind::kRgb;
  std::vector<std::uint8_t> texture(std::size_t{pw} * rows * 3);
  // One row of indices, reused for each row; RGB patterns are read straight into the texture.
  std::vector<std::uint8_t> indices(rgb ? 0 : pw);
  const codecs::Palette& palette = pattern.Colours();
  for (std::uint32_t k = 0; k < rows; ++k) {
    std::uint8_t* row = texture.data() + std::size_t{k} * pw * 3;
    if (rgb) {
      pattern.Row(k, row);
      continue;
    }
    pattern.Row(k, indices.data());
    IndexedToRgb(palette, indices.data(), pw, row);
  }
  return core::Relief::WithTexture(planes, static_cast<int>(width),
                                   {texture, static_cast<int>(pw), static_cast<int>(rows)});
}

std::optional<core::Relief> ReliefOfDots(core::ReliefPlanes planes, std::uint32_t width,
                                         const core::RandomDots& dots, std::uint32_t seed) {
  return core::Relief::WithDots(planes, static_cast<int>(width),
                                {seed, dots.ColourCount(), dots.Colours()});
}

void WarnAboutPlanes(const ReliefOptions& o, core::ReliefPlanes planes) {
  if (o.dpi) {
    // Centimetres to inches to pixels, with 6.3 cm when none are given: at 96 dpi 6.3 / 2.54 * 96
    // is about 238.11 pixels.
    const double eyes = o.eyeCentimetres.value_or(6.3) / 2.54 * *o.dpi;
    if (planes.farSeparation > eyes)
      Error(platform::TrUtf8(text::kBeyondTheEyes,
                             {Decimal(planes.farSeparation), Decimal(eyes), Decimal(*o.dpi)}));
  }
  // Exactly double already warns, as with 64 and 128.
  if (planes.farSeparation >= 2 * planes.nearSeparation)
    Error(platform::TrUtf8(text::kDoubleFusion,
                           {Decimal(planes.farSeparation), Decimal(planes.nearSeparation)}));
}

// Null figures stand for the classic method, which has no counts to report.
void ReportRun(core::ReliefPlanes planes, const ReliefFigures* figures, double seconds) {
  Error(platform::TrUtf8(figures != nullptr ? text::kMethodRelief : text::kMethodClassic));
  Error(platform::TrUtf8(text::kSeparations,
                         {Decimal(planes.nearSeparation), Decimal(planes.farSeparation)}));
  if (figures != nullptr) {
    Error(platform::TrUtf8(text::kDistinctSeparations,
                           {std::to_string(figures->distinctSeparations)}));
    Error(platform::TrUtf8(text::kHiddenRemoved, {std::to_string(figures->rows.hiddenRemoved)}));
    Error(platform::TrUtf8(text::kFreePixels, {std::to_string(figures->rows.freePixels)}));
  }
  Error(platform::TrUtf8(text::kTime, {Decimal(seconds)}));
}

std::string Decimal(double value) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  // A failed conversion yields an empty text.
  std::string s(buffer, ec == std::errc{} ? end : buffer);
  // Cuts only behind a point: "96.000" becomes "96" and "6.300" becomes "6.3". The test also keeps
  // back() away from an empty text.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace cli
