/*
 * Joins the program's graphics calls to a framebuffer and to a presenter from the monitor module.
 * Drawing changes only the framebuffer; the presenter is handed it when graphics start and at each
 * present call. The presenter is loaded by the first InitGraph and kept after CloseGraph; before
 * that, polling yields no key and presenting does nothing.
 */
#include "platform/terminal/monitor_graphics.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/monitor_loader.h"

namespace platform::terminal {

MonitorGraphics::MonitorGraphics(monitor::MonitorHost& host) : host_(host) {
  frame_.Reset();
}

MonitorGraphics::~MonitorGraphics() {
  CloseGraph();
}

// std::exit does not destroy local objects, so the terminal is given back explicitly, and before
// the message is printed.
[[noreturn]] void MonitorGraphics::Fail(std::string_view what) {
  host_.RestoreTerminal();
  const std::string message = "Grafikfehler: " + std::string(what) + "\n";
  std::fputs(message.c_str(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

// Whatever driver and mode come in, VGA in its high mode goes out. A repeated call closes the
// picture, resets the framebuffer and opens the same presenter again.
void MonitorGraphics::InitGraph(int& driver, int& mode, std::string_view) {
  CloseGraph();
  frame_.Reset();
  driver = gfx::kVga;
  mode = gfx::kVgaHi;
  std::string reason;
  if (presenter_ == nullptr) presenter_ = LoadMonitor(host_, reason);
  if (presenter_ == nullptr) Fail(reason);
  if (!presenter_->Open(frame_, reason)) Fail("kein Fenster möglich (" + reason + ")");
}

void MonitorGraphics::SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
  frame_.SetViewPort(x1, y1, x2, y2, clip);
}

void MonitorGraphics::SetTextJustify(int horizontal, int vertical) {
  frame_.SetTextJustify(horizontal, vertical);
}

void MonitorGraphics::CloseGraph() {
  if (presenter_ != nullptr) presenter_->Close();
}

bool MonitorGraphics::PollKey(std::uint8_t& code) {
  return presenter_ != nullptr && presenter_->PollKey(code);
}

void MonitorGraphics::PresentIfDue() {
  if (presenter_ != nullptr) presenter_->PresentIfDue(frame_);
}

void MonitorGraphics::PresentNow() {
  if (presenter_ != nullptr) presenter_->PresentNow(frame_);
}

}  // namespace platform::terminal
