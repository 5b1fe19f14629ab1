/*
 * Shows a picture through the module's viewer and can give the terminal back if a signal ends the
 * process meanwhile. Prepare loads the viewer and has to come before Show. Through the host, the
 * viewer registers the terminal modes and bytes to restore; until it clears them, terminating
 * signals reach the handler here. A signal handler has no object to work on, so that state lies in
 * file-level variables behind a flag.
 */
#include "platform/terminal/picture_screen.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <vector>

#include "platform/posix/signals.h"
#include "platform/terminal/monitor_loader.h"

namespace platform::terminal {

namespace {

// State the signal handler reads; written only outside it, the flag down meanwhile.
volatile std::sig_atomic_t g_restoreSet = 0;
int g_fd = -1;
termios g_modes{};
std::array<char, 128> g_bytes{};
std::size_t g_length = 0;

// write may take only part of the bytes, so the loop goes on from where it stopped. An error ends
// the loop, and the terminal modes are still set back.
extern "C" void OnPictureSignal(int signal) {
  if (g_restoreSet != 0) {
    for (std::size_t at = 0; at < g_length;) {
      const ssize_t n = write(g_fd, g_bytes.data() + at, g_length - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    tcsetattr(g_fd, TCSANOW, &g_modes);
  }
  posix::RemoveGuardedFiles();
  _exit(128 + signal);
}

}  // namespace

// Takes the process's terminating signals while the terminal is to be given back, and
// hands them to the handlers before it afterwards.
class PictureScreen::Host final : public monitor::ViewerHost {
 public:
  ~Host() { ClearTerminalRestore(); }

  // May be called again to replace the state. The flag is down while the fields change, so a
  // signal in between skips the terminal instead of using a mixture of old and new values.
  void SetTerminalRestore(int fd, const termios& modes, std::string_view bytes) override {
    g_restoreSet = 0;
    g_fd = fd;
    g_modes = modes;
    g_length = std::min(bytes.size(), g_bytes.size());
    std::copy_n(bytes.begin(), g_length, g_bytes.begin());
    // The former handlers are saved only on the first call; saving again would record
    // OnPictureSignal as its own predecessor.
    if (previous_.empty()) {
      for (const int signal : posix::TerminatingSignals()) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        previous_.emplace_back(signal, old);
      }
      posix::CatchTerminatingSignals(&OnPictureSignal);
    }
    g_restoreSet = 1;
  }

  // Does no harm when nothing was registered, since previous_ is then empty; the destructor relies
  // on this.
  void ClearTerminalRestore() override {
    g_restoreSet = 0;
    for (const auto& [signal, old] : previous_) sigaction(signal, &old, nullptr);
    previous_.clear();
  }

  // With an error pointer, setupterm returns on failure instead of ending the process. tigetnum
  // answers with a negative number when the capability is missing, which becomes 0 here.
  int TerminfoColours(int fd) override {
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) return 0;
    const int colours = tigetnum("colors");
    del_curterm(cur_term);
    return colours > 0 ? colours : 0;
  }

 private:
  std::vector<std::pair<int, struct sigaction>> previous_;
};

PictureScreen::PictureScreen() : host_(std::make_unique<Host>()) {}

PictureScreen::~PictureScreen() {
  viewer_.reset();  // before the host it talks to
}

// The viewer is kept after the first successful load, so a later call only asks for the size
// again.
bool PictureScreen::Prepare(int& width, int& height, std::string& reason) {
  if (viewer_ == nullptr) viewer_ = LoadPictureViewer(*host_, reason);
  if (viewer_ == nullptr) return false;
  return viewer_->Prepare(width, height, reason);
}

bool PictureScreen::Show(const std::uint8_t* rgb, int width, int height, std::string_view caption,
                         std::string& reason) {
  if (viewer_ == nullptr) {
    reason = "kein Monitor vorbereitet";
    return false;
  }
  return viewer_->Show(rgb, width, height, caption, reason);
}

}  // namespace platform::terminal
