// One stereogram row, built in place in the output line.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace engine {

void SynthesizeRow(Engine& e);

// The repeat distance for grey level v and pattern width pw, in the extended format and
// in the order pw * (1 - DepthFactor * v / 255), rounded to nearest, ties to even.
std::int16_t Separation(int pw, int v);

}  // namespace engine
