// PCX, the one place that knows it: the header's bytes and facts, the checks, the colour
// tables and grey rules, the run-length code of a scanline and the planes and bits of its
// pixels, the palette trailer. The menu program's engine reads and writes its files through
// these pieces with options of its own (signed header words, data that ends early filled);
// the command line's decoder and encoder (OpenImage, CreateEncoder) are built on them too.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/image.h"
#include "platform/i18n.h"

namespace codecs::pcx {

inline constexpr std::size_t kHeaderSize = 128;
// The image data starts right after the header, with the first scanline.
inline constexpr std::int64_t kFirstScanline = kHeaderSize;
inline constexpr std::size_t kPaletteTrailerSize = 769;  // the byte 12 and 256 colours
using Header = std::array<std::uint8_t, kHeaderSize>;
using Trailer = std::array<std::uint8_t, kPaletteTrailerSize>;

// Where the words that state the height lie (Ymax, the vertical resolution), for a header
// patched once the rows are known, and a word's two bytes (low 16 bits, low byte first).
inline constexpr std::size_t kYmaxAt = 10, kVerticalSizeAt = 14;
std::array<std::uint8_t, 2> WordBytes(std::uint32_t value);

// --- Reading ---

// How the 16-bit words of the header are read. The menu program reads them signed, as
// it always has (a window beyond 32767 is negative); the command line takes an extent
// with xmax >= xmin as unsigned, so widths up to 65535 pass.
enum class Words { kSigned, kWide };

struct Facts {
  int bits = 0, planes = 0;
  // lineBytes: planes * bytesPerLine, the decoded bytes of a scanline; with kSigned all four
  // keep 16 bits as the menu program's arithmetic does.
  std::int32_t bytesPerLine = 0, lineBytes = 0, width = 0, height = 0;
};
Facts ReadFacts(const Header& h, Words words);

// The kinds: 8 bits in 3 planes is 24-bit colour, with no palette at the end; any other
// 8-bit file has its palette in the last 768 bytes; 1 bit in 1 plane is black and white.
constexpr bool IsTrueColour(int bits, int planes) {
  return bits == 8 && planes == 3;
}
constexpr bool HasPaletteTrailer(int bits, int planes) {
  return bits == 8 && planes != 3;
}
constexpr bool IsBlackAndWhite(int bits, int planes) {
  return bits == 1 && planes == 1;
}

enum class Verdict { kGood, kInvalid, kUnsupported, kBadSize };
// The checks in the menu program's order. size: the file's length; have: header bytes
// read. minWidth: 1, or 2 for a depth image whose output is a file (menu program).
Verdict Check(const Header& h, std::size_t have, std::int64_t size, bool isDepth, int minWidth,
              const Facts& f);

inline constexpr const char* kInvalidText = platform::TrNoop(" ist keine gültige PCX-Datei!");
inline constexpr const char* kUnsupportedText =
    platform::TrNoop(": dieses PCX-Format wird nicht unterstützt!");
inline constexpr const char* kBadSizeText = platform::TrNoop(": ungültige Bildgröße!");
inline constexpr const char* kEndsEarlyText =
    platform::TrNoop(": unvollständige PCX-Datei (die Bilddaten enden zu früh)!");

// The two grey rules: a header palette entry rounds each third on its own, a 256-colour
// palette entry (and a 24-bit pixel) rounds the mean. round(c / 3) for c >= 0 never meets
// a tie, so it is (c + 1) / 3 in integers.
constexpr std::uint8_t GreyOfHeaderEntry(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((r + 1) / 3 + (g + 1) / 3 + (b + 1) / 3);
}
constexpr std::uint8_t GreyOfMean(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((r + g + b + 1) / 3);
}

// The file's colours into colours (256 entries) and its grey levels into grey (256), either
// of them null for none, in the reader's order: the header's 16 entries, then the 256 of
// the trailer's last 768 bytes (null: none read), then the black-and-white entries. Entries
// the file does not define keep what they held.
void TakeColours(const Header& h, const Facts& f, const std::uint8_t* trailer768, Rgb8* colours,
                 std::uint8_t* grey);

// One scanline's run-length codes, fed as they come: a byte of 192 or more repeats the next
// byte (its value - 192) times, any other byte is itself. Decoding stops once `line` bytes
// are decoded; a run that crosses the end is stored whole, its surplus dropped, and the next
// scanline starts with the next code. Of the bytes decoded, only the first `keep` are
// stored into out (keep up to line + 63: every run is stored whole).
class ScanlineDecoder {
 public:
  ScanlineDecoder(std::size_t line, std::uint8_t* out, std::size_t keep)
      : line_(line), keep_(keep), out_(out) {}
  // Takes codes from the start of codes until the scanline is complete or the codes are
  // used up (a count byte at their end waits for its value); returns the bytes taken.
  std::size_t Feed(std::span<const std::uint8_t> codes);
  bool Done() const { return count_ >= line_; }
  // The bytes decoded: line or more once done.
  std::size_t Count() const { return count_; }

 private:
  void Run(std::size_t n, std::uint8_t value);

