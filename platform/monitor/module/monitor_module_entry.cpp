// The monitor module's entry: the one symbol the program looks up after loading it.
#include "platform/monitor/monitor_presenter.h"
#include "platform/monitor/picture_view.h"
#include "platform/monitor/sdl_graphics.h"

namespace {

std::unique_ptr<platform::monitor::MonitorPresenter> Create(platform::monitor::MonitorHost& host) {
  return std::make_unique<platform::monitor::SdlPresenter>(host);
}

std::unique_ptr<platform::monitor::PictureViewer> CreateViewer(
    platform::monitor::ViewerHost& host) {
  return std::make_unique<platform::monitor::PictureView>(host);
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const platform::monitor::MonitorModule orbel3d_monitor_module{
    platform::monitor::kMonitorInterface, sizeof(platform::Framebuffer), &Create, &CreateViewer};
