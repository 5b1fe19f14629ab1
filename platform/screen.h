// The display and the keyboard as the program sees them: 80x25 text video memory,
// the two video BIOS services it calls, and a keyboard that delivers DOS key codes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCells = kColumns * kRows;

// Two bytes a cell, row after row: the CP437 character, then its attribute.
using VideoMemory = std::array<std::uint8_t, 2 * kCells>;

class Screen {
 public:
  virtual ~Screen() = default;

  virtual VideoMemory& Memory() = 0;

  // BIOS mode number of the text mode found at start-up (3 colour, 7 monochrome).
  virtual std::uint8_t StartupMode() const = 0;
  // Attribute found at the cursor at start-up.
  virtual std::uint8_t StartupAttribute() const = 0;

  // Video service 12h/10h. An adapter without it leaves both bytes as preset.
  virtual void EgaInformation(std::uint8_t& colourState, std::uint8_t& switches) = 0;
  // Video service 01h: cursor start and end scan lines, passed unchanged.
  virtual void SetCursorType(std::uint8_t start, std::uint8_t end) = 0;
  // Hardware cursor, 1-based screen cell.
  virtual void SetCursorPosition(int column, int row) = 0;

  // From now on the program draws into video memory (full-screen mode).
  virtual void BeginTextScreen() = 0;
  virtual bool TextScreenActive() const = 0;
  // Console output before the text screen exists: ordinary terminal output.
  // Gets CP437 bytes; "\r\n" ends a line.
  virtual void Teletype(std::string_view cp437) = 0;

  // Shows video memory now (the backend also presents when keys are read).
  virtual void Present() = 0;
};

// Key codes are DOS codes: one byte a key, an extended key as 0 then its scan code.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for a key and returns its next code.
  virtual std::uint8_t ReadKey() = 0;
  // True when a code is waiting; never waits.
  virtual bool KeyPressed() = 0;
};

namespace key {
inline constexpr std::uint8_t kExtended = 0;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kReturn = 13;
inline constexpr std::uint8_t kEsc = 27;
// Scan codes that follow a 0.
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
}  // namespace key

}  // namespace platform
