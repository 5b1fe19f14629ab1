// One stereogram row, built in place in the output line.
#pragma once

#include "engine/engine.h"

namespace engine {

void SynthesizeRow(Engine& e);

}  // namespace engine
