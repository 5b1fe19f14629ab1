// The real machine: the terminal through ncursesw, the SDL window, POSIX files.
#pragma once

#include "platform/machine.h"

namespace platform::terminal {

// Builds the terminal machine, runs the program on it and restores the terminal on
// every way out (normal end, fatal message, exception, a terminating signal: see
// platform/posix/signals.h).
// Returns the program's exit code (128 + the signal after a signal).
int RunOnTerminal(int (*program)(Machine& machine));

}  // namespace platform::terminal
