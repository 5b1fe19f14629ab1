// The in-memory machine for tests: a cell buffer, a scripted keyboard, a framebuffer,
// and the real file services working in whatever directory the test made current.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/machine.h"
#include "platform/posix/posix_files.h"
#include "platform/screen.h"

namespace platform::virt {

class VirtualScreen : public Screen {
 public:
  VideoMemory& Memory() override { return memory; }
  std::uint8_t StartupMode() const override { return startupMode; }
  std::uint8_t StartupAttribute() const override { return startupAttribute; }
  void EgaInformation(std::uint8_t& colourState, std::uint8_t& switches) override;
  void SetCursorType(std::uint8_t start, std::uint8_t end) override;
  void SetCursorPosition(int column, int row) override;
  void BeginTextScreen() override { textScreen = true; }
  bool TextScreenActive() const override { return textScreen; }
  void Teletype(std::string_view cp437) override { teletype += cp437; }
  void Present() override { ++presents; }

  // Row 1..25 as UTF-8 text (80 characters, code 0 as a blank).
  std::string RowText(int row) const;
  // Count cells from (column, row) as UTF-8.
  std::string TextAt(int column, int row, int count) const;
  // The whole screen, 25 rows joined by '\n'.
  std::string Text() const;
  std::uint8_t CharAt(int column, int row) const;
  std::uint8_t AttrAt(int column, int row) const;
  // Attributes of one row, one byte each.
  std::vector<std::uint8_t> RowAttrs(int row) const;

  VideoMemory memory{};
  std::uint8_t startupMode = 3;
  std::uint8_t startupAttribute = 7;
  bool egaAnswers = true;  // false: an adapter without the EGA information service
  std::uint8_t egaState = 0, egaSwitches = 9;
  int cursorStart = 6, cursorEnd = 7;
  std::vector<std::pair<int, int>> cursorShapes;  // every SetCursorType call
  int cursorColumn = 1, cursorRow = 1;
  bool textScreen = false;
  std::string teletype;  // what went out before the text screen existed
  int presents = 0;
};

// Thrown when the program waits for a key the script does not have, so a test fails
// instead of hanging.
struct KeyScriptExhausted : std::runtime_error {
  KeyScriptExhausted() : std::runtime_error("the key script ran dry") {}
};

class ScriptedKeyboard : public Keyboard {
 public:
  std::uint8_t ReadKey() override;
  bool KeyPressed() override;

  // Text typed as keys (UTF-8 in, CP437 codes out).
  ScriptedKeyboard& Type(std::string_view utf8);
  ScriptedKeyboard& Code(std::uint8_t code, int pollsBefore = 0);
  ScriptedKeyboard& Extended(std::uint8_t scan, int pollsBefore = 0);
  ScriptedKeyboard& Return() { return Code(key::kReturn); }
  ScriptedKeyboard& Esc(int pollsBefore = 0) { return Code(key::kEsc, pollsBefore); }

  bool Empty() const { return script_.empty(); }
  std::size_t Pending() const { return script_.size(); }
  int polls = 0;  // KeyPressed calls so far

 private:
  struct Entry {
    std::uint8_t code;
    int pollsBefore;  // KeyPressed answers false this many times before the key is seen
  };
  std::deque<Entry> script_;
};

// The graphics screen in memory: draws into the shared framebuffer and records what the
// program asked for, so tests can check both the picture and the calls.
class VirtualGraphics : public Graphics {
 public:
  static constexpr int kWidth = kGraphWidth;
  static constexpr int kHeight = kGraphHeight;

  void InitGraph(int& driver, int& mode, std::string_view driverPath) override;
  int GetMaxX() override { return kWidth - 1; }
  int GetMaxY() override { return kHeight - 1; }
  void SetViewPort(int x1, int y1, int x2, int y2, bool clip) override;
  void ClearViewPort() override;
  void SetLineStyle(int style, unsigned pattern, int thickness) override;
  void SetAllPalette(const PaletteType& palette) override;
  void SetTextJustify(int horizontal, int vertical) override;
  void OutTextXY(int x, int y, std::string_view cp437) override;
  void PutPixel(int x, int y, std::uint8_t colour) override;
  void CloseGraph() override;

  std::uint8_t PixelAt(int x, int y) const { return frame.Pixel(x, y); }
  // What the display shows at (x, y) as 0xRRGGBB.
  std::uint32_t ShownAt(int x, int y) const { return frame.ShownRgb(x, y); }

  struct Text {
    int x, y, horizontal, vertical;
    std::string cp437;
  };
  Framebuffer frame;
  bool open = false;
  int opens = 0, closes = 0;
  int initDriver = -1, initMode = -1;  // as the program passed them
  std::string driverPath;
  int lineStyle = -1, linePattern = -1, lineThickness = -1;
  PaletteType palette{};
  int paletteSets = 0;
  std::vector<Text> texts;
  long long plotted = 0;  // PutPixel calls
  // Drawing calls made while graphics was closed (the program must make none).
  int callsWhileClosed = 0;
};

// Everything a test needs, wired together.
struct VirtualMachine {
  VirtualScreen screen;
  ScriptedKeyboard keyboard;
  Console console{screen};
  posix::PosixFileSystem files;
  VirtualGraphics graphics;
  Machine machine{screen, keyboard, console, files, graphics};
};

}  // namespace platform::virt
