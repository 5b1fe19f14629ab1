// The main menu: the program's only main loop.
#pragma once

#include "shell/program.h"

namespace shell {

// Returns when the user has carried out the Quit item.
void RunMainMenu(Program& program);
void ToggleInvert(Program& program);

}  // namespace shell
