// The stereogram on the 16-colour graphics screen.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace engine {

void OpenGraphicsScreen(Engine& e);
void DrawOutputRow(Engine& e);
void CloseGraphicsScreen(Engine& e);
std::int8_t EgaColourValue(const Rgb& colour);

}  // namespace engine
