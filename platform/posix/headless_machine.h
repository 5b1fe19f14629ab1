// The command line's run without a terminal: its signals, and the temporary picture they
// must remove.
#pragma once

#include <functional>

namespace platform::posix {

struct HeadlessSession {
  // Whether standard error is a terminal (a progress bar is worth drawing there).
  bool errorIsTerminal;
};

// Runs the program. A terminating signal (see signals.h) removes the guarded files and
// ends the process with 128 + the signal. Returns the program's exit code.
int RunHeadless(const std::function<int(HeadlessSession& session)>& program);

}  // namespace platform::posix
