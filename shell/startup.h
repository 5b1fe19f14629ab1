// The program's entry and exit: the working-directory checks, the text screen, the menu.
#pragma once

#include "platform/machine.h"
#include "shell/program.h"

namespace shell {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// Runs the interactive program on a machine; returns the exit code.
int RunProgram(Program& program);

// The same with a fresh program state, for the backends' entry points.
int RunInteractive(platform::Machine& machine);

}  // namespace shell
