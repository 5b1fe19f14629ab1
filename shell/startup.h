// The program's entry and exit: the working-directory checks, the text screen, the menu.
#pragma once

#include <string_view>

#include "platform/i18n.h"
#include "platform/machine.h"
#include "shell/program.h"

namespace shell {

inline constexpr int kExitOk = 0;
// The program's only failure of its own: a working directory is missing.
inline constexpr int kExitFailure = 1;

// After that failure, once the terminal is restored, the way out on standard error.
inline constexpr std::string_view kInitHint = platform::TrNoop(
    "orbel3d: »orbel3d --init« bereitet dieses Verzeichnis mit Beispielbildern vor.\n");

// Runs the interactive program on a machine; returns the exit code.
int RunProgram(Program& program);

// The same with a fresh program state, for the backends' entry points.
int RunInteractive(platform::Machine& machine);

}  // namespace shell
