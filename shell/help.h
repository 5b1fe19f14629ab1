// The help screen, item 0 of the main menu.
#pragma once

#include "shell/program.h"

namespace shell {

// Shows the help text and returns when the user presses Esc.
void ShowHelp(Program& program);

}  // namespace shell
