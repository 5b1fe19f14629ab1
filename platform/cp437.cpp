/*
 * Converts text between UTF-8 and code page 437, going through Unicode code points in both
 * directions.
 */
#include "platform/cp437.h"

namespace platform {

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example, U+00FC becomes 0xC3 (0xC0 | 3) and 0xBC (0x80 | 0x3C).
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool Utf8ToCp437(std::string_view utf8, std::string& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // The loop relies on DecodeUtf8 to move pos forward. At the first character without a code
    // page byte the conversion fails, and out keeps what was converted before it.
    const int b = UnicodeToCp437(DecodeUtf8(utf8, pos));
    if (b < 0) return false;
    out += static_cast<char>(b);
  }
  return true;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    // Where char is signed, bytes from 0x80 up would be negative and index outside the table.
    const auto b = static_cast<unsigned char>(c);
    // Controls in names and messages stay controls; only the screen shows their symbols.
    AppendUtf8(b < 0x80 ? char32_t{b} : kCp437ToUnicode[b], out);
  }
  return out;
}

}  // namespace platform
