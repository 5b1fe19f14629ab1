// Choosing the monitor or a PCX file, and naming the file.
#pragma once

#include "shell/program.h"

namespace shell {

void ChooseOutputMedium(Program& program);

}  // namespace shell
