// The monitor picture as the tests see it: screenshots of a display, and the picture the
// graphics layer must show for a pair of inputs (the in-memory run of the same files).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_rig.h"
#include "engine/generation.h"

namespace e2e {

inline constexpr int kWidth = 640, kHeight = 480;
// ctest runs many programs at once, twice over: answers may be slow in coming.
inline constexpr auto kPatience = std::chrono::seconds(30);

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

// The whole screen of the display, through ImageMagick.
inline std::optional<Picture> Screenshot(const std::string& display) {
  const std::string command =
      "timeout 20 import -display " + display + " -window root -depth 8 ppm:- 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    bytes.append(buffer, n);
  // P6 <width> <height> <maxval>, one blank, then RGB bytes
  std::size_t pos = 0;
  std::vector<int> fields;
  if (bytes.compare(0, 2, "P6") != 0) return std::nullopt;
  pos = 2;
  while (fields.size() < 3 && pos < bytes.size()) {
    if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
      ++pos;
    } else if (bytes[pos] == '#') {
      while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
    } else {
      std::size_t used = 0;
      fields.push_back(std::stoi(bytes.substr(pos, 12), &used));
      pos += used;
    }
  }
  ++pos;
  if (fields.size() < 3 || fields[2] != 255) return std::nullopt;
  Picture p;
  p.width = fields[0];
  p.height = fields[1];
  const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
  if (bytes.size() < pos + 3 * count) return std::nullopt;
  p.rgb.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[pos + 3 * i + k]); };
    p.rgb[i] = (std::uint32_t{c(0)} << 16) | (std::uint32_t{c(1)} << 8) | c(2);
  }
  return p;
}

// Keeps a picture for a look after a failure.
inline void Save(const Picture& p, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  for (const std::uint32_t c : p.rgb) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16),
                                  static_cast<unsigned char>(c >> 8),
                                  static_cast<unsigned char>(c)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// Each channel differs by at most `tolerance`.
inline bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (const int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) >
        tolerance)
      return false;
  return true;
}

// Where the expected 640x480 picture lies on the screen, if anywhere; every channel
// within `tolerance` of the expected one.
inline std::optional<std::pair<int, int>> Find(const Picture& screen, const Picture& expected,
                                               int tolerance = 0) {
  for (int oy = 0; oy + kHeight <= screen.height; ++oy)
    for (int ox = 0; ox + kWidth <= screen.width; ++ox) {
      bool same = true;
      for (int y = 0; y < kHeight && same; ++y)
        for (int x = 0; x < kWidth && same; ++x)
          same = Near(screen.At(ox + x, oy + y), expected.At(x, y), tolerance);
      if (same) return std::make_pair(ox, oy);
    }
  return std::nullopt;
}

// What the window must show: the in-memory run of the same inputs.
inline Picture ExpectedPicture(const std::string& depth, const std::string& pattern) {
  auto rig = enginetest::MakeRig();
  rig->dir.WriteFile("TIEFE/TIEFE.PCX", depth);
  rig->dir.WriteFile("MUSTER/MUSTER.PCX", pattern);
  rig->text.InitTextScreen();
  rig->vm.keyboard.Esc(1 << 30);
  engine::GenerationRun(rig->e);
  Picture p;
  p.width = kWidth;
  p.height = kHeight;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p.rgb.push_back(rig->vm.graphics.ShownAt(x, y));
  return p;
}

}  // namespace e2e
