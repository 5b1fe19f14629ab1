/*
 * Finds the monitor module from the program's own location, loads it and creates presenters and
 * picture viewers from it. Both load functions go through one lookup that keeps its result, so the
 * search runs once and later calls get the same module or the same reason.
 */
#include "platform/terminal/monitor_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix/host_dirs.h"

#ifndef ORBEL_MONITOR_INSTALL_DIR
#define ORBEL_MONITOR_INSTALL_DIR "../lib/orbel3d"
#endif

namespace platform::terminal {

namespace {

// Loaded once: a module is never unloaded again, its libraries keep threads and handlers.
const monitor::MonitorModule* Module(std::string& reason) {
  // After the first call exactly one of these two is set: the module, or the text saying why there
  // is none.
  static const monitor::MonitorModule* module = nullptr;
  static std::string failure;
  if (module != nullptr || !failure.empty()) {
    reason = failure;
    return module;
  }
  const std::string executable = posix::ProgramPath();
  if (executable.empty()) {
    failure = "Anzeigemodul nicht gefunden (/proc/self/exe ist nicht lesbar)";
  } else {
    for (const std::string& path : MonitorModulePaths(executable)) {
      // Only an absent file moves the search on. A file that exists but does not load or match
      // ends it, so its own reason is reported.
      if (access(path.c_str(), F_OK) != 0) continue;
      // RTLD_NOW makes an unresolved function fail here, with a reason, instead of at some later
      // call; RTLD_LOCAL keeps the module's symbols from serving libraries loaded afterwards.
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* error = dlerror();
        failure = "Anzeigemodul nicht ladbar (" + std::string(error ? error : path) + ")";
        break;
      }
      const auto* found =
          static_cast<const monitor::MonitorModule*>(dlsym(handle, monitor::kMonitorModuleSymbol));
      // Framebuffer objects pass between program and module, so a module built with another size
      // of that type is refused.
      if (found == nullptr || found->interface != monitor::kMonitorInterface ||
          found->framebufferSize != sizeof(Framebuffer) || found->create == nullptr) {
        failure = "Anzeigemodul passt nicht zu diesem Programm (" + path + ")";
        dlclose(handle);
        break;
      }
      module = found;
      break;
    }
    if (module == nullptr && failure.empty()) {
      const std::vector<std::string> paths = MonitorModulePaths(executable);
      failure = "Anzeigemodul fehlt (weder " + paths.front() + " noch " + paths.back() + ")";
    }
  }
  reason = failure;
  return module;
}

}  // namespace

// With the default install directory, a program in /opt/x/bin gives /opt/x/bin first, then
// /opt/x/lib/orbel3d once the ".." is folded away. An absolute install directory replaces the
// program's directory altogether.
std::vector<std::string> MonitorModulePaths(std::string_view executable) {
  const std::filesystem::path dir = std::filesystem::path(executable).parent_path();
  return {
      (dir / monitor::kMonitorModuleFile).string(),
      (dir / ORBEL_MONITOR_INSTALL_DIR / monitor::kMonitorModuleFile).lexically_normal().string()};
}

std::unique_ptr<monitor::MonitorPresenter> LoadMonitor(monitor::MonitorHost& host,
                                                       std::string& reason) {
  const monitor::MonitorModule* module = Module(reason);
  if (module == nullptr) return nullptr;
  return module->create(host);
}

std::unique_ptr<monitor::PictureViewer> LoadPictureViewer(monitor::ViewerHost& host,
                                                          std::string& reason) {
  const monitor::MonitorModule* module = Module(reason);
  if (module == nullptr) return nullptr;
  return module->createViewer(host);
}

}  // namespace platform::terminal
