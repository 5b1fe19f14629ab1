// What the benchmarks share: a working directory with the three directories, an engine on
// the in-memory machine, generated inputs and a whole file run.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/pcx.h"
#include "engine/engine.h"
#include "engine/pcx_reader.h"
#include "engine/pcx_writer.h"
#include "engine/rows.h"
#include "engine/synthesis.h"
#include "platform/virtual/virtual_machine.h"
#include "textui/textscreen.h"

namespace bench {

using platform::operator""_cp;

namespace pcx = codecs::pcx;

// The benchmarks' 8-bit PCX files: rows of exactly the width, a grey palette at the end.
inline std::string Header8(int width, int height) {
  pcx::HeaderValues v;
  v.width = v.bytesPerLine = static_cast<std::uint32_t>(width);
  v.height = static_cast<std::uint32_t>(height);
  v.paletteInfo = 0;
  const pcx::Header h = pcx::HeaderBytes(v);
  return {h.begin(), h.end()};
}

// The run-length code of one scanline.
inline void AppendEncoded(std::string& out, const std::uint8_t* raw, int count) {
  std::vector<std::uint8_t> coded(pcx::EncodedCapacity(static_cast<std::size_t>(count)));
  const std::size_t n = pcx::EncodeRow(raw, static_cast<std::size_t>(count), coded.data());
  out.append(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(n));
}

inline std::string GreyTrailer() {
  std::array<codecs::Rgb8, 256> grey{};
  for (std::size_t k = 0; k < grey.size(); ++k) {
    const auto v = static_cast<std::uint8_t>(k);
    grey[k] = {v, v, v};
  }
  const pcx::Trailer t = pcx::TrailerBytes(grey.data());
  return {t.begin(), t.end()};
}

// A depth image of soft hills, written scanline by scanline (never held whole).
inline void WriteDepthImage(const std::filesystem::path& path, int width, int height) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << Header8(width, height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  std::string encoded;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = std::sin(x * 0.004) * std::cos(y * 0.003);
      const double v = 127.5 + 127.5 * fx;
      row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
    }
    encoded.clear();
    AppendEncoded(encoded, row.data(), width);
    out << encoded;
  }
  out << GreyTrailer();
}

// A pattern of noise, as most stereogram textures are.
inline void WritePattern(const std::filesystem::path& path, int size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << Header8(size, size);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(size));
  std::uint32_t seed = 12345;
  std::string encoded;
  for (int y = 0; y < size; ++y) {
    for (auto& v : row) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(seed >> 24);
    }
    encoded.clear();
    AppendEncoded(encoded, row.data(), size);
    out << encoded;
  }
  out << GreyTrailer();
}

struct World {
  World() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (const char* d : {"MUSTER", "TIEFE", "ORBEL"}) std::filesystem::create_directories(d);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::current_path(old, ec);
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir, old;
  platform::virt::VirtualMachine vm;
  textui::TextScreen text{vm.machine};
  engine::Settings settings;
  std::uint8_t lastKey = 0;
  engine::Engine e{vm.machine, text, settings, lastKey};
};

// Rows of the finished picture, taken in a pass of their own before anything is timed.
struct RowSamples {
  int width = 0;
  std::vector<std::uint8_t> rows;  // count rows of `width` pixels, one after the other
  int Count() const { return width == 0 ? 0 : static_cast<int>(rows.size()) / width; }
  const std::uint8_t* Row(int row) const {
    return rows.data() + static_cast<std::size_t>(row % Count()) * static_cast<std::size_t>(width);
  }
};

// Every step-th synthesised row of the picture, up to `count` rows, at the width a file
// run uses.
inline RowSamples SampleRows(engine::Engine& e, const platform::PString& depth,
                             const platform::PString& pattern, int count) {
  e.DepthFile.Assign(depth);
  engine::ReadPcxHeader(e, true, e.DepthFile);
  e.PatternFile.Assign(pattern);
  engine::ReadPcxHeader(e, false, e.PatternFile);
  e.DepthInfo.Width = static_cast<std::int16_t>(e.DepthInfo.Width & ~1);
  RowSamples samples;
  samples.width = e.DepthInfo.Width;
  const int height = e.DepthInfo.Height;
  const int step = std::max(1, height / count);
  for (int row = 0; row < height && samples.Count() < count; ++row) {
    e.CurrentRow = static_cast<std::uint16_t>(row);
    engine::PrepareDepthRow(e);
    engine::PreparePatternRow(e);
    engine::SynthesizeRow(e);
    if (row % step == 0)
      samples.rows.insert(samples.rows.end(), e.OutputLine.begin(),
                          e.OutputLine.begin() + samples.width);
  }
  e.DepthFile.Close();
  e.PatternFile.Close();
  return samples;
}

// The floor encodes this many different rows in turn: enough that the encoder meets
// rows as varied as a real run's, where one row encoded over and over would be learnt
// by the branch predictor and make the floor too low.
inline constexpr int kFloorRows = 97;

// A whole file run without the keyboard: headers, every row, trailer. Without synthesis
// (the floor) both inputs are still decoded and prepared, and the rows encoded are real
// rows of the picture from `floorRows` (SampleRows, taken before the timing).
inline int FileRun(engine::Engine& e, const platform::PString& depth,
                   const platform::PString& pattern, bool synthesis,
                   const RowSamples* floorRows = nullptr) {
  e.DepthFile.Assign(depth);
  engine::ReadPcxHeader(e, true, e.DepthFile);
  e.PatternFile.Assign(pattern);
  engine::ReadPcxHeader(e, false, e.PatternFile);
  int r = engine::WritePcxHeader(e);
  const bool sampled = !synthesis && floorRows != nullptr && floorRows->Count() > 0 &&
                       floorRows->width == e.DepthInfo.Width;
  if (!synthesis && !sampled) r = -1;  // a floor needs its rows
  const int last = e.DepthInfo.Height - 1;
  for (int row = 0; row <= last && r == 0; ++row) {
    e.CurrentRow = static_cast<std::uint16_t>(row);
    engine::PrepareDepthRow(e);
    engine::PreparePatternRow(e);
    if (synthesis) {
      engine::SynthesizeRow(e);
    } else {
      std::memcpy(e.OutputLine.data(), floorRows->Row(row),
                  static_cast<std::size_t>(floorRows->width));
    }
    r = engine::WritePcxRow(e);
  }
  e.DepthFile.Close();
  e.PatternFile.Close();
  const int t = engine::WritePcxTrailer(e);
  return r != 0 ? r : t;
}

}  // namespace bench
