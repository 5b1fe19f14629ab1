// What shows the monitor picture, the SDL window or the terminal itself, and what it needs
// of the program around it. The presenter lives in a module of its own (orbel3d-monitor.so),
// loaded the first time graphics start, so that a run that never shows a picture never
// loads SDL, chafa or libsixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"
#include "platform/monitor/picture_viewer.h"

namespace platform::monitor {

class MonitorHost {
 public:
  // Called before the presenter raises a signal, so that the handler finds a sane terminal.
  virtual void RestoreTerminal() = 0;
  // The text screen stays unpresented while the picture is in the terminal, and is drawn
  // anew afterwards.
  virtual void HoldTextScreen() = 0;
  virtual void ReleaseTextScreen() = 0;
  // What takes the picture out of the terminal again on every way out (empty: nothing).
  virtual void SetPictureCleanup(std::string_view bytes) = 0;
  // The terminal's number of colours as terminfo tells it (0 where it does not).
  virtual int TerminfoColours() = 0;

 protected:
  ~MonitorHost() = default;
};

class MonitorPresenter {
 public:
  virtual ~MonitorPresenter() = default;
  // Shows `frame`: in a window, else in the terminal; ORBEL3D_MONITOR names the form.
  // False with the reason where nothing can show it.
  virtual bool Open(const Framebuffer& frame, std::string& reason) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // True while the picture is in the terminal: its keys are then read by PollKey alone.
  virtual bool ReadsTerminal() const = 0;
  // One DOS key code typed into the window or, with the picture in the terminal, into the
  // terminal (an extended key gives 0, then its scan code); closing the window gives Esc.
  virtual bool PollKey(std::uint8_t& code) = 0;
  // Shows the picture if it changed and the last presentation is old enough.
  virtual void PresentIfDue(const Framebuffer& frame) = 0;
  // Shows what changed now: the run is about to wait.
  virtual void PresentNow(const Framebuffer& frame) = 0;
};

// The module's one exported symbol. The numbers guard against a module from another
// build: the presenter reads the program's framebuffer in place.
inline constexpr int kMonitorInterface = 2;
inline constexpr const char* kMonitorModuleFile = "orbel3d-monitor.so";
inline constexpr const char* kMonitorModuleSymbol = "orbel3d_monitor_module";
struct MonitorModule {
  int interface;
  std::size_t framebufferSize;
  std::unique_ptr<MonitorPresenter> (*create)(MonitorHost& host);
  std::unique_ptr<PictureViewer> (*createViewer)(ViewerHost& host);
};

}  // namespace platform::monitor
