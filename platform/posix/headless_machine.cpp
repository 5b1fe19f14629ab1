#include "platform/posix/headless_machine.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/posix/signals.h"

namespace platform::posix {

namespace {

// Set before the handlers are installed: isatty is no call for a signal handler.
volatile std::sig_atomic_t errorIsTerminal = 0;

extern "C" void OnHeadlessSignal(int signal) {
  // The progress bar's line is ended, so the shell's next output starts on a line of its own.
  if (errorIsTerminal != 0) (void)!write(STDERR_FILENO, "\n", 1);
  RemoveGuardedFiles();
  _exit(128 + signal);
}

}  // namespace

int RunHeadless(const std::function<int(HeadlessSession& session)>& program) {
  errorIsTerminal = isatty(STDERR_FILENO) == 1 ? 1 : 0;
  CatchTerminatingSignals(&OnHeadlessSignal);
  HeadlessSession session{errorIsTerminal != 0};
  const int code = program(session);
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace platform::posix
