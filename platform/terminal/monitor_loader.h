// Finds and loads the monitor module: beside the program in a build tree, else in the
// installed library directory, found from where the program itself lies.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/monitor/monitor_presenter.h"

namespace platform::terminal {

// Where the module may lie for the program at `executable`, in the order tried.
std::vector<std::string> MonitorModulePaths(std::string_view executable);

// A presenter from the module, loaded on first use and kept to the end of the process;
// none with the reason where the module cannot be loaded.
std::unique_ptr<monitor::MonitorPresenter> LoadMonitor(monitor::MonitorHost& host,
                                                       std::string& reason);
// The command line's picture viewer from the same module.
std::unique_ptr<monitor::PictureViewer> LoadPictureViewer(monitor::ViewerHost& host,
                                                          std::string& reason);

}  // namespace platform::terminal
