#include "engine/pcx_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "codecs/pcx.h"

namespace engine {

namespace {

namespace pcx = codecs::pcx;
using platform::operator""_cp;

// A 16-bit field of the engine as the codec's words take it: its low 16 bits.
std::uint32_t Bits16(std::int16_t value) {
  return static_cast<std::uint16_t>(value);
}

}  // namespace

platform::PString PcxOutputPath(const Settings& settings) {
  return "ORBEL\\"_cp + settings.OutputName.view() + ".PCX";
}

int ProgressPercent(std::uint16_t row, std::int16_t height) {
  const long double p = static_cast<long double>(row) * 100.0L / static_cast<long double>(height);
  const long double f = std::floor(p);
  const long double rest = p - f;
  long double r = f;
  if (rest > 0.5L || (rest == 0.5L && std::fmod(f, 2.0L) != 0)) r = f + 1;
  return static_cast<int>(r);
}

int WritePcxHeader(Engine& e) {
  return WritePcxHeaderTo(e, PcxOutputPath(e.settings));
}

int WritePcxHeaderTo(Engine& e, const platform::PString& path) {
  const std::uint32_t width = Bits16(e.DepthInfo.Width);
  const pcx::Header header = pcx::HeaderBytes(
      pcx::StereogramHeader(width, Bits16(e.DepthInfo.Height), e.PatternPalette.data(), 1));
  // From here on the run works with rows of the even width.
  e.DepthInfo.Width = static_cast<std::int16_t>(pcx::EvenWidth(width));
  e.RowsWritten = 0;
  const int r = e.PcxOutput.Create(e.machine.files, path);
  if (r != 0) return r;
  e.machine.files.GuardIncomplete(path);
  e.PcxOutput.Put(header);
  return 0;
}

int WritePcxRow(Engine& e) {
  // A width of 0 or below encodes nothing; the checks keep it within the line.
  const int width = std::clamp<int>(e.DepthInfo.Width, 0, LineCapacity);
  std::array<std::uint8_t, pcx::EncodedCapacity(LineCapacity)> coded;
  const std::size_t n =
      pcx::EncodeRow(e.OutputLine.data(), static_cast<std::size_t>(width), coded.data());
  e.PcxOutput.Put(std::span<const std::uint8_t>(coded.data(), n));
  ++e.RowsWritten;

  const int percent = ProgressPercent(e.CurrentRow, e.DepthInfo.Height);
  char digits[4];
  int len = 0;
  if (percent >= 100) digits[len++] = static_cast<char>('0' + percent / 100);
  if (percent >= 10) digits[len++] = static_cast<char>('0' + percent / 10 % 10);
  digits[len++] = static_cast<char>('0' + percent % 10);
  e.text.WriteAt(25, 14, std::string_view(digits, static_cast<std::size_t>(len)), 7);

  return e.PcxOutput.Error();
}

int WritePcxTrailer(Engine& e) {
  OutputFile& out = e.PcxOutput;
  e.settings.OverwriteConfirmed = false;
  if (!out.IsOpen()) {
    e.machine.files.GuardIncomplete("");
    return out.Error();
  }
  out.Put(pcx::TrailerBytes(e.PatternPalette.data()));
  // After an abort the header is made to state the rows that are actually there.
  int r = 0;
  if (e.RowsWritten != static_cast<std::uint16_t>(e.DepthInfo.Height)) {
    const std::uint32_t rows = e.RowsWritten;
    const std::array<std::uint8_t, 2> ymax = pcx::WordBytes(rows - 1), vres = pcx::WordBytes(rows);
    r = out.Patch(pcx::kYmaxAt, ymax.data(), ymax.size());
    if (r == 0) r = out.Patch(pcx::kVerticalSizeAt, vres.data(), vres.size());
  }
  const int closed = out.Close();
  if (r == 0) r = closed;
  if (r != 0) out.Discard();
  e.machine.files.GuardIncomplete("");
  return r;
}

}  // namespace engine
