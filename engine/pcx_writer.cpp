#include "engine/pcx_writer.h"

#include <cmath>
#include <string_view>

namespace engine {

namespace {

using platform::operator""_cp;

void PutWord(std::array<std::uint8_t, 128>& h, int at, int value) {
  const auto v = static_cast<std::uint16_t>(value);
  h[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v & 0xFF);
  h[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(v >> 8);
}

constexpr std::string_view kSignature = "ORBEL-3D Version 1.0";

}  // namespace

platform::PString PcxOutputPath(const Settings& settings) {
  return "ORBEL\\"_cp + settings.OutputName.view() + ".PCX";
}

std::array<std::uint8_t, 128> PcxHeaderBytes(const Engine& e) {
  const int w = e.DepthInfo.Width;
  const int h = e.DepthInfo.Height;
  const int even = w & ~1;
  std::array<std::uint8_t, 128> b{};
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  PutWord(b, 4, 0);
  PutWord(b, 6, 0);
  PutWord(b, 8, even - 1);
  PutWord(b, 10, h - 1);
  PutWord(b, 12, w);
  PutWord(b, 14, h);
  for (std::size_t k = 0; k < 16; ++k) {
    b[16 + 3 * k] = e.PatternPalette[k].R;
    b[17 + 3 * k] = e.PatternPalette[k].G;
    b[18 + 3 * k] = e.PatternPalette[k].B;
  }
  b[64] = 0;
  b[65] = 1;
  PutWord(b, 66, even);
  PutWord(b, 68, 1);
  for (std::size_t i = 70; i < 128; ++i) b[i] = ' ';
  for (std::size_t i = 0; i < kSignature.size(); ++i)
    b[70 + i] = static_cast<std::uint8_t>(kSignature[i]);
  return b;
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
  const std::array<std::uint8_t, 128> header = PcxHeaderBytes(e);
  // From here on the run works with rows of the even width.
  e.DepthInfo.Width = static_cast<std::int16_t>(e.DepthInfo.Width & ~1);
  e.RowsWritten = 0;
  const int r = e.PcxOutput.Create(e.machine.files, path);
  if (r != 0) return r;
  e.machine.files.GuardIncomplete(path);
  for (const std::uint8_t byte : header) e.PcxOutput.Put(byte);
  return 0;
}

int WritePcxRow(Engine& e) {
  OutputFile& out = e.PcxOutput;
  const std::uint8_t* line = e.OutputLine.data();
  const int last = e.DepthInfo.Width - 1;
  int p = 0;
  while (p <= last) {
    const std::uint8_t v = line[p];
    int n = 1;
    while (n < 63 && p + n <= last && line[p + n] == v) ++n;
    if (n > 1 || v >= 192) out.Put(static_cast<std::uint8_t>(192 + n));
    out.Put(v);
    p += n;
  }
  ++e.RowsWritten;

  const int percent = ProgressPercent(e.CurrentRow, e.DepthInfo.Height);
  char digits[4];
  int len = 0;
  if (percent >= 100) digits[len++] = static_cast<char>('0' + percent / 100);
  if (percent >= 10) digits[len++] = static_cast<char>('0' + percent / 10 % 10);
  digits[len++] = static_cast<char>('0' + percent % 10);
  e.text.WriteAt(25, 14, std::string_view(digits, static_cast<std::size_t>(len)), 7);

  return out.Error();
}

int WritePcxTrailer(Engine& e) {
  OutputFile& out = e.PcxOutput;
  e.settings.OverwriteConfirmed = false;
  if (!out.IsOpen()) {
    e.machine.files.GuardIncomplete("");
    return out.Error();
  }
  out.Put(12);
  for (const Rgb& c : e.PatternPalette) {
    out.Put(c.R);
    out.Put(c.G);
    out.Put(c.B);
  }
  // After an abort the header is made to state the rows that are actually there.
  int r = 0;
  if (e.RowsWritten != static_cast<std::uint16_t>(e.DepthInfo.Height)) {
    std::array<std::uint8_t, 2> ymax{}, vres{};
    const int rows = e.RowsWritten;
    ymax[0] = static_cast<std::uint8_t>((rows - 1) & 0xFF);
    ymax[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(rows - 1) >> 8);
    vres[0] = static_cast<std::uint8_t>(rows & 0xFF);
    vres[1] = static_cast<std::uint8_t>(rows >> 8);
    r = out.Patch(10, ymax.data(), ymax.size());
    if (r == 0) r = out.Patch(14, vres.data(), vres.size());
  }
  const int closed = out.Close();
  if (r == 0) r = closed;
  if (r != 0) out.Discard();
  e.machine.files.GuardIncomplete("");
  return r;
}

}  // namespace engine
