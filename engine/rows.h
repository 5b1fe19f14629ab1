// The depth row as grey levels and the pattern row at the start of the output line.
#pragma once

#include "engine/engine.h"

namespace engine {

void PrepareDepthRow(Engine& e);
void PreparePatternRow(Engine& e);

}  // namespace engine
