// A machine without a terminal, for the command line: video memory nobody sees, a
// keyboard without keys, no graphics, and the real file services.
#pragma once

#include <functional>
#include <string_view>

#include "platform/machine.h"

namespace platform::terminal {

struct HeadlessSession {
  Machine& machine;
  // Whether standard error is a terminal (a progress bar is worth drawing there).
  bool errorIsTerminal;
};

// A host path that a terminating signal removes as well, besides the file the file
// system guards (empty: none). The command line keeps its temporary picture here for the
// whole of its life, also while the engine hands its own guard on.
void GuardTemporary(std::string_view hostPath);

// Builds the headless machine and runs the program on it. A terminating signal
// (SIGINT, SIGTERM, SIGHUP) removes the guarded incomplete file and ends the process
// with 128 + the signal. Returns the program's exit code.
int RunHeadless(const std::function<int(HeadlessSession& session)>& program);

}  // namespace platform::terminal