  std::size_t line_, keep_;
  std::uint8_t* out_;
  std::size_t count_ = 0;
  int pendingRun_ = -1;  // the count of a run whose value has not come yet
};

// What to do when the codes end before a scanline is complete: the menu program fills the
// rest with zeros; the command line refuses the file.
enum class EarlyEnd { kFill, kRefuse };

// One scanline from `codes`, a source of coded bytes with Ahead() (the bytes at hand,
// refilled when none are left; empty at the end) and Take(n). True when it is complete or
// filled; false when the codes end early and the rule is kRefuse.
template <class Codes>
bool ReadScanline(Codes& codes, std::size_t line, std::uint8_t* out, std::size_t keep,
                  EarlyEnd rule) {
  ScanlineDecoder decoder(line, out, keep);
  while (!decoder.Done()) {
    const std::span<const std::uint8_t> ahead = codes.Ahead();
    if (ahead.empty()) break;
    codes.Take(decoder.Feed(ahead));
  }
  const std::size_t count = decoder.Count();
  if (count >= line) return true;
  if (rule == EarlyEnd::kRefuse) return false;
  std::fill(out + std::min(count, keep), out + std::min(line, keep), std::uint8_t{0});
  return true;
}

// A decoded scanline's pixel values. 1 bit: pixel x is bit 7 - x % 8 of byte x / 8 of each
// plane, plane l weighted 2^l (planes up to 8; a ninth would add multiples of 256). 24 bits:
// each pixel's grey, the mean rule over its red, green and blue plane.
void UnpackPlanes(const std::uint8_t* raw, std::size_t bytesPerLine, int planes, std::size_t pixels,
                  std::uint8_t* out);
void GreyOfPlanes(const std::uint8_t* raw, std::size_t bytesPerLine, std::size_t pixels,
                  std::uint8_t* out);

// --- Writing ---

// The values of a header this program writes; the window starts at 0, 0, and each word keeps
// the low 16 bits of its value.
struct HeaderValues {
  int bits = 8, planes = 1;
  std::uint32_t width = 0, height = 0;  // the window: Xmax width - 1, Ymax height - 1
  std::uint32_t bytesPerLine = 0;
  std::uint32_t hres = 0, vres = 0;  // the two resolution words
  std::array<Rgb8, 16> palette{};
  std::uint16_t paletteInfo = 1;  // 1 colour, 2 grey
  bool signature = false;         // "ORBEL-3D Version 1.0" and blanks from offset 70
};
Header HeaderBytes(const HeaderValues& v);

// A stereogram's rows have an even width: the last odd column is not stored.
constexpr std::uint32_t EvenWidth(std::uint32_t width) {
  return width & ~1u;
}
// The stereogram's header as the program has always written it: 8 bits in `planes` planes
// (1 with the palette at the end, 3 for RGB), rows of EvenWidth(width) pixels, the width
// and height as given in the resolution words, palette16 (16 entries, or null for zeros)
// and the signature.
HeaderValues StereogramHeader(std::uint32_t width, std::uint32_t height, const Rgb8* palette16,
                              int planes);
// A picture with every column: as StereogramHeader, but rows of `width` pixels, each plane
// of WholeBytesPerLine(width) bytes, and dpi in both resolution words.
HeaderValues WholeHeader(std::uint32_t width, std::uint32_t height, std::uint32_t dpi,
                         const Rgb8* palette16, int planes);

// The bytes of one plane of a scanline of `width` colour indices, padded with zeros to
// bytesPerLine: 8 bits, the indices themselves; 1 bit, bit `plane` of each, the leftmost
// pixel in the top bit.
void PackPlane(const std::uint8_t* indices, std::uint32_t width, int bits, int plane,
               std::size_t bytesPerLine, std::uint8_t* out);
// The bytes a plane of `width` pixels of `bits` bits takes, rounded up to even.
constexpr std::uint32_t EvenBytesPerLine(std::uint32_t width, int bits) {
  const std::uint32_t bytes = (width * static_cast<std::uint32_t>(bits) + 7) / 8;
  return bytes + (bytes & 1);
}

// The bytes of an 8-bit plane in a file with every column: rounded up to even, but for the
// widest row, whose even count the header's word cannot hold.
constexpr std::uint32_t WholeBytesPerLine(std::uint32_t width) {
  return std::min<std::uint32_t>(EvenBytesPerLine(width, 8), 65535);
}

// The run-length code of count bytes into out, which has room for EncodedCapacity(count)
// bytes; returns the bytes written. Runs of up to 63 equal bytes become 192 + n and the
// byte, single bytes of 192 and up are escaped as runs of one; no run goes past count.
// Pure: no state, no allocation, safe on any thread.
std::size_t EncodeRow(const std::uint8_t* row, std::size_t count, std::uint8_t* out);
// The same in a given set of vector instructions; EncodeRow takes the widest the processor
// has (the tests hold each one it has to the plain rule).
enum class Vectors { kAvx3Dl, kAvx3, kAvx2, kPortable };
bool VectorsAvailable(Vectors vectors);
std::size_t EncodeRowWith(Vectors vectors, const std::uint8_t* row, std::size_t count,
                          std::uint8_t* out);
constexpr std::size_t EncodedCapacity(std::size_t count) {
  return 2 * count;
}

// The byte 12 and the 256 colours of palette.
Trailer TrailerBytes(const Rgb8* palette);

}  // namespace codecs::pcx
