// The PCX pieces the menu program and the command line share: the header's bytes and
// checks, the grey rules and the run-length code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/image.h"

namespace codecs::pcx {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::int64_t kPaletteTrailerSize = 769;  // the byte 12 and 256 colours
using Header = std::array<std::uint8_t, kHeaderSize>;

// The header this program writes: 8 bits in `planes` planes (1 with a palette at the end,
// 3 for RGB), xmax the even width - 1, the width as given and the height at 12 and 14,
// palette16 (16 entries, or null for zeros) at 16, the signature at 70.
Header HeaderBytes(std::uint32_t width, std::uint32_t height, const Rgb8* palette16, int planes);

// The run-length code of count bytes into out, which has room for EncodedCapacity(count)
// bytes; returns the bytes written. Runs of up to 63 equal bytes become 192 + n and the
// byte, single bytes of 192 and up are escaped as runs of one. Pure: no state, no
// allocation, safe on any thread.
std::size_t EncodeRow(const std::uint8_t* row, std::size_t count, std::uint8_t* out);
// The same with a given set of instructions; EncodeRow takes the widest the processor
// has (the tests hold each one it has to the plain rule).
enum class Coder { kPortable, kAvx2, kAvx512 };
bool CoderAvailable(Coder coder);
std::size_t EncodeRowWith(Coder coder, const std::uint8_t* row, std::size_t count,
                          std::uint8_t* out);
constexpr std::size_t EncodedCapacity(std::size_t count) {
  return 2 * count;
}

// The two grey rules: a header palette entry rounds each third on its own, a 256-colour
// palette entry (and a 24-bit pixel) rounds the mean. round(c / 3) for c >= 0 never meets
// a tie, so it is (c + 1) / 3 in integers.
constexpr std::uint8_t GreyOfHeaderEntry(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((r + 1) / 3 + (g + 1) / 3 + (b + 1) / 3);
}
constexpr std::uint8_t GreyOfMean(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((r + g + b + 1) / 3);
}

// How the 16-bit words of the header are read. The menu program reads them signed, as
// it always has (a window beyond 32767 is negative); the command line takes an extent
// with xmax >= xmin as unsigned, so widths up to 65535 pass.
enum class Words { kSigned, kWide };

struct Facts {
  int bits = 0, planes = 0;
  std::int32_t bytesPerLine = 0, width = 0, height = 0;
};
Facts ReadFacts(const Header& h, Words words);

enum class Verdict { kGood, kInvalid, kUnsupported, kBadSize };
// The checks in the menu program's order. size: the file's length; have: header bytes
// read. minWidth: 1, or 2 for a depth image whose output is a file (menu program).
Verdict Check(const Header& h, std::size_t have, std::int64_t size, bool isDepth, int minWidth,
              const Facts& f);

inline constexpr const char* kInvalidText = " ist keine gültige PCX-Datei!";
inline constexpr const char* kUnsupportedText = ": dieses PCX-Format wird nicht unterstützt!";
inline constexpr const char* kBadSizeText = ": ungültige Bildgröße!";

}  // namespace codecs::pcx
