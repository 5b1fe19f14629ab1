// The monitor's presenter: an SDL2 window where one can open, else the terminal itself.
// The window is resizable and shows the 640x480 picture at the largest whole factor that
// fits, so every pixel stays sharp, or scaled down, its aspect kept, in a window smaller
// than the picture; F11 switches full screen. Keys typed into the window
// reach the program like keys typed into the terminal. Part of the monitor module.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/monitor/monitor_presenter.h"
#include "platform/monitor/terminal_monitor.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform::monitor {

// Where the picture lies in a window whose drawable is `width` x `height` pixels, centred:
// at the largest whole factor that fits, or where not even the picture itself fits, as
// large as fits with its aspect kept (at least one pixel).
struct PictureFit {
  int x = 0, y = 0;
  int width = 0, height = 0;

  bool operator==(const PictureFit&) const = default;
};
PictureFit FitPicture(int width, int height);

class SdlPresenter : public MonitorPresenter {
 public:
  explicit SdlPresenter(MonitorHost& host);
  ~SdlPresenter() override;
  SdlPresenter(const SdlPresenter&) = delete;
  SdlPresenter& operator=(const SdlPresenter&) = delete;

  bool Open(const Framebuffer& frame, std::string& reason) override;
  void Close() override;
  bool IsOpen() const override { return window_ != nullptr || terminal_.IsOpen(); }
  bool ReadsTerminal() const override { return terminal_.IsOpen(); }
  bool PollKey(std::uint8_t& code) override;
  // In the window every 30 ms; in the terminal what changed, every 80 ms.
  void PresentIfDue(const Framebuffer& frame) override;
  void PresentNow(const Framebuffer& frame) override;

 private:
  // Opens the window; false with the reason where none can open.
  bool OpenWindow(std::string& reason);
  void CloseWindow();
  // The streaming texture the picture goes through, made anew (none where that fails).
  void CreatePicture();
  void Present(const Framebuffer& frame);
  void ToggleFullScreen();
  void Pump();

  MonitorHost& host_;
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

}  // namespace platform::monitor
