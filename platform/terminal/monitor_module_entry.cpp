// The monitor module's entry: the one symbol the program looks up after loading it.
#include "platform/terminal/monitor_presenter.h"
#include "platform/terminal/sdl_graphics.h"

namespace {

std::unique_ptr<platform::terminal::MonitorPresenter> Create(
    platform::terminal::MonitorHost& host) {
  return std::make_unique<platform::terminal::SdlPresenter>(host);
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const platform::terminal::MonitorModule orbel3d_monitor_module{
    platform::terminal::kMonitorInterface, sizeof(platform::Framebuffer), &Create};
