// One generation run from the current settings, started from the main menu.
#pragma once

#include "engine/engine.h"

namespace engine {

void GenerationRun(Engine& e);
void ShowProgressBox(Engine& e);

}  // namespace engine
