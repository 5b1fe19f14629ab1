// One generation run from the current settings, started from the main menu.
#pragma once

#include "engine/engine.h"

namespace engine {

void GenerationRun(Engine& e);
void ShowProgressBox(Engine& e);

// The steps every run takes, whatever it writes to.
// Binds both inputs to the paths in the settings and reads their headers, depth first.
void ReadInputHeaders(Engine& e);
// Row CurrentRow of the stereogram into OutputLine.
void ComputeRow(Engine& e);
void CloseInputs(Engine& e);

}  // namespace engine
