// The graphics screen as an SDL2 window of 640x480, one picture pixel per window pixel.
// Keys typed into the window reach the program like keys typed into the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/terminal/terminal_exit.h"
#include "platform/terminal/terminal_screen.h"

struct SDL_Window;
struct SDL_Surface;

namespace platform::terminal {

class SdlGraphics : public Graphics, public WindowKeys {
 public:
  explicit SdlGraphics(TerminalExit& exit);
  ~SdlGraphics() override;
  SdlGraphics(const SdlGraphics&) = delete;
  SdlGraphics& operator=(const SdlGraphics&) = delete;

  // Driver 0 detects the VGA adapter in its 640x480 16-colour mode. The driver
  // directory needs no files. Without a display the program ends here (exit code 1).
  void InitGraph(int& driver, int& mode, std::string_view driverPath) override;
  int GetMaxX() override { return kGraphWidth - 1; }
  int GetMaxY() override { return kGraphHeight - 1; }
  void SetViewPort(int x1, int y1, int x2, int y2, bool clip) override;
  void ClearViewPort() override { frame_.ClearViewPort(); }
  void SetLineStyle(int, unsigned, int) override {}  // nothing is drawn with lines
  void SetAllPalette(const PaletteType& palette) override { frame_.SetAllPalette(palette); }
  void SetTextJustify(int horizontal, int vertical) override;
  void OutTextXY(int x, int y, std::string_view cp437) override { frame_.OutTextXY(x, y, cp437); }
  void PutPixel(int x, int y, std::uint8_t colour) override { frame_.PutPixel(x, y, colour); }
  void CloseGraph() override;

  bool WindowOpen() override { return window_ != nullptr; }
  // One DOS key code from the window (an extended key gives 0, then its scan code on the
  // next call); closing the window gives Esc.
  bool PollKey(std::uint8_t& code) override;
  // Shows the picture if it changed and the last presentation is 30 ms old.
  void PresentIfDue() override;
  void PresentNow() override;
  // Shows the picture now.
  void Present();

 private:
  [[noreturn]] void Fail(std::string_view reason);
  void Pump();

  TerminalExit& exit_;
  Framebuffer frame_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* picture_ = nullptr;  // 32-bit copy of the framebuffer through the palette
  std::vector<std::uint32_t> argb_;
  std::deque<std::uint8_t> keys_;
  std::uint64_t shownChanges_ = 0;
  bool exposed_ = false;
  std::chrono::steady_clock::time_point lastPresent_{};
};

}  // namespace platform::terminal
