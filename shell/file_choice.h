// Choosing the depth image and the pattern with the file selector.
#pragma once

#include "shell/program.h"

namespace shell {

void ChooseDepthFile(Program& program);
void ChoosePatternFile(Program& program);

}  // namespace shell
