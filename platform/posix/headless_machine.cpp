#include "platform/posix/headless_machine.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace platform::posix {

namespace {

std::array<char, PATH_MAX> temporaryPath{};
volatile std::sig_atomic_t temporarySet = 0;

// Set before the handlers are installed: isatty is no call for a signal handler.
volatile std::sig_atomic_t errorIsTerminal = 0;

extern "C" void OnHeadlessSignal(int signal) {
  // The progress bar's line is ended, so the shell's next output starts on a line of its own.
  if (errorIsTerminal != 0) (void)!write(STDERR_FILENO, "\n", 1);
  if (temporarySet != 0) unlink(temporaryPath.data());
  _exit(128 + signal);
}

}  // namespace

void GuardTemporary(std::string_view hostPath) {
  temporarySet = 0;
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
  HeadlessSession session{errorIsTerminal != 0};
  const int code = program(session);
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace platform::posix
