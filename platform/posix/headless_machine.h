// The command line's run without a terminal: its signals, and the temporary picture they
// must remove.
#pragma once

#include <functional>
#include <string_view>

namespace platform::posix {

struct HeadlessSession {
  // Whether standard error is a terminal (a progress bar is worth drawing there).
  bool errorIsTerminal;
};

// A host path that a terminating signal removes as well, besides the file the file
// system guards (empty: none). The command line keeps its temporary picture here for the
// whole of its life, also while the engine hands its own guard on.
void GuardTemporary(std::string_view hostPath);

// Runs the program. A terminating signal (SIGINT, SIGTERM, SIGHUP) removes the guarded
// temporary file and ends the process with 128 + the signal. Returns the program's exit
// code.
int RunHeadless(const std::function<int(HeadlessSession& session)>& program);

}  // namespace platform::posix
