// The graphics screen of the terminal machine: the framebuffer the program draws into, and
// the monitor module that shows it, loaded the first time graphics start.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/monitor/monitor_presenter.h"
#include "platform/terminal/terminal_screen.h"

namespace platform::terminal {

class MonitorGraphics : public Graphics, public WindowKeys {
 public:
  explicit MonitorGraphics(monitor::MonitorHost& host);
  ~MonitorGraphics() override;
  MonitorGraphics(const MonitorGraphics&) = delete;
  MonitorGraphics& operator=(const MonitorGraphics&) = delete;

  // Driver 0 detects the VGA adapter in its 640x480 16-colour mode. The driver
  // directory needs no files. Without a display the picture goes into the terminal;
  // ORBEL3D_MONITOR names the form. Where nothing can show it (nor the module be loaded)
  // the program ends here with exit code 1.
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

  bool WindowOpen() override { return presenter_ != nullptr && presenter_->IsOpen(); }
  bool ReadsTerminal() override { return presenter_ != nullptr && presenter_->ReadsTerminal(); }
  bool PollKey(std::uint8_t& code) override;
  void PresentIfDue() override;
  void PresentNow() override;

 private:
  // Restores the terminal, prints "Grafikfehler: " and `what`, ends with exit code 1.
  [[noreturn]] void Fail(std::string_view what);

  monitor::MonitorHost& host_;
  Framebuffer frame_;
  std::unique_ptr<monitor::MonitorPresenter> presenter_;
};

}  // namespace platform::terminal
