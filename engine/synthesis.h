// One stereogram row of the menu program, built in place in the output line by the core's
// classic line synthesis.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace engine {

void SynthesizeRow(Engine& e);

// The repeat distance for grey level v and pattern width pw at the program's DepthFactor.
std::int16_t Separation(int pw, int v);

}  // namespace engine
