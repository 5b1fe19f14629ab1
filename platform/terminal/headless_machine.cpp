/*
 * Runs a program on a machine that has no terminal. RunHeadless installs the signal handlers,
 * joins a mute screen, keyboard and graphics to the console and the real file services, and passes
 * them on as one session. The screen keeps its video memory and text-screen flag, so code that
 * draws still works while nothing is shown. GuardTemporary and the signal handler share a path
 * buffer and a flag, and the flag is up only while the buffer holds a complete path.
 */
#include "platform/terminal/headless_machine.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/terminal/posix_files.h"

namespace platform::terminal {

namespace {

class HeadlessScreen : public Screen {
 public:
  VideoMemory& Memory() override { return memory_; }
  std::uint8_t StartupMode() const override { return 3; }
  std::uint8_t StartupAttribute() const override { return 7; }
  // Leaving both bytes untouched is the answer of an adapter without this service.
  void EgaInformation(std::uint8_t&, std::uint8_t&) override {}
  void SetCursorType(std::uint8_t, std::uint8_t) override {}
  void SetCursorPosition(int, int) override {}
  void BeginTextScreen() override { active_ = true; }
  bool TextScreenActive() const override { return active_; }
  void Teletype(std::string_view) override {}
  void Present() override {}

 private:
  VideoMemory memory_{};
  bool active_ = false;
};

// Nothing is ever typed; a wait for a key is answered with Esc so it cannot hang.
class NoKeys : public Keyboard {
 public:
  std::uint8_t ReadKey() override { return 27; }
  bool KeyPressed() override { return false; }
};

// Starting graphics ends the process with exit code 1, so the remaining methods only fill the
// interface and the maxima of 0 describe no real screen.
class NoGraphics : public Graphics {
 public:
  void InitGraph(int&, int&, std::string_view) override {
    std::fputs("Grafikfehler: keine Grafik ohne Terminal\n", stderr);
    std::exit(1);
  }
  int GetMaxX() override { return 0; }
  int GetMaxY() override { return 0; }
  void SetViewPort(int, int, int, int, bool) override {}
  void ClearViewPort() override {}
  void SetLineStyle(int, unsigned, int) override {}
  void SetAllPalette(const PaletteType&) override {}
  void SetTextJustify(int, int) override {}
  void OutTextXY(int, int, std::string_view) override {}
  void PutPixel(int, int, std::uint8_t) override {}
  void CloseGraph() override {}
};

// A fixed buffer rather than a string, because the handler may run at any moment and must not meet
// memory that is being reallocated.
std::array<char, PATH_MAX> temporaryPath{};
volatile std::sig_atomic_t temporarySet = 0;

// Set before the handlers are installed: isatty is no call for a signal handler.
volatile std::sig_atomic_t errorIsTerminal = 0;

// Ends through _exit, which runs no atexit handlers and flushes no stdio buffers; neither is
// allowed in a signal handler. SIGINT (2) gives exit code 130, SIGTERM (15) gives 143.
extern "C" void OnHeadlessSignal(int signal) {
  posix::RemoveGuardedFile();
  // The progress bar's line is ended, so the shell's next output starts on a line of its own.
  if (errorIsTerminal != 0) (void)!write(STDERR_FILENO, "\n", 1);
  if (temporarySet != 0) unlink(temporaryPath.data());
  _exit(128 + signal);
}

}  // namespace

// Lowers the flag before touching the path, so a signal during the copy finds 0 and never unlinks
// a half-written name. An empty path, or one too long for the buffer with its closing zero, leaves
// nothing guarded, the former path included.
void GuardTemporary(std::string_view hostPath) {
  temporarySet = 0;
  // The fences keep the compiler from moving the copy across the two writes of the flag.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (hostPath.empty() || hostPath.size() >= temporaryPath.size()) return;
  std::copy(hostPath.begin(), hostPath.end(), temporaryPath.begin());
  temporaryPath[hostPath.size()] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temporarySet = 1;
}

int RunHeadless(const std::function<int(HeadlessSession& session)>& program) {
  errorIsTerminal = isatty(STDERR_FILENO) == 1 ? 1 : 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = OnHeadlessSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails and is reported
  HeadlessScreen screen;
  NoKeys keyboard;
  Console console(screen);
  posix::PosixFileSystem files;
  NoGraphics graphics;
  Machine machine{screen, keyboard, console, files, graphics};
  HeadlessSession session{machine, isatty(STDERR_FILENO) == 1};
  const int code = program(session);
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace platform::terminal
