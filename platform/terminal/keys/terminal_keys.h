// Terminal input to DOS key codes: curses function keys, and raw bytes (UTF-8 text,
// control characters, escape sequences curses does not know, or input read before
// curses runs).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::terminal {

// What one key press gives the program: no code (dropped), one code, or 0 and a scan
// code; or the interrupt (Ctrl-C).
struct DosKey {
  std::uint8_t count = 0;
  std::array<std::uint8_t, 2> codes{};
  bool interrupt = false;

  bool operator==(const DosKey&) const = default;
};

// One plain code, and an extended key: 0, then its scan code; Ctrl-C, the interrupt.
DosKey Code(std::uint8_t code);
DosKey Extended(std::uint8_t scan);
DosKey Interrupt();

// The byte that begins an escape sequence, and how long the rest of one may take: it
// follows at once, so an Esc alone that long is the Esc key.
inline constexpr char kEscape = '\x1b';
inline constexpr std::chrono::milliseconds kEscapeWait{25};

// A curses KEY_* code; unknown keys give no code.
DosKey CursesKey(int keycode);

// One typed character (already decoded from UTF-8).
DosKey CharacterKey(char32_t character);

// Decodes the first key at the front of `bytes` and returns how many bytes it took.
// Returns 0 when the bytes so far only begin a key and more may follow; with `final`
// (nothing more is coming) a non-empty input always gives a count of at least 1, and an
// unfinished sequence is dropped, a lone Esc is the Esc key.
std::size_t DecodeKeyBytes(std::string_view bytes, bool final, DosKey& key);

}  // namespace platform::terminal
