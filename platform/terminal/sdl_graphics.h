// The graphics screen: an SDL2 window where one can open, else the terminal itself.
// The window is resizable and shows the 640x480 picture at the largest whole factor that
// fits, so every pixel stays sharp; F11 switches full screen. Keys typed into the window
// reach the program like keys typed into the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/terminal/terminal_exit.h"
#include "platform/terminal/terminal_monitor.h"
#include "platform/terminal/terminal_screen.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform::terminal {

// Where the picture lies in a window whose drawable is `width` x `height` pixels: the
// largest whole factor that fits (at least 1), centred.
struct PictureFit {
  int scale = 1;
  int x = 0, y = 0;

  bool operator==(const PictureFit&) const = default;
};
PictureFit FitPicture(int width, int height);

class SdlGraphics : public Graphics, public WindowKeys {
 public:
  explicit SdlGraphics(TerminalExit& exit);
  ~SdlGraphics() override;
  SdlGraphics(const SdlGraphics&) = delete;
  SdlGraphics& operator=(const SdlGraphics&) = delete;

  // Driver 0 detects the VGA adapter in its 640x480 16-colour mode. The driver
  // directory needs no files. Without a display the picture goes into the terminal;
  // ORBEL3D_MONITOR names the form. Where nothing can show it the program ends here (exit
  // code 1).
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

  bool WindowOpen() override { return window_ != nullptr || terminal_.IsOpen(); }
  bool ReadsTerminal() override { return terminal_.IsOpen(); }
  // One DOS key code from the window (an extended key gives 0, then its scan code on the
  // next call); closing the window gives Esc.
  bool PollKey(std::uint8_t& code) override;
  // Shows the picture if it changed and the last presentation is 30 ms old (in the
  // terminal: what changed, every 80 ms).
  void PresentIfDue() override;
  void PresentNow() override;
  // Shows the picture now.
  void Present();

 private:
  [[noreturn]] void Fail(std::string_view reason);
  // Opens the window; false with the reason where none can open.
  bool OpenWindow(std::string& reason);
  void CloseWindow();
  void ToggleFullScreen();
  void Pump();

  TerminalExit& exit_;
  Framebuffer frame_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;  // 32-bit copy of the framebuffer through the palette
  TerminalMonitor terminal_;
  std::vector<std::uint32_t> argb_;
  std::deque<std::uint8_t> keys_;
  std::uint64_t shownChanges_ = 0;
  bool exposed_ = false;
  std::chrono::steady_clock::time_point lastPresent_{};
};

}  // namespace platform::terminal
